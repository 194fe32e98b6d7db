#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The text form of a double used wherever a number is shown, interpolated or hashed: shortest
// round-trip digits, decimal for 1e-6 <= |x| < 1e21 with ".0" on whole values ("12.0", "-0.0"),
// exponent form otherwise ("1e+21", "1.5e-7"), "NaN", "Infinity", "-Infinity".
std::string doubleToText(double value);

// Fixed-point text with `digits` decimals (clamped to 0..100), rounding the exact binary value
// with ties away from zero (2.5 → "3", 0.125 → "0.13", 1.005 → "1.00"); from 1e21 in magnitude,
// and for NaN and infinities, the form of doubleToText without ".0". A negative value keeps its
// sign even when it rounds to zero ("-0.00"); negative zero gives no sign.
std::string toFixed(double value, int digits);

// Reads a whole text as a decimal number: white space at either end, an optional sign, digits
// with an optional fraction ("1.", ".5" and "1.e5" included), an optional exponent, or the words
// "NaN" and "Infinity". Anything else, hexadecimal floats and "inf" included, gives no value.
std::optional<double> parseDoubleText(std::u16string_view text);
std::optional<double> parseDoubleText(std::string_view text);

enum class IntegerSyntax { decimalOrHex, decimal };

// Reads a whole text as a 64-bit integer: white space at either end, an optional sign, decimal
// digits or, unless only decimal is asked for, "0x" followed by hexadecimal digits. Overflow gives
// no value.
std::optional<int64_t> parseIntegerText(std::u16string_view text, IntegerSyntax syntax = IntegerSyntax::decimalOrHex);
std::optional<int64_t> parseIntegerText(std::string_view text, IntegerSyntax syntax = IntegerSyntax::decimalOrHex);

} // namespace kivo
