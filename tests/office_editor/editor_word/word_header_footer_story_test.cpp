// The header and footer story on its own: which section a page edits, clamping, the paragraph an
// empty story gets, the stories of a document without sections, and taking a paragraph out.
#include "office_editor/editor_word/word_header_footer_story.h"

#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Exercises WordHeaderFooterStory on documents built in memory, with no controller involved. A
// page index is first turned into a section index; begin then opens the header or footer of that
// section, and paragraphs() returns a reference to the list being edited, which lies in the
// document when it has sections. The checks therefore look at the document's own lists as well as
// at the story's section, footer flag and caret. Most of them start from the two-section document
// built here, whose headers and footers start out empty.
std::shared_ptr<WmlDocument> twoSections() {
    auto a = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"one")});
    auto b = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"two")});
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{a, b});
    document->placeParagraphs();
    return document;
}

} // namespace

TEST(WordHeaderFooterStoryTest, APageEditsItsOwnSectionAndASectionOutOfRangeIsClamped) {
    LaidOutDocument laid;
    // Pages 0 and 1 belong to section 0 and page 2 to section 1, so a page index returned
    // unchanged would fail for both pages asked about below.
    for (int section : {0, 0, 1}) {
        auto page = std::make_shared<LaidOutPage>();
        page->sectionIndex = section;
        laid.pages.push_back(page);
    }
    EXPECT_EQ(WordHeaderFooterStory::sectionOfPage(&laid, 2), 1);
    EXPECT_EQ(WordHeaderFooterStory::sectionOfPage(&laid, 1), 0);
    // Three pages make 2 the last valid index; a page outside the layout, or no layout at all,
    // gives no section instead of a clamped one.
    EXPECT_EQ(WordHeaderFooterStory::sectionOfPage(&laid, 3), std::nullopt);
    EXPECT_EQ(WordHeaderFooterStory::sectionOfPage(&laid, -1), std::nullopt);
    EXPECT_EQ(WordHeaderFooterStory::sectionOfPage(nullptr, 0), std::nullopt);

    struct Case {
        int section;
        int expected;
    };
    // Unlike pages, sections are clamped: with two of them, -4 becomes 0 and 99 becomes 1.
    for (const Case c : {Case{-4, 0}, Case{0, 0}, Case{1, 1}, Case{99, 1}}) {
        SCOPED_TRACE(c.section);
        auto document = twoSections();
        WordHeaderFooterStory story(MonotonicClock::steady());
        story.begin(*document, c.section, true);
        EXPECT_TRUE(story.editing());
        EXPECT_TRUE(story.footer());
        EXPECT_EQ(story.section(), c.expected);
        // Compares addresses, since an equal copy would not do: edits to the returned list have to
        // reach the document.
        EXPECT_EQ(&story.paragraphs(*document), &document->sections[size_t(c.expected)]->footer);
    }
}

TEST(WordHeaderFooterStoryTest, AnEmptyStoryGetsOneParagraphAndTheCaretStartsAtItsStart) {
    auto document = twoSections();
    document->sections[1]->header = {paragraphOf(u"h1"), paragraphOf(u"h2")};
    WordHeaderFooterStory story(MonotonicClock::steady());
    // Puts the caret somewhere other than the start, so that the zeros below can only come from
    // begin.
    story.caret().paragraph = 1;
    story.caret().offset = 2;
    story.begin(*document, 1, false);
    EXPECT_EQ(story.caret().paragraph, 0);
    EXPECT_EQ(story.caret().offset, 0);
    EXPECT_TRUE(story.caret().collapsed());
    EXPECT_EQ(document->sections[1]->header.size(), 2u);

    // The added paragraph is real content of the document: section 0's header goes from no
    // paragraphs to one with empty text.
    story.begin(*document, 0, false);
    ASSERT_EQ(document->sections[0]->header.size(), 1u);
    EXPECT_EQ(document->sections[0]->header[0]->text(), u"");
    // Asking again adds nothing.
    story.paragraphs(*document);
    EXPECT_EQ(document->sections[0]->header.size(), 1u);

    story.end();
    EXPECT_FALSE(story.editing());
    // Begins with section 1 and the footer so that both differ from the values reset has to
    // restore.
    story.begin(*document, 1, true);
    story.reset();
    EXPECT_FALSE(story.editing());
    EXPECT_FALSE(story.footer());
    EXPECT_EQ(story.section(), 0);
}

TEST(WordHeaderFooterStoryTest, ADocumentWithoutSectionsKeepsItsStoriesApartAndParagraphsComeOutOfAnyStory) {
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{});
    WordHeaderFooterStory story(MonotonicClock::steady());
    story.begin(*document, 3, false);
    // With no sections there is nothing to clamp to, so 3 becomes 0 and the story lives in a list
    // outside the document, whose sections stay empty.
    EXPECT_EQ(story.section(), 0);
    auto& detached = story.paragraphs(*document);
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_TRUE(document->sections.empty());
    // The same list on every call.
    EXPECT_EQ(&story.paragraphs(*document), &detached);
    // Keeps a pointer of its own, because the list's entry goes away with the removal.
    auto kept = detached[0];
    EXPECT_TRUE(story.remove(*document, kept));
    EXPECT_TRUE(detached.empty());

    auto sections = twoSections();
    auto footer = paragraphOf(u"f");
    sections->sections[1]->footer = {paragraphOf(u"e"), footer};
    // The story was last begun on a header of another document, yet the paragraph is found in
    // section 1's footer: the search is not limited to the story being edited.
    EXPECT_TRUE(story.remove(*sections, footer));
    EXPECT_EQ(sections->sections[1]->footer.size(), 1u);
    EXPECT_FALSE(story.remove(*sections, footer));
    // A paragraph of the body belongs to no header or footer, so it is not removed.
    EXPECT_FALSE(story.remove(*sections, sections->paragraphs().toVector()[0]));
}
