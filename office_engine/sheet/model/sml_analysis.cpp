#include "office_engine/sheet/model/sml_analysis.h"

#include "office_engine/base/number_text.h"
#include "office_engine/base/trim16.h"
#include "office_engine/base/unicode_case.h"

#include <regex>

namespace kivo::sheet {

namespace {

// An optional sign and decimal digits, white space allowed around.
bool isDecimalInteger(std::u16string_view text) {
    std::u16string_view t = trimView16(text);
    if (!t.empty() && (t.front() == u'+' || t.front() == u'-')) t.remove_prefix(1);
    if (t.empty()) return false;
    for (char16_t c : t)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// ISO 8601 calendar dates with an optional time and zone, as the date rule accepts them.
bool isIsoDate(std::u16string_view text) {
    // The longest text the pattern can match is well under 64 characters.
    if (text.size() > 64) return false;
    std::string ascii;
    for (char16_t c : text) {
        if (c >= 0x80) return false;
        ascii += char(c);
    }
    static const std::regex pattern(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)",
        std::regex::ECMAScript);
    return std::regex_match(ascii, pattern);
}

bool lowerCaseEqual(std::u16string_view a, std::u16string_view b) { return toUpper16(a) == toUpper16(b); }

} // namespace

std::vector<std::u16string> SmlDataValidation::listItems() const {
    std::vector<std::u16string> items;
    if (kind != SmlValidationKind::list) return items;
    size_t start = 0;
    for (size_t i = 0; i <= formula1.size(); ++i) {
        if (i < formula1.size() && formula1[i] != u',' && formula1[i] != u'\u060C') continue;
        std::u16string_view piece = trimView16(std::u16string_view(formula1).substr(start, i - start));
        if (!piece.empty()) items.emplace_back(piece);
        start = i + 1;
    }
    return items;
}

bool SmlDataValidation::accepts(std::u16string_view text) const {
    if (text.empty()) return allowBlank;
    auto bound = [&](double x) {
        std::optional<double> lower = parseDoubleText(formula1);
        return !(lower && x < *lower);
    };
    switch (kind) {
    case SmlValidationKind::list:
        for (const auto& item : listItems())
            if (lowerCaseEqual(item, text)) return true;
        return false;
    case SmlValidationKind::whole: {
        if (!isDecimalInteger(text)) return false;
        std::optional<double> x = parseDoubleText(text);
        return x && bound(*x);
    }
    case SmlValidationKind::decimal: {
        std::optional<double> x = parseDoubleText(text);
        return x && bound(*x);
    }
    case SmlValidationKind::date: return isIsoDate(text);
    case SmlValidationKind::textLength: return bound(double(text.size()));
    case SmlValidationKind::custom: return true;
    }
    return true;
}

std::optional<std::u16string> SmlAnalysis::validateInput(const SmlWorksheet& sheet, SmlCellRef ref, std::u16string_view text) {
    for (const SmlDataValidation& rule : sheet.validations)
        if (rule.range.contains(ref.col, ref.row) && !rule.accepts(text))
            return std::u16string(u"This value does not match the data validation restrictions.");
    return std::nullopt;
}

} // namespace kivo::sheet
