/*
 * Turns doubles into text, and text into doubles or 64-bit integers. doubleToText takes the
 * shortest digits that read back as the same value and places the point itself. toFixed rounds
 * ties away from zero and works on exact decimal digits only where a tie is possible. The parsers
 * trim the text, check it unit by unit and give no value if anything is left over; 8-bit and
 * 16-bit input share one template for each kind of number.
 */
#include "office_engine/base/number_text.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/text_trim.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace kivo {

std::string doubleToText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest digits in scientific form: d[.ddd]e±XX.
    char buf[64];
    // The shortest form has at most 17 significant digits, so it fits the buffer and the result
    // needs no error check.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string out;
    size_t pos = 0;
    if (sci[0] == '-') {
        out = "-";
        pos = 1;
    }
    size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = pos; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    // atoi takes the sign and the padding zero: "1.5e-07" leaves the digits "15" and the exponent
    // -7.
    int exponent = std::atoi(sci.c_str() + ePos + 1);

    double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        int pointAt = exponent + 1; // digits before the decimal point
        // 0.00123 has the digits "123" and exponent -3, so pointAt is -2 and two zeros follow
        // "0.".
        if (pointAt <= 0) {
            out += "0.";
            out.append(size_t(-pointAt), '0');
            out += digits;
        } else if (size_t(pointAt) >= digits.size()) {
            // 1500 has the digits "15" and pointAt 4: two zeros fill the integer part, and ".0"
            // still marks the text as a double.
            out += digits;
            out.append(size_t(pointAt) - digits.size(), '0');
            out += ".0";
        } else {
            // 12.5 has the digits "125" and pointAt 2, so they split into "12" and "5".
            out += digits.substr(0, size_t(pointAt));
            out += '.';
            out += digits.substr(size_t(pointAt));
        }
        return out;
    }
    // Outside that range the exponent form stays, without padding: 1e-7 gives "1e-7" and 1.5e21
    // gives "1.5e+21".
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += exponent >= 0 ? "+" : "-";
    out += std::to_string(std::abs(exponent));
    return out;
}

} // namespace kivo

namespace kivo {

namespace {

// The exact decimal expansion of a finite non-negative double: its integer digits and as many
// fraction digits as the binary value has (at most 1,074), so nothing is rounded yet.
void exactDecimal(double value, std::string& integerDigits, std::string& fractionDigits) {
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent);
    // value = m × 2^(exponent − 53) with m a 53-bit integer; trailing zero bits need no digits.
    int64_t m = static_cast<int64_t>(std::ldexp(mantissa, 53));
    int binaryPoint = 53 - exponent;
    // For 0.375 the loop ends with m = 3 and binaryPoint = 3. A fraction of n bits has exactly n
    // decimal digits, here "375", so binaryPoint serves as the digit count.
    while (m != 0 && (m & 1) == 0 && binaryPoint > 0) {
        m >>= 1;
        --binaryPoint;
    }
    int fractionCount = binaryPoint > 0 ? binaryPoint : 0;
    // The largest double has 309 integer digits; the extra 330 chars hold those and the point.
    std::string buf(static_cast<size_t>(fractionCount) + 330, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, fractionCount);
    std::string_view text(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
    auto dot = text.find('.');
    integerDigits.assign(text.substr(0, dot));
    fractionDigits.assign(dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1));
}

// Adds one unit in the last place of a digit string; gives true when it carries out of the front.
bool incrementDigits(std::string& digits) {
    // A nine becomes zero and carries to the left: "199" ends as "200" with false, "99" as "00"
    // with true. An empty string gives true at once, which toFixed relies on with 0 digits to
    // carry straight into the integer part.
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

template <typename Char>
std::basic_string_view<Char> trimAscii(std::basic_string_view<Char> text) {
    auto space = [](Char c) { return isTrimSpace(static_cast<char16_t>(c)); };
    size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

template <typename Char>
std::optional<double> parseDoubleImpl(std::basic_string_view<Char> whole) {
    auto text = trimAscii(whole);
    if (text.empty() || text.size() > 4096) return std::nullopt;
    // The checked text goes to from_chars normalised: no "+", and "0" before a leading "."
    // (from_chars takes neither in every library version). Short texts, nearly all of them, stay
    // on the stack.
    char small[64];
    std::string large;
    char* normal = small;
    // The normalised text is at most one char longer than the input, by the inserted "0", so the
    // writes below need no bounds check.
    if (text.size() + 2 > sizeof small) {
        large.resize(text.size() + 2);
        normal = large.data();
    }
    size_t i = 0, n = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    auto rest = text.substr(i);
    auto is = [&](const char* word) {
        size_t len = std::char_traits<char>::length(word);
        if (rest.size() != len) return false;
        for (size_t k = 0; k < len; ++k)
            if (rest[k] != Char(word[k])) return false;
        return true;
    };
    // The names must fill everything after the sign and match in case: "-Infinity" reads,
    // "infinity" does not. A sign before "NaN" has no effect.
    if (is("NaN")) return std::nan("");
    if (is("Infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
    if (negative) normal[n++] = '-';
    size_t intDigits = 0, fracDigits = 0;
    while (i < text.size() && isAsciiDigit(text[i])) normal[n++] = char(text[i++]), ++intDigits;
    if (i < text.size() && text[i] == '.') {
        if (intDigits == 0) normal[n++] = '0';
        normal[n++] = '.';
        ++i;
        while (i < text.size() && isAsciiDigit(text[i])) normal[n++] = char(text[i++]), ++fracDigits;
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass while "." and "-"
    // give no value.
    if (intDigits + fracDigits == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal[n++] = 'e';
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            if (negativeExponent) normal[n++] = '-';
            ++i;
        }
        size_t expDigits = 0;
        while (i < text.size() && isAsciiDigit(text[i])) {
            // The number stops growing after seven digits, so it cannot overflow. It serves only
            // the out-of-range case below; the buffer still gets every digit for from_chars.
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
            normal[n++] = char(text[i++]);
            ++expDigits;
        }
        if (expDigits == 0) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    // Trailing text such as the "x" of "1.5x" refuses the whole input.
    if (i != text.size()) return std::nullopt;
    double value = 0;
    auto res = std::from_chars(normal, normal + n, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and underflow as zero, as the runtime's parser does: the
        // decimal exponent of the first significant digit tells which.
        std::string_view digits(normal + (negative ? 1 : 0), n - (negative ? 1 : 0));
        size_t point = digits.find('.');
        size_t mantissaEnd = digits.find('e');
        std::string_view mantissa = digits.substr(0, mantissaEnd);
        size_t firstSignificant = mantissa.find_first_not_of("0.");
        int64_t integerLength = int64_t(point == std::string_view::npos ? mantissa.size() : point);
        // This is k when the value is written as 0.d × 10^k. "123e400" gives 3 - 0 + 400 = 403, an
        // infinity. "0.001e-400" has its first significant digit at index 4, so 1 - 4 + 1 - 400 =
        // -402, a zero; the + 1 discounts the point itself.
        int64_t magnitudeExponent =
            (firstSignificant == std::string_view::npos)
                ? 0
                : (int64_t(firstSignificant) < integerLength ? integerLength - int64_t(firstSignificant)
                                                             : integerLength - int64_t(firstSignificant) + 1) +
                      exponent;
        double magnitude = magnitudeExponent > 0 ? HUGE_VAL : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (res.ec != std::errc() || res.ptr != normal + n) return std::nullopt;
    return value;
}

template <typename Char>
std::optional<int64_t> parseIntegerImpl(std::basic_string_view<Char> whole, IntegerSyntax syntax) {
    auto text = trimAscii(whole);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    // The sign has already been taken, so "-0x1F" reads as -31. In the other syntax the "x" is
    // refused as a non-digit.
    if (syntax == IntegerSyntax::decimalOrHex && i + 1 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign and a bare "0x" end here.
    if (i >= text.size()) return std::nullopt;
    // Accumulated negatively so that INT64_MIN reads.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        Char c = text[i];
        int digit;
        if (isAsciiDigit(c))
            digit = c - '0';
        else if (base == 16 && hexDigitValue(c) >= 0)
            digit = hexDigitValue(c);
        else
            return std::nullopt;
        // "12" runs 0, -1, -12. A step that leaves the 64-bit range gives no value instead of
        // wrapping.
        if (__builtin_mul_overflow(value, base, &value) || __builtin_sub_overflow(value, digit, &value))
            return std::nullopt;
    }
    if (negative) return value;
    // Its positive counterpart, 9223372036854775808, does not fit, so the negation below would
    // overflow.
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

} // namespace

std::string toFixed(double value, int digits) {
    // The cap also bounds the stack buffer below: a sign, 21 integer digits, the point and 100
    // fraction digits fit in 160 chars.
    digits = digits < 0 ? 0 : (digits > 100 ? 100 : digits);
    // These values ignore the digit count and keep the form of doubleToText: "NaN", "-Infinity",
    // "1e+21".
    if (!std::isfinite(value) || std::fabs(value) >= 1e21) {
        std::string text = doubleToText(value);
        if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
        return text;
    }
    bool negative = value < 0;
    // A tie at the last kept digit needs exactly one more fraction bit than kept digits (its exact
    // expansion then ends in that 5); every other value rounds the same to nearest whichever way
    // ties go, so the library's correctly rounded conversion serves.
    int exponent = 0;
    double mantissa = std::frexp(std::fabs(value), &exponent);
    int64_t bits = static_cast<int64_t>(std::ldexp(mantissa, 53));
    int fractionBits = 53 - exponent;
    while (bits != 0 && (bits & 1) == 0 && fractionBits > 0) {
        bits >>= 1;
        --fractionBits;
    }
    // 2.5 with 0 digits has one fraction bit and takes the exact path to "3". 1.005 with 2 digits
    // is no tie, since its binary value lies slightly below, and the library gives "1.00".
    if (bits == 0 || fractionBits != digits + 1) {
        char buf[160];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
        std::string out(buf, res.ptr);
        // Only a true negative zero loses its sign; -0.001 with 2 digits stays "-0.00".
        if (value == 0 && !out.empty() && out[0] == '-') out.erase(0, 1);
        return out;
    }
    std::string integerDigits, fractionDigits;
    exactDecimal(std::fabs(value), integerDigits, fractionDigits);
    bool roundUp = false;
    if (fractionDigits.size() > size_t(digits)) {
        // The first dropped digit decides: 0.125 with 2 digits drops a 5 and becomes "0.13". The
        // digits are those of the absolute value, so -0.125 becomes "-0.13".
        roundUp = fractionDigits[size_t(digits)] >= '5';
        fractionDigits.resize(size_t(digits));
    }
    fractionDigits.append(size_t(digits) - fractionDigits.size(), '0');
    // The order of the conditions is the carry: the integer part is touched only when the fraction
    // overflows, and a new leading 1 appears only when the integer part overflows too. 9.5 with 0
    // digits turns "9" into "0" and then "10".
    if (roundUp && incrementDigits(fractionDigits) && incrementDigits(integerDigits))
        integerDigits.insert(integerDigits.begin(), '1');
    std::string out = negative ? "-" : "";
    out += integerDigits;
    if (digits > 0) {
        out += '.';
        out += fractionDigits;
    }
    return out;
}

std::optional<double> parseDoubleText(std::u16string_view text) {
    return parseDoubleImpl(text);
}
std::optional<double> parseDoubleText(std::string_view text) {
    return parseDoubleImpl(text);
}
std::optional<int64_t> parseIntegerText(std::u16string_view text, IntegerSyntax syntax) {
    return parseIntegerImpl(text, syntax);
}
std::optional<int64_t> parseIntegerText(std::string_view text, IntegerSyntax syntax) {
    return parseIntegerImpl(text, syntax);
}

} // namespace kivo
