#pragma once

#include "app/data/json.h"
#include "app/data/ordered_map.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vudozor {

// The four token kinds of an amount, always in this order (the statistics page pairs the
// positions with its colours and labels).
enum class TokenKind { input, output, cacheRead, cacheWrite };
inline constexpr std::array<TokenKind, 4> kTokenKinds{TokenKind::input, TokenKind::output, TokenKind::cacheRead,
                                                      TokenKind::cacheWrite};
// The JSON key of a kind ("input", "output", "cacheRead", "cacheWrite").
const char* tokenKindKey(TokenKind kind);

// The token amounts of one scope: the whole period, one day or one entry. Built from its JSON
// object; a missing or mistyped amount, or a count that is not finite or lies outside the 64-bit
// range, throws TypeError. A count with a fraction is cut toward zero.
struct UsageAmount {
    UsageAmount() = default;
    explicit UsageAmount(const Json& json);

    // Indexed by TokenKind.
    std::array<int64_t, 4> tokens{};
    int64_t total = 0;
    // Calls that reported no usage; above 0 means the amounts are incomplete.
    int64_t unavailable = 0;

    int64_t count(TokenKind kind) const { return tokens[size_t(kind)]; }
};

// The usage of one entity (a bot, a group conversation or a routine) on one computer.
struct UsageEntry {
    UsageEntry() = default;
    explicit UsageEntry(const Json& json);

    // The entity object as it came; its keys are read as needed.
    Json entity = Json::object();
    QString nodeId;
    QString nodeName;
    // The day of a detailed row ("" when absent).
    QString date;
    // Share of the period's total, in percent.
    double percent = 0.0;
    UsageAmount amount;

    // The entity's kind, id and name as texts (the text form of whatever the entity holds).
    QString kind() const;
    QString id() const;
    bool isGroup() const;
    // A routine: "<owner> · <name>"; anything else its name.
    QString title() const;
};

// The whole answer of the usage query. Immutable once built; a build that fails throws.
struct UsageSummary {
    UsageSummary() = default;
    explicit UsageSummary(const Json& json);

    QDate from;
    QDate to;
    UsageAmount totals;
    // Per day, in answer order; a repeated date replaces the earlier value in its place.
    OrderedMap<UsageAmount> days;
    std::vector<UsageEntry> conversations;
    std::vector<UsageEntry> routines;
    std::vector<UsageEntry> rows;
};

// The calendar date of an ISO 8601 date or date-time text: its year, month and day as written,
// without any time-zone conversion. An invalid text gives an invalid date.
QDate usageCalendarDate(const QString& text);

} // namespace vudozor
