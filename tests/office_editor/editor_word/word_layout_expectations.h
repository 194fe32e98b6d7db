/*
 * Compares two layouts from the outside in: page count, then for each page its lines with their
 * glyphs, its boxes, its size and its header and footer, and last the block starts. Counts are
 * compared before the loops that index both sides, so a shorter second layout fails instead of
 * being read past its end. Indexes and kinds must match exactly, while computed positions may
 * differ by 1e-6. A fatal assertion only returns from this function, so a caller that loops has to
 * check HasFatalFailure() itself to stop.
 */
#pragma once

#include "office_engine/word/laid_out_document.h"

#include <gtest/gtest.h>

namespace kivo::test {

// Two layouts of one document are the same: pages, their lines and glyphs, boxes, headers and
// footers, and the recorded block starts. Fatal on the first difference.
inline void expectSameLayout(const LaidOutDocument& a, const LaidOutDocument& b) {
    ASSERT_EQ(a.pages.size(), b.pages.size());
    for (size_t p = 0; p < a.pages.size(); ++p) {
        const auto& pa = *a.pages[p];
        const auto& pb = *b.pages[p];
        ASSERT_EQ(pa.lines.size(), pb.lines.size()) << "page " << p;
        ASSERT_EQ(pa.boxes.size(), pb.boxes.size()) << "page " << p;
        for (size_t i = 0; i < pa.lines.size(); ++i) {
            const auto& la = pa.lines[i];
            const auto& lb = pb.lines[i];
            ASSERT_EQ(la.paragraphIndex, lb.paragraphIndex);
            ASSERT_EQ(la.pageIndex, lb.pageIndex);
            ASSERT_NEAR(la.x, lb.x, 1e-6);
            ASSERT_NEAR(la.y, lb.y, 1e-6);
            ASSERT_NEAR(la.height, lb.height, 1e-6);
            ASSERT_NEAR(la.width, lb.width, 1e-6);
            ASSERT_EQ(la.glyphs.size(), lb.glyphs.size()) << "page " << p << " line " << i;
            for (size_t g = 0; g < la.glyphs.size(); ++g) {
                // Ties the glyph to its place in the source text, so equal positions cannot hide
                // glyphs that stand for different characters.
                ASSERT_EQ(la.glyphs[g].glyph.sourceIndex, lb.glyphs[g].glyph.sourceIndex);
                ASSERT_NEAR(la.glyphs[g].x, lb.glyphs[g].x, 1e-6);
                ASSERT_NEAR(la.glyphs[g].baseline, lb.glyphs[g].baseline, 1e-6);
                ASSERT_NEAR(la.glyphs[g].advance, lb.glyphs[g].advance, 1e-6);
            }
        }
        for (size_t i = 0; i < pa.boxes.size(); ++i) {
            ASSERT_EQ(pa.boxes[i].kind, pb.boxes[i].kind) << "page " << p << " box " << i;
            ASSERT_NEAR(pa.boxes[i].x, pb.boxes[i].x, 1e-6);
            ASSERT_NEAR(pa.boxes[i].y, pb.boxes[i].y, 1e-6);
            ASSERT_NEAR(pa.boxes[i].height, pb.boxes[i].height, 1e-6);
            // The paragraph range of a box is compared as well as its geometry: after paragraphs
            // are added or removed, a box carried over from an earlier layout can sit in the right
            // place and still name old indexes.
            ASSERT_EQ(pa.boxes[i].paragraphIndex, pb.boxes[i].paragraphIndex)
                << "page " << p << " box " << i << " kind " << int(pa.boxes[i].kind);
            ASSERT_EQ(pa.boxes[i].paragraphEnd, pb.boxes[i].paragraphEnd) << "page " << p << " box " << i;
        }
        ASSERT_EQ(pa.index, pb.index);
        ASSERT_EQ(pa.sectionIndex, pb.sectionIndex) << "page " << p;
        ASSERT_EQ(pa.width, pb.width) << "page " << p;
        ASSERT_EQ(pa.height, pb.height) << "page " << p;
        // Goes through the header and the footer lines with the same checks by way of member
        // pointers. The text matters for pages reused at another index, which must show their new
        // number: a page moved from index 4 to 5 with its old header would fail here.
        for (auto chrome : {&LaidOutPage::headerLines, &LaidOutPage::footerLines}) {
            ASSERT_EQ((pa.*chrome).size(), (pb.*chrome).size()) << "page " << p;
            for (size_t i = 0; i < (pa.*chrome).size(); ++i) {
                ASSERT_EQ((pa.*chrome)[i].overlayText, (pb.*chrome)[i].overlayText) << "page " << p;
                ASSERT_EQ((pa.*chrome)[i].pageIndex, (pb.*chrome)[i].pageIndex) << "page " << p;
            }
        }
        ASSERT_NEAR(pa.headerBand.height, pb.headerBand.height, 1e-6) << "page " << p;
        ASSERT_NEAR(pa.footerBand.height, pb.footerBand.height, 1e-6) << "page " << p;
    }
    ASSERT_EQ(a.blockStarts.size(), b.blockStarts.size());
    for (size_t i = 0; i < a.blockStarts.size(); ++i) {
        // The same place of the flow; positions within rounding, as for lines (a table moved whole
        // sums its height in another order than one laid out row by row).
        const auto& sa = a.blockStarts[i];
        const auto& sb = b.blockStarts[i];
        // Takes a's block start with b's two coordinates, so samePlace judges the remaining fields
        // and a rounding difference in y or columnTop cannot make it fail. The real coordinates
        // are compared with a tolerance just below.
        LaidOutBlockStart rounded = sa;
        rounded.y = sb.y;
        rounded.columnTop = sb.columnTop;
        ASSERT_NEAR(sa.y, sb.y, 1e-6) << "block start " << i;
        ASSERT_NEAR(sa.columnTop, sb.columnTop, 1e-6) << "block start " << i;
        ASSERT_TRUE(rounded.samePlace(sb)) << "block start " << i << ": page " << sa.pageIndex << "/" << sb.pageIndex
                                           << " lines " << sa.lineCount << "/" << sb.lineCount << " boxes "
                                           << sa.boxCount << "/" << sb.boxCount;
        // Checked directly, so that this does not depend on whether samePlace looks at the
        // indexes.
        ASSERT_EQ(a.blockStarts[i].blockIndex, b.blockStarts[i].blockIndex);
        ASSERT_EQ(a.blockStarts[i].paragraphIndex, b.blockStarts[i].paragraphIndex);
    }
}

} // namespace kivo::test
