/*
 * Checks the link helpers on documents built in memory: reading a hyperlink off a run, deriving a
 * bookmark name from heading text, giving headings unique names, and turning an anchor back into a
 * paragraph index. The last two share the bookmarkName property: ensureHeadingBookmarks writes it
 * and paragraphIndexForAnchor looks targets up by it, but also by a paragraph's text and by the
 * name that text would yield.
 */
#include "office_engine/word/word_link.h"

#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::para;
using testing::paragraphOf;
using testing::run;

// The style stays unset unless a test passes one, as the table-of-contents cases do.
std::shared_ptr<WmlParagraph> heading(std::u16string text, int level, std::optional<std::u16string> style = {}) {
    auto paragraph = para(std::move(text));
    paragraph->properties->headingLevel = level;
    paragraph->properties->styleId = std::move(style);
    return paragraph;
}

TEST(WordLink, LinkAtAnOffset) {
    auto link = WmlHyperlink::fromTarget(u"#a");
    // "ab" covers offsets 0 to 2 and "cd" covers 2 to 4. Offset 2 lies on the boundary and must
    // count for the run that starts there, not for the one that ends there.
    auto paragraph = paragraphOf({std::make_shared<WmlRun>(u"ab", nullptr, link), run(u"cd")});
    EXPECT_EQ(WordLink::at(*paragraph, 1), link);
    EXPECT_EQ(WordLink::at(*paragraph, 2), nullptr); // inside an unlinked run
    EXPECT_EQ(WordLink::at(*paragraph, 4), link);    // past the end: the last link seen
    EXPECT_EQ(WordLink::firstIn(*paragraph), link);
    EXPECT_EQ(WordLink::firstIn(*para(u"x")), nullptr);

    auto linked = WordLink::linkedRun(u"here", link);
    EXPECT_EQ(linked->properties->color, u"0563C1");
    EXPECT_EQ(linked->properties->underline, WmlUnderline::single);
    EXPECT_EQ(linked->hyperlink, link);
}

TEST(WordLink, HeadingBookmarkNames) {
    // Outer white space goes, a run of spaces inside becomes one underscore, and punctuation such
    // as ? and . is dropped, while hyphen and underscore stay. Text with nothing left is named
    // "Heading". Levels are clamped to 1 to 9, so 0 gives 1 and 12 gives 9. Letters and digits of
    // other scripts stay, even U+1D400, which takes two UTF-16 units and has to be classified as a
    // pair.
    const struct {
        std::u16string text;
        int level;
        std::u16string name;
    } cases[] = {
        {u"  Hello    World ", 2, u"_Heading2_Hello_World"},
        {u"Why? Now.", 2, u"_Heading2_Why_Now"},
        {u"?!.", 2, u"_Heading2_Heading"},
        {u"x", 0, u"_Heading1_x"},
        {u"x", 12, u"_Heading9_x"},
        {u"\u0645\u0642\u062F\u0645\u0629", 1, u"_Heading1_\u0645\u0642\u062F\u0645\u0629"},
        {u"\u7B2C\u4E00\u7AE0 \u5F15\u8A00", 1, u"_Heading1_\u7B2C\u4E00\u7AE0_\u5F15\u8A00"},
        {u"\u0928\u092E\u0938\u094D\u0924\u0947", 1, u"_Heading1_\u0928\u092E\u0938\u094D\u0924\u0947"}, // marks kept
        {u"\u0412\u0432\u0435\u0434\u0435\u043D\u0438\u0435 2-a_b", 3,
         u"_Heading3_\u0412\u0432\u0435\u0434\u0435\u043D\u0438\u0435_2-a_b"},
        {u"\U0001D400 \u0663", 1, u"_Heading1_\U0001D400_\u0663"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(WordLink::headingBookmark(c.text, c.level), c.name);
    }
}

TEST(WordLink, EnsureHeadingBookmarksGivesUniqueNames) {
    auto intro = heading(u"\u5F15\u8A00", 1);
    auto introAgain = heading(u"\u5F15\u8A00", 1);
    auto third = heading(u"\u5F15\u8A00", 1);
    auto kept = heading(u"Kept", 2);
    kept->properties->bookmarkName = u"mine";
    auto tocEntry = heading(u"Entry", 1, u"toc1");
    // The style must be recognised despite its capitals and outer spaces. Both contents paragraphs
    // have a heading level, yet get no bookmark.
    auto tocTitle = heading(u"Contents", 1, u" TOC Heading ");
    auto body = para(u"body");
    // An ordinary paragraph that already holds the name "Other" would get. Names in use count even
    // outside headings, so the heading has to move on to the suffix _2.
    auto taken = para(u"taken");
    taken->properties->bookmarkName = u"_Heading2_Other";
    auto other = heading(u"Other", 2);
    // The order matters: suffixes are given in document order, and the anchor checks below expect
    // intro at 0, introAgain at 2 and third at 6.
    auto document = testing::documentOf({intro, body, introAgain, kept, tocEntry, tocTitle, third, taken, other});
    WordLink::ensureHeadingBookmarks(*document);

    EXPECT_EQ(intro->properties->bookmarkName, u"_Heading1_\u5F15\u8A00");
    EXPECT_EQ(introAgain->properties->bookmarkName, u"_Heading1_\u5F15\u8A00_2");
    EXPECT_EQ(third->properties->bookmarkName, u"_Heading1_\u5F15\u8A00_3");
    EXPECT_EQ(kept->properties->bookmarkName, u"mine");
    EXPECT_EQ(tocEntry->properties->bookmarkName, std::nullopt);
    EXPECT_EQ(tocTitle->properties->bookmarkName, std::nullopt);
    EXPECT_EQ(body->properties->bookmarkName, std::nullopt);
    EXPECT_EQ(other->properties->bookmarkName, u"_Heading2_Other_2");

    EXPECT_EQ(WordLink::paragraphIndexForAnchor(*document, u"_Heading1_\u5F15\u8A00"), 0);
    EXPECT_EQ(WordLink::paragraphIndexForAnchor(*document, u"#_Heading1_\u5F15\u8A00_2"), 2);
    EXPECT_EQ(WordLink::paragraphIndexForAnchor(*document, u"_Heading1_\u5F15\u8A00_3"), 6);

    // Running again changes nothing.
    WordLink::ensureHeadingBookmarks(*document);
    EXPECT_EQ(introAgain->properties->bookmarkName, u"_Heading1_\u5F15\u8A00_2");
}

TEST(WordLink, ParagraphIndexForAnchor) {
    auto bookmarked = para(u"First");
    bookmarked->properties->bookmarkName = u"target";
    // The empty first paragraph is there for the anchors "" and "#", which must find nothing
    // rather than match its empty text.
    auto document = testing::documentOf({para(u""), bookmarked, para(u"  Getting Started "), para(u"intro text"),
                                         para(u"\u0412\u0432\u0435\u0434\u0435\u043D\u0438\u0435")});
    // Text matches regardless of case, Cyrillic included, and of outer spaces.
    // "_Heading1_intro_text" finds paragraph 3 although no bookmark is set on it, through the name
    // derived from its text.
    const struct {
        std::u16string anchor;
        std::optional<int> index;
    } cases[] = {
        {u"#target", 1},
        {u"target", 1},
        {u"GETTING STARTED", 2},
        {u"_Heading1_intro_text", 3},
        {u"\u0412\u0412\u0415\u0414\u0415\u041D\u0418\u0415", 4},
        {u"", std::nullopt},
        {u"#", std::nullopt},
        {u"nowhere", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.anchor));
        EXPECT_EQ(WordLink::paragraphIndexForAnchor(*document, c.anchor), c.index);
    }
}

} // namespace
} // namespace kivo
