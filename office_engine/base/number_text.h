#pragma once

#include <string>

namespace kivo {

// The text form of a double used wherever a number is shown, interpolated or hashed: shortest
// round-trip digits, decimal for 1e-6 <= |x| < 1e21 with ".0" on whole values ("12.0", "-0.0"),
// exponent form otherwise ("1e+21", "1.5e-7"), "NaN", "Infinity", "-Infinity".
std::string doubleToText(double value);

} // namespace kivo
