/*
 * Answers the two usage routes with invented token counts, worked out from the date and a weight
 * per source, so a given day gives the same figures on each run. The constructor registers both
 * handlers on the service and fixes which day counts as today. A query checks the account and the
 * range, then walks days and sources, emitting a row for each pair that passes the computer filter
 * while it adds up day, source and grand totals. Those totals then feed the summaries and
 * percentages. A refresh computes no usage and reports a fixed sync state per computer.
 */
#include "tools/fake_service/fake_usage.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace vudozor::fake {

namespace {

// Entity, computer and share of the day's usage.
struct Source {
    const char* kind;
    const char* id;
    const char* name;
    // Null when there is no owner; entityOf() then leaves ownerName out.
    const char* owner;
    bool group;
    // Must not be null, because entityOf() reads its first character; an empty string yields an
    // entity with an empty avatar list.
    const char* color;
    const char* shape;
    const char* nodeId;
    const char* nodeName;
    // The six weights add up to 100, so with no computer filter a weight is also roughly the
    // percentage query() reports.
    int weight;
};

// The first row is special: query() puts the unavailable calls on index 0. The computer ids here
// must match the ones written out in query() and refresh().
constexpr Source kSources[] = {
    {"bot", "bot-demo", "Demo bot", nullptr, false, "#E25C4B", "bunny", "node-demo", "Demo computer", 46},
    {"bot", "bot-research", "研究助理", nullptr, false, "#3D8BD9", "round", "node-demo", "Demo computer", 21},
    {"group", "group-launch", "Launch crew", nullptr, true, "#7A5AF8", "round", "node-demo", "Demo computer", 12},
    {"routine", "routine-digest", "Morning digest", "Demo bot", false, "#E25C4B", "bunny", "node-demo",
     "Demo computer", 9},
    {"routine", "routine-formula", "=1+1 check", "研究助理", false, "#3D8BD9", "round", "node-laptop", "书房笔记本", 4},
    {"bot", "bot-laptop", "Laptop helper", nullptr, false, "", "round", "node-laptop", "书房笔记本", 8},
};

QString dateText(QDate date) {
    return date.toString(Qt::ISODate);
}

// The tokens of one source on one day: a weekly rhythm, a slow rise and quiet weekends.
int64_t dayTotal(QDate day, const Source& source) {
    const int weekday = day.dayOfWeek();
    const double rhythm = weekday >= 6 ? 0.25 : 1.0 + 0.15 * std::sin(day.toJulianDay() * 0.7);
    // Climbs from 0.6 to just under 1.0 over 97 days, then drops back to 0.6 and starts again.
    const double trend = 0.6 + 0.4 * std::fmod(double(day.toJulianDay()) / 97.0, 1.0);
    // For weight 46 the base is 82800; on a weekend day at the bottom of the trend that gives
    // 82800 * 0.25 * 0.6 = 12420 tokens.
    return int64_t(std::llround(1800.0 * source.weight * rhythm * trend));
}

// Splits a total into four kinds of token. The last kind takes what integer division leaves over,
// so the parts add up exactly: 101 becomes 55, 20, 18 and 8.
Json amount(int64_t total, int64_t unavailable) {
    const int64_t input = total * 55 / 100;
    const int64_t output = total * 20 / 100;
    const int64_t cacheRead = total * 18 / 100;
    const int64_t cacheWrite = total - input - output - cacheRead;
    return Json{{"tokens", {{"input", input}, {"output", output}, {"cacheRead", cacheRead}, {"cacheWrite", cacheWrite}}},
                {"total", total},
                {"unavailable", unavailable}};
}

Json entityOf(const Source& s) {
    Json entity{{"kind", s.kind}, {"id", s.id}, {"name", s.name}};
    if (s.owner) entity["ownerName"] = s.owner;
    if (s.group) entity["group"] = true;
    Json avatars = Json::array();
    if (*s.color) {
        avatars.push_back(Json{{"color", s.color}, {"shape", s.shape}});
        // A group shows two avatars, its own and a fixed second one.
        if (s.group) avatars.push_back(Json{{"color", "#18AC7D"}, {"shape", "bunny"}});
    }
    entity["avatars"] = std::move(avatars);
    return entity;
}

Json entry(const Source& s, Json amounts) {
    Json out{{"entity", entityOf(s)}, {"nodeId", s.nodeId}, {"nodeName", s.nodeName}};
    // Copies the amounts in beside the entity, so tokens, total and unavailable sit at the top
    // level of the row and not in a nested object.
    for (auto it = amounts.begin(); it != amounts.end(); ++it) out[it.key()] = it.value();
    return out;
}

} // namespace

// The service becomes the QObject parent and so owns this object. The date is read once here; a
// run that passes midnight keeps its first day.
FakeUsage::FakeUsage(FakeService& service, QDate today)
    : QObject(&service), service_(service), today_(today.isValid() ? today : QDate::currentDate()) {
    service.route(QStringLiteral("POST"), QString::fromLatin1(kQuery), [this](const HttpRequest& r) { return query(r); });
    service.route(QStringLiteral("POST"), QString::fromLatin1(kRefresh),
                  [this](const HttpRequest& r) { return refresh(r); });
}

HttpResponse FakeUsage::query(const HttpRequest& request) {
    if (!service_.accountByToken(request.bearer()))
        return HttpResponse::error(401, QStringLiteral("Not signed in"), QStringLiteral("unauthorized"));
    // Counted after the sign-in check but before validation: a 401 leaves the counter alone, a 400
    // raises it.
    ++queries;
    const Json body = request.json();
    const Json& fromValue = field(body, "from");
    const Json& toValue = field(body, "to");
    const Json& nodeValue = field(body, "nodeId");
    if (!toValue.is_string() || !(fromValue.is_null() || fromValue.is_string()) ||
        !(nodeValue.is_null() || nodeValue.is_string()))
        return HttpResponse::error(400, QStringLiteral("Bad usage query"), QStringLiteral("bad_request"));
    QDate to = QDate::fromString(str(toValue), Qt::ISODate);
    // History begins a year and a half back; nothing is recorded after today.
    const QDate first = today_.addDays(-540);
    // A null start means the whole history. An end date before that history then fails the from >
    // to test below and gets 400.
    QDate from = fromValue.is_null() ? first : QDate::fromString(str(fromValue), Qt::ISODate);
    if (!to.isValid() || !from.isValid() || from > to || from.daysTo(to) > 4000)
        return HttpResponse::error(400, QStringLiteral("Bad usage range"), QStringLiteral("bad_request"));
    const QString nodeId = nodeValue.is_string() ? str(nodeValue) : QString();

    Json days = Json::array();
    Json rows = Json::array();
    std::vector<int64_t> totals(std::size(kSources), 0);
    std::vector<int64_t> unavailable(std::size(kSources), 0);
    int64_t sum = 0;
    int64_t sumUnavailable = 0;
    // Clamps the walk to recorded days. A range wholly in the future runs no iteration, which
    // leaves empty lists and zero totals.
    for (QDate day = std::max(from, first); day <= std::min(to, today_); day = day.addDays(1)) {
        int64_t dayTotalAll = 0;
        int64_t dayUnavailable = 0;
        for (size_t i = 0; i < std::size(kSources); ++i) {
            const Source& s = kSources[i];
            // An empty id means no filter. An unknown id skips all sources, yet each day is still
            // listed with zero amounts.
            if (!nodeId.isEmpty() && nodeId != QLatin1String(s.nodeId)) continue;
            const int64_t total = dayTotal(day, s);
            const int64_t missing = day == unavailableDay() && i == 0 ? 2 : 0;
            totals[i] += total;
            unavailable[i] += missing;
            dayTotalAll += total;
            dayUnavailable += missing;
            Json row = entry(s, amount(total, missing));
            row["date"] = dateText(day).toStdString();
            rows.push_back(std::move(row));
        }
        Json dayJson = amount(dayTotalAll, dayUnavailable);
        dayJson["date"] = dateText(day).toStdString();
        days.push_back(std::move(dayJson));
        sum += dayTotalAll;
        sumUnavailable += dayUnavailable;
    }
    Json conversations = Json::array();
    Json routines = Json::array();
    for (size_t i = 0; i < std::size(kSources); ++i) {
        const Source& s = kSources[i];
        if (!nodeId.isEmpty() && nodeId != QLatin1String(s.nodeId)) continue;
        Json e = entry(s, amount(totals[i], unavailable[i]));
        // Rounds to one decimal. For the laptop alone the weights are 4 and 8, giving about 33.3
        // and 66.7; a zero sum gives 0 instead of a division by zero.
        e["percent"] = sum > 0 ? std::round(1000.0 * double(totals[i]) / double(sum)) / 10.0 : 0.0;
        (QLatin1String(s.kind) == QLatin1String("routine") ? routines : conversations).push_back(std::move(e));
    }
    // Echoes the asked range, not the clamped one.
    Json out{{"from", dateText(from).toStdString()}, {"to", dateText(to).toStdString()}};
    out["totals"] = amount(sum, sumUnavailable);
    out["days"] = std::move(days);
    out["conversations"] = std::move(conversations);
    out["routines"] = std::move(routines);
    out["rows"] = std::move(rows);
    // Both computers are listed whatever the filter, so a client can still offer the other one.
    out["nodes"] = Json::array({Json{{"nodeId", "node-demo"}, {"name", "Demo computer"}},
                                Json{{"nodeId", "node-laptop"}, {"name", "书房笔记本"}}});
    return HttpResponse::json(std::move(out));
}

// Without a string nodeId both computers are reported; an unknown id gives an empty list with a
// success status.
HttpResponse FakeUsage::refresh(const HttpRequest& request) {
    if (!service_.accountByToken(request.bearer()))
        return HttpResponse::error(401, QStringLiteral("Not signed in"), QStringLiteral("unauthorized"));
    ++refreshes;
    const Json body = request.json();
    const Json& nodeValue = field(body, "nodeId");
    Json nodes = Json::array();
    if (!nodeValue.is_string() || str(nodeValue) == QLatin1String("node-demo"))
        nodes.push_back(Json{{"nodeId", "node-demo"}, {"synced", true}});
    // The laptop is asleep: its usage since the last sync is missing.
    if (!nodeValue.is_string() || str(nodeValue) == QLatin1String("node-laptop"))
        nodes.push_back(Json{{"nodeId", "node-laptop"}, {"synced", false}});
    return HttpResponse::json(Json{{"nodes", std::move(nodes)}});
}

} // namespace vudozor::fake
