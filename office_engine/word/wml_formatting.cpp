/*
 * Gives formatting values the forms other code needs: names for enum values, RGB hex for
 * highlights, a top position for subscripts and a tolerant comparison of page margins. The
 * functions are independent of each other and keep no state.
 */
#include "office_engine/base/checked.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/word/wml_page_margins.h"
#include "office_engine/word/wml_paragraph_props.h"
#include "office_engine/word/wml_run_props.h"

#include <cmath>

namespace kivo {

// The enum's number is the index into the table, so the names must stay in declaration order:
// `center` is 2 and picks the third. The other overloads work the same way, and a new enumerator
// needs its name at the same position.
std::string toString(WmlJustification value) {
    static constexpr const char* names[] = {"left", "right", "center", "justify", "distributed"};
    return std::string("WmlJustification.") + names[static_cast<int>(value)];
}

std::string toString(WmlLineSpacingRule value) {
    static constexpr const char* names[] = {"auto", "exact", "atLeast"};
    return std::string("WmlLineSpacingRule.") + names[static_cast<int>(value)];
}

std::string toString(WmlTabAlignment value) {
    static constexpr const char* names[] = {"left", "center", "right", "decimal"};
    return std::string("WmlTabAlignment.") + names[static_cast<int>(value)];
}

std::string toString(WmlTabLeader value) {
    static constexpr const char* names[] = {"none", "dot", "hyphen", "underscore"};
    return std::string("WmlTabLeader.") + names[static_cast<int>(value)];
}

std::string toString(WmlUnderline value) {
    static constexpr const char* names[] = {"none", "single", "double", "dotted", "wavy"};
    return std::string("WmlUnderline.") + names[static_cast<int>(value)];
}

std::string toString(WmlVertAlign value) {
    static constexpr const char* names[] = {"baseline", "superscript", "subscript"};
    return std::string("WmlVertAlign.") + names[static_cast<int>(value)];
}

std::optional<std::u16string> WmlHighlight::toRgb(std::optional<std::u16string_view> value) {
    if (!value || value->empty() || *value == u"none") return std::nullopt;
    static constexpr std::pair<std::u16string_view, std::u16string_view> names[] = {
        {u"yellow", u"FFFF00"},    {u"green", u"00FF00"},       {u"cyan", u"00FFFF"},     {u"magenta", u"FF00FF"},
        {u"blue", u"0000FF"},      {u"red", u"FF0000"},         {u"darkBlue", u"000080"}, {u"darkCyan", u"008080"},
        {u"darkGreen", u"008000"}, {u"darkMagenta", u"800080"}, {u"darkRed", u"800000"},  {u"darkYellow", u"808000"},
        {u"darkGray", u"808080"},  {u"lightGray", u"C0C0C0"},   {u"black", u"000000"},    {u"white", u"FFFFFF"},
    };
    // Names are compared exactly, case included, before the value is tried as hex.
    for (const auto& [name, rgb] : names)
        if (*value == name) return std::u16string(rgb);
    // One '#' is dropped and six units must remain: "#ff8800" gives "FF8800", while the short form
    // "#f80" gives none.
    std::u16string rest(*value);
    if (size_t hash = rest.find(u'#'); hash != std::u16string::npos) rest.erase(hash, 1);
    if (rest.size() != 6) return std::nullopt;
    return toUpper16(rest);
}

// Moves a subscript down so that its bottom meets the line's bottom: size 8 in a line of height 14
// at top 100 paints at 106. Text taller than the line gets a shift of 0. Superscript and baseline
// text both start at the line's top.
double WmlVertAlignMetrics::paintTop(WmlVertAlign align, double textSize, double lineHeight, double lineTop) {
    if (align != WmlVertAlign::subscript) return lineTop;
    return lineTop + clampSafe(lineHeight - textSize, 0.0, lineHeight);
}

// The limit is exclusive: 72 matches 72.4 but not 72.5. Matching doesn't carry over, since 72 and
// 72.8 both match 72.4 but not each other.
bool WmlPageMargins::matches(const WmlPageMargins& other) const {
    return std::abs(top - other.top) < 0.5 && std::abs(bottom - other.bottom) < 0.5 &&
           std::abs(left - other.left) < 0.5 && std::abs(right - other.right) < 0.5;
}

} // namespace kivo
