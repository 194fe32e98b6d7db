// Pointer input on the Word canvas: the order in which a press tries its targets (scroll bars,
// context menu, ruler, table chrome, then the document), clicks with their double and triple
// forms, caret placement from a pointer, the context hit, the wheel and the trackpad with zoom
// anchored under the pointer. Drags that a press starts run in render_word_canvas_drag.cpp.
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_editor/editor_word/paint_equation.h"
#include "office_editor/visual/transform_handles.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Measured from the previous tap, not from the first of the series: taps at 0, 250 and 500 ms
// still make a triple.
constexpr int64_t kTapSeriesMicros = 300'000;
constexpr double kTapSeriesDistance = 100;
constexpr double kHandleRadius = 14;
// Stored when a press lands on a picture or frame but on none of its handles.
// render_word_canvas_drag.cpp compares against its own constant of the same value.
constexpr int kBodyHandle = 9;

QRectF boxRect(const LaidOutBox& box) {
    return QRectF(box.x, box.y, box.width, box.height);
}

} // namespace

void RenderWordCanvas::notifyChanged() {
    if (repaint_) repaint_();
    if (props_.onChanged) props_.onChanged();
}

// ---- Dispatch ----------------------------------------------------------------------------------------

void RenderWordCanvas::handleHover(QPointF point) {
    // Kept for later steps that receive no position of their own: applyWheelScroll zooms around it
    // and rotateFromPointer aims at it.
    pointer = point;
    hoverRuler(point);
    // The page hint shows while the pointer is over the vertical track. It also survives leaving
    // the track during a scroll bar drag, until panEnd clears it.
    if (vTrack().contains(point))
        scrollPageHint = pageAtViewport();
    else if (!draggingScrollBar)
        scrollPageHint.reset();
    if (repaint_) repaint_();
}

// Returns true exactly when the press leaves panActive_ set, that is, when later movement has
// something to drag. A table handle or insert control uses up the press but returns false, because
// nothing follows from it.
bool RenderWordCanvas::handlePress(const WordPointerPress& press) {
    const QPointF point = press.point;
    pointer = point;
    panActive_ = false;
    // Scroll bars take a primary press in every mode.
    if (press.buttons == WordPointerButtons::primary) {
        const bool onV = vTrack().contains(point);
        const bool onH = hasHScroll() && hTrack().contains(point);
        if (onV || onH) {
            draggingScrollBar = true;
            // Where both tracks contain the point, the vertical bar wins.
            scrollBarHorizontal = !onV && onH;
            // A press beside the thumb first centres it on the pointer. A press on the thumb
            // leaves the offset alone, so the content does not jump when a drag begins.
            if (!(scrollBarHorizontal ? hThumb() : vThumb()).contains(point)) jumpScroll(point);
            panActive_ = true;
            notifyChanged();
            return true;
        }
    }
    const OfficeInteractionMode mode = props_.mode();
    // In the remaining modes only the scroll bars react to a press.
    if (mode != OfficeInteractionMode::editing && mode != OfficeInteractionMode::selecting) return false;
    if (press.buttons == WordPointerButtons::secondary) {
        handleContext(press);
        return false;
    }
    // The first target that claims the press ends the chain, so this order settles overlaps. The
    // document comes last, because handleClick takes whatever point is left.
    if (tryRuler(point, press.alt)) return panActive_ = true;
    if (tryTableHandle(point)) return false;
    if (tryTableResize(point)) return panActive_ = true;
    if (tryInsertHandle(point)) return false;
    if (tryTableBand(point)) return panActive_ = true;
    // Set before the click is handled, so the movement that follows can extend a text selection or
    // drag the picture or frame the click has armed.
    panActive_ = true;
    handleClick(point, press.shift, press.ctrl);
    return true;
}

void RenderWordCanvas::panUpdate(QPointF delta, QPointF point, bool alt) {
    if (!panActive_) return;
    pointer = point;
    // At most one branch handles a movement. The delta is an increment, and drags that follow the
    // pointer itself take the point instead.
    if (draggingScrollBar) return dragScroll(delta);
    if (draggingVisual) return dragVisual(delta);
    if (draggingFrame) return dragFrame(delta);
    if (tableResize) return dragTableEdge(delta);
    if (bandDrag) return extendTableBand(point);
    // No object, table or ruler drag is running, so the movement extends the text selection: the
    // caret follows the pointer and the anchor stays. Over an equation, the equation is selected
    // instead.
    if (!rulerDragging()) {
        if (!selectEquationAt(point)) placeCaret(point, true);
        return;
    }
    dragRuler(point, alt);
}

void RenderWordCanvas::panEnd() {
    if (!panActive_) return;
    panActive_ = false;
    // Scrolling changes nothing in the document, so this path ends without any commit.
    if (draggingScrollBar) {
        draggingScrollBar = false;
        scrollPageHint.reset();
        notifyChanged();
        return;
    }
    if (draggingVisual) {
        // The commit runs before the flag and handle are cleared, so the callback still sees the
        // drag as active.
        if (props_.onCommitVisualTransform) props_.onCommitVisualTransform();
        draggingVisual = false;
        visualHandle.reset();
    }
    if (draggingFrame) {
        if (props_.onCommitFrameTransform) props_.onCommitFrameTransform();
        draggingFrame = false;
        frameHandle.reset();
    }
    if (tableResize) {
        if (props_.onCommitTableResize) props_.onCommitTableResize(tableResize->table);
        tableResize.reset();
    }
    if (rulerDragging()) finishRuler();
    // A band drag has nothing to commit, as each step already reported its selection through
    // onSelectTableBand.
    bandDrag.reset();
    if (repaint_) repaint_();
}

// ---- Clicks -----------------------------------------------------------------------------------------

int RenderWordCanvas::countTap(QPointF point) {
    const int64_t now = clock_->nowMicros();
    const bool continues = lastTapMicros_ && now - *lastTapMicros_ <= kTapSeriesMicros &&
                           QLineF(point, lastTapPosition_).length() <= kTapSeriesDistance;
    tapCount_ = continues ? tapCount_ + 1 : 1;
    // A fourth quick tap starts a new series as a single click, so the result stays within 1 to 3.
    if (tapCount_ > 3) tapCount_ = 1;
    lastTapMicros_ = now;
    lastTapPosition_ = point;
    return tapCount_;
}

void RenderWordCanvas::handleClick(QPointF point, bool shift, bool ctrl) {
    // The controller calls below may hand the canvas a new layout at once; the boxes read here
    // stay those of this one.
    const std::shared_ptr<LaidOutDocument> held = props_.layout;
    const bool extend = shift;
    // A click with shift counts as single and leaves the tap series untouched, so it can neither
    // become a double click nor continue one.
    const int count = shift ? 1 : countTap(point);
    const WordPageHit hit = hitPage(point);
    fitPageAt(hit.index);
    const LaidOutPage* page = pageAt(hit.index);
    const bool editing = props_.mode() == OfficeInteractionMode::editing;
    if (page) {
        const QPointF p = hit.point;
        const std::optional<bool> band = chromeHit(*page, p);
        if (count >= 2 && band && editing) {
            if (props_.onBeginHeaderFooterEdit) props_.onBeginHeaderFooterEdit(hit.index, *band);
            notifyChanged();
            return;
        }
        if (editingBand()) {
            // chromeHit gives true for the footer, so its value can be compared directly with
            // editingFooter. That is valid only because editingBand() has just been checked.
            const bool sameBand = band && *band == props_.editingFooter;
            if (sameBand) {
                placeChromeCaret(*page, p, extend);
                notifyChanged();
                return;
            }
            // Another click ends the band's edit; this same click then places the caret in the
            // body, which the props still describe as the band until the view passes new ones.
            if (props_.onEndHeaderFooterEdit) props_.onEndHeaderFooterEdit();
            // Still true only if the callback did not already bring new props. The local reset
            // switches both the story and the caret to the body, so the rest of this click does
            // not move the band's caret by mistake.
            if (editingBand()) {
                props_.editingHeader = props_.editingFooter = false;
                props_.storyParagraphs.reset();
                if (props_.bodyCaret) props_.caret = props_.bodyCaret;
                bandStory_.reset();
            }
        }
        // selectEquationAt sends its own notification, so this path returns without another.
        if (selectEquationAt(point)) return;
        // A link is followed only with ctrl held. A plain click falls through and places the caret
        // in the link's text.
        if (auto link = linkAt(*page, p); link && ctrl) {
            if (props_.onFollowLink) props_.onFollowLink(*link);
            notifyChanged();
            return;
        }
        // Also called when there is no comment at the point, so the receiver learns about a click
        // outside comments.
        if (props_.onSelectComment) props_.onSelectComment(commentIdAt(*page, p));
        // Handles of the current selection go before any box lookup, because they reach outside
        // their box and may lie over text or another picture.
        if (trySelectedVisualHandle(hit.index, p) || trySelectedFrameHandle(hit.index, p)) return;
        if (const LaidOutBox* box = visualAt(*page, p)) {
            if (shift) {
                if (props_.onExtendSelectionThroughVisual) props_.onExtendSelectionThroughVisual(box->visual);
            } else {
                if (props_.onSelectVisual) props_.onSelectVisual(box->visual);
                if (editing) {
                    const auto handle = TransformHandles(boxRect(*box)).hit(p, kHandleRadius, true);
                    // One gesture can select and move: a press on a picture that was not selected
                    // arms the drag at once, as a body move unless it happens to land on a handle.
                    visualHandle = handle.value_or(kBodyHandle);
                    draggingVisual = true;
                    if (props_.onBeginVisualTransform) props_.onBeginVisualTransform();
                }
            }
            notifyChanged();
            return;
        }
        if (const LaidOutBox* box = frameAt(*page, p)) {
            // A double click opens the frame's text. While that text is being edited, further
            // clicks only move the caret. Otherwise the click selects the frame and, in editing
            // mode without shift, arms a drag.
            if (count >= 2) {
                if (props_.onEditFrame) props_.onEditFrame(box->frame);
                placeCaret(point, extend, false);
            } else if (props_.selectedFrame == box->frame && props_.editingFrame) {
                placeCaret(point, extend, false);
            } else {
                if (props_.onSelectFrame) props_.onSelectFrame(box->frame);
                if (editing && !shift) {
                    const auto handle = TransformHandles(boxRect(*box)).hit(p, kHandleRadius, false);
                    frameHandle = handle.value_or(kBodyHandle);
                    draggingFrame = true;
                    if (props_.onBeginFrameTransform) props_.onBeginFrameTransform();
                }
            }
            notifyChanged();
            return;
        }
    }
    // Ordinary text, or no page at all: selections of other kinds are dropped before the caret is
    // placed.
    if (props_.onSelectVisual) props_.onSelectVisual(nullptr);
    if (props_.onSelectFrame) props_.onSelectFrame(nullptr);
    if (props_.onSelectEquation) props_.onSelectEquation(nullptr, -1, -1);
    if (props_.onSelectTable) props_.onSelectTable(nullptr);
    placeCaret(point, extend, false);
    // Word and paragraph selection need the caret already at the clicked place, since they work on
    // its paragraph and offset.
    if (!shift && props_.caret) {
        if (count == 3)
            props_.caret->selectParagraph(caretParagraphText());
        else if (count == 2)
            props_.caret->selectWord(caretParagraphText(), props_.caret->offset);
    }
    notifyChanged();
}

// ---- Caret placement ---------------------------------------------------------------------------------

void RenderWordCanvas::placeCaret(QPointF point, bool extend, bool notify) {
    const std::shared_ptr<LaidOutDocument> held = props_.layout;
    const WordPageHit hit = hitPage(point);
    fitPageAt(hit.index);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page || !props_.caret) return;
    const QPointF p = hit.point;
    // Dragging or shift-clicking over a picture takes the picture into the selection, rather than
    // jumping to the nearest text line.
    if (extend) {
        if (const LaidOutBox* box = visualAt(*page, p)) {
            if (props_.onExtendSelectionThroughVisual) props_.onExtendSelectionThroughVisual(box->visual);
            if (notify) notifyChanged();
            return;
        }
    }
    CaretEngine& caret = *props_.caret;
    if (editingBand()) {
        placeChromeCaret(*page, p, extend);
    } else {
        const LaidOutBox* cell = cellAt(*page, p);
        const LaidOutLine* line = lineAt(*page, p);
        // Lines with a negative paragraph index belong to no paragraph that can hold a caret. The
        // caret stays as it was and no notification is sent.
        if (line && line->paragraphIndex < 0) return;
        if (line) {
            caret.paragraph = line->paragraphIndex;
            caret.offset = hitOffsetOnLine(*line, p, false);
        } else if (cell && cell->paragraphIndex) {
            caret.paragraph = *cell->paragraphIndex;
            caret.offset = 0;
        } else {
            caret.offset = 0;
        }
        // When extending, the anchor is left where it was, and the span between anchor and caret
        // becomes the selection.
        if (!extend) caret.collapseSelection();
        caret.resetBlink();
    }
    if (notify) notifyChanged();
}

void RenderWordCanvas::placeChromeCaret(const LaidOutPage& page, QPointF pagePoint, bool extend) {
    // Sends no notification itself; handleClick and placeCaret do that after the call.
    if (!props_.caret) return;
    CaretEngine& caret = *props_.caret;
    const auto& lines = props_.editingFooter ? page.footerLines : page.headerLines;
    const LaidOutLine* line = nearestChromeLine(lines, pagePoint);
    if (!line && !lines.empty()) line = &lines.back();
    // An empty header or footer has no lines, so the caret goes to the very start of its story.
    if (!line) {
        caret.paragraph = 0;
        caret.offset = 0;
    } else {
        caret.paragraph = line->paragraphIndex;
        caret.offset = hitOffsetOnLine(*line, pagePoint, true);
    }
    if (!extend) caret.collapseSelection();
    caret.resetBlink();
}

int RenderWordCanvas::hitOffsetOnLine(const LaidOutLine& line, QPointF pagePoint, bool band) const {
    const std::u16string_view paragraph = band ? bandTextAt(line.paragraphIndex) : paragraphTextAt(line.paragraphIndex);
    if (line.glyphs.empty()) {
        if (!line.overlayText || line.width <= 0) return 0;
        const std::u16string_view text = *line.overlayText;
        double t = std::clamp((pagePoint.x() - line.x) / line.width, 0.0, 1.0);
        const bool rtlDefault = band ? bandParagraphRtl(line.paragraphIndex) : paragraphRtl(line.paragraphIndex);
        if (CaretEngine::resolveRtl(text, rtlDefault)) t = 1 - t;
        return int(std::lround(t * double(text.size())));
    }
    // If a line carries its own source text, offsets are resolved against that rather than the
    // paragraph's text. caretCanvasRect makes the same choice, so the caret is drawn where the hit
    // placed it.
    const std::u16string_view text = line.sourceText ? std::u16string_view(*line.sourceText) : paragraph;
    return runs_.hitLogicalIndexOnLine(line, text, pagePoint.x());
}

std::u16string_view RenderWordCanvas::caretParagraphText() const {
    const auto& story = editingBand() ? bandStory() : bodyStory();
    if (story.empty() || !props_.caret) return {};
    // The caret may point past the end of a story that has become shorter, so the index is clamped
    // before the text is read.
    const int index = std::clamp(props_.caret->paragraph, 0, int(story.size()) - 1);
    return editingBand() ? bandTextAt(index) : paragraphTextAt(index);
}

bool RenderWordCanvas::selectEquationAt(QPointF point) {
    const WordPageHit hit = hitPage(point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return false;
    const LaidOutBox* box = equationAt(*page, hit.point);
    if (!box) return false;
    // A pair of -1 tells the receiver that the equation was hit but no slot in it.
    int slot = -1, caret = -1;
    if (box->omml && box->equation) {
        // Slots are laid out relative to the equation's own box, so its origin is taken off the
        // page point first.
        const QPointF local = hit.point - QPointF(box->x, box->y);
        const OmmlSeq* root = box->equation->equation ? &box->equation->equation->root : nullptr;
        if (const auto found = PaintEquation::hitSlot(*box->omml, local, root)) {
            slot = *found;
            caret = PaintEquation::hitCaret(*box->omml, local, root, *found);
        }
    }
    if (props_.onSelectEquation) props_.onSelectEquation(box->equation, slot, caret);
    notifyChanged();
    return true;
}

// ---- Table chrome presses --------------------------------------------------------------------------

bool RenderWordCanvas::tryTableHandle(QPointF point) {
    const WordPageHit hit = hitPage(point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return false;
    const auto geom = tableHandleAt(*page, hit.point);
    if (!geom) return false;
    // The mode is not checked here, so a whole table can also be selected in selecting mode.
    if (props_.onSelectTable) props_.onSelectTable(geom->table);
    notifyChanged();
    return true;
}

bool RenderWordCanvas::tryInsertHandle(QPointF point) {
    if (props_.mode() != OfficeInteractionMode::editing) return false;
    const WordPageHit hit = hitPage(point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return false;
    const auto insert = insertHitAt(*page, hit.point);
    if (!insert) return false;
    if (insert->column) {
        if (props_.onInsertTableColumn) props_.onInsertTableColumn(insert->table, insert->index);
    } else if (props_.onInsertTableRow) {
        props_.onInsertTableRow(insert->table, insert->index);
    }
    notifyChanged();
    return true;
}

// ---- Context hit ----------------------------------------------------------------------------------

void RenderWordCanvas::handleContext(const WordPointerPress& press) {
    // The boxes found below point into this layout. Holding it keeps them usable until the menu
    // callback has returned.
    const std::shared_ptr<LaidOutDocument> held = props_.layout;
    OfficeContextHit hit;
    hit.position = press.global;
    const WordPageHit at = hitPage(press.point);
    const LaidOutPage* page = pageAt(at.index);
    if (!page) {
        hit.commentId = props_.selectedCommentId;
    } else {
        const QPointF p = at.point;
        const auto handle = tableHandleAt(*page, p);
        const LaidOutBox* visual = visualAt(*page, p);
        const LaidOutBox* equation = equationAt(*page, p);
        const LaidOutBox* cell = cellAt(*page, p);
        const std::optional<int> comment = commentIdAt(*page, p);
        // Falls back to the selected comment when the point has none. The kind below can thus
        // become comment although the press was not on commented text.
        hit.commentId = comment ? comment : props_.selectedCommentId;
        hit.hyperlink = linkAt(*page, p);
        // The order runs from the most specific target to the least: a picture inside a cell is
        // reported as a picture. Table, row and column are still filled in from the cell, so table
        // commands have their target.
        if (handle)
            hit.kind = OfficeContextKind::tableHandle;
        else if (visual)
            hit.kind = OfficeContextKind::picture;
        else if (equation)
            hit.kind = OfficeContextKind::equation;
        else if (cell)
            hit.kind = OfficeContextKind::table;
        else if (hit.commentId)
            hit.kind = OfficeContextKind::comment;
        else if (hit.hyperlink)
            hit.kind = OfficeContextKind::hyperlink;
        hit.table = handle ? handle->table : cell ? cell->table : nullptr;
        if (cell) {
            hit.row = cell->tableRow;
            // The column is a grid position, which differs from the cell's place in its row once
            // merged cells come before it.
            hit.column = WordTableGeom::gridColumnOf(*cell);
        }
    }
    if (props_.onContextMenu) props_.onContextMenu(hit);
}

// ---- Wheel, trackpad and zoom ------------------------------------------------------------------------

void RenderWordCanvas::applyWheelScroll(QPointF delta, bool ctrl, bool shift) {
    if (!props_.viewport) return;
    if (ctrl) {
        if (delta.y() == 0) return;
        // The two factors are reciprocal, so one step out and one step in restore the scale,
        // unless the viewport limits it.
        zoomAt(pointer.value_or(QPointF()), delta.y() > 0 ? 1 / 1.1 : 1.1);
    } else {
        // Shift turns vertical wheel movement into horizontal scrolling. Movement that is already
        // mostly horizontal is left alone, so it is not lost or turned twice.
        if (shift && std::abs(delta.x()) < std::abs(delta.y())) delta = QPointF(delta.y(), 0);
        props_.viewport->pan(delta);
    }
    finishPointerScroll();
}

void RenderWordCanvas::panZoomStart() {
    // Gesture scales are relative to the start of the gesture, so each new gesture begins from 1.
    lastPanZoomScale_ = 1.0;
}

void RenderWordCanvas::applyPanZoom(QPointF panDelta, double scale, QPointF point, bool ctrl) {
    if (!props_.viewport) return;
    // Small changes in scale count as jitter in a two-finger pan. The last scale is deliberately
    // not updated on this path, so a slow pinch adds up: from 1.00, a scale of 1.01 pans, and 1.03
    // then zooms by the full 1.03.
    if (!ctrl && std::abs(scale - lastPanZoomScale_) <= 0.02) {
        props_.viewport->pan(-panDelta);
        finishPointerScroll();
        return;
    }
    const double previous = lastPanZoomScale_ == 0 ? 1 : lastPanZoomScale_;
    // The scale is cumulative while zoomAt takes a step: going from 1.2 to 1.5 zooms by 1.25. A
    // scale of 0 is ignored by zoomAt and not stored, so it cannot spoil the next division.
    zoomAt(point, scale / previous);
    if (scale != 0) lastPanZoomScale_ = scale;
    finishPointerScroll();
}

void RenderWordCanvas::panZoomEnd() {
    lastPanZoomScale_ = 1.0;
    scrollPageHint.reset();
    if (repaint_) repaint_();
}

void RenderWordCanvas::zoomAt(QPointF point, double factor) {
    // NaN would pass the comparison with 0, so finiteness is tested separately.
    if (!props_.viewport || !std::isfinite(factor) || factor <= 0) return;
    // The page point under the pointer must be taken before the scale changes, since it is the
    // anchor that has to stay in place.
    const WordPageHit hit = hitPage(point);
    props_.viewport->setScale(props_.viewport->scale * factor);
    // Moves the view by as much as the anchor has shifted. If the point was at 300 px and the new
    // scale puts it at 330, panning by 30 brings it back. The actual scale is read again here, so
    // a limited zoom stays anchored too.
    props_.viewport->pan(windowForPagePoint(hit.index, hit.point) - point);
}

QPointF RenderWordCanvas::windowForPagePoint(int page, QPointF pagePoint) const {
    const double z = pageScale();
    double top = kTopGap;
    if (const LaidOutDocument* d = laid()) {
        const int before = std::clamp(page, 0, int(d->pages.size()));
        // Page heights scale with the zoom but the gaps between pages do not, just as in hitPage.
        for (int i = 0; i < before; ++i) top += d->pages[size_t(i)]->height * z + kPageGap;
    }
    const QPointF pan = props_.viewport ? props_.viewport->offset : QPointF();
    return QPointF(pagePoint.x() * z + pageLeftPx() - pan.x(), pagePoint.y() * z + top - pan.y());
}

void RenderWordCanvas::finishPointerScroll() {
    clampViewport();
    // Taken after clamping, so the hint names the page that is really in view.
    scrollPageHint = pageAtViewport();
    notifyChanged();
}

std::optional<QRectF> RenderWordCanvas::caretCanvasRect() const {
    const LaidOutDocument* d = laid();
    if (!d || !props_.caret) return std::nullopt;
    const CaretEngine& c = *props_.caret;
    const double z = pageScale();
    for (size_t i = 0; i < d->pages.size(); ++i) {
        const LaidOutPage& page = *d->pages[i];
        const auto& lines = props_.editingHeader   ? page.headerLines
                            : props_.editingFooter ? page.footerLines
                                                   : page.lines;
        for (const LaidOutLine& line : lines) {
            if (line.paragraphIndex != c.paragraph) continue;
            if (!line.glyphs.empty()) {
                const CaretSpan span = CaretEngine::logicalSpan(line);
                // Both ends of the span are inclusive. At an offset where one line ends and the
                // next begins, the earlier line is therefore used.
                if (c.offset < span.start || c.offset > span.end) continue;
            }
            const bool band = editingBand();
            const std::u16string_view text =
                line.sourceText ? std::u16string_view(*line.sourceText)
                                : (band ? bandTextAt(line.paragraphIndex) : paragraphTextAt(line.paragraphIndex));
            const bool rtl = band ? bandParagraphRtl(line.paragraphIndex) : paragraphRtl(line.paragraphIndex);
            const QRectF r = caretPaintRect(line, text, rtl);
            // The rectangle is scaled to canvas pixels and kept at least 1 px wide, so the caret
            // does not vanish at small zoom.
            return QRectF(windowForPagePoint(int(i), r.topLeft()),
                          QSizeF(std::max(1.0, r.width() * z), r.height() * z));
        }
    }
    return std::nullopt;
}

int RenderWordCanvas::pageAtViewport() const {
    const LaidOutDocument* d = laid();
    if (!d || !props_.viewport) return 0;
    // The current page is the one 35 percent down the visible area, not the one at its top edge:
    // with a view 800 px high, the point lies 280 px below the top.
    return d->pageIndexAtContentY(props_.viewport->offset.y() + size_.height() * 0.35, pageScale());
}

} // namespace kivo
