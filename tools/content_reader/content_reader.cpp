// Prints what the client stored for each user folder under a support folder, read the way the
// client reads it when it starts (journal lines applied), as one JSON document on stdout:
//
//   content_reader SUPPORT_DIR account
//       [{"baseUri": …, "userId": …, "account": <the account document or null>}, …]
//   content_reader SUPPORT_DIR messages CONVERSATION_ID
//       [{"baseUri": …, "userId": …, "nodeId": …, "messages": [<message>, …]}, …]
//       one entry per computer of the account that holds the conversation
//
// SUPPORT_DIR may be any folder above the program's support folder (a test profile's data
// folder): every "content" folder below it is read.
#include "app/data/json.h"
#include "app/data/local_content.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>
#include <optional>

using namespace vudozor;

namespace {

std::optional<QString> unkey(const QString& key) {
    const auto decoded =
        QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return QString::fromUtf8(*decoded);
}

struct UserFolder {
    QString supportDir;
    QString baseUri;
    QString userId;
};

std::vector<UserFolder> userFolders(const QString& root) {
    std::vector<UserFolder> out;
    QDirIterator it(root, {QStringLiteral("content")}, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QDir content(it.next());
        for (const QString& base : content.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& user : QDir(content.filePath(base)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const auto baseUri = unkey(base);
                const auto userId = unkey(user);
                // Only a folder the client made: its names are the keys of what they decode to,
                // and it holds the client's layout record.
                if (!baseUri || !userId || userId->isEmpty() || LocalContent::key(*baseUri) != base ||
                    LocalContent::key(*userId) != user ||
                    !QFileInfo::exists(
                        content.filePath(base + QLatin1Char('/') + user + QStringLiteral("/layout.json"))))
                    continue;
                QDir support = content;
                support.cdUp();
                out.push_back({support.path(), *baseUri, *userId});
            }
        }
    }
    return out;
}

QCoro::Task<Json> readAll(QString root, QString what, QString conversationId) {
    Json out = Json::array();
    for (const UserFolder& user : userFolders(root)) {
        std::shared_ptr<LocalContent> folder = co_await LocalContent::open(user.supportDir, user.baseUri, user.userId);
        const std::optional<Json> account = co_await folder->read(QStringLiteral("account"));
        Json head = Json::object();
        head["baseUri"] = user.baseUri.toStdString();
        head["userId"] = user.userId.toStdString();
        if (what == QLatin1String("account")) {
            Json entry = head;
            entry["account"] = account ? *account : Json();
            out.push_back(std::move(entry));
            continue;
        }
        if (!account) continue;
        for (const Json& node : json::objects(json::at(json::at(*account, "me"), "nodes"))) {
            const Json& nodeId = json::at(node, "nodeId");
            if (!nodeId.is_string()) continue;
            const std::optional<Json> messages =
                co_await folder->readMessages(QString::fromStdString(nodeId.get<std::string>()), conversationId);
            if (!messages) continue;
            Json entry = head;
            entry["nodeId"] = nodeId;
            entry["messages"] = json::at(*messages, "messages");
            out.push_back(std::move(entry));
        }
    }
    co_return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool account = args.size() == 3 && args[2] == QLatin1String("account");
    const bool messages = args.size() == 4 && args[2] == QLatin1String("messages");
    if (!account && !messages) {
        std::fprintf(stderr, "usage: content_reader SUPPORT_DIR account | messages CONVERSATION_ID\n");
        return 2;
    }
    int status = 1;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            const Json out = co_await readAll(args[1], args[2], messages ? args[3] : QString());
            std::printf("%s\n", json::dump(out).c_str());
            status = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "content_reader: %s\n", e.what());
        }
        QCoreApplication::exit(status);
    };
    QTimer::singleShot(0, &app, [&] { run(); });
    app.exec();
    return status;
}
