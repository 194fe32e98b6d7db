#include "office_engine/sheet/styles/number_format.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

namespace kivo::sheet {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day 0 of each date system, in days from 1970-01-01: 1899-12-30 and 1904-01-01.
constexpr int64_t kEpochDay1900 = -25569;
constexpr int64_t kEpochDay1904 = -24107;
// Decimals a number pattern can show; longer fraction patterns are cut here.
constexpr size_t kMaxDecimals = 20;

const char16_t* const kMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                         u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                      u"Thursday", u"Friday", u"Saturday"};

// The currency symbol of a bracketed locale code ("$€-407" gives "€"); nothing for other codes.
std::optional<std::u16string_view> currencySymbol(std::u16string_view inner) {
    if (inner.empty() || inner[0] != u'$') return std::nullopt;
    size_t dash = inner.find(u'-');
    return inner.substr(1, dash == std::u16string_view::npos ? inner.size() - 1 : dash - 1);
}

// Sections split at ";" outside quoted text and escapes.
std::vector<std::u16string_view> splitSections(std::u16string_view code) {
    std::vector<std::u16string_view> sections;
    size_t begin = 0;
    bool quoted = false;
    for (size_t i = 0; i < code.size(); ++i) {
        char16_t c = code[i];
        if (c == u'"')
            quoted = !quoted;
        else if (c == u'\\' && !quoted && i + 1 < code.size())
            ++i;
        else if (c == u';' && !quoted) {
            sections.push_back(code.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    sections.push_back(code.substr(begin));
    return sections;
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian, any int64 range used here).
void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2) ++y;
}

SmlDateTime dateFromParts(int64_t serialDay, int64_t msOfDay, bool date1904) {
    SmlDateTime dt;
    dt.serialDay = serialDay;
    dt.msOfDay = msOfDay;
    dt.epochDay = serialDay + (date1904 ? kEpochDay1904 : kEpochDay1900);
    civilFromDays(dt.epochDay, dt.year, dt.month, dt.day);
    dt.weekday = int(((dt.epochDay % 7) + 7 + 4) % 7);
    return dt;
}

// Appends a whole number's decimal digits, with a leading "-" when negative.
void appendInteger(std::u16string& out, int64_t v) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

// Appends a number of at least two digits ("07", "12", "123").
void appendTwoDigits(std::u16string& out, int64_t v) {
    if (v >= 0 && v < 10) out += u'0';
    appendInteger(out, v);
}

// --- Date and time sections

enum class DatePart {
    literal,
    year2,
    year4,
    month,
    month2,
    monthAbbr,
    monthFull,
    monthLetter,
    day,
    day2,
    dayAbbr,
    dayFull,
    hour,
    hour2,
    minute,
    minute2,
    second,
    second2,
    fraction,
    ampm,
    ap,
    elapsedHours,
    elapsedMinutes,
    elapsedSeconds,
};

struct DateToken {
    DatePart part;
    std::u16string text; // literal text, or the spelling of an AM/PM marker
    int width = 0;       // digits of a fraction of seconds or an elapsed field
};

bool isTimePart(DatePart p) {
    return p == DatePart::hour || p == DatePart::hour2 || p == DatePart::elapsedHours;
}
bool isSecondPart(DatePart p) {
    return p == DatePart::second || p == DatePart::second2 || p == DatePart::elapsedSeconds;
}

// Splits a date-time section into tokens; gives false when it holds a digit placeholder that is
// not a fraction of seconds, or no date or time token at all.
bool tokenizeDate(std::u16string_view s, std::vector<DateToken>& out) {
    bool hasPart = false;
    auto literal = [&](std::u16string text) {
        if (!out.empty() && out.back().part == DatePart::literal)
            out.back().text += text;
        else
            out.push_back({DatePart::literal, std::move(text)});
    };
    auto run = [&](size_t i, char16_t letter) {
        size_t n = 0;
        while (i + n < s.size() && asciiLower(s[i + n]) == letter) ++n;
        return n;
    };
    // Digits after the seconds, as in "ss.000": gives the position after them.
    auto fractionAfter = [&](size_t i) {
        if (i + 1 >= s.size() || s[i] != u'.' || s[i + 1] != u'0') return i;
        size_t zeros = 0;
        while (i + 1 + zeros < s.size() && s[i + 1 + zeros] == u'0') ++zeros;
        out.push_back({DatePart::fraction, {}, int(zeros > 3 ? 3 : zeros)});
        return i + 1 + zeros;
    };
    for (size_t i = 0; i < s.size();) {
        char16_t c = s[i];
        char16_t lc = asciiLower(c);
        if (c == u'"') {
            size_t close = s.find(u'"', i + 1);
            size_t end = close == std::u16string_view::npos ? s.size() : close;
            literal(std::u16string(s.substr(i + 1, end - i - 1)));
            i = end == s.size() ? end : end + 1;
        } else if (c == u'\\' && i + 1 < s.size()) {
            literal(std::u16string(1, s[i + 1]));
            i += 2;
        } else if (c == u'_' && i + 1 < s.size()) {
            literal(u" ");
            i += 2;
        } else if (c == u'*' && i + 1 < s.size()) {
            i += 2;
        } else if (c == u'[') {
            size_t close = s.find(u']', i + 1);
            size_t end = close == std::u16string_view::npos ? s.size() : close;
            std::u16string_view inner = s.substr(i + 1, end - i - 1);
            const char16_t first = inner.empty() ? 0 : asciiLower(inner[0]);
            if ((first == u'h' || first == u'm' || first == u's') &&
                std::all_of(inner.begin(), inner.end(), [&](char16_t ch) { return asciiLower(ch) == first; })) {
                DatePart p = first == u'h'   ? DatePart::elapsedHours
                             : first == u'm' ? DatePart::elapsedMinutes
                                             : DatePart::elapsedSeconds;
                out.push_back({p, {}, int(inner.size())});
                hasPart = true;
                if (p == DatePart::elapsedSeconds && end < s.size()) {
                    i = fractionAfter(end + 1);
                    continue;
                }
            } else if (auto symbol = currencySymbol(inner)) {
                literal(std::u16string(*symbol));
            }
            i = end == s.size() ? end : end + 1;
        } else if (matchesIgnoringAsciiCase(s, i, u"am/pm")) {
            out.push_back({DatePart::ampm, std::u16string(s.substr(i, 5))});
            i += 5;
        } else if (matchesIgnoringAsciiCase(s, i, u"a/p")) {
            out.push_back({DatePart::ap, std::u16string(s.substr(i, 3))});
            i += 3;
        } else if (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u's') {
            size_t n = run(i, lc);
            DatePart p = DatePart::literal;
            if (lc == u'y')
                p = n <= 2 ? DatePart::year2 : DatePart::year4;
            else if (lc == u'm')
                p = n == 1   ? DatePart::month
                    : n == 2 ? DatePart::month2
                    : n == 3 ? DatePart::monthAbbr
                    : n == 4 ? DatePart::monthFull
                             : DatePart::monthLetter;
            else if (lc == u'd')
                p = n == 1 ? DatePart::day : n == 2 ? DatePart::day2 : n == 3 ? DatePart::dayAbbr : DatePart::dayFull;
            else if (lc == u'h')
                p = n == 1 ? DatePart::hour : DatePart::hour2;
            else
                p = n == 1 ? DatePart::second : DatePart::second2;
            out.push_back({p, {}, 0});
            hasPart = true;
            i += n;
            if (lc == u's') i = fractionAfter(i);
        } else if (c == u'0' || c == u'#' || c == u'?') {
            return false;
        } else {
            literal(std::u16string(1, c));
            ++i;
        }
    }
    if (!hasPart) return false;
    // "m" and "mm" are minutes right after an hour or right before a second, months otherwise.
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k].part != DatePart::month && out[k].part != DatePart::month2) continue;
        bool minute = false;
        for (size_t j = k; j-- > 0;) {
            if (out[j].part == DatePart::literal) continue;
            minute = isTimePart(out[j].part);
            break;
        }
        for (size_t j = k + 1; !minute && j < out.size(); ++j) {
            if (out[j].part == DatePart::literal) continue;
            minute = isSecondPart(out[j].part);
            break;
        }
        if (minute) out[k].part = out[k].part == DatePart::month ? DatePart::minute : DatePart::minute2;
    }
    return true;
}

std::u16string renderDate(const std::vector<DateToken>& tokens, SmlDateTime dt) {
    // Times show rounded to their finest field: whole seconds, or the fraction's digits.
    int fractionDigits = 0;
    bool twelveHour = false;
    for (const auto& t : tokens) {
        if (t.part == DatePart::fraction && t.width > fractionDigits) fractionDigits = t.width;
        if (t.part == DatePart::ampm || t.part == DatePart::ap) twelveHour = true;
    }
    const int64_t unit = fractionDigits == 3 ? 1 : fractionDigits == 2 ? 10 : fractionDigits == 1 ? 100 : 1000;
    int64_t ms = (dt.msOfDay + unit / 2) / unit * unit;
    if (ms >= kMsPerDay) {
        dt = dateFromParts(dt.serialDay + 1, ms - kMsPerDay, dt.epochDay - dt.serialDay == kEpochDay1904);
        ms = dt.msOfDay;
    }
    const int hour = int(ms / 3600000), minute = int(ms / 60000 % 60), second = int(ms / 1000 % 60);
    const int64_t totalSeconds = dt.serialDay * 86400 + ms / 1000;

    std::u16string out;
    out.reserve(16);
    for (const auto& t : tokens) {
        switch (t.part) {
        case DatePart::literal: out += t.text; break;
        case DatePart::year2: appendTwoDigits(out, ((dt.year % 100) + 100) % 100); break;
        case DatePart::year4: appendInteger(out, dt.year); break;
        case DatePart::month: appendInteger(out, dt.month); break;
        case DatePart::month2: appendTwoDigits(out, dt.month); break;
        case DatePart::monthAbbr: out += std::u16string_view(kMonthNames[dt.month - 1]).substr(0, 3); break;
        case DatePart::monthFull: out += kMonthNames[dt.month - 1]; break;
        case DatePart::monthLetter: out += kMonthNames[dt.month - 1][0]; break;
        case DatePart::day: appendInteger(out, dt.day); break;
        case DatePart::day2: appendTwoDigits(out, dt.day); break;
        case DatePart::dayAbbr: out += std::u16string_view(kDayNames[dt.weekday]).substr(0, 3); break;
        case DatePart::dayFull: out += kDayNames[dt.weekday]; break;
        case DatePart::hour:
        case DatePart::hour2: {
            int h = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            if (t.part == DatePart::hour)
                appendInteger(out, h);
            else
                appendTwoDigits(out, h);
            break;
        }
        case DatePart::minute: appendInteger(out, minute); break;
        case DatePart::minute2: appendTwoDigits(out, minute); break;
        case DatePart::second: appendInteger(out, second); break;
        case DatePart::second2: appendTwoDigits(out, second); break;
        case DatePart::fraction: {
            std::u16string digits = ascii16(std::to_string(1000 + ms % 1000)).substr(1);
            out += u"." + digits.substr(0, size_t(t.width));
            break;
        }
        case DatePart::ampm: out += hour < 12 ? u"AM" : u"PM"; break;
        case DatePart::ap: {
            bool upper = t.text[0] == u'A' || t.text[0] == u'P';
            out += hour < 12 ? (upper ? u"A" : u"a") : (upper ? u"P" : u"p");
            break;
        }
        case DatePart::elapsedHours:
        case DatePart::elapsedMinutes:
        case DatePart::elapsedSeconds: {
            int64_t v = t.part == DatePart::elapsedHours     ? totalSeconds / 3600
                        : t.part == DatePart::elapsedMinutes ? totalSeconds / 60
                                                             : totalSeconds;
            std::u16string digits = ascii16(std::to_string(v));
            if (digits.size() < size_t(t.width)) digits.insert(0, size_t(t.width) - digits.size(), u'0');
            out += digits;
            break;
        }
        }
    }
    return out;
}

bool isIntegral(double v) {
    return std::isfinite(v) && v == std::trunc(v);
}

} // namespace

std::u16string plainNumber(double number) {
    if (!std::isfinite(number)) return ascii16(doubleToText(number));
    if (number == std::round(number)) return ascii16(toFixed(number == 0 ? 0.0 : number, 0));
    return ascii16(doubleToText(number));
}

std::u16string generalText(const SmlValue& value) {
    if (auto* d = std::get_if<double>(&value)) return isIntegral(*d) ? plainNumber(*d) : ascii16(doubleToText(*d));
    return valueText(value);
}

std::u16string literalFree(std::u16string_view section) {
    std::u16string out;
    for (size_t i = 0; i < section.size(); ++i) {
        char16_t c = section[i];
        if (c == u'"') {
            size_t close = section.find(u'"', i + 1);
            if (close == std::u16string_view::npos) break;
            i = close;
        } else if (c == u'\\') {
            ++i;
        } else if (c == u'[') {
            size_t close = section.find(u']', i + 1);
            if (close == std::u16string_view::npos) break;
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

bool isDateFormat(std::u16string_view section) {
    std::vector<DateToken> tokens;
    return tokenizeDate(section, tokens);
}

std::optional<SmlDateTime> excelSerialToDate(double serial, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial > kMaxDateSerial) return std::nullopt;
    const double days = std::floor(serial);
    int64_t ms = int64_t(std::round((serial - days) * double(kMsPerDay)));
    int64_t day = int64_t(days);
    if (ms >= kMsPerDay) {
        ++day;
        ms -= kMsPerDay;
    }
    return dateFromParts(day, ms, date1904);
}

std::u16string formatExcelDate(const SmlDateTime& date, std::u16string_view section) {
    std::vector<DateToken> tokens;
    if (!tokenizeDate(section, tokens)) return std::u16string(section);
    return renderDate(tokens, date);
}

namespace {

// Where a section's exponent marker ("E+", "E-", "e+", "e-" after a digit placeholder, outside
// quoted text, escapes and brackets) begins, or npos.
size_t exponentMarker(std::u16string_view section) {
    bool placeholder = false;
    for (size_t i = 0; i < section.size(); ++i) {
        char16_t c = section[i];
        if (c == u'"') {
            size_t close = section.find(u'"', i + 1);
            if (close == std::u16string_view::npos) return std::u16string_view::npos;
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            size_t close = section.find(u']', i + 1);
            if (close == std::u16string_view::npos) return std::u16string_view::npos;
            i = close;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            placeholder = true;
        } else if ((c == u'e' || c == u'E') && placeholder && i + 1 < section.size() &&
                   (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// The digit placeholders of a mantissa before its point (0 without a pattern).
size_t integerPlaceholders(std::u16string_view mantissa) {
    std::u16string bare = literalFree(mantissa);
    size_t n = 0;
    for (char16_t c : bare) {
        if (c == u'.') break;
        if (c == u'0' || c == u'#' || c == u'?') ++n;
    }
    return n;
}

size_t fractionPlaceholders(std::u16string_view mantissa) {
    std::u16string bare = literalFree(mantissa);
    size_t point = bare.find(u'.'), n = 0;
    if (point == std::u16string::npos) return 0;
    for (size_t i = point + 1; i < bare.size(); ++i)
        if (bare[i] == u'0' || bare[i] == u'#' || bare[i] == u'?') ++n;
    return n;
}

// Appends the literal that starts at s[i] (quoted text, or a character after a backslash) and
// moves i onto its last character; false when none starts there.
bool takeQuotedOrEscaped(std::u16string_view s, size_t& i, std::u16string& out) {
    if (s[i] == u'"') {
        size_t close = s.find(u'"', i + 1);
        size_t end = close == std::u16string_view::npos ? s.size() : close;
        out += s.substr(i + 1, end - i - 1);
        i = end;
        return true;
    }
    if (s[i] == u'\\' && i + 1 < s.size()) {
        out += s[++i];
        return true;
    }
    return false;
}

// The exponent part after the marker: its literals as written, the exponent's sign ("+" only
// when the marker asks for it) just before its digits, "0" placeholders setting the least count
// of digits and "?" ones padding with spaces.
std::u16string exponentText(std::u16string_view part, int64_t exponent, bool alwaysSign) {
    std::u16string out, digits = ascii16(std::to_string(exponent < 0 ? -exponent : exponent));
    bool placed = false;
    for (size_t i = 0; i < part.size(); ++i) {
        char16_t c = part[i];
        if (takeQuotedOrEscaped(part, i, out)) {
            continue;
        } else if ((c == u'0' || c == u'#' || c == u'?') && !placed) {
            size_t zeros = 0, width = 0, j = i;
            for (; j < part.size() && (part[j] == u'0' || part[j] == u'#' || part[j] == u'?' || part[j] == u','); ++j) {
                zeros += part[j] == u'0';
                width += part[j] != u',';
            }
            bool spaces = part.substr(i, j - i).find(u'?') != std::u16string_view::npos;
            std::u16string shown = digits;
            if (shown.size() < zeros) shown.insert(0, zeros - shown.size(), u'0');
            if (spaces && shown.size() < width) shown.insert(0, width - shown.size(), u' ');
            out += exponent < 0 ? u"-" : alwaysSign ? u"+" : u"";
            out += shown;
            placed = true;
            i = j - 1;
        } else if (c == u'0' || c == u'#' || c == u'?' || c == u',') {
            continue;
        } else {
            out += c;
        }
    }
    if (!placed) out += (exponent < 0 ? u"-" : alwaysSign ? u"+" : u"") + digits;
    return out;
}

// --- Fractions ("# ?/?", "# ??/100", "?/8" …)

struct FractionPiece {
    enum Kind { literal, digit, slash } kind;
    std::u16string text; // the literal's text, or the placeholder character
};

std::vector<FractionPiece> fractionPieces(std::u16string_view s) {
    std::vector<FractionPiece> out;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'"') {
            size_t close = s.find(u'"', i + 1);
            size_t end = close == std::u16string_view::npos ? s.size() : close;
            out.push_back({FractionPiece::literal, std::u16string(s.substr(i + 1, end - i - 1))});
            i = end;
        } else if (c == u'\\' && i + 1 < s.size()) {
            out.push_back({FractionPiece::literal, std::u16string(1, s[++i])});
        } else if (c == u'_' && i + 1 < s.size()) {
            out.push_back({FractionPiece::literal, u" "});
            ++i;
        } else if (c == u'*' && i + 1 < s.size()) {
            ++i;
        } else if (c == u'[') {
            size_t close = s.find(u']', i + 1);
            size_t end = close == std::u16string_view::npos ? s.size() : close;
            std::u16string_view inner = s.substr(i + 1, end - i - 1);
            if (auto symbol = currencySymbol(inner)) out.push_back({FractionPiece::literal, std::u16string(*symbol)});
            i = end;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            out.push_back({FractionPiece::digit, std::u16string(1, c)});
        } else if (c == u'/') {
            out.push_back({FractionPiece::slash, u"/"});
        } else if (c != u',') {
            out.push_back({FractionPiece::literal, std::u16string(1, c)});
        }
    }
    return out;
}

// The closest fraction to `f` (0 <= f) whose denominator has at most `digits` digits; ties go to
// the smaller denominator.
std::pair<int64_t, int64_t> closestFraction(double f, size_t digits) {
    const int64_t most = digits >= 4 ? 9999 : digits == 3 ? 999 : digits == 2 ? 99 : 9;
    int64_t bestNum = int64_t(std::llround(f)), bestDen = 1;
    double bestError = std::fabs(f - double(bestNum));
    for (int64_t den = 2; den <= most && bestError > 0; ++den) {
        const int64_t num = int64_t(std::llround(f * double(den)));
        const double error = std::fabs(f - double(num) / double(den));
        if (error < bestError) bestError = error, bestNum = num, bestDen = den;
    }
    return {bestNum, bestDen};
}

// Digits laid into placeholders from the right: "0" shows a zero, "?" a space and "#" nothing
// where no digit is left; digits beyond the placeholders go before the first one.
std::u16string fillRight(const std::vector<FractionPiece>& pieces, size_t from, size_t to, std::u16string digits) {
    std::vector<std::u16string> shown(to - from);
    size_t lastDigit = to;
    for (size_t k = to; k-- > from;) {
        const FractionPiece& p = pieces[k];
        if (p.kind != FractionPiece::digit) {
            shown[k - from] = p.text;
            continue;
        }
        lastDigit = k;
        if (!digits.empty()) {
            shown[k - from] = digits.substr(digits.size() - 1);
            digits.pop_back();
        } else {
            shown[k - from] = p.text == u"0" ? u"0" : p.text == u"?" ? u" " : u"";
        }
    }
    if (lastDigit < to) shown[lastDigit - from] = digits + shown[lastDigit - from];
    std::u16string out;
    for (const auto& s : shown) out += s;
    return out;
}

bool hasPlaceholder(const std::vector<FractionPiece>& pieces, size_t from, size_t to, char16_t which) {
    for (size_t k = from; k < to; ++k)
        if (pieces[k].kind == FractionPiece::digit && pieces[k].text[0] == which) return true;
    return false;
}

size_t shownWidth(const std::vector<FractionPiece>& pieces, size_t from, size_t to) {
    size_t n = 0;
    for (size_t k = from; k < to; ++k) n += pieces[k].kind == FractionPiece::literal ? pieces[k].text.size() : 1;
    return n;
}

// A section with a fraction: an optional whole part, the numerator's placeholders, "/" and the
// denominator's placeholders or a fixed denominator. Nothing when the section has no fraction.
std::optional<std::u16string> formatFraction(std::u16string_view section, double number) {
    if (!std::isfinite(number) || std::fabs(number) > 1e15) return std::nullopt;
    const std::vector<FractionPiece> p = fractionPieces(section);
    size_t slash = p.size();
    for (size_t k = 0; k < p.size() && slash == p.size(); ++k) {
        if (p[k].kind != FractionPiece::slash) continue;
        bool before = false, after = false;
        for (size_t j = 0; j < k; ++j) before |= p[j].kind == FractionPiece::digit;
        for (size_t j = k + 1; j < p.size(); ++j)
            after |= p[j].kind == FractionPiece::digit ||
                     (p[j].kind == FractionPiece::literal && p[j].text[0] >= u'1' && p[j].text[0] <= u'9');
        if (before && after) slash = k;
    }
    if (slash == p.size()) return std::nullopt;
    // The denominator: a fixed number written right after the slash, or its placeholder run.
    size_t d0 = slash + 1, d1;
    std::optional<int64_t> fixed;
    std::u16string fixedText;
    for (size_t k = slash + 1; k < p.size() && p[k].kind == FractionPiece::literal && p[k].text.size() == 1 &&
                               p[k].text[0] >= u'0' && p[k].text[0] <= u'9' && fixedText.size() < 6;
         ++k)
        fixedText += p[k].text;
    if (!fixedText.empty() && fixedText[0] != u'0') {
        int64_t v = 0;
        for (char16_t c : fixedText) v = v * 10 + (c - u'0');
        fixed = v;
        d1 = d0 + fixedText.size();
    } else {
        while (d0 < p.size() && p[d0].kind != FractionPiece::digit) ++d0;
        d1 = d0;
        while (d1 < p.size() && p[d1].kind == FractionPiece::digit) ++d1;
    }
    // The numerator: the last placeholder run before the slash; placeholders before it hold the
    // whole part, with the literals between them.
    size_t n1 = slash;
    while (n1 > 0 && p[n1 - 1].kind != FractionPiece::digit) --n1;
    size_t n0 = n1;
    while (n0 > 0 && p[n0 - 1].kind == FractionPiece::digit) --n0;
    size_t i0 = n0, iEnd = 0;
    for (size_t k = 0; k < n0; ++k)
        if (p[k].kind == FractionPiece::digit) i0 = std::min(i0, k), iEnd = k + 1;
    const bool wholePart = iEnd > 0;
    const size_t sepEnd = n0, sepBegin = wholePart ? iEnd : n0;

    const double a = std::fabs(number);
    double whole = wholePart ? std::floor(a) : 0;
    const double f = a - whole;
    int64_t num, den;
    if (fixed) {
        den = *fixed;
        num = int64_t(std::llround(f * double(den)));
    } else {
        std::tie(num, den) = closestFraction(f, d1 - d0);
    }
    if (wholePart && num == den) whole += 1, num = 0;

    std::u16string out;
    for (size_t k = 0; k < (wholePart ? i0 : n0); ++k)
        if (p[k].kind == FractionPiece::literal) out += p[k].text;
    bool wholeShown = false;
    if (wholePart) {
        std::u16string digits = whole == 0 ? (num == 0 ? u"0" : u"") : ascii16(toFixed(whole, 0));
        std::u16string text = fillRight(p, i0, iEnd, digits);
        wholeShown = text.find_first_of(u"0123456789") != std::u16string::npos;
        out += text;
    }
    const bool spaced =
        hasPlaceholder(p, i0, iEnd, u'?') || hasPlaceholder(p, n0, n1, u'?') || hasPlaceholder(p, d0, d1, u'?');
    auto pad = [](std::u16string digits, const std::vector<FractionPiece>& pieces, size_t from, size_t to, bool left) {
        size_t zeros = 0, width = to - from;
        for (size_t k = from; k < to; ++k) zeros += pieces[k].text == u"0";
        if (digits.size() < zeros) digits.insert(0, zeros - digits.size(), u'0');
        if (hasPlaceholder(pieces, from, to, u'?') && digits.size() < width)
            digits.insert(left ? 0 : digits.size(), width - digits.size(), u' ');
        return digits;
    };
    if (wholePart && num == 0 && !hasPlaceholder(p, n0, n1, u'0')) {
        // A whole number: the fraction keeps its width in spaces where "?" asks for it.
        if (spaced) out += std::u16string(shownWidth(p, sepBegin, d1), u' ');
    } else {
        if (wholePart && num == 0) den = 1;
        for (size_t k = sepBegin; k < sepEnd; ++k) {
            if (wholeShown)
                out += p[k].text;
            else if (hasPlaceholder(p, i0, iEnd, u'?') || hasPlaceholder(p, n0, n1, u'?'))
                out += std::u16string(p[k].text.size(), u' ');
        }
        out += pad(ascii16(std::to_string(num)), p, n0, n1, true);
        for (size_t k = n1; k < slash; ++k) out += p[k].text;
        out += u'/';
        for (size_t k = slash + 1; k < d0; ++k) out += p[k].text;
        out += fixed ? fixedText : pad(ascii16(std::to_string(den)), p, d0, d1, false);
    }
    for (size_t k = d1; k < p.size(); ++k)
        if (p[k].kind != FractionPiece::digit) out += p[k].text;
    const bool zero = whole == 0 && num == 0;
    return (number < 0 && !zero ? u"-" : u"") + out;
}

// The digits of a plain number section (no fraction, no exponent) read once: the literals before
// and after the digit placeholders, and what the placeholders ask for.
struct NumberPattern {
    std::u16string prefix, suffix;
    bool percent = false;
    // "General" written inside the section shows the number itself: read without a number, the
    // section marks its place with kGeneralMark and is rendered from its text instead.
    bool showsGeneral = false;
    bool hasDigits = false;
    std::u16string fractionPattern;
    double scale = 1;
    bool grouping = false;
    size_t minInteger = 0, minDecimals = 0, alignedInteger = 0, maxDecimals = 0;
    bool spacesInFraction = false;
};

constexpr char16_t kGeneralMark = 0xFFFF;

// Reads a section's literals and placeholders; with a number, "General" in the section is shown
// at once.
NumberPattern readNumberPattern(std::u16string_view section, const double* number) {
    NumberPattern p;
    std::u16string pattern;
    bool afterNumber = false, inNumber = false;
    auto emit = [&](std::u16string_view text) {
        if (afterNumber || inNumber) {
            p.suffix += text;
            afterNumber = true;
        } else {
            p.prefix += text;
        }
    };
    for (size_t i = 0; i < section.size();) {
        char16_t c = section[i];
        const bool hasNext = i + 1 < section.size();
        if (c == u'"') {
            size_t close = section.find(u'"', i + 1);
            size_t end = close == std::u16string_view::npos ? section.size() : close;
            emit(section.substr(i + 1, end - i - 1));
            inNumber = false;
            i = end == section.size() ? end : end + 1;
        } else if (c == u'\\' && hasNext) {
            emit(section.substr(i + 1, 1));
            inNumber = false;
            i += 2;
        } else if (c == u'[') {
            size_t close = section.find(u']', i + 1);
            size_t end = close == std::u16string_view::npos ? section.size() : close;
            std::u16string_view inner = section.substr(i + 1, end - i - 1);
            if (auto symbol = currencySymbol(inner)) {
                emit(*symbol);
                inNumber = false;
            }
            i = end == section.size() ? end : end + 1;
        } else if (c == u'_' && hasNext) {
            emit(u" ");
            inNumber = false;
            i += 2;
        } else if (c == u'*' && hasNext) {
            i += 2;
        } else if ((c == u'G' || c == u'g') && matchesIgnoringAsciiCase(section, i, u"general")) {
            // "General" inside a section shows the number as General does.
            if (number) {
                emit(plainNumber(*number));
            } else {
                emit(std::u16string_view(&kGeneralMark, 1));
                p.showsGeneral = true;
            }
            inNumber = false;
            i += 7;
        } else if (!afterNumber && (c == u'0' || c == u'#' || c == u'?' || c == u',' || c == u'.')) {
            pattern += c;
            inNumber = true;
            ++i;
        } else {
            emit(section.substr(i, 1));
            if (c == u'%') p.percent = true;
            inNumber = false;
            ++i;
        }
    }
    p.hasDigits = !pattern.empty();
    if (!p.hasDigits) return p;
    size_t point = pattern.find(u'.');
    std::u16string integerPattern = pattern.substr(0, point);
    p.fractionPattern = point == std::u16string::npos ? u"" : pattern.substr(point + 1);
    while (!integerPattern.empty() && integerPattern.back() == u',') {
        integerPattern.pop_back();
        p.scale *= 1000;
    }
    p.grouping = integerPattern.find(u',') != std::u16string::npos;
    for (char16_t c : integerPattern) p.minInteger += c == u'0';
    // "?" holds a digit's place with a space, so that columns of numbers line up.
    for (char16_t c : integerPattern) p.alignedInteger += c == u'0' || c == u'?';
    for (char16_t c : p.fractionPattern) p.minDecimals += c == u'0';
    p.maxDecimals = p.fractionPattern.size();
    if (p.maxDecimals > kMaxDecimals) p.maxDecimals = kMaxDecimals;
    if (p.minDecimals > p.maxDecimals) p.minDecimals = p.maxDecimals;
    p.spacesInFraction = p.fractionPattern.find(u'?') != std::u16string::npos;
    return p;
}

std::u16string renderNumberPattern(const NumberPattern& p, double number) {
    if (!p.hasDigits) {
        std::u16string text = p.prefix + p.suffix;
        return trim16(text).empty() ? plainNumber(number) : text;
    }
    double v = p.percent ? number * 100 : number;
    v /= p.scale;
    std::string digits = toFixed(v == 0 ? 0.0 : std::fabs(v), int(p.maxDecimals));
    auto dot = digits.find('.');
    if (p.maxDecimals > p.minDecimals && dot != std::string::npos) {
        size_t keep = dot + 1 + p.minDecimals;
        while (digits.size() > keep && digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
        dot = digits.find('.');
    }
    std::string integerDigits = digits.substr(0, dot);
    std::string fractionText = dot == std::string::npos ? "" : digits.substr(dot);
    const size_t shownDecimals = fractionText.empty() ? 0 : fractionText.size() - 1;
    if (shownDecimals < p.maxDecimals && p.spacesInFraction) {
        if (fractionText.empty()) fractionText = ".";
        for (size_t i = shownDecimals; i < p.maxDecimals && i < p.fractionPattern.size(); ++i)
            if (p.fractionPattern[i] == u'?') fractionText += ' ';
    }
    if (integerDigits == "0" && p.minInteger == 0) integerDigits.clear();
    if (integerDigits.size() < p.minInteger) integerDigits.insert(0, p.minInteger - integerDigits.size(), '0');
    // Places held by "?" are marked first and turn into spaces after grouping, with the
    // separators that fall among them.
    if (p.alignedInteger > p.minInteger && integerDigits.size() < p.alignedInteger)
        integerDigits.insert(0, p.alignedInteger - integerDigits.size(), 'x');
    bool allDigits = integerDigits.find_first_not_of("0123456789x") == std::string::npos;
    if (p.grouping && allDigits && integerDigits.size() > 3) {
        std::string grouped;
        grouped.reserve(integerDigits.size() + integerDigits.size() / 3);
        size_t lead = integerDigits.size() % 3;
        for (size_t i = 0; i < integerDigits.size(); ++i) {
            if (i > 0 && i >= lead && (i - lead) % 3 == 0) grouped += ',';
            grouped += integerDigits[i];
        }
        integerDigits = std::move(grouped);
    }
    for (size_t i = 0; i < integerDigits.size() && (integerDigits[i] == 'x' || integerDigits[i] == ','); ++i)
        integerDigits[i] = ' ';
    bool negative = v < 0 && (integerDigits.find_first_not_of("0., ") != std::string::npos ||
                              fractionText.find_first_not_of("0., ") != std::string::npos);
    std::u16string out;
    out.reserve(1 + p.prefix.size() + integerDigits.size() + fractionText.size() + p.suffix.size());
    if (negative) out += u'-';
    out += p.prefix;
    out.append(integerDigits.begin(), integerDigits.end());
    out.append(fractionText.begin(), fractionText.end());
    out += p.suffix;
    return out;
}

} // namespace

std::u16string formatNumberSection(std::u16string_view section, double number) {
    if (auto fraction = formatFraction(section, number)) return *fraction;
    // Scientific notation: the exponent is a multiple of the mantissa's integer placeholders
    // (one for "0.00E+00", three for "##0.0E+0"), so the mantissa shows up to that many digits.
    if (size_t marker = exponentMarker(section); marker != std::u16string_view::npos && std::isfinite(number)) {
        std::u16string_view mantissaPart = section.substr(0, marker), exponentPart = section.substr(marker + 2);
        const int64_t step = int64_t(std::max<size_t>(integerPlaceholders(mantissaPart), 1));
        const int decimals = int(std::min<size_t>(fractionPlaceholders(mantissaPart), kMaxDecimals));
        int64_t exponent = 0;
        double mantissa = 0;
        if (number != 0) {
            auto split = [&](int64_t magnitude) {
                exponent = (magnitude >= 0 ? magnitude : magnitude - step + 1) / step * step;
                // Scaled in two steps: 10 to the power of a subnormal's exponent is no double.
                mantissa = exponent < -300 ? number * 1e300 / std::pow(10.0, double(exponent + 300))
                                           : number / std::pow(10.0, double(exponent));
            };
            split(int64_t(std::floor(std::log10(std::fabs(number)))));
            // Rounding the mantissa to its decimals may carry it into the next power.
            double rounded = parseDoubleText(toFixed(std::fabs(mantissa), decimals)).value_or(0);
            if (rounded >= std::pow(10.0, double(step))) split(exponent + step);
        }
        // The mantissa section keeps its literals; a percent sign there is text, not a scale.
        std::u16string mantissaSection;
        auto isPlaceholder = [&](size_t i) {
            return i < mantissaPart.size() &&
                   (mantissaPart[i] == u'0' || mantissaPart[i] == u'#' || mantissaPart[i] == u'?');
        };
        for (size_t i = 0; i < mantissaPart.size(); ++i) {
            if (mantissaPart[i] == u'%') mantissaSection += u"\\%";
            // A comma that ends the digits groups nothing and scales no mantissa.
            else if (mantissaPart[i] == u',' && !isPlaceholder(i + 1))
                continue;
            else
                mantissaSection += mantissaPart[i];
            if ((mantissaPart[i] == u'\\' || mantissaPart[i] == u'_' || mantissaPart[i] == u'*') &&
                i + 1 < mantissaPart.size())
                mantissaSection += mantissaPart[++i];
        }
        if (mantissa != 0)
            return formatNumberSection(mantissaSection, mantissa) + section[marker] +
                   exponentText(exponentPart, exponent, section[marker + 1] == u'+');
        // A zero mantissa shows a zero in every integer place and keeps its point: "#.#E+0"
        // gives "0.E+0", "??.??E+0" gives "00.  E+0".
        std::u16string zeroSection;
        bool inFraction = false, hasPoint = false;
        for (size_t i = 0; i < mantissaSection.size(); ++i) {
            char16_t c = mantissaSection[i];
            if (c == u'"' || c == u'\\') {
                std::u16string literal;
                size_t from = i;
                takeQuotedOrEscaped(mantissaSection, i, literal);
                zeroSection += mantissaSection.substr(from, i - from + 1);
                continue;
            }
            if (c == u'.') inFraction = hasPoint = true;
            if (!inFraction && (c == u'#' || c == u'?'))
                c = u'0';
            else if (inFraction && c == u'#')
                continue;
            zeroSection += c;
        }
        std::u16string text = formatNumberSection(zeroSection, 0.0);
        if (hasPoint && text.find(u'.') == std::u16string::npos) {
            size_t lastDigit = text.find_last_of(u"0123456789");
            if (lastDigit != std::u16string::npos) text.insert(lastDigit + 1, u".");
        }
        return text + section[marker] + exponentText(exponentPart, 0, section[marker + 1] == u'+');
    }
    return renderNumberPattern(readNumberPattern(section, &number), number);
}

namespace {

// Whether a section holds "@" outside quoted text and escapes.
bool hasTextPlaceholder(std::u16string_view section) {
    for (size_t i = 0; i < section.size(); ++i) {
        if (section[i] == u'"') {
            size_t close = section.find(u'"', i + 1);
            if (close == std::u16string_view::npos) return false;
            i = close;
        } else if (section[i] == u'\\' || section[i] == u'_' || section[i] == u'*') {
            ++i;
        } else if (section[i] == u'@') {
            return true;
        }
    }
    return false;
}

// A text section applied to a text: "@" stands for the text, the rest is literal.
std::u16string formatTextSection(std::u16string_view section, std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < section.size(); ++i) {
        char16_t c = section[i];
        if (takeQuotedOrEscaped(section, i, out)) {
            continue;
        } else if (c == u'_' && i + 1 < section.size()) {
            out += u' ';
            ++i;
        } else if (c == u'*' && i + 1 < section.size()) {
            ++i;
        } else if (c == u'[') {
            size_t close = section.find(u']', i + 1);
            i = close == std::u16string_view::npos ? section.size() : close;
        } else if (c == u'@') {
            out += text;
        } else {
            out += c;
        }
    }
    return out;
}

// A section's condition ("[>100]", "[<=-5]", "[<>0]").
struct SectionCondition {
    enum class Op : uint8_t { less, greater, equal, lessOrEqual, greaterOrEqual, notEqual } op;
    double bound;

    bool holds(double number) const {
        switch (op) {
        case Op::less: return number < bound;
        case Op::greater: return number > bound;
        case Op::equal: return number == bound;
        case Op::lessOrEqual: return number <= bound;
        case Op::greaterOrEqual: return number >= bound;
        case Op::notEqual: break;
        }
        return number != bound;
    }
};

// The condition of a section, nothing when it has none.
std::optional<SectionCondition> readCondition(std::u16string_view section) {
    for (size_t i = 0; i < section.size(); ++i) {
        if (section[i] == u'"') {
            size_t close = section.find(u'"', i + 1);
            if (close == std::u16string_view::npos) return std::nullopt;
            i = close;
            continue;
        }
        if (section[i] != u'[') continue;
        size_t close = section.find(u']', i + 1);
        if (close == std::u16string_view::npos) return std::nullopt;
        std::u16string_view inner = section.substr(i + 1, close - i - 1);
        size_t opLength = inner.starts_with(u"<=") || inner.starts_with(u">=") || inner.starts_with(u"<>") ? 2
                          : inner.starts_with(u"<") || inner.starts_with(u">") || inner.starts_with(u"=")  ? 1
                                                                                                           : 0;
        if (opLength == 0) {
            i = close;
            continue;
        }
        std::optional<double> bound = parseDoubleText(inner.substr(opLength));
        if (!bound) return std::nullopt;
        std::u16string_view op = inner.substr(0, opLength);
        using Op = SectionCondition::Op;
        const Op o = op == u"<"    ? Op::less
                     : op == u">"  ? Op::greater
                     : op == u"="  ? Op::equal
                     : op == u"<=" ? Op::lessOrEqual
                     : op == u">=" ? Op::greaterOrEqual
                                   : Op::notEqual;
        return SectionCondition{o, *bound};
    }
    return std::nullopt;
}

bool hasElapsedPart(const std::vector<DateToken>& tokens) {
    for (const auto& t : tokens)
        if (t.part == DatePart::elapsedHours || t.part == DatePart::elapsedMinutes ||
            t.part == DatePart::elapsedSeconds)
            return true;
    return false;
}

} // namespace

// One section of a compiled code.
struct NumberFormat::Section {
    std::u16string written; // as the code has it
    std::u16string shown;   // without its [Red] markers
    bool red = false;
    std::optional<SectionCondition> condition;
    bool hasTextPlaceholder = false;
    // A date or time section: its tokens.
    bool isDate = false;
    bool hasElapsed = false;
    std::vector<DateToken> dateTokens;
    // A plain number section: its pattern. Fractions, exponents and sections that show General
    // inside are rendered from their text.
    bool isPlain = false;
    NumberPattern pattern;
};

NumberFormat::NumberFormat(std::u16string_view code) : code_(code) {
    general_ = code == u"General" || code == u"@";
    if (general_) return;
    for (std::u16string_view written : splitSections(code)) {
        auto section = std::make_unique<Section>();
        section->written = std::u16string(written);
        section->shown = section->written;
        for (size_t at; (at = section->shown.find(u"[Red]")) != std::u16string::npos;) {
            section->shown.erase(at, 5);
            section->red = true;
        }
        section->condition = readCondition(written);
        section->hasTextPlaceholder = hasTextPlaceholder(written);
        if (tokenizeDate(section->shown, section->dateTokens)) {
            section->isDate = true;
            section->hasElapsed = hasElapsedPart(section->dateTokens);
        } else {
            section->dateTokens.clear();
            // A fraction layout shows any finite number of moderate size; probing with one tells
            // whether the section has one.
            const bool fraction = formatFraction(section->shown, 0.5).has_value();
            const bool exponent = exponentMarker(section->shown) != std::u16string_view::npos;
            if (!fraction && !exponent) {
                section->pattern = readNumberPattern(section->shown, nullptr);
                section->isPlain = !section->pattern.showsGeneral;
            }
        }
        sections_.push_back(std::move(section));
    }
}

NumberFormat::~NumberFormat() = default;

std::u16string NumberFormat::apply(const SmlValue& value, bool date1904) const {
    if (!hasValue(value)) return {};
    if (general_) return generalText(value);
    std::optional<double> parsed;
    if (auto* i = std::get_if<int64_t>(&value))
        parsed = double(*i);
    else if (auto* d = std::get_if<double>(&value))
        parsed = *d;
    else
        parsed = parseDoubleText(valueText(value));
    if (!parsed) {
        // A text goes through the fourth section, or through a lone section that places it with "@".
        const std::u16string text = valueText(value);
        if (!std::holds_alternative<std::u16string>(value)) return text;
        if (sections_.size() >= 4) return formatTextSection(sections_[3]->written, text);
        if (sections_.size() == 1 && sections_[0]->hasTextPlaceholder)
            return formatTextSection(sections_[0]->written, text);
        return text;
    }
    const double original = *parsed;

    const Section* chosen = sections_[0].get();
    double number = original;
    if (sections_[0]->condition) {
        // Sections with conditions: the first whose condition holds, then the next one without
        // a condition; a number none takes shows as General. The number keeps its sign.
        const Section* pick = nullptr;
        for (size_t k = 0; k < sections_.size() && k < 3 && !pick; ++k) {
            const Section& candidate = *sections_[k];
            if (!candidate.condition || candidate.condition->holds(original)) pick = &candidate;
        }
        if (!pick) return generalText(SmlValue(original));
        chosen = pick;
    } else if (original < 0 && sections_.size() >= 2 && !sections_[1]->written.empty()) {
        chosen = sections_[1].get();
        number = std::fabs(original);
    } else if (original == 0 && sections_.size() >= 3 && !sections_[2]->written.empty()) {
        chosen = sections_[2].get();
        number = 0;
    }

    std::u16string text;
    if (chosen->isDate) {
        // A negative duration shows as its length with a minus sign.
        if (number < 0 && chosen->hasElapsed) {
            if (auto length = excelSerialToDate(-number, date1904))
                return u"-" + renderDate(chosen->dateTokens, *length);
        }
        // A serial no calendar can show reads as General rather than as a made-up date.
        auto date = excelSerialToDate(number, date1904);
        text = date ? renderDate(chosen->dateTokens, *date) : generalText(SmlValue(number));
    } else if (chosen->isPlain) {
        text = renderNumberPattern(chosen->pattern, number);
    } else {
        text = formatNumberSection(chosen->shown, number);
    }
    return chosen->red && original < 0 ? u"RED:" + text : text;
}

NumberFormatCache::NumberFormatCache(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

NumberFormatCache::~NumberFormatCache() = default;

const NumberFormat& NumberFormatCache::get(std::u16string_view code) {
    // Cells shown together mostly share their format: the last one answers without hashing.
    if (last_ && last_->code() == code) return *last_;
    auto it = formats_.find(code);
    if (it == formats_.end()) {
        // Past the bound the cache starts over: workbooks use a few dozen codes, so only input
        // that makes up codes ever gets here.
        if (formats_.size() >= capacity_) formats_.clear();
        auto format = std::make_unique<const NumberFormat>(code);
        std::u16string_view key = format->code();
        it = formats_.emplace(key, std::move(format)).first;
    }
    last_ = it->second.get();
    return *last_;
}

NumberFormatCache& NumberFormatCache::forThisThread() {
    static thread_local NumberFormatCache cache;
    return cache;
}

std::u16string applyNumberFormat(const SmlValue& value, std::u16string_view code, bool date1904) {
    return NumberFormatCache::forThisThread().get(code).apply(value, date1904);
}

} // namespace kivo::sheet
