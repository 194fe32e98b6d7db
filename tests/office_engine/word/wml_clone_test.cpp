/*
 * Tests that WmlClone copies document content into nodes of its own, and that its text helpers
 * read a block list in document order. Sources are built with the helpers from wml_test_util.h,
 * cloned, and then checked in two ways: by value for what a copy must carry, and by pointer for
 * what it must not share. Some expectations pin what a copy leaves behind, such as cell border
 * flags and note references. The last test ties the depth of a copy to WmlBlockCursor::kMaxDepth.
 */
#include "office_engine/word/wml_clone.h"

#include "office_engine/word/omml_node.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::dump;
using testing::para;
using testing::paragraphOf;
using testing::run;

std::shared_ptr<WmlBreak> pageBreak() {
    return std::make_shared<WmlBreak>(WmlBreakType::page);
}

TEST(WmlClone, SlicedParagraph) {
    // One link object serves the sources of all the cases, so the pointer check below can tell a
    // copied link from a shared one.
    auto link = WmlHyperlink::fromTarget(u"https://example.com");
    // "ab" | "cd" | — a break between the runs and one after the last character.
    auto source = [&] {
        return paragraphOf(
            {run(u"ab", true), pageBreak(), std::make_shared<WmlRun>(u"cd", nullptr, link), pageBreak()});
    };
    // Offsets count characters only: the breaks stand at 2 and 4 and take up no position. In the
    // dump, asterisks mark bold, brackets a link, | a break, and / separates inlines. Case 1..3
    // takes "b", the break at 2 and "c"; -4..99 is clamped to 0..4.
    const struct {
        int start, end;
        std::string expected;
    } cases[] = {
        {0, 4, "*ab*/|/[cd]/|"}, // the whole text: a full copy, the trailing break included
        {0, 3, "*ab*/|/[c]"},    // the trailing break stands at 4: left out
        {2, 4, "|/[cd]"},        // a break at the start is copied
        {0, 2, "*ab*"},          // one at the end is not
        {1, 3, "*b*/|/[c]"},
        {-4, 99, "*ab*/|/[cd]/|"},
        {3, 1, ""}, // reversed: one empty run
        {2, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        auto original = source();
        original->properties->styleId = u"Body";
        auto slice = WmlClone::slicedParagraph(*original, c.start, c.end);
        EXPECT_EQ(dump(*slice), c.expected);
        EXPECT_EQ(slice->properties->styleId, u"Body");
        EXPECT_NE(slice->properties.get(), original->properties.get());
        for (const auto& item : slice->inlines) {
            if (auto r = wmlAs<WmlRun>(item)) {
                if (r->hyperlink) {
                    EXPECT_NE(r->hyperlink.get(), link.get());
                    EXPECT_EQ(r->hyperlink->url, link->url);
                }
                // Positions in the slice need not match those in the source once something is cut,
                // so a slice run is compared with each source run.
                for (const auto& o : original->inlines) {
                    if (auto orig = wmlAs<WmlRun>(o)) {
                        EXPECT_NE(r->properties.get(), orig->properties.get());
                    }
                }
            }
        }
    }
    auto empty = WmlClone::slicedParagraph(*source(), 3, 1);
    // The run made for an empty slice has plain properties, although the first run of the source
    // is bold.
    EXPECT_EQ(wmlAs<WmlRun>(empty->inlines.at(0))->properties->bold, false);
}

TEST(WmlClone, BlocksCopyEverythingButWhatThePartShares) {
    auto cell = std::make_shared<WmlTableCell>(WmlBlockList{para(u"x")}, u"FF0000", 2, WmlVMerge::restart, 100.0);
    // Set to false so that a flag that was carried would differ from the nullopt expected in the
    // copy.
    cell->borderTop = false;
    auto table = std::make_shared<WmlTable>(std::vector<double>{100, 50}, WmlTableProps{.styleId = u"Grid"});
    table->rows.push_back(std::make_shared<WmlTableRow>(WalkedList<std::shared_ptr<WmlTableCell>>{cell}, true, 20.0));

    auto copy = wmlAs<WmlTable>(WmlClone::block(table));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->grid, table->grid);
    EXPECT_EQ(copy->properties.styleId, u"Grid");
    ASSERT_EQ(copy->rows.size(), 1u);
    EXPECT_NE(copy->rows[0].get(), table->rows[0].get());
    EXPECT_TRUE(copy->rows[0]->cantSplit);
    EXPECT_EQ(copy->rows[0]->height, 20.0);
    auto copiedCell = copy->rows[0]->cells[0];
    EXPECT_EQ(copiedCell->gridSpan, 2);
    EXPECT_EQ(copiedCell->vMerge, WmlVMerge::restart);
    EXPECT_EQ(copiedCell->fillColor, u"FF0000");
    EXPECT_EQ(copiedCell->width, 100.0);
    EXPECT_EQ(copiedCell->borderTop, std::nullopt); // border flags are not carried
    auto copiedPara = wmlAs<WmlParagraph>(copiedCell->blocks[0]);
    EXPECT_NE(copiedPara.get(), cell->blocks[0].get());
    EXPECT_EQ(copiedPara->text(), u"x");

    auto noteRun = run(u"1");
    // A copied run keeps its text but no longer refers to a note, so a note gains no second
    // reference when its run is cloned.
    noteRun->noteId = 4;
    noteRun->endnoteRef = true;
    auto noteCopy = wmlAs<WmlRun>(WmlClone::inlines({noteRun})[0]);
    EXPECT_EQ(noteCopy->text, u"1");
    EXPECT_EQ(noteCopy->noteId, std::nullopt);
    EXPECT_FALSE(noteCopy->endnoteRef);

    auto object = std::make_shared<WmlObject>(u"rId9", IsolatedEmbeddedPackage{});
    object->width = 10;
    auto objectCopy = wmlAs<WmlObject>(WmlClone::inlines({object})[0]);
    EXPECT_EQ(objectCopy->relationshipId, u"rId9");
    EXPECT_TRUE(objectCopy->package.has_value());
    // The width set on the source, 10, is not carried; the copy reports 200.
    EXPECT_EQ(objectCopy->width, 200);

    auto toc = std::make_shared<WmlToc>(1, 2, u"Contents", std::vector<WmlTocEntry>{{u"Intro", 1, 3, 2}});
    toc->itemParagraphs.push_back(para(u"Intro 2"));
    auto tocCopy = wmlAs<WmlToc>(WmlClone::block(toc));
    EXPECT_EQ(tocCopy->entries.at(0).paragraphIndex, 3);
    EXPECT_NE(tocCopy->titleParagraph.get(), toc->titleParagraph.get());
    EXPECT_EQ(tocCopy->titleParagraph->text(), u"Contents");
    EXPECT_NE(tocCopy->itemParagraphs[0].get(), toc->itemParagraphs[0].get());

    auto picture = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    picture->imageBytes = std::make_shared<ByteBuffer>(ByteBuffer{1});
    auto frame = std::make_shared<WmlFrame>(1, 2, 3, 4, WmlFrameAnchor::margin, WmlFrameWrap::none, u"EEEEEE",
                                            std::nullopt, WmlBlockList{std::make_shared<WmlVisual>(picture)});
    auto frameCopy = wmlAs<WmlFrame>(WmlClone::block(frame));
    EXPECT_EQ(frameCopy->anchor, WmlFrameAnchor::margin);
    EXPECT_EQ(frameCopy->fillColor, u"EEEEEE");
    auto visualCopy = wmlAs<WmlVisual>(frameCopy->blocks[0]);
    EXPECT_NE(visualCopy->visual.get(), picture.get());
    // The bytes sit behind a pointer of their own, so copying only the visual would leave both
    // pictures on one buffer.
    EXPECT_NE(visualCopy->visual->imageBytes.get(), picture->imageBytes.get());

    OmmlSeq root;
    root.children.push_back(std::make_unique<OmmlText>(u"x", true, false));
    auto equation = std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(std::move(root)));
    auto equationCopy = wmlAs<WmlEquation>(WmlClone::block(equation));
    ASSERT_NE(equationCopy->equation, nullptr);
    EXPECT_NE(equationCopy->equation.get(), equation->equation.get());
    EXPECT_EQ(equationCopy->equation->root.children.size(), 1u);
    EXPECT_EQ(WmlClone::block(nullptr), nullptr);
}

TEST(WmlClone, ParagraphsAndPlainText) {
    auto table = testing::tableOf({{testing::cellOf({para(u"x")})}, {testing::cellOf({para(u"y")})}});
    EXPECT_EQ(WmlClone::plainTextOf({table, para(u"z")}), u"x\ny\nz");
    // An empty paragraph before the first text adds no line, while one between two texts is kept
    // as an empty line.
    EXPECT_EQ(WmlClone::plainTextOf({para(u""), para(u"q")}), u"q");
    EXPECT_EQ(WmlClone::plainTextOf({para(u"q"), para(u""), para(u"r")}), u"q\n\nr");
    auto paragraphs = WmlClone::paragraphsOf(table);
    ASSERT_EQ(paragraphs.size(), 2u);
    // Unlike the cloning calls, paragraphsOf returns the document's own paragraphs, so a change
    // made through the result reaches the table.
    EXPECT_EQ(paragraphs[0].get(), table->rows[0]->cells[0]->blocks[0].get());
    EXPECT_TRUE(WmlClone::paragraphsOf(std::make_shared<WmlEquation>(nullptr)).empty());
}

TEST(WmlClone, CopiesStopWhereTheWalksStop) {
    std::shared_ptr<WmlBlock> inner = para(u"deepest");
    // Builds from the inside out: each pass wraps the previous block in a table and puts one more
    // paragraph beside it.
    for (int level = 0; level < 100; ++level) inner = testing::tableOf({{testing::cellOf({para(u"level"), inner})}});
    auto copy = WmlClone::block(inner);
    // There is one paragraph per level, so the count equals the depth reached; a copy that stopped
    // sooner would give fewer.
    EXPECT_EQ(WmlClone::paragraphsOf(copy).size(), size_t(WmlBlockCursor::kMaxDepth));
}

} // namespace
} // namespace kivo
