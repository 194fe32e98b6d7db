// The direction typed text gives a paragraph, on its own: what right-to-left text does to an empty,
// a left-aligned and a centred paragraph, and which directions an emptied paragraph gives back.
#include "office_editor/editor_word/word_typed_direction.h"

#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

TEST(WordTypedDirectionTest, RightToLeftTextTurnsEmptyAndLeftAlignedParagraphs) {
    struct Case {
        const char* name;
        std::u16string text;
        WmlJustification justification;
        std::u16string incoming;
        bool rightToLeft;
        WmlJustification after;
    };
    const Case cases[] = {
        {"Hebrew into an empty paragraph", u"", WmlJustification::left, u"\u05e9", true, WmlJustification::right},
        {"Latin into an empty paragraph", u"", WmlJustification::left, u"a", false, WmlJustification::left},
        {"Arabic text, left-aligned", u"\u0645\u0631\u062d\u0628\u0627", WmlJustification::left, u"", true,
         WmlJustification::right},
        {"Arabic coming into Latin text", u"abc", WmlJustification::left, u"\u0645", true, WmlJustification::right},
        {"Arabic text, centred", u"\u0645\u0631\u062d\u0628\u0627", WmlJustification::center, u"", false,
         WmlJustification::center},
        {"Latin text", u"abc", WmlJustification::left, u"d", false, WmlJustification::left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordTypedDirection direction;
        auto paragraph = paragraphOf(c.text);
        paragraph->properties->justification = c.justification;
        direction.sync(paragraph, c.incoming);
        EXPECT_EQ(paragraph->properties->rightToLeft.value_or(false), c.rightToLeft);
        EXPECT_EQ(paragraph->properties->justification, c.after);
    }
}

TEST(WordTypedDirectionTest, AnEmptiedParagraphGivesBackOnlyATypedDirection) {
    WordTypedDirection direction;
    auto typed = paragraphOf(u"");
    direction.sync(typed, u"\u05e9");
    ASSERT_TRUE(typed->properties->rightToLeft);
    direction.sync(typed); // still empty, nothing incoming: the typed direction is taken back
    EXPECT_FALSE(typed->properties->rightToLeft);
    EXPECT_EQ(typed->properties->justification, WmlJustification::left);

    // A direction read from the file stays when the paragraph is emptied.
    auto fromFile = paragraphOf(u"");
    fromFile->properties->rightToLeft = true;
    fromFile->properties->justification = WmlJustification::right;
    direction.sync(fromFile);
    EXPECT_TRUE(fromFile->properties->rightToLeft);
    EXPECT_EQ(fromFile->properties->justification, WmlJustification::right);

    // After a new document nothing counts as typed any more.
    auto before = paragraphOf(u"");
    direction.sync(before, u"\u05e9");
    direction.reset();
    direction.sync(before);
    EXPECT_TRUE(before->properties->rightToLeft);
}
