/*
 * Reads a cell value as text or as a number by trying the variant's alternatives in turn; an
 * absent value matches none and falls through to the empty result.
 */
#include "office_engine/sheet/model/sml_value.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"

namespace kivo::sheet {

std::u16string valueText(const SmlValue& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return ascii16(std::to_string(*i));
    if (auto* d = std::get_if<double>(&v)) return ascii16(doubleToText(*d));
    if (auto* b = std::get_if<bool>(&v)) return *b ? u"true" : u"false";
    if (auto* s = std::get_if<std::u16string>(&v)) return *s;
    return {};
}

std::optional<double> valueNumber(const SmlValue& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (auto* s = std::get_if<std::u16string>(&v)) return parseDoubleText(*s);
    return std::nullopt;
}

bool valueHasText(const SmlValue& v) {
    // An empty text is the one held value that counts as having no text; any other held
    // alternative does.
    if (auto* s = std::get_if<std::u16string>(&v)) return !s->empty();
    return hasValue(v);
}

} // namespace kivo::sheet
