// The one-paragraph fast path of local relayouts gives exactly what the engine's local relayout
// gives, over a randomized run of edits (some change a paragraph's line count, some empty it, some
// hit table cells and paragraphs with breaks), and steps aside whenever something else can move.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"
#include "tests/office_editor/editor_word/word_layout_expectations.h"

#include "office_engine/base/utf8_text.h"

#include <algorithm>
#include <random>
#include <set>

using namespace kivo;
using namespace kivo::test;

namespace {

std::u16string words(std::mt19937& random, int count) {
    static const char16_t* vocabulary[] = {u"plan", u"of", u"market", u"growth", u"the", u"customer", u"review"};
    std::u16string out;
    for (int i = 0; i < count; ++i) out += std::u16string(i ? u" " : u"") + vocabulary[random() % 7];
    return out;
}

} // namespace

TEST_F(WordEditorControllerTest, ParagraphFastPathEqualsTheEngineLocalRelayoutOverRandomEdits) {
    std::mt19937 random(20261215);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (int i = 0; i < 120; ++i) {
        if (i % 17 == 5) {
            blocks.push_back(tableOf({{words(random, 2), words(random, 3)}, {words(random, 1), words(random, 4)}}));
            continue;
        }
        auto p = paragraphOf(words(random, 5 + int(random() % 60)));
        if (i % 23 == 7) p->inlines.push_back(std::make_shared<WmlBreak>(WmlBreakType::page));
        if (i % 29 == 3) p->properties->justification = WmlJustification::justify;
        blocks.push_back(p);
    }
    auto section = std::make_shared<WmlSection>(WmlBlockList(blocks));
    install(std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section}));
    ASSERT_GT(controller->documentLaidOut()->pages.size(), 5u);

    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    const auto paragraphs = controller->document()->paragraphs().toVector();
    int fast = 0;
    for (int edit = 0; edit < 300; ++edit) {
        SCOPED_TRACE(edit);
        const int index = int(random() % paragraphs.size());
        auto& paragraph = *paragraphs[size_t(index)];
        std::u16string text = paragraph.text();
        const int at = text.empty() ? 0 : int(random() % text.size());
        switch (random() % 4) {
        case 0: text.insert(size_t(at), u"x"); break;
        case 1:
            if (!text.empty()) text.erase(size_t(at), 1);
            break;
        case 2: text.insert(size_t(at), words(random, 6) + u" "); break; // often a new line
        default: text = text.substr(0, size_t(at)); break;               // often fewer lines, or none
        }
        WordEditorController::setParagraphText(paragraph, text);
        controller->bodyCaret().paragraph = index;
        const auto previous = controller->documentLaidOut();
        const int before = controller->paragraphRelayoutCount();
        controller->relayout(true);
        fast += controller->paragraphRelayoutCount() - before;
        WordLayoutEngine::Options local;
        local.updateFields = false;
        local.reuse = previous.get();
        const auto expected = reference.layout(controller->document(), local);
        expectSameLayout(*controller->documentLaidOut(), *expected);
        if (HasFatalFailure()) return;
    }
    // Most edits keep the line count and take the fast path; the rest lay the section out.
    EXPECT_GT(fast, 100);
    EXPECT_LT(fast, 300);
}

TEST_F(WordEditorControllerTest, ParagraphFastPathStepsAsideWhenOtherThingsMove) {
    auto plain = paragraphOf(u"plain words");
    auto shaded = paragraphOf(u"shaded words");
    shaded->properties->shadingFill = u"FFFF00";
    auto cell = tableOf({{u"in a cell"}});
    install(documentOf({plain, shaded, cell}));
    struct Case {
        int paragraph;
        bool fast;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.paragraph);
        controller->bodyCaret().paragraph = c.paragraph;
        const int before = controller->paragraphRelayoutCount();
        controller->relayout(true);
        EXPECT_EQ(controller->paragraphRelayoutCount() - before, c.fast ? 1 : 0);
    }
    // A paragraph added since the last layout: the layout no longer matches the body.
    controller->document()->sections[0]->blocks.insert(0, paragraphOf(u"new"));
    controller->bodyCaret().paragraph = 1;
    const int before = controller->paragraphRelayoutCount();
    controller->relayout(true);
    EXPECT_EQ(controller->paragraphRelayoutCount(), before);
    EXPECT_EQ(controller->documentLaidOut()->pages[0]->lines.front().paragraphIndex, 0);
}

// Enter, joins by Backspace and Delete, and typing through the controller add and remove paragraphs
// anywhere (table cells too); the layout that lays out only the changed blocks and takes the rest
// over equals a full layout of the document after every edit, page numbers in the header included.
TEST_F(WordEditorControllerTest, BlockRelayoutEqualsAFullLayoutOverRandomAddsAndRemoves) {
    setMode(OfficeInteractionMode::editing);
    std::mt19937 random(641);
    auto sectionOf = [&](int count) {
        std::vector<std::shared_ptr<WmlBlock>> blocks;
        for (int i = 0; i < count; ++i) {
            if (i % 13 == 5) {
                blocks.push_back(tableOf({{words(random, 2), words(random, 9)}, {words(random, 1), words(random, 4)}}));
                continue;
            }
            auto p = paragraphOf(words(random, 3 + int(random() % 50)));
            if (i % 31 == 7) p->inlines.push_back(std::make_shared<WmlBreak>(WmlBreakType::page));
            if (i % 11 == 3) p->properties->spacingBefore = 18;
            blocks.push_back(p);
        }
        auto section = std::make_shared<WmlSection>(WmlBlockList(blocks));
        auto page = std::make_shared<WmlParagraph>();
        page->properties->pageNumberField = true;
        section->header.push_back(page);
        return section;
    };
    auto document =
        std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{sectionOf(110), sectionOf(30)});
    document->placeParagraphs();
    install(document);
    ASSERT_GT(controller->documentLaidOut()->pages.size(), 8u);

    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    for (int edit = 0; edit < 160; ++edit) {
        SCOPED_TRACE(edit);
        const auto paragraphs = controller->document()->paragraphs().toVector();
        const int index = int(random() % paragraphs.size());
        const int length = int(paragraphs[size_t(index)]->text().size());
        controller->bodyCaret().paragraph = index;
        controller->bodyCaret().offset = length == 0 ? 0 : int(random() % size_t(length + 1));
        controller->bodyCaret().collapseSelection();
        switch (random() % 5) {
        case 0:
        case 1: controller->insertParagraphBreak(); break;
        case 2:
            controller->bodyCaret().offset = 0;
            controller->deleteSelectionOr(true);
            break;
        case 3:
            controller->bodyCaret().offset = length;
            controller->deleteSelectionOr(false);
            break;
        default: controller->insertText(words(random, 8)); break;
        }
        WordLayoutEngine::Options full;
        full.updateFields = false;
        expectSameLayout(*controller->documentLaidOut(), *reference.layout(controller->document(), full));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(controller->blockRelayoutCount(), 60);
}

// Enter on the first page of a document whose third page begins with a page break: the pages from
// the break on are taken over from the earlier layout (the same page objects), not laid out again.
TEST_F(WordEditorControllerTest, BlockRelayoutTakesThePagesPastAPointOfAgreementOver) {
    setMode(OfficeInteractionMode::editing);
    std::mt19937 random(7);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (int i = 0; i < 80; ++i) {
        auto p = paragraphOf(words(random, 40));
        if (i == 30) p->inlines.insert(p->inlines.begin(), std::make_shared<WmlBreak>(WmlBreakType::page));
        blocks.push_back(p);
    }
    install(std::make_shared<WmlDocument>(
        WalkedList<std::shared_ptr<WmlSection>>{std::make_shared<WmlSection>(WmlBlockList(blocks))}));
    const auto& pages = controller->documentLaidOut()->pages;
    ASSERT_GT(pages.size(), 6u);
    std::vector<const LaidOutPage*> before;
    for (const auto& page : pages) before.push_back(page.get());
    int breakPage = -1;
    for (size_t p = 0; p < pages.size() && breakPage < 0; ++p)
        for (const auto& line : pages[p]->lines)
            if (line.paragraphIndex == 30) breakPage = int(p);
    ASSERT_GT(breakPage, 0);

    controller->bodyCaret().paragraph = 2;
    controller->bodyCaret().offset = 5;
    controller->bodyCaret().collapseSelection();
    controller->insertParagraphBreak();
    const auto& after = controller->documentLaidOut()->pages;
    ASSERT_EQ(after.size(), before.size());
    for (size_t p = size_t(breakPage) + 1; p < after.size(); ++p) EXPECT_EQ(after[p].get(), before[p]) << p;
    // Their lines name the paragraphs by the new indexes.
    EXPECT_EQ(after.back()->lines.back().paragraphIndex, 80);
}

// Previews of a picture's or a table's geometry lay out from the changed block only; what they
// give equals a full layout, also when the change moves everything after it onto other pages.
TEST_F(WordEditorControllerTest, PreviewRelayoutOfAPictureOrTableEqualsAFullLayout) {
    setMode(OfficeInteractionMode::editing);
    std::mt19937 random(977);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->width = 200;
    visual->height = 120;
    auto picture = std::make_shared<WmlVisual>(visual);
    auto table = tableOf({{words(random, 3), words(random, 12)}, {words(random, 2), words(random, 6)}});
    for (int i = 0; i < 90; ++i) {
        if (i == 20) blocks.push_back(picture);
        if (i == 50) blocks.push_back(table);
        blocks.push_back(paragraphOf(words(random, 5 + int(random() % 40))));
    }
    auto document = std::make_shared<WmlDocument>(
        WalkedList<std::shared_ptr<WmlSection>>{std::make_shared<WmlSection>(WmlBlockList(blocks)),
                                                std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"end")})});
    document->placeParagraphs();
    install(document);
    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    controller->selectVisual(picture);
    controller->beginTableResize(table);
    const int before = controller->blockRelayoutCount();
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(step);
        switch (step % 4) {
        case 0: controller->previewVisualResize(200, 60 + double(random() % 500)); break;
        case 1: controller->previewVisualMove(double(int(random() % 40) - 20), 0); break;
        case 2: controller->previewTableColumnWidth(table, int(random() % 2), 30 + double(random() % 300)); break;
        default: controller->previewTableRowHeight(table, int(random() % 2), 16 + double(random() % 400)); break;
        }
        WordLayoutEngine::Options full;
        full.updateFields = false;
        expectSameLayout(*controller->documentLaidOut(), *reference.layout(controller->document(), full));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(controller->blockRelayoutCount(), before + 24);
}

// Typing that wraps a new line into a paragraph on the first page moves the paragraphs after it,
// which keep their lines (moved, not made again), up to the point where the flow agrees with the
// earlier layout (a page break): the pages from there on are the same objects. A layout someone
// else still holds (the canvas, while it paints) is left exactly as it was.
TEST_F(WordEditorControllerTest, BlockRelayoutMovesLaterLinesAndLeavesAHeldLayoutAlone) {
    setMode(OfficeInteractionMode::editing);
    std::mt19937 random(11);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (int i = 0; i < 60; ++i) {
        auto p = paragraphOf(words(random, 30));
        if (i == 25) p->inlines.insert(p->inlines.begin(), std::make_shared<WmlBreak>(WmlBreakType::page));
        if (i == 40) p->properties->spacingBefore = 12;
        blocks.push_back(p);
    }
    install(std::make_shared<WmlDocument>(
        WalkedList<std::shared_ptr<WmlSection>>{std::make_shared<WmlSection>(WmlBlockList(blocks))}));
    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    WordLayoutEngine::Options full;
    full.updateFields = false;

    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "layout held elsewhere" : "layout held by the controller alone");
        const auto heldLayout = held ? controller->documentLaidOut() : nullptr;
        std::vector<std::pair<size_t, double>> heldLines; // per page: line count, last line's y
        if (heldLayout)
            for (const auto& page : heldLayout->pages)
                heldLines.emplace_back(page->lines.size(), page->lines.empty() ? 0 : page->lines.back().y);
        std::vector<const LaidOutPage*> before;
        for (const auto& page : controller->documentLaidOut()->pages) before.push_back(page.get());
        int breakPage = -1;
        for (const auto& page : controller->documentLaidOut()->pages)
            for (const auto& line : page->lines)
                if (line.paragraphIndex == 25 && breakPage < 0) breakPage = page->index;
        ASSERT_GT(breakPage, 0);

        const int blockLayouts = controller->blockRelayoutCount();
        controller->bodyCaret().paragraph = 1;
        controller->bodyCaret().offset = int(textAt(1).size());
        controller->bodyCaret().collapseSelection();
        controller->insertText(u" " + words(random, 12));
        EXPECT_EQ(controller->blockRelayoutCount(), blockLayouts + 1);
        expectSameLayout(*controller->documentLaidOut(), *reference.layout(controller->document(), full));
        const auto& after = controller->documentLaidOut()->pages;
        for (size_t p = size_t(breakPage) + 1; p < after.size(); ++p) EXPECT_EQ(after[p].get(), before[p]) << p;
        if (heldLayout)
            for (size_t p = 0; p < heldLines.size(); ++p) {
                ASSERT_EQ(heldLayout->pages[p]->lines.size(), heldLines[p].first) << p;
                if (heldLines[p].first) {
                    EXPECT_EQ(heldLayout->pages[p]->lines.back().y, heldLines[p].second) << p;
                }
                for (const auto& line : heldLayout->pages[p]->lines) EXPECT_FALSE(line.glyphs.empty()) << p;
            }
    }
}

// Enter on the first page pushes the later blocks down: paragraphs and tables on the pages made
// again keep their lines, moved and still fitted to the painted text, while a table whose rows
// must not split (measured by estimate at its new place) or that no longer fits its page is laid
// out again. Either way the result equals a full layout.
TEST_F(WordEditorControllerTest, EnterMovesLaterTablesWithTheirFittedLines) {
    setMode(OfficeInteractionMode::editing);
    std::mt19937 random(5);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    std::vector<std::shared_ptr<WmlTable>> rigid;
    for (int i = 0; i < 90; ++i) {
        if (i % 6 == 3) {
            auto table = tableOf({{words(random, 2), words(random, 7)}, {words(random, 3), words(random, 2)}});
            if (i == 3) {
                for (const auto& row : table->rows) row->cantSplit = true;
                rigid.push_back(table);
            }
            blocks.push_back(table);
            continue;
        }
        blocks.push_back(paragraphOf(words(random, 30)));
    }
    install(std::make_shared<WmlDocument>(
        WalkedList<std::shared_ptr<WmlSection>>{std::make_shared<WmlSection>(WmlBlockList(blocks))}));
    controller->fitPaintMetrics();
    std::set<const LaidOutPage*> before;
    for (const auto& page : controller->documentLaidOut()->pages) before.insert(page.get());

    controller->bodyCaret().paragraph = 0;
    controller->bodyCaret().offset = 4;
    controller->bodyCaret().collapseSelection();
    controller->insertParagraphBreak();
    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    WordLayoutEngine::Options full;
    full.updateFields = false;
    int tableLines = 0, movedTableLines = 0, rigidLines = 0;
    for (const auto& page : controller->documentLaidOut()->pages) {
        if (before.count(page.get())) continue; // taken over whole
        for (const LaidOutLine& line : page->lines) {
            const LaidOutBox* cell = nullptr;
            for (const LaidOutBox& box : page->boxes)
                if (box.kind == LaidOutBoxKind::tableCell && box.paragraphIndex &&
                    line.paragraphIndex >= *box.paragraphIndex && line.paragraphIndex <= box.paragraphEnd.value_or(-1))
                    cell = &box;
            if (line.paragraphIndex <= 1) {
                EXPECT_FALSE(line.paintFitted) << "the split paragraph's lines are new";
            } else if (cell && std::find(rigid.begin(), rigid.end(), cell->table) != rigid.end()) {
                EXPECT_FALSE(line.paintFitted) << "page " << page->index << " paragraph " << line.paragraphIndex;
                ++rigidLines;
            } else if (cell) {
                ++tableLines;
                movedTableLines += line.paintFitted;
            } else {
                EXPECT_TRUE(line.paintFitted) << "page " << page->index << " paragraph " << line.paragraphIndex;
            }
        }
    }
    EXPECT_GT(rigidLines, 0);
    EXPECT_GT(movedTableLines, 8);
    EXPECT_GE(movedTableLines * 2, tableLines) << "most tables fit where they moved to";
    // Fitted alike, the layout is the one a full layout gives.
    const auto body = controller->document()->paragraphs().toVector();
    auto expected = reference.layout(controller->document(), full);
    controller->fitLaidOut(*expected, body);
    controller->fitLaidOut(*controller->documentLaidOut(), body);
    expectSameLayout(*controller->documentLaidOut(), *expected);
}

// Enter, joins and typing through the controller in documents where an edit adds or removes whole
// pages before later content: chapters that start on a new page, page numbers and the page count in
// the header and footer, even pages with a header of their own, a later section on another paper
// size that starts on an odd page, footnotes by the chapter breaks. After every edit the layout
// equals a full layout; where the flow meets the earlier layout again on a page of another index,
// the pages from there on are the earlier page objects, renumbered, with the headers and footers of
// their new numbers.
TEST_F(WordEditorControllerTest, BlockRelayoutTakesPagesOverAtAnotherIndexAndEqualsAFullLayout) {
    setMode(OfficeInteractionMode::editing);
    struct Shape {
        const char* name;
        bool pageCount; // the page count in the footer, besides the page number in the header
        bool evenHeaders;
        bool oddPageSection; // a second section on letter paper that starts on an odd page
        bool footnotes;      // a footnote in the last paragraph of every chapter
        // Pages taken over at another index over the run: many; before the odd-page section only
        // when the edit added or removed an even number of pages (its blank page depends on the
        // parity); none (notes hang on the pages of one whole layout).
        enum class TakeOver { many, evenShifts, none } takesOver;
    };
    using T = Shape::TakeOver;
    const Shape shapes[] = {
        {"chapters with page numbers", false, false, false, false, T::many},
        {"chapters with page numbers and the count", true, false, false, false, T::many},
        {"even pages with their own header", false, true, false, false, T::many},
        {"a later section on other paper from an odd page", true, false, true, false, T::evenShifts},
        {"footnotes by the chapter breaks", true, false, false, true, T::none},
    };
    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    WordLayoutEngine::Options full;
    full.updateFields = false;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::mt19937 random(6401);
        int noteId = 1;
        auto document = std::make_shared<WmlDocument>();
        auto sectionOf = [&](int count, WmlPageSize size) {
            std::vector<std::shared_ptr<WmlBlock>> blocks;
            for (int i = 0; i < count; ++i) {
                auto p = paragraphOf(words(random, 4 + int(random() % 45)));
                if (i % 12 == 0) p->properties->pageBreakBefore = true;
                if (shape.footnotes && i % 12 == 11) {
                    p->properties->noteId = noteId;
                    document->footnotes.push_back(
                        std::make_shared<WmlNote>(noteId++, false, std::vector{paragraphOf(u"a note")}));
                }
                blocks.push_back(p);
            }
            auto section = std::make_shared<WmlSection>(WmlBlockList(blocks), size);
            auto page = paragraphOf(u"1");
            page->properties->pageNumberField = true;
            section->header.push_back(page);
            if (shape.pageCount) {
                auto total = paragraphOf(u"1");
                total->properties->fieldInstruction = u" NUMPAGES ";
                section->footer.push_back(total);
            }
            if (shape.evenHeaders) {
                section->evenAndOddHeaders = true;
                section->evenHeader.push_back(paragraphOf(u"even page"));
            }
            return section;
        };
        document->sections.push_back(sectionOf(120, {}));
        if (shape.oddPageSection) {
            auto letter = sectionOf(40, {612, 792});
            letter->breakKind = WmlSectionBreakKind::oddPage;
            document->sections.push_back(letter);
        }
        document->placeParagraphs();
        install(document);
        ASSERT_GT(controller->documentLaidOut()->pages.size(), 10u);

        int takenOver = 0, pageCountChanges = 0;
        for (int edit = 0; edit < 80; ++edit) {
            SCOPED_TRACE(edit);
            const auto paragraphs = controller->document()->paragraphs().toVector();
            // Half the edits on the first pages, where most pages follow.
            const int index = int(random() % (edit % 2 ? paragraphs.size() : 12));
            const int length = int(paragraphs[size_t(index)]->text().size());
            controller->bodyCaret().paragraph = index;
            controller->bodyCaret().offset = length == 0 ? 0 : int(random() % size_t(length + 1));
            controller->bodyCaret().collapseSelection();
            // By address only: a layout held here would be copied, not taken over.
            std::vector<const LaidOutPage*> previous;
            for (const auto& page : controller->documentLaidOut()->pages) previous.push_back(page.get());
            const std::set<const LaidOutPage*> before(previous.begin(), previous.end());
            switch (random() % 4) {
            case 0:
            case 1: controller->insertParagraphBreak(); break;
            case 2:
                controller->bodyCaret().offset = 0;
                controller->deleteSelectionOr(true);
                break;
            default: controller->insertText(words(random, 30)); break;
            }
            const auto& pages = controller->documentLaidOut()->pages;
            pageCountChanges += pages.size() != previous.size();
            bool movedBeforeOddPageSection = false;
            for (size_t p = 0; p < pages.size(); ++p)
                if (before.count(pages[p].get()) && (p >= previous.size() || previous[p] != pages[p].get())) {
                    ++takenOver;
                    EXPECT_EQ(pages[p]->index, int(p));
                    movedBeforeOddPageSection = movedBeforeOddPageSection || pages[p]->sectionIndex == 0;
                }
            if (shape.takesOver == T::evenShifts && movedBeforeOddPageSection) {
                EXPECT_EQ(std::abs(int(pages.size()) - int(previous.size())) % 2, 0);
            }
            expectSameLayout(*controller->documentLaidOut(), *reference.layout(controller->document(), full));
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(pageCountChanges, 5);
        switch (shape.takesOver) {
        case T::many: EXPECT_GT(takenOver, 100); break;
        case T::evenShifts: break;
        case T::none: EXPECT_EQ(takenOver, 0); break;
        }
    }
}

// Enter on the first page of a document whose chapters start on new pages, until the first chapter
// runs onto one more page: only the pages of that chapter are made, every later page is the earlier
// object at the next index, showing its new number and the new count.
TEST_F(WordEditorControllerTest, EnterThatAddsAPageMakesOnlyTheChaptersPages) {
    setMode(OfficeInteractionMode::editing);
    std::mt19937 random(68);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (int i = 0; i < 200; ++i) {
        auto p = paragraphOf(words(random, 30));
        if (i % 10 == 0) p->properties->pageBreakBefore = true;
        blocks.push_back(p);
    }
    auto section = std::make_shared<WmlSection>(WmlBlockList(blocks));
    auto count = paragraphOf(u"1");
    count->properties->fieldInstruction = u" NUMPAGES ";
    section->footer.push_back(count);
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
    document->placeParagraphs();
    install(document);
    const size_t startPages = controller->documentLaidOut()->pages.size();
    ASSERT_GE(startPages, 20u);
    controller->bodyCaret().paragraph = 1;
    controller->bodyCaret().offset = 0;
    controller->bodyCaret().collapseSelection();
    for (int enter = 0; enter < 80 && controller->documentLaidOut()->pages.size() == startPages; ++enter) {
        std::set<const LaidOutPage*> before;
        for (const auto& page : controller->documentLaidOut()->pages) before.insert(page.get());
        controller->insertParagraphBreak();
        const auto& pages = controller->documentLaidOut()->pages;
        int made = 0;
        for (const auto& page : pages) made += before.count(page.get()) == 0;
        EXPECT_LE(made, 4) << "Enter " << enter;
    }
    const auto& pages = controller->documentLaidOut()->pages;
    ASSERT_EQ(pages.size(), startPages + 1);
    for (const auto& page : pages) {
        ASSERT_EQ(page->footerLines.size(), 1u);
        EXPECT_EQ(page->footerLines[0].overlayText, utf8ToUtf16(std::to_string(startPages + 1))) << page->index;
    }
    WordLayoutEngine reference(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    WordLayoutEngine::Options full;
    full.updateFields = false;
    expectSameLayout(*controller->documentLaidOut(), *reference.layout(controller->document(), full));
}
