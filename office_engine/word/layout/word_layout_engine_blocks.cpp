// Tables of contents, block equations, frames and pictures in the Word layout. Text never flows
// around a frame or a picture: what is not floating takes its full height in the flow.

#include "office_engine/base/checked.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/omml_layout.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr double kSpaceAfterToc = 8;
constexpr double kBodyEquationSize = 16;
constexpr double kMinEquationWidth = 72;
constexpr double kMinEquationHeight = 28;
constexpr double kSpaceBeforeEquation = 8;
constexpr double kSpaceAfterEquation = 10;
// Taken off both sides of a frame's width and added once above its first block.
constexpr double kFrameInset = 8;
constexpr double kMinFrameInner = 12;
constexpr double kMinVisual = 24;
constexpr double kSpaceBeforeVisual = 8;
constexpr double kSpaceAfterVisual = 10;
// In points: a picture starting within this distance of the top margin counts as first on the
// page, however the y was rounded on the way there.
constexpr double kTopTolerance = 0.5;

const char16_t* const kEquationFill = u"F7FBFF";
const char16_t* const kBlockBorder = u"8FAADC";
const char16_t* const kNoBorder = u"00000000";

} // namespace

// Title and items go through layoutParagraph one after another, each starting at the page and y
// the one before returned, so a long table of contents runs over pages by itself. The running
// paragraph index grows by one for each paragraph laid out and must stay in step with the count in
// paragraphCountAt, or later lines would name the wrong paragraphs.
WordLayoutEngine::Position WordLayoutEngine::layoutToc(const WmlToc& toc, const WmlSection& section,
                                                       LaidOutPageList& pages, std::vector<LaidOutLine>& lines,
                                                       std::vector<LaidOutBox>& boxes, double y, int pageIndex,
                                                       int paragraphIndex, LayoutFlow* flow) {
    const auto& m = section.margins;
    const double textWidth = section.pageSize.width - m.left - m.right;
    // The contents use the left margin and the whole text width, and a page break inside them
    // ends the page (not the column).
    auto place = [&](const WmlParagraph& paragraph) {
        ParagraphPlacement placement;
        placement.flow = flow;
        placement.wholePages = true;
        placement.sourceText = paragraph.text();
        return placement;
    };
    if (toc.titleParagraph) {
        auto after = layoutParagraph(*toc.titleParagraph, section, pages, lines, boxes, y, pageIndex, paragraphIndex,
                                     place(*toc.titleParagraph));
        pageIndex = after.pageIndex;
        y = after.y;
        ++paragraphIndex;
    }
    for (size_t i = 0; i < toc.itemParagraphs.size(); ++i) {
        const auto& item = toc.itemParagraphs[i];
        if (!item) continue; // the document's walk skips it too
        // Entries pair with items by position. An item past the end of the entries is still laid
        // out and counted, but gets no page number, leader or box.
        const WmlTocEntry* entry = i < toc.entries.size() ? &toc.entries[i] : nullptr;
        ParagraphPlacement placement = place(*item);
        if (entry) placement.overlayText = utf8ToUtf16(std::to_string(entry->page));
        placement.tocLeader = entry != nullptr;
        // Where the item's lines will begin if it stays on this page: with 5 lines pending before
        // and 7 after, its lines are 5 and 6.
        const size_t before = lines.size();
        const int pageBefore = pageIndex;
        auto after = layoutParagraph(*item, section, pages, lines, boxes, y, pageIndex, paragraphIndex, placement);
        // After a page break inside the item, its lines on the new page are the pending ones.
        const size_t first = after.pageIndex != pageBefore ? 0 : before;
        if (entry && lines.size() > first) {
            // The box spans the item from the top of its first line here to the bottom of its
            // last: lines at y 100 and 114, each 14 high, give a box at 100 that is 28 high. The
            // size test above keeps both accesses in range when the item left no lines.
            const LaidOutLine& top = lines[first];
            const LaidOutLine& bottom = lines.back();
            LaidOutBox box;
            box.x = m.left;
            box.y = top.y;
            box.width = textWidth;
            box.height = bottom.y + bottom.height - top.y;
            box.fillColor = std::nullopt;
            box.borderColor = kNoBorder;
            // The paragraph the entry stands for, not the item's own index, which its lines carry
            // through layoutParagraph.
            box.paragraphIndex = entry->paragraphIndex;
            box.kind = LaidOutBoxKind::tocEntry;
            boxes.push_back(std::move(box));
        }
        pageIndex = after.pageIndex;
        y = after.y;
        ++paragraphIndex;
    }
    // The space is added without a page test; it only moves the start of whatever comes next.
    return {pageIndex, y + kSpaceAfterToc};
}

// An equation takes no paragraph index, so none is passed in. Without content it leaves no box and
// y does not move.
WordLayoutEngine::Position WordLayoutEngine::layoutEquation(const std::shared_ptr<WmlEquation>& equation,
                                                            const WmlSection& section, std::vector<LaidOutLine>& lines,
                                                            std::vector<LaidOutBox>& boxes, double y, int pageIndex,
                                                            LayoutFlow* flow) {
    if (!equation->equation) return {pageIndex, y};
    auto laid = std::make_shared<LaidOutOmml>(OmmlLayout::layout(*equation->equation, kBodyEquationSize));
    const auto& m = section.margins;
    const double textWidth = section.pageSize.width - m.left - m.right;
    // The text width is applied last and wins over the minimum: a 40 pt equation gets 72, but only
    // 60 where the text is 60 wide.
    const double w = std::min(textWidth, std::max(laid->width, kMinEquationWidth));
    const double h = std::max(laid->height, kMinEquationHeight);
    y += kSpaceBeforeEquation;
    // Only a page that already holds something is left for the next; inside a frame nothing
    // starts a page.
    if (flow && y + h > section.pageSize.height - m.bottom && (!lines.empty() || !boxes.empty())) {
        // With a page 792 high and a bottom margin of 72 the limit is 720, so 28 pt starting at
        // 700 moves on. An equation too tall for any page stays on an empty one and runs past the
        // bottom, since moving it would only leave blank pages.
        flow->flushPage();
        pageIndex = flow->pageIndex;
        y = m.top;
    }
    LaidOutBox box;
    // Display equations are centred in the text width: 100 pt in 468 starts 184 right of the
    // margin. Others start at the margin.
    box.x = equation->equation->display == OmmlDisplay::display ? m.left + (textWidth - w) / 2 : m.left;
    box.y = y;
    box.width = w;
    box.height = h;
    box.fillColor = kEquationFill;
    box.borderColor = kBlockBorder;
    box.kind = LaidOutBoxKind::equation;
    box.equation = equation;
    // Gives the layout away, so the width and height must have been read from it before this
    // point.
    box.omml = std::move(laid);
    boxes.push_back(std::move(box));
    // Only an equation in the flow pushes the footnotes down; one inside a frame has no flow and
    // leaves flowBottom_ alone.
    if (flow) flowBottom_ = std::max(flowBottom_, y + h);
    return {pageIndex, y + h + kSpaceAfterEquation};
}

// The frame stands at its own anchor and its blocks run down a local cursor, so flow.y is never
// touched here. The paragraph index still has to pass through, because paragraphs inside frames
// are numbered along with those of the body.
int WordLayoutEngine::layoutFrame(const std::shared_ptr<WmlFrame>& framePtr, const WmlSection& section,
                                  LayoutFlow& flow, int paragraphIndex, int depth) {
    const WmlFrame& frame = *framePtr;
    const auto& m = section.margins;
    // A nested frame is also placed from the page edge or the margins, not from the frame around
    // it.
    const double x = frame.anchor == WmlFrameAnchor::margin ? m.left + frame.x : frame.x;
    const double y = frame.anchor == WmlFrameAnchor::margin ? m.top + frame.y : frame.y;

    LaidOutBox box;
    box.x = x;
    box.y = y;
    box.width = frame.width;
    // The height is the frame's own and does not grow with its content.
    box.height = frame.height;
    box.fillColor = frame.fillColor;
    box.borderColor = frame.borderColor.value_or(kNoBorder);
    box.kind = LaidOutBoxKind::frame;
    box.frame = framePtr;
    // Added before the content is laid out, so the frame's box precedes those of its blocks in the
    // list.
    flow.boxes.push_back(std::move(box));

    // The document's walk enters a frame only above its depth limit; deeper content is passed
    // over there, and here.
    if (depth >= WmlBlockCursor::kMaxDepth) return paragraphIndex;
    const int inner = depth + 1;
    // The floor keeps a narrow frame usable: a width of 20 leaves 4 inside the insets, raised to
    // 12.
    const double innerWidth = std::max(frame.width - 2 * kFrameInset, kMinFrameInner);
    const double innerX = x + kFrameInset;
    double cursor = y + kFrameInset;
    // Read once for the whole frame: its blocks are laid out without a flow or with breaks off, so
    // they stay on this page and only the y of their results is used.
    const int pageIndex = flow.pageIndex;
    auto& lines = flow.lines;
    auto& boxes = flow.boxes;
    for (const auto& block : frame.blocks) {
        if (!block) continue;
        switch (block->blockKind) {
        case WmlBlockKind::table:
            cursor = layoutTable(std::static_pointer_cast<WmlTable>(block), section, flow.pages, lines, boxes, cursor,
                                 innerWidth, innerX, pageIndex, paragraphIndex, BlockPlacement{nullptr, inner})
                         .y;
            // layoutTable returns a position but no index, so the table's paragraphs are counted
            // separately, at the same depth it was laid out with.
            paragraphIndex += paragraphCountAt(block, inner);
            break;
        case WmlBlockKind::equation:
            cursor = layoutEquation(std::static_pointer_cast<WmlEquation>(block), section, lines, boxes, cursor,
                                    pageIndex, nullptr)
                         .y;
            break;
        case WmlBlockKind::frame:
            // The cursor stays where it is, because a nested frame takes no room among its
            // neighbours.
            paragraphIndex =
                layoutFrame(std::static_pointer_cast<WmlFrame>(block), section, flow, paragraphIndex, inner);
            break;
        case WmlBlockKind::visual:
            if (const auto& visual = static_cast<const WmlVisual&>(*block).visual)
                cursor =
                    layoutVisual(visual, section, lines, boxes, pageIndex, cursor, innerWidth, innerX, false, nullptr)
                        .y;
            break;
        case WmlBlockKind::paragraph: {
            ParagraphPlacement placement;
            placement.allowBreak = false;
            placement.originX = innerX;
            placement.maxWidthOverride = innerWidth;
            cursor = layoutParagraph(static_cast<const WmlParagraph&>(*block), section, flow.pages, lines, boxes,
                                     cursor, pageIndex, paragraphIndex, placement)
                         .y;
            ++paragraphIndex;
            break;
        }
        case WmlBlockKind::toc:
            // Not shown in a frame; its paragraphs keep their indexes.
            paragraphIndex += paragraphCountAt(block, inner);
            break;
        }
    }
    return paragraphIndex;
}

// A floating picture is placed at its offsets and leaves the position unchanged; any other takes
// its height in the flow and may move to the next column first.
WordLayoutEngine::Position WordLayoutEngine::layoutVisual(const std::shared_ptr<OfficeVisual>& visual,
                                                          const WmlSection& section, std::vector<LaidOutLine>& lines,
                                                          std::vector<LaidOutBox>& boxes, int pageIndex, double y,
                                                          double width, double x, bool allowBreak, LayoutFlow* flow) {
    const auto& m = section.margins;
    const double pageWidth = section.pageSize.width, pageHeight = section.pageSize.height;
    const bool floating = visual->picture.wrap == PictureWrap::behind || visual->picture.wrap == PictureWrap::inFront;
    // Bounds that cross (a frame's 12 pt inner width, a page smaller than its margins) leave 24 pt.
    const double w = clampSafe(visual->width, kMinVisual, floating ? pageWidth : width);
    // Limiting the height to the body lets a tall picture fit an empty page: on a 792 pt page with
    // 72 pt margins, 1000 becomes 648, which from y 72 ends exactly at the limit of 720. A
    // floating one may cover the whole page height.
    const double h = clampSafe(visual->height, kMinVisual, floating ? pageHeight : pageHeight - m.top - m.bottom);
    if (floating) {
        // The offsets count from the page's corner here, so the x, y and width passed in do not
        // matter.
        boxes.push_back(visualBox(visual, visual->offsetX, visual->offsetY, w, h));
        return {pageIndex, y};
    }
    // At the top of the page both the space and the vertical offset are dropped; with a top margin
    // of 72, a y of 200 becomes 208 plus the offset, while 72.3 stays.
    if (std::abs(y - m.top) >= kTopTolerance) y += kSpaceBeforeVisual + visual->offsetY;
    if (allowBreak && flow && y + h > pageHeight - m.bottom && (!lines.empty() || !boxes.empty())) {
        // The flow must know the local y before it moves on, and afterwards y and page index are
        // read back from it.
        flow->y = y;
        flow->nextColumn();
        y = flow->y;
        pageIndex = flow->pageIndex;
        // The x passed in belongs to the column just left, so it is worked out again from the new
        // one.
        x = section.columnOriginX(flow->column) + visual->offsetX;
    } else {
        x += visual->offsetX;
    }
    boxes.push_back(visualBox(visual, x, y, w, h));
    // As for equations, a picture inside a frame does not push the footnotes down.
    if (flow && allowBreak) flowBottom_ = std::max(flowBottom_, y + h);
    return {pageIndex, y + h + kSpaceAfterVisual};
}

LaidOutBox WordLayoutEngine::visualBox(const std::shared_ptr<OfficeVisual>& visual, double x, double y, double width,
                                       double height) {
    LaidOutBox box;
    box.x = x;
    box.y = y;
    box.width = width;
    box.height = height;
    box.fillColor = u"FFFFFF";
    box.borderColor = kBlockBorder;
    box.visual = visual;
    box.strokeBottom = true;
    // There is no default case: a kind not listed keeps the box kind that LaidOutBox starts with,
    // so a new visual kind needs a case here.
    switch (visual->kind) {
    case OfficeVisualKind::diagramProcess:
    case OfficeVisualKind::diagramCycle:
    case OfficeVisualKind::diagramHierarchy: box.kind = LaidOutBoxKind::diagram; break;
    case OfficeVisualKind::picture: box.kind = LaidOutBoxKind::picture; break;
    case OfficeVisualKind::chartColumn:
    case OfficeVisualKind::chartBar:
    case OfficeVisualKind::chartPie:
    case OfficeVisualKind::chartLine: box.kind = LaidOutBoxKind::chart; break;
    }
    return box;
}

} // namespace kivo
