/*
 * Checks how DrawingML colour elements become six-digit hex strings. The helper wraps a fragment
 * in a root element, moves the reader to the colour and reads it, then looks for the following
 * start element, which shows whether the read consumed the colour with its child transforms. The
 * later tests call the hex and channel functions directly. A colour that cannot be resolved is an
 * empty optional, not black.
 */
#include "office_engine/base/utf8_text.h"
#include "office_engine/slide/shapes/drawingml_color.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::slide;

namespace {

// Reads the first element of `xml` as a colour; `after` receives the local name of the next start
// element, to show where the reader was left.
std::optional<std::u16string> colorOf(const std::string& xml, const PmlColorMap& colors = {},
                                      std::string* after = nullptr) {
    const std::u16string text = utf8ToUtf16("<root xmlns:a=\"urn:a\">" + xml + "<next/></root>");
    XmlPullReader reader(text);
    // readColor is called with the reader on the start of the colour element, so the root is
    // stepped over first.
    while (reader.next())
        if (reader.eventType() == XmlEventType::startElement && reader.localName() != "root") break;
    auto color = DrawingmlColor::readColor(reader, colors);
    while (reader.next())
        if (reader.eventType() == XmlEventType::startElement) {
            if (after) *after = std::string(reader.localName());
            break;
        }
    return color;
}

} // namespace

TEST(DrawingmlColor, ReadsTheColourElementsAndTheirTransforms) {
    // There is no bg1 entry: a scheme name missing from the map gives no colour, with or without a
    // transform.
    const PmlColorMap colors = {{u"accent1", u"4472C4"}, {u"dk1", u"000000"}};
    struct Case {
        const char* xml;
        std::optional<std::u16string> color;
    };
    // Shade and tint work on channels: shade 80000 turns 44 (68) into 54.4, hex 36, and tint 40000
    // gives 68 * 0.4 + 255 * 0.6 = 180, hex B4. lumMod and lumOff change lightness instead: white
    // at 0.85 gives 217, hex D9. Of two lumMod the last wins, a missing or unreadable amount
    // counts as 100 percent, and alpha is ignored.
    const Case cases[] = {
        {"<a:srgbClr val=\"4472c4\"/>", u"4472C4"},
        {"<a:srgbClr val=\"4472C4FF\"/>", std::nullopt},
        {"<a:srgbClr val=\"+4472C\"/>", std::nullopt},
        {"<a:srgbClr/>", std::nullopt},
        {"<a:srgbClr val=\"4472C4\"><a:lumMod val=\"75000\"/></a:srgbClr>", u"2F5597"},
        {"<a:srgbClr val=\"4472C4\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:srgbClr>", u"8FAADC"},
        {"<a:srgbClr val=\"FFFFFF\"><a:lumMod val=\"85000\"/></a:srgbClr>", u"D9D9D9"},
        {"<a:srgbClr val=\"000000\"><a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/></a:srgbClr>", u"404040"},
        {"<a:srgbClr val=\"4472C4\"><a:shade val=\"80000\"/></a:srgbClr>", u"365B9D"},
        {"<a:srgbClr val=\"4472C4\"><a:tint val=\"40000\"/></a:srgbClr>", u"B4C7E7"},
        {"<a:srgbClr val=\"4472C4\"><a:lumMod val=\"10000\"/><a:lumMod val=\"75000\"/></a:srgbClr>", u"2F5597"},
        {"<a:srgbClr val=\"4472C4\"><a:lumOff/></a:srgbClr>", u"FFFFFF"},
        {"<a:srgbClr val=\"4472C4\"><a:lumMod val=\"x\"/></a:srgbClr>", u"4472C4"},
        {"<a:srgbClr val=\"4472C4\"><a:alpha val=\"50000\"/></a:srgbClr>", u"4472C4"},
        {"<a:srgbClr val=\"44\"><a:shade val=\"50000\"/></a:srgbClr>", std::nullopt},
        {"<a:schemeClr val=\"accent1\"/>", u"4472C4"},
        {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>", u"2F5597"},
        {"<a:schemeClr val=\"bg1\"/>", std::nullopt},
        {"<a:schemeClr val=\"bg1\"><a:lumOff val=\"50000\"/></a:schemeClr>", std::nullopt},
        {"<a:sysClr val=\"window\"/>", u"FFFFFF"},
        {"<a:sysClr val=\"windowText\"/>", u"000000"},
        {"<a:sysClr val=\"window\" lastClr=\"F0F0F0\"/>", u"F0F0F0"},
        {"<a:sysClr val=\"menu\"/>", std::nullopt},
        {"<a:prstClr val=\"gray\"/>", u"808080"},
        {"<a:prstClr val=\"grey\"/>", std::nullopt},
        {"<a:prstClr val=\"green\"/>", u"008000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string after;
        EXPECT_EQ(colorOf(c.xml, colors, &after), c.color);
        // A transform left unread would turn up here in place of next.
        EXPECT_EQ(after, "next");
    }
}

// Some rejected texts do have six characters, such as +4472C and 0x4472, so a length check alone
// is not enough.
TEST(DrawingmlColor, NormalHexIsSixDigitsWithoutSign) {
    struct Case {
        std::optional<std::u16string_view> text;
        std::optional<std::u16string> hex;
    };
    const Case cases[] = {
        {u"4472c4", u"4472C4"},    {u"ABCDEF", u"ABCDEF"},       {u"+4472C", std::nullopt}, {u"-4472C", std::nullopt},
        {u" 4472C", std::nullopt}, {u"0x4472", std::nullopt},    {u"4472C", std::nullopt},  {u"4472C4F", std::nullopt},
        {u"GGGGGG", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DrawingmlColor::normalHex(c.text), c.hex);
}

TEST(DrawingmlColor, ChannelArithmeticRoundsHalfAwayAndClamps) {
    // 1 * 2.5 = 2.5 rounds to 3, and 7.5 to 8. In the next case 374 is cut to 255 and -10 to 0.
    EXPECT_EQ(DrawingmlColor::mapChannels(u"010203", [](double c) { return c * 2.5; }), u"030508");
    EXPECT_EQ(DrawingmlColor::mapChannels(u"80FF00", [](double c) { return c * 3 - 10; }), u"FFFF00");
    EXPECT_EQ(DrawingmlColor::applyLuminance(u"808080", 1, 0), u"808080");
    EXPECT_EQ(DrawingmlColor::applyLuminance(u"4472C4", 2, 1), u"FFFFFF");
    EXPECT_EQ(DrawingmlColor::applyLuminance(u"4472C4", 0, 0), u"000000");
}
