#pragma once

#include "office_engine/sheet/model/sml_value.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo::sheet {

// What the engine uses of a workbook's styles part: number formats, and per cell format its
// number format, alignment, fill and font colour, bold flag and font size, colours resolved to
// six-digit RGB texts ("" for none) through the theme, the indexed palette and tints.
class SmlStyleSheet {
public:
    // The default theme colours in scheme order: dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink.
    static const std::vector<std::string>& defaultThemeColors();
    // The built-in number formats by id; other ids look up as "General".
    static const std::unordered_map<int64_t, std::u16string>& builtInNumberFormats();

    SmlStyleSheet() : SmlStyleSheet({}, {}, {}, {}, {}, {}, {}, {}, std::nullopt) {}
    SmlStyleSheet(std::vector<int64_t> xfNumFmtIds, std::vector<SmlHAlign> xfAlignments,
                  std::vector<std::string> fillColors, std::vector<std::string> fontColors, std::vector<bool> fontBold,
                  std::vector<double> fontSizes, std::vector<int64_t> xfFillIds, std::vector<int64_t> xfFontIds,
                  std::optional<std::vector<std::string>> themeColors);

    std::unordered_map<int64_t, std::u16string> numberFormats;
    std::vector<int64_t> xfNumFmtIds;
    std::vector<SmlHAlign> xfAlignments;
    std::vector<std::string> fillColors;
    std::vector<std::string> fontColors;
    std::vector<bool> fontBold;
    std::vector<double> fontSizes;
    std::vector<int64_t> xfFillIds;
    std::vector<int64_t> xfFontIds;
    std::vector<std::string> themeColors;
    // Serials of this workbook count from 1904-01-01 (set by the package reader).
    bool date1904 = false;

    // Reads the styles part in one pass. A `numFmtId` that is not an integer raises
    // FormatException; malformed XML raises XmlParseException.
    static SmlStyleSheet parse(std::string_view partBytes, std::optional<std::vector<std::string>> themeColors);
    // The 12 scheme colours of a theme part, defaults where it gives none.
    static std::vector<std::string> parseTheme(std::string_view partBytes);

    static std::string resolveColor(std::optional<std::u16string_view> indexed, std::optional<std::u16string_view> rgb,
                                    std::optional<std::u16string_view> theme,
                                    const std::vector<std::string>& themeColors,
                                    std::optional<std::u16string_view> tint);
    static std::string applyTint(std::string_view rgb, double tint);
    // Trimmed, upper-cased, one "#" dropped, the alpha byte of eight digits dropped; "" unless six
    // hexadecimal digits remain.
    static std::string normalizeRgb(std::u16string_view text);
    // The colour of the default indexed palette, "" outside 0..63.
    static std::string indexedColor(int64_t index);

    double sizeAt(int64_t xf) const;
    bool boldAt(int64_t xf) const;
    std::string fontAt(int64_t xf) const;
    std::string fillAt(int64_t xf) const;
    SmlHAlign alignmentAt(int64_t xf) const;

    // The number-format code of a cell format, "General" when it has none.
    const std::u16string& formatCodeAt(int64_t xf) const;
    // A cell value as the grid shows it through the cell format's number format.
    std::u16string format(const SmlValue& value, int64_t xf) const;
};

} // namespace kivo::sheet
