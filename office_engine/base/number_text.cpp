#include "office_engine/base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kivo {

std::string doubleToText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest digits in scientific form: d[.ddd]e±XX.
    char buf[64];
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
    int exponent = std::atoi(sci.c_str() + ePos + 1);

    double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        int pointAt = exponent + 1;  // digits before the decimal point
        if (pointAt <= 0) {
            out += "0.";
            out.append(size_t(-pointAt), '0');
            out += digits;
        } else if (size_t(pointAt) >= digits.size()) {
            out += digits;
            out.append(size_t(pointAt) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, size_t(pointAt));
            out += '.';
            out += digits.substr(size_t(pointAt));
        }
        return out;
    }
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
