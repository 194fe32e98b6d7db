/*
 * Runs one pointer gesture on the rulers from press to release. A press that hits a target copies
 * the indent, tabs and margins into working values; each move changes those copies and sends the
 * changed part to the sink as a preview. Release asks the sink to commit and then clears all
 * gesture state, so moves and further releases do nothing until the next successful press. The
 * sink's callbacks are optional, and each is tested before it is called.
 */
#include "office_editor/editor_word/word_ruler_drag.h"

#include <QLineF>

namespace kivo {

namespace {

// Keeps the pixel-to-point divisions below from dividing by zero or mirroring the pointer when the
// scale is not positive.
double pixelsPerPoint(const WordRulerFrame& f) {
    return f.scale > 0 ? f.scale : 1;
}

WmlTabAlignment nextAlignment(WmlTabAlignment a) {
    switch (a) {
    case WmlTabAlignment::left: return WmlTabAlignment::center;
    case WmlTabAlignment::center: return WmlTabAlignment::right;
    case WmlTabAlignment::right: return WmlTabAlignment::decimal;
    case WmlTabAlignment::decimal: return WmlTabAlignment::left;
    }
    return WmlTabAlignment::left;
}

// Also false when there is no index, so callers may dereference the index only after this returns
// true.
bool validIndex(const std::vector<WmlTabStop>& tabs, std::optional<int> index) {
    return index && *index >= 0 && *index < static_cast<int>(tabs.size());
}

} // namespace

// The gesture's own copies replace what the caller passes in, so each move builds on the previous
// preview. The view is taken by value, and the caller's stays unchanged.
WordRulerView WordRulerDrag::overlay(WordRulerView view) const {
    if (indent_) view.indent = *indent_;
    if (tabs_) view.tabs = *tabs_;
    if (margins_) view.margins = *margins_;
    return view;
}

// Sends the whole list, not just the changed stop. It needs tabs_ to be set, which holds from a
// successful press until release clears it.
void WordRulerDrag::previewTabs() {
    if (sink_.preview) sink_.preview(WordRulerEdit{.indent = {}, .tabs = *tabs_, .margins = {}});
}

bool WordRulerDrag::press(QPointF point, const WordRulerView& view, QSizeF canvasSize, bool altHeld) {
    const WordRulerFrame& f = view.frame;
    const std::optional<RulerHit> hit =
        WordRuler::hit(view.indent, point, view.margins, view.rtl, view.tabs, canvasSize, f);
    if (!hit) return false;
    pressPoint_ = lastPoint_ = point;
    indent_ = view.indent;
    tabs_ = view.tabs;
    margins_ = view.margins;
    tabCreated_ = false;
    readout_.reset();
    if (sink_.begin) sink_.begin();
    // The height test leaves out the vertical ruler's track, where a press creates nothing.
    if (hit->kind == RulerHitKind::track && point.y() <= WordRuler::kThickness) {
        // A click on the empty horizontal track sets a left tab where it landed.
        const double at = WordRuler::snap(altHeld, (point.x() - f.pageLeft) / pixelsPerPoint(f));
        // The stop is appended, not sorted in, so its index stays valid while it is dragged past
        // others. With the page at x = 100 and 4/3 pixels per point, a click at 220 is 90 pt on
        // the page and 18 pt into a box starting at 72.
        tabs_->push_back(WmlTabStop{.position = WordRuler::tabPosition(view.rtl, f.contentLeft, f.contentRight, at),
                                    .alignment = WmlTabAlignment::left,
                                    .leader = WmlTabLeader::none});
        // Tells release that this stop is new, so the click that made it does not also change its
        // alignment.
        tabCreated_ = true;
        dragged_ = RulerHit{RulerHitKind::tab, static_cast<int>(tabs_->size()) - 1};
        previewTabs();
        return true;
    }
    dragged_ = hit;
    return true;
}

void WordRulerDrag::move(QPointF point, const WordRulerView& document, bool altHeld) {
    if (!dragged_) return;
    lastPoint_ = point;
    const WordRulerView view = overlay(document);
    const WordRulerFrame& f = view.frame;
    const double scale = pixelsPerPoint(f);
    const double xPoints = WordRuler::snap(altHeld, (point.x() - f.pageLeft) / scale);
    switch (dragged_->kind) {
    case RulerHitKind::tab: {
        // Only distance below the ruler counts; moving above it or sideways never removes the
        // stop.
        if (point.y() - WordRuler::kThickness > kTabRemoveDistance) {
            // Dragged off the ruler: the stop goes, and the rest of the gesture only moves the
            // readout, so bringing the pointer back does not bring the stop back.
            if (validIndex(*tabs_, dragged_->tabIndex)) tabs_->erase(tabs_->begin() + *dragged_->tabIndex);
            dragged_ = RulerHit{RulerHitKind::track, {}};
            readout_.reset();
            previewTabs();
            return;
        }
        const int index = dragged_->tabIndex.value_or(0);
        if (!validIndex(*tabs_, index)) return;
        WmlTabStop& stop = (*tabs_)[static_cast<std::size_t>(index)];
        stop.position = WordRuler::tabPosition(view.rtl, f.contentLeft, f.contentRight, xPoints);
        readout_ = WordRuler::inchLabel(stop.position);
        previewTabs();
        return;
    }
    case RulerHitKind::marginLeft:
    case RulerHitKind::marginRight:
    case RulerHitKind::marginTop:
    case RulerHitKind::marginBottom: {
        const bool vertical = dragged_->kind == RulerHitKind::marginTop || dragged_->kind == RulerHitKind::marginBottom;
        // The top and bottom margins follow the pointer's y from the page's top edge, so they need
        // their own snapped value instead of xPoints.
        const double position = vertical ? WordRuler::snap(altHeld, (point.y() - f.pageTop) / scale) : xPoints;
        margins_ = WordRuler::applyMarginDrag(dragged_->kind, view.margins, f.pageHeight, position, f.pageWidth);
        readout_ = WordRuler::inchLabel(position);
        if (sink_.preview) sink_.preview(WordRulerEdit{.indent = {}, .tabs = {}, .margins = *margins_});
        return;
    }
    case RulerHitKind::track: {
        // The track carries no value: the readout follows the pointer and nothing is previewed,
        // so a gesture that changes nothing records nothing.
        readout_ = WordRuler::inchLabel(view.rtl ? f.contentRight - xPoints : xPoints - f.contentLeft);
        return;
    }
    // Only the four indent kinds reach this branch.
    default: {
        indent_ = WordRuler::applyIndentDrag(view.indent, dragged_->kind, view.rtl, f.contentLeft, f.contentRight,
                                             f.pageWidth, xPoints);
        readout_ = WordRuler::inchLabel(view.rtl ? f.contentRight - xPoints : xPoints - f.contentLeft);
        if (sink_.preview) sink_.preview(WordRulerEdit{.indent = *indent_, .tabs = {}, .margins = {}});
        return;
    }
    }
}

void WordRulerDrag::release() {
    if (!dragged_) return;
    // A short distance between press and last point counts as a click, even if the pointer
    // wandered in between, and cycles the stop's alignment. A stop dragged off the ruler is no
    // longer the target and is skipped.
    if (!tabCreated_ && dragged_->kind == RulerHitKind::tab && pressPoint_ && lastPoint_ &&
        QLineF(*pressPoint_, *lastPoint_).length() < kClickSlop && validIndex(*tabs_, dragged_->tabIndex)) {
        WmlTabStop& stop = (*tabs_)[static_cast<std::size_t>(*dragged_->tabIndex)];
        stop.alignment = nextAlignment(stop.alignment);
        previewTabs();
    }
    // The alignment preview has to come before the commit, and the working copies are cleared only
    // after both. The commit is requested even when nothing was previewed.
    if (sink_.commit) sink_.commit();
    dragged_.reset();
    pressPoint_.reset();
    lastPoint_.reset();
    indent_.reset();
    tabs_.reset();
    margins_.reset();
    readout_.reset();
    tabCreated_ = false;
}

} // namespace kivo
