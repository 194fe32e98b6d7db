// The rulers on the Word canvas: which page, paragraph and section they follow (the focus), the
// view `WordRuler` measures against, and the press, drag and release that turn a ruler gesture
// into the controller's ruler edits.
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_engine/word/wml_block_cursor.h"

#include <QPainter>

#include <algorithm>

namespace kivo {

namespace {

// Whether the blocks hold the paragraph at any depth, through frames and table cells. The walk
// stops at the document's depth limit, as the document's own walk does.
bool blocksHold(const WmlBlockList& blocks, const WmlParagraph* paragraph, int depth) {
    if (depth >= WmlBlockCursor::kMaxDepth) return false;
    for (const auto& block : blocks) {
        if (!block) continue;
        if (block.get() == paragraph) return true;
        if (block->blockKind == WmlBlockKind::frame) {
            if (blocksHold(static_cast<const WmlFrame&>(*block).blocks, paragraph, depth + 1)) return true;
        } else if (block->blockKind == WmlBlockKind::table) {
            for (const auto& row : static_cast<const WmlTable&>(*block).rows)
                if (row)
                    for (const auto& cell : row->cells)
                        if (cell && blocksHold(cell->blocks, paragraph, depth + 1)) return true;
        }
    }
    return false;
}

// The outermost frame whose blocks hold the paragraph: frames are searched before what they hold.
const WmlFrame* frameHolding(const WmlBlockList& blocks, const WmlParagraph* paragraph, int depth) {
    if (depth >= WmlBlockCursor::kMaxDepth) return nullptr;
    for (const auto& block : blocks) {
        if (!block) continue;
        if (block->blockKind == WmlBlockKind::frame) {
            const auto& frame = static_cast<const WmlFrame&>(*block);
            if (blocksHold(frame.blocks, paragraph, depth + 1)) return &frame;
        } else if (block->blockKind == WmlBlockKind::table) {
            for (const auto& row : static_cast<const WmlTable&>(*block).rows)
                if (row)
                    for (const auto& cell : row->cells)
                        if (cell)
                            if (const WmlFrame* found = frameHolding(cell->blocks, paragraph, depth + 1)) return found;
        }
    }
    return nullptr;
}

} // namespace

// ---- Focus ---------------------------------------------------------------------------------------------

const std::vector<LaidOutLine>& RenderWordCanvas::rulerLinesOf(const LaidOutPage& page) const {
    if (props_.editingHeader) return page.headerLines;
    if (props_.editingFooter) return page.footerLines;
    return page.lines;
}

RenderWordCanvas::RulerFocus RenderWordCanvas::rulerFocus() const {
    RulerFocus focus;
    const auto& story = editingBand() ? bandStory() : bodyStory();
    if (!story.empty() && props_.caret)
        focus.caretParagraph = std::clamp(props_.caret->paragraph, 0, int(story.size()) - 1);
    const LaidOutDocument* d = laid();

    // The caret's line: the line of its paragraph whose span holds the caret offset (its end on
    // the paragraph's last line), else the paragraph's first line.
    if (d && focus.caretParagraph) {
        const LaidOutLine* first = nullptr;
        int firstPage = 0;
        for (size_t p = 0; p < d->pages.size() && !focus.caretLine; ++p) {
            const LaidOutPage& page = *d->pages[p];
            for (const LaidOutLine& line : rulerLinesOf(page)) {
                if (line.paragraphIndex != *focus.caretParagraph) continue;
                if (!first) {
                    first = &line;
                    firstPage = int(p);
                }
                const bool last = editingBand() || isLastParagraphLine(page, line);
                bool holds;
                if (line.glyphs.empty()) {
                    holds = last;
                } else {
                    const CaretSpan span = CaretEngine::logicalSpan(line);
                    const int offset = props_.caret->offset;
                    holds = (offset >= span.start && offset < span.end) || (last && offset == span.end);
                }
                if (holds) {
                    focus.caretLine = &line;
                    focus.caretLinePage = int(p);
                    break;
                }
            }
        }
        if (!focus.caretLine && first) {
            focus.caretLine = first;
            focus.caretLinePage = firstPage;
        }
    }

    // The focus page: the caret line's, else the page under the top of the view.
    if (d && !d->pages.empty()) {
        focus.pageIndex = focus.caretLine ? focus.caretLinePage : hitPage(QPointF(kRuler, kRuler + 8)).index;
        focus.pageIndex = std::clamp(focus.pageIndex, 0, int(d->pages.size()) - 1);
        const auto& lines = rulerLinesOf(*d->pages[size_t(focus.pageIndex)]);
        // Band lines carry no page index of their own: the caret's line counts as on the focus
        // page when the search found it there.
        const LaidOutLine* caretLine =
            focus.caretLine && focus.caretLinePage == focus.pageIndex ? focus.caretLine : nullptr;
        focus.line = WordRuler::pickFocusLine(caretLine ? caretLine->pageIndex : -1, caretLine, lines);
    }

    const int paragraphIndex = focus.line ? focus.line->paragraphIndex : focus.caretParagraph.value_or(0);
    if (!story.empty()) focus.paragraph = story[size_t(std::clamp(paragraphIndex, 0, int(story.size()) - 1))].get();

    if (props_.document && !props_.document->sections.empty()) {
        const auto& sections = props_.document->sections;
        int s = 0;
        if (d && !d->pages.empty()) s = d->pages[size_t(focus.pageIndex)]->sectionIndex;
        focus.section = sections[size_t(std::clamp(s, 0, int(sections.size()) - 1))].get();
    }
    return focus;
}

std::pair<double, double> RenderWordCanvas::rulerContentBox(const RulerFocus& focus, const WmlSection& section) const {
    WordRulerContentInputs in;
    in.pageWidth = section.pageSize.width;
    in.margins = section.margins;
    const LaidOutLine* line = focus.line ? focus.line : focus.caretLine;
    const int paragraphIndex = line ? line->paragraphIndex : focus.caretParagraph.value_or(0);
    const LaidOutDocument* d = laid();

    // A table cell holding the paragraph. Cell boxes belong to the body, so a header or footer
    // paragraph (numbered in its own story) is never measured against one.
    if (d && !editingBand())
        for (const auto& page : d->pages) {
            for (const LaidOutBox& box : page->boxes) {
                if (box.kind != LaidOutBoxKind::tableCell || !box.table || !box.paragraphIndex) continue;
                if (paragraphIndex >= *box.paragraphIndex &&
                    paragraphIndex <= box.paragraphEnd.value_or(*box.paragraphIndex)) {
                    in.cell = std::pair{box.x, box.width};
                    break;
                }
            }
            if (in.cell) break;
        }

    if (const LaidOutBox* selected = selectedFrameBoxOn(focus.pageIndex)) {
        in.frame = std::pair{selected->x, selected->width};
        in.frameSelected = true;
    } else if (focus.paragraph && props_.document) {
        for (const auto& s : props_.document->sections) {
            if (!s) continue;
            if (const WmlFrame* frame = frameHolding(s->blocks, focus.paragraph, 0)) {
                const double x = frame->anchor == WmlFrameAnchor::margin ? section.margins.left + frame->x : frame->x;
                in.frame = std::pair{x, frame->width};
                break;
            }
        }
    }

    const int columns = std::clamp(section.columns, 1, WmlSection::kMaxColumns);
    in.columnCount = columns;
    in.columnWidth = section.columnWidth();
    in.columnSpacing = section.columnSpacing;
    if (columns >= 2) {
        double x = section.margins.left;
        if (line) x = line->maxWidth > 0 ? line->originX : line->x;
        for (int i = 0; i < columns; ++i)
            if (section.margins.left + i * (in.columnWidth + in.columnSpacing) - 1 <= x) in.columnIndex = i;
    }
    if (focus.line && focus.line->maxWidth > 0) {
        in.focusOriginX = focus.line->originX;
        in.focusMaxWidth = focus.line->maxWidth;
    }
    return WordRuler::paragraphContentBox(in);
}

WordRulerView RenderWordCanvas::rulerView() const {
    const RulerFocus focus = rulerFocus();
    static const WmlSection fallback;
    const WmlSection& section = focus.section ? *focus.section : fallback;
    WordRulerView view;
    view.margins = section.margins;
    if (focus.paragraph) {
        view.indent = focus.paragraph->properties->indent;
        view.tabs = focus.paragraph->properties->tabs;
        view.rtl = focus.paragraph->properties->bidiBaseLevel() == 1;
    }
    const auto [contentLeft, contentRight] = rulerContentBox(focus, section);
    WordRulerFrame& f = view.frame;
    f.contentLeft = contentLeft;
    f.contentRight = contentRight;
    f.pageWidth = section.pageSize.width;
    f.pageHeight = section.pageSize.height;
    f.scale = pageScale();
    const QPointF pan = props_.viewport ? props_.viewport->offset : QPointF();
    const std::vector<double> tops = pageTops();
    f.pageLeft = pageLeftPx() - pan.x();
    f.pageTop = (tops.empty() ? kTopGap : tops[size_t(std::clamp(focus.pageIndex, 0, int(tops.size()) - 1))]) - pan.y();
    // While a drag runs, the rulers show its working values before the document is laid out again.
    return rulerGesture_.overlay(std::move(view));
}

// ---- Hit and gesture -------------------------------------------------------------------------------------

std::optional<RulerHit> RenderWordCanvas::rulerHit(QPointF point) const {
    if (!inRuler(point)) return std::nullopt;
    const WordRulerView view = rulerView();
    return WordRuler::hit(view.indent, point, view.margins, view.rtl, view.tabs, size_, view.frame);
}

std::optional<WordRulerTarget> RenderWordCanvas::rulerTargetOf(const RulerHit& hit) {
    switch (hit.kind) {
    case RulerHitKind::marginTop:
    case RulerHitKind::marginBottom: return WordRulerTarget::verticalMarker;
    case RulerHitKind::track: return WordRulerTarget::track;
    default: return WordRulerTarget::horizontalMarker;
    }
}

bool RenderWordCanvas::tryRuler(QPointF point, bool altHeld) {
    if (props_.mode() != OfficeInteractionMode::editing || !inRuler(point)) return false;
    if (!rulerGesture_.press(point, rulerView(), size_, altHeld)) return false;
    if (const auto& hit = rulerGesture_.dragged()) rulerDrag = rulerTargetOf(*hit);
    if (repaint_) repaint_();
    return true;
}

void RenderWordCanvas::dragRuler(QPointF point, bool altHeld) {
    if (!rulerGesture_.active()) return;
    // The view of the document as it stands now; the gesture lays its working values over it.
    WordRulerView view = rulerView();
    rulerGesture_.move(point, view, altHeld);
    if (const auto& hit = rulerGesture_.dragged()) rulerDrag = rulerTargetOf(*hit);
    if (repaint_) repaint_();
}

void RenderWordCanvas::finishRuler() {
    if (!rulerGesture_.active()) return;
    rulerGesture_.release();
    rulerDrag.reset();
    if (repaint_) repaint_();
    if (props_.onChanged) props_.onChanged();
}

void RenderWordCanvas::hoverRuler(std::optional<QPointF> point) {
    rulerHover = point && props_.config && props_.config->showRuler ? rulerHit(*point) : std::nullopt;
}

void RenderWordCanvas::paintRulerBands(QPainter& painter) {
    const WordRulerView view = rulerView();
    WordRulerPaintInputs in;
    in.canvasSize = size_;
    in.dragged = rulerGesture_.dragged();
    in.hovered = rulerHover;
    in.indent = view.indent;
    in.margins = view.margins;
    in.frame = view.frame;
    in.readout = rulerGesture_.readout();
    in.rtl = view.rtl;
    in.tabs = view.tabs;
    if (props_.config) in.textColor = props_.config->theme.text;
    WordRuler::paint(painter, in);
}

} // namespace kivo
