/*
 * Supplies the worksheet functions for logic, text, value kinds and facts about cells and
 * workbook, as one static table whose rows pair a name with a parameter list and a body.
 * addTextFunctions hands that table to the caller's function table; a body then runs with a
 * FormulaCall, which offers the arguments as values, converted through text() and number(), or as
 * parsed nodes where the reference itself matters. The bodies share helpers for counts, spans and
 * searching and keep no state between calls; sheet, cell and workbook come from the call's
 * context. A failure is either returned as an error value or thrown as FormulaException, depending
 * on the function.
 */
#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/base/utf16_text.h"
#include "office_engine/sheet/formula/formula_function_args.h"
#include "office_engine/sheet/formula/formula_function_table.h"
#include "office_engine/sheet/styles/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kivo::sheet {

namespace {

using namespace formula_args;

// Lower case for the alphabets that have simple one-to-one pairs (Latin, Greek, Cyrillic).
std::u16string lower16(std::u16string_view t) {
    // Each range lies at a fixed distance from its lower-case partners, so the length never
    // changes: 32 for Latin, Greek and the main Cyrillic block, 80 for U+0400 to U+040F (U+0401
    // becomes U+0451). U+00D7 is the multiplication sign and U+03A2 is unassigned, so both are
    // left out of their ranges.
    std::u16string out(t);
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
            (c >= 0x391 && c <= 0x3AB && c != 0x3A2))
            c = char16_t(c + 32);
        else if (c >= 0x410 && c <= 0x42F)
            c = char16_t(c + 32);
        else if (c >= 0x400 && c <= 0x40F)
            c = char16_t(c + 80);
    }
    return out;
}

// Puts a comma between groups of three integer digits in an already formatted number; the decimals
// are copied untouched. The sign is taken off first so that it does not count as a digit:
// "-123456.5" gives "-123,456.5", not "-,123,456.5".
std::u16string withThousands(std::u16string text) {
    bool negative = !text.empty() && text.front() == u'-';
    if (negative) text.erase(0, 1);
    size_t dot = text.find(u'.');
    // Without a point `dot` is npos, and substr then takes the whole text as the integer part.
    std::u16string integer = text.substr(0, dot), out;
    for (size_t i = 0; i < integer.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three. For "1234567"
        // that is at i = 1 (6 left) and i = 4 (3 left), which gives "1,234,567"; i > 0 prevents a
        // leading comma.
        if (i > 0 && (integer.size() - i) % 3 == 0) out += u',';
        out += integer[i];
    }
    if (dot != std::u16string::npos) out += text.substr(dot);
    return negative ? u"-" + out : out;
}

// Reads argument i as a number of decimals and holds it within 0 to 15, clamping as 64-bit before
// the cast so that a huge count cannot be cut down to a wrong int.
int decimalsArg(const FormulaCall& c, size_t i) {
    return int(std::clamp<int64_t>(count(c.number(i)), 0, 15));
}

// Formats the magnitude and sets the sign before the symbol, so -1234.5 with two decimals and "$"
// gives "-$1,234.50".
FormulaValue currency(const FormulaCall& c, std::u16string_view symbol) {
    double x = c.number(0);
    std::u16string body = withThousands(ascii16(toFixed(std::fabs(x), decimalsArg(c, 1))));
    // NaN fails every ordered comparison, so without the isnan test it would fall through to the
    // negative form.
    if (x >= 0 || std::isnan(x)) return std::u16string(symbol) + body;
    return u"-" + std::u16string(symbol) + body;
}

// The span [s, e) of MID and REPLACE; fails when a negative count puts the end first.
std::pair<size_t, size_t> span(const FormulaCall& c, size_t length) {
    // Positions are one-based in the formula and zero-based here. For a text of 5 with start 2 and
    // count 3, s is 1 and e is 4.
    int64_t len = int64_t(length);
    int64_t s = std::clamp<int64_t>(count(c.number(1)) - 1, 0, len);
    int64_t n = count(c.number(2));
    // The count is first limited to one more than the length either way, so adding it to s cannot
    // overflow; the outer clamp then keeps the end inside the text.
    int64_t e = std::clamp<int64_t>(s + std::clamp<int64_t>(n, -len - 1, len + 1), 0, len);
    if (e < s) throw FormulaException("Negative character count");
    return {size_t(s), size_t(e)};
}

// Shared by FIND and SEARCH. Gives the one-based position counted from the beginning of the text,
// even when the search starts later on, and #VALUE! when nothing is found.
FormulaValue find(const FormulaCall& c, bool ignoreCase) {
    std::u16string needle = c.text(0), hay = c.text(1);
    // Both sides are folded to upper case, since folding only one would make equal letters differ.
    if (ignoreCase) {
        needle = toUpper16(needle);
        hay = toUpper16(hay);
    }
    size_t start = 0;
    if (c.size() > 2) {
        int64_t s = count(c.number(2));
        // One past the last character is still a valid start, because an empty needle matches
        // there: in "abc" start 4 gives 4. The check also comes before the cast to size_t, where
        // zero or a negative start would wrap to a huge offset.
        if (s < 1 || s > int64_t(hay.size()) + 1) return errorValue(u"#VALUE!");
        start = size_t(s - 1);
    }
    size_t at = hay.find(needle, start);
    if (at == std::u16string::npos) return errorValue(u"#VALUE!");
    return double(at + 1);
}

// Body of both CHAR and UNICHAR: takes the number as a Unicode code point. The range check has to
// precede the cast to char32_t, and a code above U+FFFF becomes two UTF-16 units.
FormulaValue charOf(const FormulaCall& c) {
    int64_t n = count(c.number(0));
    if (n < 0 || n > 0x10FFFF) throw FormulaException("Character code out of range");
    std::u16string text;
    appendUtf16(text, char32_t(n));
    return text;
}

// Short name for the shared truth rule, so that the logical functions here all judge a value
// alike.
bool truthOf(const FormulaValue& v) {
    return FormulaFunctions::truth(v);
}

// The text of TEXT through the number-format renderer, in the workbook's date system.
// CELL(kind, reference): facts about the referenced cell (a range names its first corner as
// written), or about the formula's own cell without a reference. The stored value is read as it
// is, never evaluated again, so a cell can describe itself without a circular reference.
FormulaValue cellInfo(const FormulaCall& c) {
    const std::u16string kind = lower16(c.text(0));
    // Starts with the formula's own cell; it stays the target when the second argument is absent
    // or is neither a cell nor a range.
    SmlCellRef target = c.context.cell;
    std::optional<std::u16string> sheetName;
    // The parsed node is inspected because the argument's value no longer tells which cell it came
    // from. The kind test is what makes the static_cast valid.
    if (c.nodes.size() >= 2 && c.nodes[1]->kind() == FormulaNodeKind::cell) {
        const auto& n = static_cast<const CellNode&>(*c.nodes[1]);
        target = n.ref;
        sheetName = n.sheet;
    } else if (c.nodes.size() >= 2 && c.nodes[1]->kind() == FormulaNodeKind::range) {
        const auto& n = static_cast<const RangeNode&>(*c.nodes[1]);
        target = n.range.start;
        sheetName = n.sheet;
    }
    if (kind == u"address") return ascii16(target.a1());
    // Columns and rows are stored from zero and reported from one, so column B (col 1) gives 2.
    if (kind == u"col" || kind == u"column") return int64_t(target.col + 1);
    if (kind == u"row") return int64_t(target.row + 1);
    if (kind != u"contents" && kind != u"type") return errorValue(u"#N/A");
    // With a second argument its value is already in the call and is returned directly; the stored
    // cell is read below only for the formula's own cell or for "type".
    if (kind == u"contents" && c.size() >= 2) return c[1];
    // Keeps its default value when the sheet or the cell does not exist, so a missing cell is
    // described like a blank one.
    SmlValue stored;
    if (const SmlWorksheet* s = c.context.sheetFor(sheetName))
        if (const SmlCell* cell = s->findCell(target)) stored = cell->value;
    if (kind == u"contents") return fromCellValue(stored);
    // The codes are "b" for blank, "l" for text and "v" for everything else. Empty text counts as
    // blank, and the test for it must come before the general text test, which would answer "l".
    if (!hasValue(stored) ||
        (std::holds_alternative<std::u16string>(stored) && std::get<std::u16string>(stored).empty()))
        return std::u16string(u"b");
    return std::u16string(std::holds_alternative<std::u16string>(stored) ? u"l" : u"v");
}

// What TEXT(x, "General") gives: at most eleven characters besides the sign, as the program's
// General column shows; numbers from 1e11 up and below 1e-9 in scientific notation with up to
// five decimals ("1.12346E+11", "1E-10"), the others rounded to the places left.
std::u16string boundedGeneral(double x) {
    // Has to come first: infinity would enter the scientific branch, where its printed form has no
    // exponent to split off, and NaN would reach the digit count through log10.
    if (!std::isfinite(x)) return ascii16(doubleToText(x));
    // Zero lies below 1e-9 and would otherwise come out as "0E+00".
    if (x == 0) return u"0";
    // The layout is chosen and built from the magnitude; the sign is put back on the last line and
    // so takes none of the eleven places.
    const double a = std::fabs(x);
    std::string body;
    if (a >= 1e11 || a < 1e-9) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.5E", a);
        std::string text(buf);
        size_t e = text.find('E');
        // For 1e-10 the buffer holds "1.00000E-10": the mantissa loses its zeros and then the bare
        // point to become "1", and the result is "1E-10".
        std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
        const char sign = exponent[0];
        // Leading zeros are dropped down to two digits, so a C runtime that writes "E+011" gives
        // the same text as one that writes "E+11".
        std::string digits = exponent.substr(1);
        while (digits.size() > 2 && digits.front() == '0') digits.erase(0, 1);
        body = mantissa + "E" + sign + digits;
    } else {
        // The integer digits, the point and the decimals share eleven places: 1234.5 has 4 integer
        // digits and gets 6 decimals. Below 1 the single zero counts as a digit, leaving 9
        // decimals. With 11 integer digits the difference is -1, hence the max with 0.
        const int integerDigits = a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
        body = toFixed(a, std::max(0, 10 - integerDigits));
        // Trailing zeros may go only behind a decimal point; without this test "100" would shrink
        // to "1".
        if (body.find('.') != std::string::npos) {
            while (body.back() == '0') body.pop_back();
            if (body.back() == '.') body.pop_back();
        }
    }
    return ascii16((x < 0 ? "-" : "") + body);
}

// Picks one of four routes: text that is no number goes to the format as text, values of other
// kinds come back as their plain string, General has its own eleven-character layout, and
// remaining numbers go through the number format.
FormulaValue textFormat(const FormulaCall& c) {
    if (c.size() == 0) return std::u16string();
    // With the format argument left out the number is shown as a whole number.
    std::u16string format = c.size() > 1 ? formulaString(c[1]) : u"0";
    auto v = num(c, 0);
    // Text that can be read as a number skips this route and is formatted as that number.
    if (isText(c[0]) && !v) return textResult(applyNumberFormat(SmlValue(std::get<std::u16string>(c[0])), format));
    if (!v || (!isNumberValue(c[0]) && !isText(c[0]) && !std::holds_alternative<bool>(c[0])))
        return formulaString(c[0]);
    // Matched after trimming and upper-casing, so " general " counts too; it must be caught before
    // the general renderer below.
    if (toUpper16(trim16(format)) == u"GENERAL") return boundedGeneral(*v);
    return textResult(applyNumberFormat(*v, format, c.context.workbook->date1904));
}

using Param = FormulaParameter;
// The table below uses these lists in its own initializer. Objects at namespace scope in one file
// are initialized in the order they are defined, so the lists must stay above it. Functions
// declared with a required first parameter read c[0] or text(0) with no size check, while rows
// with an empty list, such as IF, test the argument count themselves.
const std::vector<Param> kRequiredValue = {Param::value().orFail()};
const std::vector<Param> kRequiredText = {Param::text().orFail()};
const std::vector<Param> kNumberAndDecimals = {Param::number(0), Param::number(2)};

// One row per function: name, parameter list, body. An empty list leaves the handling of missing
// arguments to the body.
const FormulaFunctionSpec kText[] = {
    {u"IF",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         bool cond = c.size() > 0 && truthOf(c[0]);
         // A missing branch yields the outcome of the condition: IF(1) is true and IF(0, 5) is
         // false. The explicit FormulaValue gives both arms of the conditional the same type.
         if (cond) return c.size() > 1 ? c[1] : FormulaValue(true);
         return c.size() > 2 ? c[2] : FormulaValue(false);
     }},
    {u"AND",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // Stops at the first false argument; with no arguments the answer is true.
         for (const auto& a : c.args)
             if (!truthOf(a)) return false;
         return true;
     }},
    {u"OR",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // Stops at the first true argument; with no arguments the answer is false.
         for (const auto& a : c.args)
             if (truthOf(a)) return true;
         return false;
     }},
    {u"XOR",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // True when an odd number of arguments is true, so three true arguments give true and two
         // give false.
         bool odd = false;
         for (const auto& a : c.args) odd ^= truthOf(a);
         return odd;
     }},
    {u"NOT", {}, [](const FormulaCall& c) -> FormulaValue { return !(c.size() > 0 && truthOf(c[0])); }},
    {u"TRUE", {}, [](const FormulaCall&) -> FormulaValue { return true; }},
    {u"FALSE", {}, [](const FormulaCall&) -> FormulaValue { return false; }},
    {u"IFERROR", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         // A value that is no error passes through unchanged; an error without a replacement
         // argument becomes 0.
         if (!isFormulaError(c[0])) return c[0];
         return c.size() > 1 ? c[1] : FormulaValue(int64_t(0));
     }},
    {u"IFNA", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         const auto& v = c[0];
         // Other errors are returned as they are, so IFNA hides a failed lookup but not, say, a
         // #VALUE!.
         if (isText(v) && std::get<std::u16string>(v) == u"#N/A") return c.size() > 1 ? c[1] : FormulaValue(int64_t(0));
         return v;
     }},
    {u"IFS",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // Walks pairs of condition and result. `i + 1 < c.size()` leaves out a last condition
         // that has no result, so the c[i + 1] below stays in range.
         for (size_t i = 0; i + 1 < c.size(); i += 2)
             if (truthOf(c[i])) return c[i + 1];
         return errorValue(u"#N/A");
     }},
    {u"SWITCH", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         const auto& v = c[0];
         // Cases start at 1 and come in pairs of match and result; the first match wins.
         for (size_t i = 1; i + 1 < c.size(); i += 2) {
             auto a = asFormulaNumber(v), b = asFormulaNumber(c[i]);
             bool numeric = isNumberValue(v) && isNumberValue(c[i]);
             // Two numbers are compared by value and any other mix by its text. `a` and `b` are
             // dereferenced only in the numeric case.
             if (numeric ? *a == *b : formulaString(v) == formulaString(c[i])) return c[i + 1];
         }
         // The value plus complete pairs is an odd count, so an even count means a default at the
         // end: SWITCH(3, 1, "a", "z") has 4 arguments and gives "z".
         if (c.size() % 2 == 0) return c[c.size() - 1];
         return errorValue(u"#N/A");
     }},
    {u"CONCATENATE",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string out;
         for (const auto& a : c.args) {
             out += formulaString(a);
             // Checked after each piece, so the text can pass the limit by no more than one piece
             // before the call gives up.
             if (out.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
         }
         return out;
     }},
    {u"CONCAT",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string out;
         // Unlike CONCATENATE, each argument is flattened first, so the values of a range are
         // joined one by one.
         for (const auto& a : c.args)
             for (const auto& v : flattenValues(a)) {
                 out += formulaString(v);
                 if (out.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
             }
         return out;
     }},
    {u"LEFT",
     {Param::text().orFail(), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         int64_t n = count(c.number(1));
         if (n < 0) return errorValue(u"#VALUE!");
         // The count is limited to the text's length, so asking for too many characters gives the
         // whole text. Lengths here are in UTF-16 units.
         return t.substr(0, size_t(FormulaFunctions::clampCount(n, int64_t(t.size()))));
     }},
    {u"RIGHT",
     {Param::text().orFail(), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         int64_t n = count(c.number(1));
         if (n < 0) return errorValue(u"#VALUE!");
         // k never exceeds the size, which keeps the unsigned subtraction below from wrapping.
         size_t k = size_t(FormulaFunctions::clampCount(n, int64_t(t.size())));
         return t.substr(t.size() - k);
     }},
    {u"MID",
     {Param::text().orFail(), Param::number(1), Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         auto [s, e] = span(c, t.size());
         // substr takes a length, not an end; s is at most the text's size, so it does not throw
         // for a start beyond the text.
         return t.substr(s, e - s);
     }},
    {u"LEN", kRequiredText, [](const FormulaCall& c) -> FormulaValue { return double(c.text(0).size()); }},
    {u"TRIM", kRequiredText,
     [](const FormulaCall& c) -> FormulaValue {
         // The text needs a name of its own because `t` is a view; a view of the temporary from
         // text(0) would dangle.
         const std::u16string whole = c.text(0);
         std::u16string_view t = trimView16(whole);
         std::u16string out;
         // Remembers that spaces were passed. One space is written only when another character
         // follows, so "a   b" becomes "a b".
         bool space = false;
         for (char16_t ch : t) {
             if (isTrimSpace(ch)) {
                 space = true;
                 continue;
             }
             if (space) out += u' ';
             space = false;
             out += ch;
         }
         return out;
     }},
    {u"UPPER", kRequiredText, [](const FormulaCall& c) -> FormulaValue { return textResult(toUpper16(c.text(0))); }},
    {u"LOWER", kRequiredText, [](const FormulaCall& c) -> FormulaValue { return lower16(c.text(0)); }},
    {u"PROPER", kRequiredText,
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0), out;
         size_t start = 0;
         // Splits at U+0020 and re-cases word by word. Doubled spaces give empty words that add
         // nothing, while the space after each is still written, so the spacing survives: "heLLo
         // woRLD" gives "Hello  World".
         while (true) {
             size_t sp = t.find(u' ', start);
             std::u16string word = t.substr(start, sp == std::u16string::npos ? std::u16string::npos : sp - start);
             if (!word.empty()) out += toUpper16(word.substr(0, 1)) + lower16(word.substr(1));
             if (sp == std::u16string::npos) break;
             out += u' ';
             start = sp + 1;
         }
         return textResult(out);
     }},
    {u"EXACT",
     {Param::text().orFail(), Param::text()},
     [](const FormulaCall& c) -> FormulaValue { return c.text(0) == c.text(1); }},
    {u"FIND",
     {Param::text().orFail(), Param::text(), Param::number(1)},
     [](const FormulaCall& c) { return find(c, false); }},
    {u"SEARCH",
     {Param::text().orFail(), Param::text(), Param::number(1)},
     [](const FormulaCall& c) { return find(c, true); }},
    {u"REPLACE",
     {Param::text().orFail(), Param::number(1), Param::number(0), Param::text()},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         auto [s, e] = span(c, t.size());
         // With "abcdef", start 3 and count 2 the span is [2, 4), so "X" gives "abXef". A count of
         // 0 inserts without removing anything.
         return textResult(t.substr(0, s) + c.text(3) + t.substr(e));
     }},
    {u"SUBSTITUTE",
     {Param::text().orFail(), Param::text(), Param::text()},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0), old = c.text(1), neu = c.text(2);
         if (c.size() > 3) return errorValue(u"#NAME?"); // an instance number changes the result
         // An empty search text matches everywhere without moving `at` forward, so the loop below
         // would make no progress.
         if (old.empty()) return t;
         std::u16string out;
         size_t at = 0;
         while (true) {
             size_t hit = t.find(old, at);
             // Copies the stretch between the last match and this one, or the whole rest when
             // there is no further match.
             out.append(t, at, hit == std::u16string::npos ? std::u16string::npos : hit - at);
             if (hit == std::u16string::npos) break;
             out += neu;
             if (out.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
             // The search goes on in the source text behind the match, so inserted text is never
             // searched: replacing "a" by "aa" in "aa" gives "aaaa" and ends.
             at = hit + old.size();
         }
         return textResult(out);
     }},
    {u"REPT",
     {Param::text().orFail(), Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         int64_t n = count(c.number(1));
         if (n < 0) throw FormulaException("Negative repetition count");
         // Dividing the limit avoids the overflow that multiplying n by the length could cause,
         // and refuses the call before any text is built. The empty test guards the division.
         if (!t.empty() && n > int64_t(kMaxFormulaText / t.size())) return errorValue(u"#VALUE!");
         std::u16string out;
         for (int64_t i = 0; i < n; ++i) out += t;
         return out;
     }},
    {u"VALUE", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         auto v = asFormulaNumber(c[0]);
         return v ? FormulaValue(*v) : errorValue(u"#VALUE!");
     }},
    {u"CHAR", {Param::number(0)}, [](const FormulaCall& c) { return charOf(c); }},
    {u"UNICHAR", {Param::number(0)}, [](const FormulaCall& c) { return charOf(c); }},
    {u"UNICODE", kRequiredText,
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         if (t.empty()) return 0.0;
         // A surrogate pair is one character and is joined into its code point: D83D DE00 gives
         // 128512. A surrogate without its partner is reported as its own unit.
         if (t.size() > 1 && isHighSurrogate(t[0]) && isLowSurrogate(t[1]))
             return double(combineSurrogates(t[0], t[1]));
         return double(t[0]);
     }},
    {u"CODE", kRequiredText,
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         return t.empty() ? 0.0 : double(t[0]);
     }},
    {u"CLEAN", kRequiredText,
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string t = c.text(0);
         // Removes the control characters U+0000 to U+001F, tabs and line breaks included.
         std::erase_if(t, [](char16_t ch) { return ch < 0x20; });
         return t;
     }},
    {u"T", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue { return isText(c[0]) ? c[0] : FormulaValue(std::u16string()); }},
    {u"HYPERLINK",
     {Param::text()},
     [](const FormulaCall& c) -> FormulaValue {
         // The cell shows the second argument; when that is absent or empty it shows the first.
         if (c.size() >= 2 && !formulaString(c[1]).empty()) return formulaString(c[1]);
         return c.text(0);
     }},
    {u"FIXED", kNumberAndDecimals,
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string body = ascii16(toFixed(c.number(0), decimalsArg(c, 1)));
         // A true third argument suppresses the commas: 1234.5 with one decimal gives "1234.5"
         // instead of "1,234.5".
         if (c.size() > 2 && truthOf(c[2])) return body;
         return withThousands(body);
     }},
    {u"DOLLAR", kNumberAndDecimals, [](const FormulaCall& c) { return currency(c, u"$"); }},
    {u"RMB", kNumberAndDecimals, [](const FormulaCall& c) { return currency(c, u"\u00A5"); }},
    {u"YEN", kNumberAndDecimals, [](const FormulaCall& c) { return currency(c, u"\u00A5"); }},
    {u"ASC", {Param::text()}, [](const FormulaCall& c) -> FormulaValue { return c.text(0); }},
    {u"PHONETIC", {Param::text()}, [](const FormulaCall& c) -> FormulaValue { return c.text(0); }},
    {u"N", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         auto v = asFormulaNumber(c[0]);
         // Whatever cannot be read as a number counts as 0 here, where VALUE answers #VALUE!.
         return v ? FormulaValue(*v) : FormulaValue(int64_t(0));
     }},
    {u"TEXTJOIN", kRequiredText,
     [](const FormulaCall& c) -> FormulaValue {
         std::u16string delimiter = c.text(0), out;
         // Empty items are skipped unless the second argument is given and false.
         bool skipEmpty = c.size() < 2 || truthOf(c[1]);
         // A flag is needed because testing `out` for emptiness would lose a delimiter: with empty
         // items kept, "" and "a" joined by "," must give ",a".
         bool first = true;
         for (size_t i = 2; i < c.size(); ++i)
             for (const auto& v : flattenValues(c[i])) {
                 std::u16string t = formulaString(v);
                 if (skipEmpty && t.empty()) continue;
                 if (!first) out += delimiter;
                 first = false;
                 out += t;
                 if (out.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
             }
         return out;
     }},
    {u"TEXT", {}, textFormat},
    {u"ISBLANK", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         const auto& v = c[0];
         return isEmpty(v) || (isText(v) && std::get<std::u16string>(v).empty());
     }},
    {u"ISERROR", kRequiredValue, [](const FormulaCall& c) -> FormulaValue { return isFormulaError(c[0]); }},
    {u"ISERR", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         const auto& v = c[0];
         // Errors are held as text, which is why std::get for the string is valid once
         // isFormulaError has said yes.
         return isFormulaError(v) && std::get<std::u16string>(v) != u"#N/A";
     }},
    {u"ISNA", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         const auto& v = c[0];
         return isText(v) && std::get<std::u16string>(v) == u"#N/A";
     }},
    {u"ISTEXT", kRequiredValue, [](const FormulaCall& c) -> FormulaValue { return isText(c[0]); }},
    {u"ISNUMBER", kRequiredValue, [](const FormulaCall& c) -> FormulaValue { return isNumberValue(c[0]); }},
    {u"ISLOGICAL", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue { return std::holds_alternative<bool>(c[0]); }},
    {u"ISNONTEXT", kRequiredValue, [](const FormulaCall& c) -> FormulaValue { return !isText(c[0]); }},
    {u"NA", {}, [](const FormulaCall&) -> FormulaValue { return errorValue(u"#N/A"); }},
    {u"TYPE", kRequiredValue,
     [](const FormulaCall& c) -> FormulaValue {
         const auto& v = c[0];
         if (isNumberValue(v)) return int64_t(1);
         // Must stand before the text test, since an error is held as text and would otherwise be
         // reported as 2.
         if (isFormulaError(v)) return int64_t(16);
         if (isText(v)) return int64_t(2);
         if (std::holds_alternative<bool>(v)) return int64_t(4);
         return int64_t(64);
     }},
    {u"SHEET",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         const auto& sheets = c.context.workbook->sheets;
         // The sheet is recognized by its address in the workbook's list and numbered from one; a
         // sheet not in the list gives 1.
         for (size_t i = 0; i < sheets.size(); ++i)
             if (sheets[i].get() == c.context.sheet) return double(i + 1);
         return 1.0;
     }},
    {u"SHEETS", {}, [](const FormulaCall& c) -> FormulaValue { return double(c.context.workbook->sheets.size()); }},
    {u"CELL", {Param::text()}, cellInfo},
    {u"INFO",
     {Param::text()},
     [](const FormulaCall& c) -> FormulaValue {
         // Answers are fixed strings and numbers, not queries of the running system; a kind not
         // listed gives #N/A.
         std::u16string kind = lower16(c.text(0));
         if (kind == u"directory") return std::u16string();
         if (kind == u"numfile") return 1.0;
         if (kind == u"origin") return std::u16string(u"$A:$A$1");
         if (kind == u"osversion") return std::u16string(u"Kivo");
         if (kind == u"recalc") return std::u16string(u"Automatic");
         if (kind == u"release") return std::u16string(u"KivoOffice");
         if (kind == u"system") return std::u16string(u"pcdos");
         if (kind == u"memavail" || kind == u"memused" || kind == u"totmem") return 0.0;
         return errorValue(u"#N/A");
     }},
    {u"FORMULATEXT",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // Works on the parsed node, since the formula belongs to the cell and not to its value.
         // Anything but a single-cell reference, a range included, gives #N/A.
         if (c.nodes.empty() || c.nodes[0]->kind() != FormulaNodeKind::cell) return errorValue(u"#N/A");
         const auto& n = static_cast<const CellNode&>(*c.nodes[0]);
         SmlWorksheet* s = c.context.sheetFor(n.sheet);
         if (!s) return errorValue(u"#N/A");
         const SmlCell* cell = s->findCell(n.ref);
         // Covers a missing cell, a cell without a formula and an empty formula; the last matters
         // because front() below needs at least one character.
         if (!cell || !cell->formula || cell->formula->empty()) return errorValue(u"#N/A");
         // The stored text may or may not carry its equals sign, so one is added only when absent:
         // "A1+1" and "=A1+1" both give "=A1+1".
         return cell->formula->front() == u'=' ? *cell->formula : u"=" + *cell->formula;
     }},
};

} // namespace

// Adds every row of kText to the given table; until it has run, a lookup there does not find these
// functions through this table.
void addTextFunctions(FormulaFunctionTable& table) {
    addFunctions(table, kText);
}

} // namespace kivo::sheet
