/*
 * Turns the JSON answer of the usage query into typed values, checking as it reads. The summary's
 * constructor drives the work: it reads the period first, then the totals, the days and the three
 * entry lists, and each entry builds its own amount from the same object. A malformed required
 * value throws TypeError from whichever level meets it, so a caller gets a whole summary or none.
 * An entry's entity stays as JSON and is read when its kind, id or title is asked for.
 */
#include "app/data/usage/usage_summary.h"

#include "app/data/errors.h"

#include <cmath>

namespace vudozor {

namespace {

// A whole count: an integer as it is, a real number cut toward zero. Anything that is no number,
// is not finite or lies outside the 64-bit range is refused rather than converted.
int64_t readCount(const Json& object, std::string_view key) {
    const Json& value = json::at(object, key);
    // The library counts unsigned values as integers too, so they are left to the next branch,
    // where one above INT64_MAX is refused instead of wrapping to a negative count.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u <= uint64_t(INT64_MAX)) return int64_t(u);
    } else if (value.is_number_float()) {
        // 12.9 becomes 12 and -12.9 becomes -12. NaN and infinity pass through trunc unchanged and
        // fail the finite check.
        const double cut = std::trunc(value.get<double>());
        // 2^63 is exactly representable; every double below it and at or above -2^63 converts.
        if (std::isfinite(cut) && cut >= -0x1p63 && cut < 0x1p63) return int64_t(cut);
    } else {
        throw TypeError(QStringLiteral("usage: \"%1\" is not a number").arg(QString::fromUtf8(key)));
    }
    // Reached by numbers that fit no int64_t, whether too large or not finite.
    throw TypeError(QStringLiteral("usage: \"%1\" is out of range").arg(QString::fromUtf8(key)));
}

std::vector<UsageEntry> readEntries(const Json& json, std::string_view key) {
    const Json& list = json::at(json, key);
    // A null list counts as empty, while any other value that is not an array is refused.
    if (!list.is_null() && !list.is_array())
        throw TypeError(QStringLiteral("usage: \"%1\" is not a list").arg(QString::fromUtf8(key)));
    std::vector<UsageEntry> out;
    if (list.is_null()) return out;
    out.reserve(list.size());
    // One bad element throws out of the loop and so fails the whole list.
    for (const Json& element : list) out.emplace_back(element);
    return out;
}

QDate requireDate(const Json& json, std::string_view key) {
    const QDate date = usageCalendarDate(json::requireString(json, key));
    if (!date.isValid())
        throw TypeError(QStringLiteral("usage: \"%1\" is not a calendar date").arg(QString::fromUtf8(key)));
    return date;
}

} // namespace

const char* tokenKindKey(TokenKind kind) {
    switch (kind) {
    case TokenKind::input: return "input";
    case TokenKind::output: return "output";
    case TokenKind::cacheRead: return "cacheRead";
    case TokenKind::cacheWrite: return "cacheWrite";
    }
    return "";
}

UsageAmount::UsageAmount(const Json& json) {
    if (!json.is_object()) throw TypeError(QStringLiteral("usage: an amount is not an object"));
    const Json& counts = json::requireObject(json, "tokens");
    // The four counts sit in the nested "tokens" object, but total and unavailable lie beside it.
    // The total is taken as sent and not compared with the sum of the counts.
    for (TokenKind kind : kTokenKinds) tokens[size_t(kind)] = readCount(counts, tokenKindKey(kind));
    total = readCount(json, "total");
    unavailable = readCount(json, "unavailable");
}

// The amount is read from the entry's own object, so "tokens", "total" and "unavailable" are keys
// next to "nodeId".
UsageEntry::UsageEntry(const Json& json)
    : entity(json::object(json::at(json, "entity"))),
      nodeId(json::requireString(json, "nodeId")),
      nodeName(json::requireString(json, "nodeName")),
      date(json::optionalString(json, "date").value_or(QString())),
      amount(json) {
    // A null share keeps the default of 0.0; a value of another type throws.
    const Json& share = json::at(json, "percent");
    if (share.is_number()) {
        percent = share.get<double>();
    } else if (!share.is_null()) {
        throw TypeError(QStringLiteral("usage: \"percent\" is not a number"));
    }
}

QString UsageEntry::kind() const {
    return json::text(json::at(entity, "kind"));
}

QString UsageEntry::id() const {
    return json::text(json::at(entity, "id"));
}

bool UsageEntry::isGroup() const {
    return json::isTrue(json::at(entity, "group"));
}

QString UsageEntry::title() const {
    const QString name = json::text(json::at(entity, "name"));
    if (kind() == QLatin1String("routine"))
        return json::text(json::at(entity, "ownerName")) + QStringLiteral(" \u00B7 ") + name;
    return name;
}

UsageSummary::UsageSummary(const Json& json) {
    if (!json.is_object()) throw TypeError(QStringLiteral("usage: the summary is not an object"));
    // Both ends are valid dates once read, so the comparison below is meaningful. Equal dates pass
    // as a period of one day.
    from = requireDate(json, "from");
    to = requireDate(json, "to");
    // The calendar and the year switcher work over from … to; a reversed range has none.
    if (from > to) throw TypeError(QStringLiteral("usage: \"from\" lies after \"to\""));
    totals = UsageAmount(json::requireObject(json, "totals"));
    const Json& dayList = json::at(json, "days");
    if (!dayList.is_null() && !dayList.is_array()) throw TypeError(QStringLiteral("usage: \"days\" is not a list"));
    if (dayList.is_array()) {
        for (const Json& day : dayList) {
            if (!day.is_object()) throw TypeError(QStringLiteral("usage: a day is not an object"));
            // The key is the date text as sent, not a parsed date, so two spellings of one day
            // would stay two entries.
            days.insertOrAssign(json::requireString(day, "date"), UsageAmount(day));
        }
    }
    conversations = readEntries(json, "conversations");
    routines = readEntries(json, "routines");
    rows = readEntries(json, "rows");
}

QDate usageCalendarDate(const QString& text) {
    // "2026-01-01", "2026-01-01T23:30:00-05:00" or "2026-01-01 23:30": the date part as written.
    qsizetype end = text.indexOf(QLatin1Char('T'));
    if (end < 0) end = text.indexOf(QLatin1Char(' '));
    const QString day = end < 0 ? text : text.left(end);
    // Ten characters are exactly yyyy-MM-dd, so "2026-1-1" is refused here.
    // "2026-01-01T23:30:00-05:00" is cut at the T and stays 1 January, though it is already 2
    // January in UTC.
    if (day.size() != 10) return {};
    // A day that does not exist, such as "2026-02-30", comes back invalid, which requireDate turns
    // into an error.
    return QDate::fromString(day, Qt::ISODate);
}

} // namespace vudozor
