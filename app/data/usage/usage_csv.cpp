/*
 * Builds the export in one growing byte buffer: the byte order mark, the header, then one line for
 * each detailed row in the summary's order. Text goes through one helper that escapes it and
 * counts through another, and both write the surrounding quotes themselves, so the row loop adds
 * only commas and line ends. The summary is only read, and the file name comes from its period.
 */
#include "app/data/usage/usage_csv.h"

#include "app/data/usage/usage_format.h"
#include "app/data/usage/usage_summary.h"

namespace vudozor {

namespace {

// One quoted cell, as UTF-8, appended to out.
void appendCell(QByteArray& out, const QString& text) {
    out += '"';
    if (!text.isEmpty()) {
        const QChar first = text.front();
        // Only the first character decides: "=1+2" is written as '=1+2, while "1=2" stays as it
        // is.
        if (first == u'=' || first == u'+' || first == u'@' || first == u'-' || first == u'\t' || first == u'\r')
            out += '\'';
    }
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('"')) {
        // A quote inside a quoted cell is doubled, so a"b becomes a""b. Going byte by byte is
        // sound because UTF-8 never uses the quote's byte inside a longer character.
        for (char c : bytes) {
            if (c == '"') out += '"';
            out += c;
        }
    } else {
        out += bytes;
    }
    out += '"';
}

void appendNumber(QByteArray& out, int64_t value) {
    // A negative count reads as a formula to a spreadsheet and gets the apostrophe, as any cell.
    out += '"';
    if (value < 0) out += '\'';
    out += QByteArray::number(qlonglong(value));
    out += '"';
}

} // namespace

QByteArray usageCsv(const UsageSummary& summary) {
    static constexpr const char* kHeaders[] = {"date",        "node_id", "node",       "kind",   "entity_id",
                                               "owner",       "name",    "input",      "output", "cache_read",
                                               "cache_write", "total",   "unavailable"};
    QByteArray out;
    // About 120 bytes a row; a reservation saves the regrowth on large exports.
    out.reserve(qsizetype(128 + summary.rows.size() * 128));
    out += "\xEF\xBB\xBF";
    for (size_t i = 0; i < std::size(kHeaders); ++i) {
        if (i) out += ',';
        out += '"';
        out += kHeaders[i];
        out += '"';
    }
    out += "\r\n";
    // The cells must follow the order of kHeaders, as nothing ties a value to its column but its
    // position.
    for (const UsageEntry& row : summary.rows) {
        appendCell(out, row.date);
        out += ',';
        appendCell(out, row.nodeId);
        out += ',';
        appendCell(out, row.nodeName);
        out += ',';
        appendCell(out, json::text(json::at(row.entity, "kind")));
        out += ',';
        appendCell(out, json::text(json::at(row.entity, "id")));
        out += ',';
        appendCell(out, json::text(json::at(row.entity, "ownerName")));
        out += ',';
        appendCell(out, json::text(json::at(row.entity, "name")));
        // Fills the four columns from input to cache_write, so kTokenKinds and those headers must
        // keep the same order.
        for (TokenKind kind : kTokenKinds) {
            out += ',';
            appendNumber(out, row.amount.count(kind));
        }
        out += ',';
        appendNumber(out, row.amount.total);
        out += ',';
        appendNumber(out, row.amount.unavailable);
        out += "\r\n";
    }
    return out;
}

QString usageCsvFileName(const UsageSummary& summary) {
    // January 2026 gives "vudozor-2026-01-01-2026-01-31.csv".
    return QStringLiteral("vudozor-") + usageDate(summary.from) + QLatin1Char('-') + usageDate(summary.to) +
           QStringLiteral(".csv");
}

} // namespace vudozor
