/*
 * Checks how style XML becomes lookup tables and how cells read them. Colours are resolved from
 * rgb, theme slot or palette index and then tinted; parse fills separate lists for fonts, fills
 * and cell formats; the accessors go from a cell format's index through its font or fill id to the
 * value. Number formats and the theme's colour list are covered too, with the fallbacks for ids
 * and values that are absent or unreadable.
 */
#include "office_engine/base/engine_exception.h"
#include "office_engine/sheet/styles/number_format.h"
#include "office_engine/sheet/styles/sml_style_sheet.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;

namespace {

using Opt = std::optional<std::u16string_view>;

// Puts the tint before the colour list, so that the list can default to the built-in theme and
// most cases can leave it out.
std::string resolve(Opt indexed, Opt rgb, Opt theme, Opt tint,
                    const std::vector<std::string>& colors = SmlStyleSheet::defaultThemeColors()) {
    return SmlStyleSheet::resolveColor(indexed, rgb, theme, colors, tint);
}

} // namespace

TEST(SmlStyleSheetColors, ResolvesRgbThemeIndexedAndTint) {
    // An eight-digit rgb loses its first two digits. A tint of 0.5 lifts the 00 channels of FF0000
    // half way to 255, and 127.5 rounds up to 80 in hex; -0.5 takes FF down to 80 in the same way.
    // A tint of 2 ends at FFFFFF and does not wrap, while 0 and NaN change nothing. Theme 12 and
    // index 64 lie past the last entry and give no colour.
    struct Case {
        Opt indexed, rgb, theme, tint;
        const char* expected;
    } cases[] = {
        {{}, u"FF00B050", {}, {}, "00B050"},
        {{}, u" #ff00b0 ", {}, {}, "FF00B0"},
        {{}, {}, u"1", {}, "000000"}, // dk1, the first slot
        {{}, {}, u"0", {}, "FFFFFF"}, // lt1
        {{}, {}, u"2", {}, "EEECE1"}, // lt2
        {{}, {}, u"3", {}, "1F497D"}, // dk2
        {{}, {}, u"4", {}, "4F81BD"},
        {{}, {}, u"12", {}, ""},
        {{}, {}, u"x", {}, ""},
        {u"2", {}, {}, {}, "FF0000"},
        {u"64", {}, {}, {}, ""},
        {u"63", {}, {}, {}, "333333"},
        {u"8", u"zz", {}, {}, "000000"}, // a bad rgb falls through to the index
        {{}, u"FF0000", {}, u"0.5", "FF8080"},
        {{}, u"FF0000", {}, u"-0.5", "800000"},
        {{}, u"FF0000", {}, u"0", "FF0000"},
        {{}, u"FF0000", {}, u"NaN", "FF0000"},
        {{}, u"808080", {}, u"2", "FFFFFF"},
        {{}, {}, {}, u"0.5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(resolve(c.indexed, c.rgb, c.theme, c.tint), c.expected);
    }
    // A short theme list falls back to the defaults for the slots it lacks.
    EXPECT_EQ(resolve({}, {}, u"5", {}, {"111111", "222222"}), "C0504D");
    // Theme numbers 0 and 1 are swapped against the order of the list, which begins with dark and
    // then light, so 0 picks the second entry.
    EXPECT_EQ(resolve({}, {}, u"0", {}, {"111111", "222222"}), "222222");
}

TEST(SmlStyleSheetColors, NormalisesRgbText) {
    EXPECT_EQ(SmlStyleSheet::normalizeRgb(u"#abcdef"), "ABCDEF");
    EXPECT_EQ(SmlStyleSheet::normalizeRgb(u"80ABCDEF"), "ABCDEF");
    EXPECT_EQ(SmlStyleSheet::normalizeRgb(u"ABCDE"), "");
    EXPECT_EQ(SmlStyleSheet::normalizeRgb(u"GGGGGG"), "");
    // One leading # is allowed, not two.
    EXPECT_EQ(SmlStyleSheet::normalizeRgb(u"##ABCDEF"), "");
}

TEST(SmlStyleSheet, ParsesFontsFillsAndCellFormats) {
    auto sheet = SmlStyleSheet::parse(R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="0.000"/><numFmt numFmtId="165" formatCode="yyyy"/></numFmts>
<fonts>
  <font><sz val="11"/><color theme="1"/></font>
  <font><b/><sz val="14.5"/><color rgb="FFFF0000"/></font>
  <font><b val="0"/><color indexed="64"/></font>
  <font><b val="TRUE"/><sz val="big"/></font>
</fonts>
<fills>
  <fill><patternFill patternType="none"/></fill>
  <fill><patternFill><bgColor rgb="FF0000FF"/><fgColor rgb="FF00FF00"/></patternFill></fill>
  <fill><patternFill><bgColor indexed="5"/></patternFill></fill>
  <fill><patternFill><fgColor rgb="FF00FF00"/><bgColor rgb="FF0000FF"/></patternFill></fill>
</fills>
<cellStyleXfs><xf numFmtId="9" fontId="1"><alignment horizontal="right"/></xf></cellStyleXfs>
<cellXfs>
  <xf numFmtId="0" fontId="0" fillId="0"/>
  <xf numFmtId="164" fontId="1" fillId="1"><alignment horizontal="center"/></xf>
  <xf numFmtId="14" fontId="x" fillId="2"><alignment horizontal="justify"/></xf>
  <xf fontId="3" fillId="3"><alignment horizontal="left"/></xf>
  <xf fontId="99" fillId="-1"/>
</cellXfs>
<dxfs><dxf><numFmt numFmtId="166" formatCode="0.0"/></dxf></dxfs>
</styleSheet>)",
                                      std::nullopt);
    // Five entries for five formats: the one under cellStyleXfs must not be counted, or each
    // cell's index would be off by one. A missing numFmtId reads as 0.
    EXPECT_EQ(sheet.xfNumFmtIds, (std::vector<int64_t>{0, 164, 14, 0, 0}));
    // An alignment without a counterpart here, such as "justify", reads as general, like a missing
    // one.
    EXPECT_EQ(sheet.xfAlignments, (std::vector<SmlHAlign>{SmlHAlign::general, SmlHAlign::center, SmlHAlign::general,
                                                          SmlHAlign::left, SmlHAlign::general}));
    // Index 64 and a font with no colour element both give an empty text, which means no colour of
    // its own.
    EXPECT_EQ(sheet.fontColors, (std::vector<std::string>{"000000", "FF0000", "", ""}));
    // A bare b element means bold; its val can switch it off, and "TRUE" is read regardless of
    // case.
    EXPECT_EQ(sheet.fontBold, (std::vector<bool>{false, true, false, true}));
    // A size that is missing or no number becomes 11, which keeps this list as long as the other
    // font lists.
    EXPECT_EQ(sheet.fontSizes, (std::vector<double>{11, 14.5, 11, 11}));
    // fgColor wins over a bgColor before it; a lone bgColor counts.
    EXPECT_EQ(sheet.fillColors, (std::vector<std::string>{"", "00FF00", "FFFF00", "00FF00"}));
    EXPECT_EQ(sheet.numberFormats.at(164), u"0.000");
    // This format is declared only inside a dxf, yet it is collected with the rest.
    EXPECT_EQ(sheet.numberFormats.at(166), u"0.0");
    // The XML uses 14 without declaring it, so the code comes from the built-in formats.
    EXPECT_EQ(sheet.numberFormats.at(14), u"mm-dd-yy");

    // The argument is the index of a cell format, not of a font: format 1 names font 1, whose size
    // is 14.5.
    EXPECT_EQ(sheet.sizeAt(1), 14.5);
    EXPECT_TRUE(sheet.boldAt(1));
    EXPECT_EQ(sheet.fontAt(1), "FF0000");
    EXPECT_EQ(sheet.fillAt(1), "00FF00");
    EXPECT_EQ(sheet.fontAt(2), "000000"); // font id "x" reads as 0
    // Format 4 exists but names font 99 and fill -1; formats 5 and -1 do not exist. All three must
    // fall back to the defaults and not index past a list.
    for (int64_t xf : {4, 5, -1}) {
        SCOPED_TRACE(xf);
        EXPECT_EQ(sheet.sizeAt(xf), 11);
        EXPECT_FALSE(sheet.boldAt(xf));
        EXPECT_EQ(sheet.fontAt(xf), "");
        EXPECT_EQ(sheet.fillAt(xf), "");
    }
    // Format 1 leads to number format 164, "0.000", so 1.23456 is rounded to three places.
    EXPECT_EQ(sheet.format(1.23456, 1), u"1.235");
    // Format 2 leads to built-in 14, and serial 45306 is 15 January 2024.
    EXPECT_EQ(sheet.format(45306.0, 2), u"01-15-24");
    EXPECT_EQ(sheet.format(int64_t(7), 99), u"7");
}

TEST(SmlStyleSheet, BuiltInFormatsAndReplacements) {
    SmlStyleSheet plain;
    // A style sheet that has parsed nothing already has the built-in formats, including one at
    // 164, which the XML below replaces.
    EXPECT_EQ(plain.numberFormats.at(164), u"\"$\"#,##0.00");
    for (int64_t id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47}) {
        SCOPED_TRACE(id);
        // No date or time built-in shows a raw serial.
        std::u16string shown = applyNumberFormat(45306.5, plain.numberFormats.at(id));
        EXPECT_EQ(shown.find(u"45306"), std::u16string::npos);
    }
    auto replaced = SmlStyleSheet::parse(
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0"/><numFmt numFmtId="170"/></numFmts></styleSheet>)",
        std::nullopt);
    EXPECT_EQ(replaced.numberFormats.at(164), u"0");
    // A numFmt without a formatCode is kept and reads as General.
    EXPECT_EQ(replaced.numberFormats.at(170), u"General");
    // Number format ids are strict: "x" or "1.5" throws, whereas a font id of "x" in the test
    // above quietly read as 0.
    for (const char* bad : {R"(<styleSheet><numFmts><numFmt numFmtId="x" formatCode="0"/></numFmts></styleSheet>)",
                            R"(<styleSheet><cellXfs><xf numFmtId="1.5"/></cellXfs></styleSheet>)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SmlStyleSheet::parse(bad, std::nullopt), kivo::FormatException);
    }
}

TEST(SmlStyleSheet, ParsesThemeColours) {
    auto ten = SmlStyleSheet::parseTheme(R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">
<a:themeElements><a:clrScheme name="x">
<a:dk1><a:sysClr val="windowText" lastClr="111111"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="222222"/></a:lt1>
<a:dk2><a:srgbClr val="333333"/></a:dk2><a:lt2><a:srgbClr val="bad"/></a:lt2>
<a:accent1><a:srgbClr val="555555"/></a:accent1><a:accent2><a:srgbClr val="666666"/></a:accent2>
<a:accent3><a:srgbClr val="777777"/></a:accent3><a:accent4><a:srgbClr val="888888"/></a:accent4>
<a:accent5><a:srgbClr val="999999"/></a:accent5><a:accent6><a:srgbClr val="AAAAAA"/></a:accent6>
</a:clrScheme><a:fontScheme><a:srgbClr val="BBBBBB"/></a:fontScheme></a:themeElements></a:theme>)");
    // The result has twelve slots although the XML fills only ten. A system colour is taken from
    // lastClr, the unreadable lt2 falls back to EEECE1, and the two missing link colours get their
    // defaults. BBBBBB stands outside clrScheme and must not be picked up.
    EXPECT_EQ(ten, (std::vector<std::string>{"111111", "222222", "333333", "EEECE1", "555555", "666666", "777777",
                                             "888888", "999999", "AAAAAA", "0000FF", "800080"}));
}
