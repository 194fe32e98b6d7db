/*
 * Pins down the value rules behind Word formatting: turning highlight values into RGB hex, placing
 * subscript text, comparing page margins, deriving the bidi level, copying property records and
 * printing enumerators. The rule tests hold a table of inputs and expected results and run each
 * row through one call. The copy test instead changes a duplicate and checks that the source kept
 * its values. No state passes from one test to another.
 */
#include "office_engine/base/utf8_text.h"
#include "office_engine/word/wml_page_margins.h"
#include "office_engine/word/wml_paragraph_props.h"
#include "office_engine/word/wml_run_props.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// An absent value prints as "(none)", so a failure trace can tell it from an empty string.
std::string utf8Of(const std::optional<std::u16string>& text) {
    return text ? utf16ToUtf8(*text) : "(none)";
}

TEST(WmlHighlight, ToRgb) {
    // A known name maps to its colour. Anything else loses one "#", must then be exactly six
    // characters long, and is upper-cased without a check for hex digits. So "##12345" drops one
    // "#" and passes as "#12345", while "#ff00a" is left with five characters and gives no colour.
    const struct {
        std::optional<std::u16string> value;
        std::optional<std::u16string> rgb;
    } cases
        [] =
            {
                {u"#ff00aa", u"FF00AA"},      {u"ff00aa", u"FF00AA"},    {u"darkBlue", u"000080"},
                {u"yellow", u"FFFF00"},       {u"lightGray", u"C0C0C0"}, {u"white", u"FFFFFF"},
                {u"Yellow", u"YELLOW"},     // names are case-sensitive; six characters pass unchecked
                {u"DarkRed", std::nullopt}, // seven characters
                {u"#ff00a", std::nullopt},  // five characters
                {u"ff00a", std::nullopt},     {u"none", std::nullopt},   {u"", std::nullopt},
                {std::nullopt, std::nullopt}, {u"12#3456", u"123456"}, // the first "#" anywhere is removed
                {u"##12345", u"#12345"},
            };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8Of(c.value));
        std::optional<std::u16string_view> in;
        // The view borrows the row's string, which outlives the call. A row without a value stays
        // nullopt, so it is tested apart from the empty string.
        if (c.value) in = *c.value;
        EXPECT_EQ(WmlHighlight::toRgb(in), c.rgb);
    }
}

TEST(WmlVertAlignMetrics, PaintTop) {
    // Subscript text moves down by the room the line has left over: 100 + (13.2 - 11) = 102.2. A
    // line of 8 would give -3, which counts as 0. Superscript and baseline keep the given top.
    const struct {
        WmlVertAlign align;
        double size, lineHeight, top, expected;
    } cases[] = {
        {WmlVertAlign::subscript, 11, 13.2, 100, 102.2},
        {WmlVertAlign::subscript, 11, 8, 100, 100},  // line smaller than the text
        {WmlVertAlign::subscript, 11, -4, 100, 100}, // a degenerate line never moves the text up
        {WmlVertAlign::superscript, 11, 13.2, 100, 100},
        {WmlVertAlign::baseline, 11, 30, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.align));
        EXPECT_NEAR(WmlVertAlignMetrics::paintTop(c.align, c.size, c.lineHeight, c.top), c.expected, 1e-9);
    }
}

TEST(WmlPageMargins, MatchesWithinHalfAPoint) {
    const WmlPageMargins base;
    // The rows sit around default margins of 72 and change one side each. The limit is strict:
    // 72.49 still matches, while 72.5 and 71.5, exactly half a point away, do not.
    const struct {
        WmlPageMargins::Changes change;
        bool matches;
    } cases[] = {
        {{.top = 72.4}, true},   {{.top = 72.5}, false},   {{.bottom = 71.6}, true},
        {{.left = 71.5}, false}, {{.right = 72.49}, true}, {{.right = 80}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(base.copyWith(c.change).matches(base), c.matches);
    // Header and footer distances take no part in the comparison, however far apart they are, yet
    // copyWith has to carry them over when another side changes.
    WmlPageMargins otherDistances = base;
    otherDistances.header = 10;
    otherDistances.footer = 90;
    EXPECT_TRUE(otherDistances.matches(base));
    auto moved = otherDistances.copyWith({.left = 30});
    EXPECT_EQ(moved.left, 30);
    EXPECT_EQ(moved.header, 10);
    EXPECT_EQ(moved.footer, 90);
}

TEST(WmlParagraphProps, BidiBaseLevelComesFromTheDirectionAlone) {
    const struct {
        std::optional<bool> rightToLeft;
        WmlJustification justification;
        std::optional<int> level;
    } cases[] = {
        {true, WmlJustification::left, 1},
        {false, WmlJustification::right, 0},
        {std::nullopt, WmlJustification::right, std::nullopt}, // right alignment never sets the direction
        {std::nullopt, WmlJustification::center, std::nullopt},
        {std::nullopt, WmlJustification::left, std::nullopt},
        {true, WmlJustification::right, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.justification));
        WmlParagraphProps props;
        props.rightToLeft = c.rightToLeft;
        props.justification = c.justification;
        EXPECT_EQ(props.bidiBaseLevel(), c.level);
    }
}

TEST(WmlParagraphProps, CopiesOwnTheirTabsAndIndentsAreValues) {
    WmlParagraphProps source;
    source.tabs.push_back({36, WmlTabAlignment::left, WmlTabLeader::dot});
    source.indent = WmlIndent{}.copyWith({.hanging = 18});
    source.styleId = u"Heading1";
    // The copy needs a tab list of its own: with a shared one, the tab added below would make the
    // source's count 2.
    auto copy = source.copy();
    copy->tabs.push_back({72, WmlTabAlignment::right, WmlTabLeader::none});
    copy->styleId = u"Normal";
    EXPECT_EQ(source.tabs.size(), 1u);
    EXPECT_EQ(source.styleId, u"Heading1");
    EXPECT_EQ(copy->tabs[0].leader, WmlTabLeader::dot);

    // copyWith returns a new indent: the hanging 18 is carried over, and the source's left stays
    // 0.
    WmlIndent moved = source.indent.copyWith({.left = 36});
    EXPECT_EQ(moved.left, 36);
    EXPECT_EQ(moved.hanging, 18);
    EXPECT_EQ(source.indent.left, 0);

    WmlRunProps runs;
    auto runCopy = runs.copy();
    runCopy->bold = true;
    EXPECT_FALSE(runs.bold);
    EXPECT_EQ(runs.halfPoints, 22);
    EXPECT_EQ(runs.asciiFont, u"Arial");
    EXPECT_EQ(runs.color, u"000000");
}

TEST(WmlFormatting, EnumerationsPrintTypeAndMember) {
    EXPECT_EQ(toString(WmlJustification::distributed), "WmlJustification.distributed");
    // auto and double are C++ keywords, so their enumerators end in an underscore, which the
    // printed name drops.
    EXPECT_EQ(toString(WmlLineSpacingRule::auto_), "WmlLineSpacingRule.auto");
    EXPECT_EQ(toString(WmlUnderline::double_), "WmlUnderline.double");
    EXPECT_EQ(toString(WmlVertAlign::subscript), "WmlVertAlign.subscript");
    EXPECT_EQ(toString(WmlTabAlignment::decimal), "WmlTabAlignment.decimal");
    EXPECT_EQ(toString(WmlTabLeader::underscore), "WmlTabLeader.underscore");
}

} // namespace
} // namespace kivo
