/*
 * Builds a fixed set of files for one bot and makes a simulated node and the service answer for
 * them. Two node handlers give out the JSON records, one by id and one as a filtered list, and an
 * HTTP route serves the bytes. The handlers and the route read one shared copy of the files, so
 * they agree on ids, types and availability. The route also counts downloads in a map that the
 * returned scenario shares, which lets a caller see them afterwards.
 */
#include "tools/fake_service/file_scenario.h"

#include "tools/fake_service/file_fixtures.h"

#include <QUrl>

namespace vudozor::fake {

namespace {

FileScenario::File file(const QString& botId, const char* id, const char* name, const char* mime, QByteArray bytes,
                        bool available = true) {
    Json record = {{"fileId", id}, {"name", name}, {"mime", mime}, {"size", bytes.size()}, {"available", available},
                   {"botId", botId.toStdString()}};
    // The record above has already read the size, so the bytes can be moved out only here.
    return {std::move(record), std::move(bytes)};
}

// An empty type lets everything through. The slash added to "image" and "text" keeps the match to
// the whole first half: "image" takes "image/png" and "image/svg+xml", while "application/pdf"
// must be equal in full.
bool typeMatches(const QString& mime, const QString& type) {
    if (type.isEmpty()) return true;
    if (type == QLatin1String("image") || type == QLatin1String("text")) return mime.startsWith(type + QLatin1Char('/'));
    return mime == type;
}

} // namespace

FileScenario FileScenario::install(FakeService& service, SimulatedNode& node, const QString& botId) {
    FileScenario scenario;
    // Hides the function of the same name to fill in the bot id, which is why the call inside is
    // fully qualified.
    auto file = [&botId](const char* id, const char* name, const char* mime, QByteArray bytes, bool available = true) {
        return vudozor::fake::file(botId, id, name, mime, std::move(bytes), available);
    };
    scenario.downloads = std::make_shared<std::map<QString, int>>();
    scenario.files = {
        file("f-chart", "chart.png", "image/png", FileFixtures::png()),
        file("f-logo", "logo.svg", "image/svg+xml", FileFixtures::svg()),
        file("f-report", "report.pdf", "application/pdf", FileFixtures::pdf()),
        file("f-notes", "notes.md", "text/plain", FileFixtures::markdown()),
        file("f-data", "data.json", "application/json", FileFixtures::json()),
        file("f-doc", "REPORT.DOCX", "application/octet-stream", FileFixtures::docx()),
        file("f-sheet", "budget.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
             FileFixtures::xlsx()),
        file("f-deck", "review.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation",
             FileFixtures::pptx()),
        file("f-bot", "helper.tar.gz", "application/gzip", QByteArray(64, '\0')),
        file("f-tool", "setup.exe", "application/octet-stream", QByteArray("MZ", 2)),
        file("f-gone", "old.png", "image/png", FileFixtures::png(4, 4), false),
    };
    // The handlers outlive this call, so they share ownership of a copy. Changing the files of the
    // returned scenario later does not change what is served.
    auto files = std::make_shared<std::vector<File>>(scenario.files);
    node.respond(QStringLiteral("files.get"), [files](const Json& params) {
        for (const File& f : *files)
            if (f.record["fileId"] == field(params, "fileId")) return f.record;
        // The node says the file is unknown the way it answers any unknown record.
        return Json{{"fileId", field(params, "fileId")}, {"available", false}};
    });
    node.respond(QStringLiteral("files.list"), [files](const Json& params) {
        const Json& search = field(params, "search");
        const Json& type = field(params, "type");
        // A missing or non-text search gives an empty needle, which every name contains. Both
        // sides are lowered, so "report" finds "report.pdf" and "REPORT.DOCX".
        const QString needle = search.is_string() ? str(search).toLower() : QString();
        const QString kind = type.is_string() ? str(type) : QString();
        Json list = Json::array();
        for (const File& f : *files) {
            if (f.record["botId"] != field(params, "botId")) continue;
            if (!str(f.record["name"]).toLower().contains(needle)) continue;
            if (!typeMatches(str(f.record["mime"]), kind)) continue;
            list.push_back(f.record);
        }
        return Json{{"files", std::move(list)}};
    });
    const QString prefix = QStringLiteral("/api/nodes/") + node.nodeId() + QStringLiteral("/files/");
    auto downloads = scenario.downloads;
    service.route(QStringLiteral("GET"), prefix + QLatin1Char('*'), [&service, files, prefix, downloads](const HttpRequest& request) {
        // The token is checked before the id, so an unknown file without a valid token gives 401,
        // not 404.
        if (!service.accountByToken(request.bearer()))
            return HttpResponse::error(401, QStringLiteral("Unauthorized"), QStringLiteral("unauthorized"));
        // With the node "studio" the prefix is 24 characters long, and
        // "/api/nodes/studio/files/f-chart" leaves "f-chart".
        const QString id = QUrl::fromPercentEncoding(request.path.mid(prefix.size()).toUtf8());
        for (const File& f : *files) {
            // A file that is listed but not available, such as "f-gone", is passed over here and
            // ends in the 404 below, uncounted.
            if (str(f.record["fileId"]) != id || f.record["available"] != true) continue;
            ++(*downloads)[id];
            HttpResponse response;
            response.contentType = QByteArray::fromStdString(f.record["mime"].get<std::string>());
            response.body = f.bytes;
            return response;
        }
        return HttpResponse::error(404, QStringLiteral("No such file"), QStringLiteral("not_found"));
    });
    return scenario;
}

} // namespace vudozor::fake
