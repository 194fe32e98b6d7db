/*
 * Turns a workbook's styles part into flat lists and answers what a cell format looks like from
 * them. The reader walks the XML once and appends fonts, fills and cell formats in document order,
 * so an element's position in its list is the id that other elements use for it. Colours become
 * final RGB texts while they are read, which is why the theme part has to be parsed first and its
 * colours handed to the styles parser. A lookup then goes from the cell format's index to a font,
 * fill or number-format id and from there to the value, with a default wherever an index does not
 * fit.
 */
#include "office_engine/sheet/styles/sml_style_sheet.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/sheet/styles/number_format.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <cmath>

namespace kivo::sheet {

namespace {

// Entries are already in the form normalizeRgb produces, six upper-case digits, so indexedColor
// returns them without another check.
const char* const kIndexedPalette[64] = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", // 0-7
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", // 8-15
    "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080", // 16-23
    "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF", // 24-31
    "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF", // 32-39
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99", // 40-47
    "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696", // 48-55
    "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333", // 56-63
};

// The view points into the argument's string, so it must be used while that string lives. In parse
// the temporaries last until the whole resolveColor call has finished.
std::optional<std::u16string_view> opt(const std::optional<std::u16string>& s) {
    return s ? std::optional<std::u16string_view>(*s) : std::nullopt;
}

// An id attribute that must be an integer when present.
int64_t requiredInteger(const XmlPullReader& reader, std::string_view name) {
    auto text = reader.getAttribute(name);
    // A missing attribute counts as 0, which as a number-format id means "General"; only text that
    // is present and unreadable throws.
    if (!text) return 0;
    auto value = parseIntegerText(*text);
    if (!value) throw FormatException("Invalid " + std::string(name) + ": " + utf16ToUtf8(*text));
    return *value;
}

// A damaged fill or font id falls back to 0, the first list entry, instead of failing the whole
// load as a bad numFmtId does.
int64_t lenientInteger(const XmlPullReader& reader, std::string_view name) {
    auto text = reader.getAttribute(name);
    if (!text) return 0;
    return parseIntegerText(*text).value_or(0);
}

// Two-step lookup: with xfIds {0, 3, 1}, xf 2 gives id 1 and so values[1]. Ids come from the file
// and may point past the list, so both steps are checked, with negatives ruled out before the
// unsigned comparison. The result is a copy, which also turns the proxy element of vector<bool>
// into a real bool.
template <typename T, typename V>
V lookup(const std::vector<int64_t>& xfIds, const std::vector<T>& values, int64_t xf, V fallback) {
    if (xf < 0 || uint64_t(xf) >= xfIds.size()) return fallback;
    int64_t id = xfIds[size_t(xf)];
    if (id < 0 || uint64_t(id) >= values.size()) return fallback;
    return V(values[size_t(id)]);
}

} // namespace

// The order must stay that of the scheme, because resolveColor and parseTheme address these
// colours by position, and resolveColor relies on there being 12.
const std::vector<std::string>& SmlStyleSheet::defaultThemeColors() {
    static const std::vector<std::string> colors = {"000000", "FFFFFF", "1F497D", "EEECE1", "4F81BD", "C0504D",
                                                    "9BBB59", "8064A2", "4BACC6", "F79646", "0000FF", "800080"};
    return colors;
}

const std::unordered_map<int64_t, std::u16string>& SmlStyleSheet::builtInNumberFormats() {
    // The predefined formats of the file format: without them a date cell would show its serial.
    static const std::unordered_map<int64_t, std::u16string> formats = {
        {0, u"General"},
        {1, u"0"},
        {2, u"0.00"},
        {3, u"#,##0"},
        {4, u"#,##0.00"},
        {9, u"0%"},
        {10, u"0.00%"},
        {11, u"0.00E+00"},
        {12, u"# ?/?"},
        {13, u"# ?\?/??"},
        {14, u"mm-dd-yy"},
        {15, u"d-mmm-yy"},
        {16, u"d-mmm"},
        {17, u"mmm-yy"},
        {18, u"h:mm AM/PM"},
        {19, u"h:mm:ss AM/PM"},
        {20, u"h:mm"},
        {21, u"h:mm:ss"},
        {22, u"m/d/yy h:mm"},
        {37, u"#,##0 ;(#,##0)"},
        {38, u"#,##0 ;[Red](#,##0)"},
        {39, u"#,##0.00;(#,##0.00)"},
        {40, u"#,##0.00;[Red](#,##0.00)"},
        {45, u"mm:ss"},
        {46, u"[h]:mm:ss"},
        {47, u"mmss.0"},
        {48, u"##0.0E+0"},
        {49, u"@"},
        {164, u"\"$\"#,##0.00"},
    };
    return formats;
}

// Each sheet copies the built-in formats, so a numFmt read from one workbook cannot change
// another. A theme list that is given but short is kept as it is; resolveColor fills its gaps from
// the defaults.
SmlStyleSheet::SmlStyleSheet(std::vector<int64_t> numFmtIds, std::vector<SmlHAlign> alignments,
                             std::vector<std::string> fills, std::vector<std::string> fontColorList,
                             std::vector<bool> bold, std::vector<double> sizes, std::vector<int64_t> fillIds,
                             std::vector<int64_t> fontIds, std::optional<std::vector<std::string>> theme)
    : numberFormats(builtInNumberFormats()),
      xfNumFmtIds(std::move(numFmtIds)),
      xfAlignments(std::move(alignments)),
      fillColors(std::move(fills)),
      fontColors(std::move(fontColorList)),
      fontBold(std::move(bold)),
      fontSizes(std::move(sizes)),
      xfFillIds(std::move(fillIds)),
      xfFontIds(std::move(fontIds)),
      themeColors(theme ? std::move(*theme) : defaultThemeColors()) {}

std::string SmlStyleSheet::indexedColor(int64_t index) {
    // resolveColor passes -1 for an index it cannot parse, and that ends here as no colour.
    if (index < 0 || index >= 64) return {};
    return kIndexedPalette[index];
}

std::string SmlStyleSheet::normalizeRgb(std::u16string_view text) {
    auto t = trimView16(text);
    // The "#" has to go before the length is tested: "#ff4f81bd" has nine characters, then eight,
    // then loses its alpha pair and comes out as "4F81BD".
    if (!t.empty() && t.front() == u'#') t.remove_prefix(1);
    if (t.size() == 8) t.remove_prefix(2);
    if (t.size() != 6) return {};
    std::string out;
    for (char16_t c : t) {
        if (hexDigitValue(c) < 0) return {};
        out.push_back(char(asciiUpper(c)));
    }
    return out;
}

// A positive tint moves each channel towards white by that share, a negative one scales it towards
// black. "4F81BD" with 0.4 turns 79 into 79 * 0.6 + 102 = 149.4, so 149 or "95", and the whole
// into "95B3D7"; a channel of 200 with -0.25 becomes 150.
std::string SmlStyleSheet::applyTint(std::string_view rgb, double tint) {
    SmlColor color = SmlColor::fromText(rgb);
    // A NaN would pass through the clamp below, and converting it to int is undefined, so such
    // tints leave the colour as given.
    if (color.empty() || !std::isfinite(tint)) return std::string(rgb);
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (int shift = 16; shift >= 0; shift -= 8) {
        double v = double((color.rgb() >> shift) & 0xFF) / 255.0;
        v = tint >= 0 ? v * (1 - tint) + tint : v * (1 + tint);
        // Tints beyond -1..1 can push a channel out of range; the clamp keeps both digit indices
        // within the 16 entries of hex.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        int channel = int(std::round(v * 255));
        out.push_back(hex[channel >> 4]);
        out.push_back(hex[channel & 15]);
    }
    return out;
}

// The sources are tried in the order rgb, theme, indexed, each only if the ones before gave no
// colour, so a malformed rgb still lets the theme decide. The tint applies to whichever source
// won.
std::string SmlStyleSheet::resolveColor(std::optional<std::u16string_view> indexed,
                                        std::optional<std::u16string_view> rgb,
                                        std::optional<std::u16string_view> theme,
                                        const std::vector<std::string>& colors,
                                        std::optional<std::u16string_view> tint) {
    std::string c = normalizeRgb(rgb.value_or(u""));
    if (c.empty() && theme) {
        int64_t t = parseIntegerText(*theme).value_or(-1);
        // Theme indices name lt1 before dk1 and lt2 before dk2; the scheme lists dark first.
        if (t == 0 || t == 2)
            ++t;
        else if (t == 1 || t == 3)
            --t;
        // After the swap, theme "0" reads slot 1 (lt1) and "1" reads slot 0 (dk1). A slot the
        // given list lacks comes from the defaults; from 12 on, an index beyond the list leaves
        // the choice to `indexed`.
        if (t >= 0 && uint64_t(t) < colors.size())
            c = colors[size_t(t)];
        else if (t >= 0 && t < 12)
            c = defaultThemeColors()[size_t(t)];
    }
    if (c.empty() && indexed) c = indexedColor(parseIntegerText(*indexed).value_or(-1));
    if (c.empty()) return {};
    if (tint) {
        // A tint that is unreadable or zero leaves the colour unchanged.
        auto amount = parseDoubleText(*tint);
        if (amount && *amount != 0) return applyTint(c, *amount);
    }
    return c;
}

SmlStyleSheet SmlStyleSheet::parse(std::string_view partBytes, std::optional<std::vector<std::string>> themeColors) {
    SmlStyleSheet sheet({}, {}, {}, {}, {}, {}, {}, {}, std::move(themeColors));
    XmlPullReader reader = XmlPullReader::fromUtf8(partBytes);
    // These counts tell which section the reader is in. Elements named font or fill also occur in
    // differential formats, outside fonts and fills; adding those would shift the positions that
    // fontId and fillId refer to.
    int inFonts = 0, inFills = 0, inCellStyleXfs = 0, inCellXfs = 0;
    std::string fontColor, fillColor;
    bool bold = false;
    double size = 11;
    // Reads the attributes of the element the reader stands on, so it must be called before the
    // next reader.next().
    auto colorOf = [&] {
        return resolveColor(opt(reader.getAttribute("indexed")), opt(reader.getAttribute("rgb")),
                            opt(reader.getAttribute("theme")), sheet.themeColors, opt(reader.getAttribute("tint")));
    };
    while (reader.next()) {
        const auto type = reader.eventType();
        if (type != XmlEventType::startElement && type != XmlEventType::endElement) continue;
        const bool start = type == XmlEventType::startElement;
        const auto name = reader.localName();
        if (name == "fonts")
            inFonts += start ? 1 : -1;
        else if (name == "fills")
            inFills += start ? 1 : -1;
        else if (name == "cellStyleXfs")
            inCellStyleXfs += start ? 1 : -1;
        else if (name == "cellXfs")
            inCellXfs += start ? 1 : -1;
        if (!start) {
            if (name == "font" && inFonts > 0) {
                // A font is stored at its end tag, once its children have been read. The three
                // font lists grow together, so one fontId is valid for all of them.
                sheet.fontColors.push_back(fontColor);
                sheet.fontBold.push_back(bold);
                sheet.fontSizes.push_back(size);
            } else if (name == "fill" && inFills > 0) {
                sheet.fillColors.push_back(fillColor);
            }
            continue;
        }
        if (name == "numFmt") {
            auto code = reader.getAttribute("formatCode");
            // Replaces a built-in format of the same id in this sheet's copy; of duplicate ids the
            // last one stays.
            sheet.numberFormats[requiredInteger(reader, "numFmtId")] = code ? *code : u"General";
        } else if (inFonts > 0) {
            if (name == "font") {
                // Without this reset, a font that lacks a colour, b or sz child would inherit the
                // previous font's value.
                fontColor.clear();
                bold = false;
                size = 11;
            } else if (name == "b") {
                auto val = reader.getAttribute("val");
                // A bare b element means bold; with a val, only "1" or "true" does, so "0"
                // switches it off.
                bold = !val || *val == u"1" || equalsIgnoringAsciiCase(*val, "true");
            } else if (name == "sz") {
                auto val = reader.getAttribute("val");
                auto number = val ? parseDoubleText(*val) : std::nullopt;
                size = number && std::isfinite(*number) ? *number : 11;
            } else if (name == "color") {
                fontColor = colorOf();
            }
        } else if (inFills > 0) {
            if (name == "fill") {
                fillColor.clear();
            } else if (name == "fgColor" || name == "bgColor") {
                std::string c = colorOf();
                // The foreground wins in either order: fgColor overwrites, bgColor only fills a
                // gap. An indexed colour of 64 lies outside the palette, resolves to nothing and
                // changes nothing.
                if (!c.empty() && (name == "fgColor" || fillColor.empty())) fillColor = c;
            }
        } else if (inCellXfs > 0 && inCellStyleXfs == 0) {
            if (name == "xf") {
                // Each xf adds one entry to all four lists, keeping them parallel. This happens at
                // the start tag, so that a nested alignment finds its own xf at the back.
                sheet.xfNumFmtIds.push_back(requiredInteger(reader, "numFmtId"));
                sheet.xfAlignments.push_back(SmlHAlign::general);
                sheet.xfFillIds.push_back(lenientInteger(reader, "fillId"));
                sheet.xfFontIds.push_back(lenientInteger(reader, "fontId"));
            } else if (name == "alignment" && !sheet.xfAlignments.empty()) {
                auto h = reader.getAttribute("horizontal");
                SmlHAlign a = SmlHAlign::general;
                if (h && *h == u"center")
                    a = SmlHAlign::center;
                else if (h && *h == u"left")
                    a = SmlHAlign::left;
                else if (h && *h == u"right")
                    a = SmlHAlign::right;
                // Any horizontal value other than the three above, such as "justify", is stored as
                // general.
                sheet.xfAlignments.back() = a;
            }
        }
    }
    return sheet;
}

std::vector<std::string> SmlStyleSheet::parseTheme(std::string_view partBytes) {
    std::vector<std::string> colors = defaultThemeColors();
    XmlPullReader reader = XmlPullReader::fromUtf8(partBytes);
    bool inScheme = false;
    size_t slot = 0;
    while (reader.next()) {
        const auto type = reader.eventType();
        const auto name = reader.localName();
        if (type == XmlEventType::startElement && name == "clrScheme") {
            inScheme = true;
        } else if (type == XmlEventType::endElement && name == "clrScheme" && inScheme) {
            // Later parts of a theme can hold srgbClr elements too; stopping here keeps them from
            // being taken for scheme slots.
            break;
        } else if (type == XmlEventType::startElement && inScheme && (name == "srgbClr" || name == "sysClr")) {
            // A sysClr names a system colour in val, so its RGB digits are taken from lastClr.
            auto value = reader.getAttribute(name == "srgbClr" ? "val" : "lastClr");
            std::string c = normalizeRgb(value ? std::u16string_view(*value) : std::u16string_view());
            if (!c.empty() && slot < colors.size()) colors[slot] = c;
            // The slot advances even when the colour was unusable, so that entry keeps its default
            // and the following colours stay in place.
            ++slot;
        }
    }
    return colors;
}

double SmlStyleSheet::sizeAt(int64_t xf) const {
    return lookup(xfFontIds, fontSizes, xf, 11.0);
}
bool SmlStyleSheet::boldAt(int64_t xf) const {
    return lookup(xfFontIds, fontBold, xf, false);
}
// An empty result covers both a font without a colour and an index that does not fit.
std::string SmlStyleSheet::fontAt(int64_t xf) const {
    return lookup(xfFontIds, fontColors, xf, std::string());
}
std::string SmlStyleSheet::fillAt(int64_t xf) const {
    return lookup(xfFillIds, fillColors, xf, std::string());
}

SmlHAlign SmlStyleSheet::alignmentAt(int64_t xf) const {
    if (xf < 0 || uint64_t(xf) >= xfAlignments.size()) return SmlHAlign::general;
    return xfAlignments[size_t(xf)];
}

// The reference points into numberFormats or at a static string, so it must not outlive the sheet
// or the removal of that entry. An xf out of range is treated as id 0.
const std::u16string& SmlStyleSheet::formatCodeAt(int64_t xf) const {
    static const std::u16string general = u"General";
    int64_t id = xf >= 0 && uint64_t(xf) < xfNumFmtIds.size() ? xfNumFmtIds[size_t(xf)] : 0;
    auto it = numberFormats.find(id);
    return it == numberFormats.end() ? general : it->second;
}

std::u16string SmlStyleSheet::format(const SmlValue& value, int64_t xf) const {
    // date1904 moves every date by 1,462 days: serial 0 is 1899-12-30 without it and 1904-01-01
    // with it. parse leaves it false, so it has to be set before dates are formatted.
    return applyNumberFormat(value, formatCodeAt(xf), date1904);
}

} // namespace kivo::sheet
