// The ruler edit on its own: which drags leave an undo step, what undo and redo put back, and the
// blocks a step lays out again.
#include "office_editor/editor_word/word_ruler_edits.h"

#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The ruler is built from the pipeline, so the pipeline has to be declared first: members are
// initialised in the order they are declared.
struct RulerFixture {
    CommandPipeline pipeline;
    WordRulerEdits ruler{pipeline};
    std::shared_ptr<WmlDocument> document =
        documentOf({paragraphOf(u"one"), paragraphOf(u"two"), paragraphOf(u"three"), paragraphOf(u"four")});

    // The vector is a copy but its pointers lead to the document's own paragraphs, so tests see
    // edits through it.
    std::vector<std::shared_ptr<WmlParagraph>> body() const { return document->paragraphs().toVector(); }
    std::shared_ptr<WmlSection> section() const { return document->sections[0]; }
};

} // namespace

TEST(WordRulerEditsTest, OnlyADragThatChangedSomethingLeavesOneStep) {
    struct Case {
        const char* name;
        std::vector<WordRulerEdit> steps;
        bool recorded;
        WordRulerEdits::Relayout lastRelayout;
    };
    WordRulerEdit indent;
    indent.indent = WmlIndent{36, 0, 0, 0};
    // A default indent equals the one the paragraphs start with, which makes this the way back to
    // the state held at begin.
    WordRulerEdit indentBack;
    indentBack.indent = WmlIndent{};
    WordRulerEdit tabs;
    tabs.tabs = std::vector<WmlTabStop>{{144, WmlTabAlignment::center, WmlTabLeader::none}};
    WordRulerEdit margins;
    margins.margins = WmlPageMargins{}.copyWith({.left = 90});
    WordRulerEdit marginsBack;
    marginsBack.margins = WmlPageMargins{};
    // An indent or tab stop concerns just the chosen paragraphs, while a margin changes the text
    // area of the section, so it asks for a whole layout. The ways back ask for the same layout,
    // since the earlier step is already on the page.
    const Case cases[] = {
        {"indent", {indent}, true, WordRulerEdits::Relayout::paragraphs},
        {"indent and back", {indent, indentBack}, false, WordRulerEdits::Relayout::paragraphs},
        {"tab stop", {tabs}, true, WordRulerEdits::Relayout::paragraphs},
        {"margins", {margins}, true, WordRulerEdits::Relayout::whole},
        {"margins and back", {margins, marginsBack}, false, WordRulerEdits::Relayout::whole},
        {"no step", {}, false, WordRulerEdits::Relayout::paragraphs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row keeps the undo stack empty at the start, so its size counts
        // this drag alone.
        RulerFixture f;
        const auto body = f.body();
        f.ruler.begin({body[0], body[1]}, f.section(), f.document.get());
        EXPECT_TRUE(f.ruler.active());
        for (const auto& step : c.steps) EXPECT_EQ(f.ruler.preview(step), c.lastRelayout);
        // The outcome depends on the state at begin against the state at release, not on how many
        // previews ran: indent 0 to 36 and back to 0 records nothing, although two steps were
        // applied.
        EXPECT_EQ(f.ruler.commit(), c.recorded);
        EXPECT_FALSE(f.ruler.active());
        EXPECT_EQ(f.pipeline.undoStack().size(), c.recorded ? 1u : 0u);
        // A second release of the same drag records nothing more.
        EXPECT_FALSE(f.ruler.commit());
        EXPECT_EQ(f.pipeline.undoStack().size(), c.recorded ? 1u : 0u);
    }
}

TEST(WordRulerEditsTest, UndoAndRedoPutBackIndentsAndMarginsWithRecordsOfTheirOwn) {
    RulerFixture f;
    const auto body = f.body();
    f.ruler.begin({body[1], body[2]}, f.section(), f.document.get());
    // One step changes both an indent and a margin, so a single undo has to put back two
    // paragraphs and the section together.
    WordRulerEdit step;
    step.indent = WmlIndent{45, 0, 0, 0};
    step.margins = WmlPageMargins{}.copyWith({.top = 100});
    f.ruler.preview(step);
    // The step is applied at once, before the release.
    EXPECT_EQ(body[1]->properties->indent.left, 45);
    EXPECT_EQ(f.section()->margins.top, 100);
    ASSERT_TRUE(f.ruler.commit());

    // One round would not show a step whose saved values are altered by being put back; the later
    // rounds would then restore the wrong numbers.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        f.pipeline.undo();
        EXPECT_EQ(body[1]->properties->indent.left, 0);
        EXPECT_EQ(body[2]->properties->indent.left, 0);
        EXPECT_EQ(f.section()->margins.top, 72);
        f.pipeline.redo();
        EXPECT_EQ(body[1]->properties->indent.left, 45);
        EXPECT_EQ(body[2]->properties->indent.left, 45);
        // The first paragraph was not part of the drag and must stay untouched by redo.
        EXPECT_EQ(body[0]->properties->indent.left, 0);
        EXPECT_EQ(f.section()->margins.top, 100);
        // Both paragraphs get equal values but not the same record; with a shared one, a later
        // edit of one paragraph would change the other as well.
        EXPECT_NE(body[1]->properties, body[2]->properties);
    }
}

TEST(WordRulerEditsTest, AStepLaysOutOnlyBlocksThatStandInOneSection) {
    auto table = tableOf({{u"a", u"b"}});
    // The cast is unchecked, so it relies on the cell's first block being a paragraph.
    auto cellParagraph = std::static_pointer_cast<WmlParagraph>(table->rows[0]->cells[0]->blocks[0]);
    auto a = paragraphOf(u"a"), b = paragraphOf(u"b"), c = paragraphOf(u"c");
    // Block numbers start again in each section: a is 0, b is 1 and the table is 2 in the first,
    // while c is 0 in the second.
    auto first = std::make_shared<WmlSection>(WmlBlockList(std::vector<std::shared_ptr<WmlBlock>>{a, b, table}));
    auto second = std::make_shared<WmlSection>(WmlBlockList(std::vector<std::shared_ptr<WmlBlock>>{c}));
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first, second});
    document->placeParagraphs();

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
        const WmlDocument* body;
        // The end is one past the last changed block, so a and b together give 0 to 2 and b alone
        // gives 1 to 2.
        std::optional<std::tuple<int, int, int>> blocks; // section, from, end
    };
    // The cell paragraph lies inside block 2 but is not a block of the section itself, so it
    // yields no range. The last row uses a paragraph that has one, to show that a null body is
    // enough to rule it out.
    const Case cases[] = {
        {"first section", {a, b}, document.get(), std::tuple{0, 0, 2}},
        {"second block", {b}, document.get(), std::tuple{0, 1, 2}},
        {"second section", {c}, document.get(), std::tuple{1, 0, 1}},
        {"across sections", {b, c}, document.get(), std::nullopt},
        {"in a table cell", {cellParagraph}, document.get(), std::nullopt},
        {"not the body's", {a}, nullptr, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CommandPipeline pipeline;
        WordRulerEdits ruler(pipeline);
        // No section is given, because the range comes from the paragraphs and the body; begin has
        // to accept that.
        ruler.begin(k.paragraphs, nullptr, k.body);
        // Checked before the values are read, so a missing range ends the test instead of being
        // dereferenced below.
        ASSERT_EQ(ruler.blocks().has_value(), k.blocks.has_value());
        if (!k.blocks) continue;
        EXPECT_EQ(ruler.blocks()->sectionIndex, std::get<0>(*k.blocks));
        EXPECT_EQ(ruler.blocks()->fromBlock, std::get<1>(*k.blocks));
        EXPECT_EQ(ruler.blocks()->changedEnd, std::get<2>(*k.blocks));
    }
}
