/*
 * Builds the context menu's actions for the Word, sheet and slide editors and shows them in an
 * overlay that covers the whole window and paints the menu panel inside itself. The builders
 * decide which actions appear and which are enabled; the overlay reports the id of the chosen one
 * through a callback and then deletes itself. Row positions, heights and the panel's place are
 * worked out afresh from the filtered actions on each call, so painting, hit testing and scrolling
 * agree. Scroll offset, highlight, hover and search text are the state that the input handlers
 * change, and a closed flag lets the overlay end only once.
 */
#include "office_editor/embed/office_context_menu.h"

#include "office_editor/embed/sheet_editor_controller.h"
#include "office_editor/embed/slide_editor_controller.h"
#include "office_editor/embed/word_editor_controller.h"
#include "office_engine/word/word_comment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr double kChrome = 12; // 6 above and below the list
constexpr double kMargin = 8;  // the menu stays this far inside the window

// The last two parameters come in the opposite order to the fields they fill: the separator is
// passed first but stored after the destructive flag. Both are bool, so a mix-up would compile
// without complaint.
OfficeContextAction action(const char* id, const char* label, const char16_t* icon, std::optional<QString> shortcut,
                           bool enabled, bool separatorBefore = false, bool destructive = false) {
    return {QString::fromLatin1(id),
            QString::fromLatin1(label),
            QString::fromUtf16(icon),
            std::move(shortcut),
            enabled,
            destructive,
            separatorBefore,
            false};
}

} // namespace

// Adds the groups in the order they are shown: clipboard, table, picture, link, comment. An action
// the mode or selection forbids mostly stays in the list, disabled, so the menu keeps its layout
// between modes.
std::vector<OfficeContextAction> OfficeContextMenu::word(WordEditorController& controller,
                                                         const OfficeContextHit& hit) {
    const OfficeInteractionMode mode = controller.config()->mode;
    const bool editing = mode == OfficeInteractionMode::editing;
    const bool selecting = mode == OfficeInteractionMode::selecting;
    std::vector<OfficeContextAction> actions{
        action("cut", "Cut", u"\u2702", QStringLiteral("Ctrl+X"), editing && controller.canCut()),
        action("copy", "Copy", u"\u2398", QStringLiteral("Ctrl+C"), controller.canCopy()),
        action("paste", "Paste", u"\u2399", QStringLiteral("Ctrl+V"), editing),
        action("selectAll", "Select all", u"\u2B1A", QStringLiteral("Ctrl+A"), editing || selecting, true),
    };
    const bool tableKind = hit.kind == OfficeContextKind::table || hit.kind == OfficeContextKind::tableHandle;
    // A table hit that carries no table gets none of these actions, since the row and column
    // counts are read from it.
    if (tableKind && hit.table) {
        const WmlTable& table = *hit.table;
        actions.push_back(action("insertRowAbove", "Insert row above", u"\u2191", std::nullopt, editing, true));
        actions.push_back(action("insertRowBelow", "Insert row below", u"\u2193", std::nullopt, editing));
        actions.push_back(action("insertColLeft", "Insert column left", u"\u2190", std::nullopt, editing));
        actions.push_back(action("insertColRight", "Insert column right", u"\u2192", std::nullopt, editing));
        actions.push_back(action("mergeTableCells", "Merge cells", u"\u21E5", std::nullopt,
                                 editing && controller.canMergeTableCells(), true));
        actions.push_back(action("unmergeTableCells", "Split cells", u"\u21FF", std::nullopt,
                                 editing && controller.canUnmergeTableCells()));
        actions.push_back(action("autoFitContents", "AutoFit contents", u"\u26F6", std::nullopt, editing, true));
        actions.push_back(action("autoFitWindow", "AutoFit window", u"\u2194", std::nullopt, editing));
        actions.push_back(action("autoFitFixed", "Fixed column width", u"\u2637", std::nullopt, editing));
        // Needs two rows, so this action is not offered for a table's last row; removing the whole
        // table is a separate action, shown only on the table's handle.
        actions.push_back(
            action("deleteRow", "Delete row", u"\u2630", std::nullopt, editing && table.rows.size() >= 2, true, true));
        actions.push_back(action("deleteCol", "Delete column", u"\u2016", std::nullopt,
                                 editing && table.grid.size() >= 2, false, true));
        if (hit.kind == OfficeContextKind::tableHandle)
            actions.push_back(action("deleteTable", "Delete table", u"\u232B", std::nullopt, editing, false, true));
    }
    if (hit.kind == OfficeContextKind::picture)
        actions.push_back(action("cropPicture", "Crop mode", u"\u2702", std::nullopt, editing, true));
    if (hit.hyperlink) actions.push_back(action("followLink", "Open link", u"\u2197", std::nullopt, true, true));
    if (hit.kind == OfficeContextKind::comment && hit.commentId) {
        const auto comment =
            controller.document() ? WordComment::byId(*controller.document(), *hit.commentId) : nullptr;
        // A comment id that finds no comment counts as unresolved, so Resolve is offered rather
        // than Reopen.
        const bool resolved = comment && comment->resolved;
        actions.push_back(action("replyComment", "Reply", u"\u21A9", std::nullopt, editing, true));
        actions.push_back(resolved ? action("reopenComment", "Reopen", u"\u21BA", std::nullopt, editing)
                                   : action("resolveComment", "Resolve", u"\u2714", std::nullopt, editing));
        actions.push_back(action("deleteComment", "Delete comment", u"\u232B", std::nullopt, editing, false, true));
        // Returns early, so a click on an existing comment does not also offer a new one.
        return actions;
    }
    if (hit.kind == OfficeContextKind::document || hit.kind == OfficeContextKind::table)
        actions.push_back(action("insertComment", "New comment", u"\u2795", std::nullopt,
                                 editing && !controller.comments().editing(), true));
    return actions;
}

// The list is the same wherever the click landed, and only the enabled flags vary. Copy stays
// enabled in each mode because it changes nothing.
std::vector<OfficeContextAction> OfficeContextMenu::sheet(SheetEditorController& controller) {
    const bool editing = controller.config()->mode == OfficeInteractionMode::editing;
    return {
        action("cut", "Cut", u"\u2702", QStringLiteral("Ctrl+X"), editing && controller.canCut()),
        action("copy", "Copy", u"\u2398", QStringLiteral("Ctrl+C"), true),
        action("paste", "Paste", u"\u2399", QStringLiteral("Ctrl+V"), editing),
        action("insertSheetRow", "Insert row", u"\u2261", std::nullopt, editing, true),
        action("insertSheetCol", "Insert column", u"\u2AF4", std::nullopt, editing),
        action("deleteSheetRow", "Delete row", u"\u2630", std::nullopt, editing, true, true),
        action("deleteSheetCol", "Delete column", u"\u2016", std::nullopt, editing, false, true),
        action("clearCells", "Clear contents", u"\u232B", std::nullopt, editing, true),
        action("mergeAndCenter", "Merge & Center", u"\u21E4", std::nullopt, editing && controller.canMergeAndCenter(),
               true),
        action("unmergeCells", "Unmerge Cells", u"\u21FF", std::nullopt, editing && controller.canUnmergeCells()),
    };
}

std::vector<OfficeContextAction> OfficeContextMenu::slide(SlideEditorController& controller,
                                                          const OfficeContextHit& hit) {
    const bool editing = controller.config()->mode == OfficeInteractionMode::editing;
    // Copy depends on a selection or open text editing, not on the mode, so it also works where
    // editing is off.
    std::vector<OfficeContextAction> actions{
        action("cut", "Cut", u"\u2702", QStringLiteral("Ctrl+X"), editing && controller.canCut()),
        action("copy", "Copy", u"\u2398", QStringLiteral("Ctrl+C"),
               controller.selected() != nullptr || controller.editingText()),
        action("paste", "Paste", u"\u2399", QStringLiteral("Ctrl+V"), editing),
    };
    if (hit.kind == OfficeContextKind::slideShape)
        actions.push_back(action("deleteShape", "Delete", u"\u232B", std::nullopt, editing, true, true));
    return actions;
}

OfficeContextMenu::Handle OfficeContextMenu::show(std::vector<OfficeContextAction> actions, QWidget* context,
                                                  QPoint position, std::function<void(const QString&)> onSelected) {
    // Without actions or a window there is nothing to show, and the caller gets an empty handle,
    // which `dismiss` accepts.
    if (actions.empty() || !context || !context->window()) return {};
    QWidget* window = context->window();
    const QColor base = context->palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so the darker half of the range selects the dark palette.
    const bool dark = base.lightness() < 128;
    // The close flag lives in the overlay; both callbacks go through it.
    auto* overlay =
        new OfficeContextOverlay(window, position, std::move(actions), dark, nullptr, std::move(onSelected));
    overlay->show();
    overlay->raise();
    // Focus is taken only when the menu has a search row; otherwise the keyboard stays with the
    // widget that had it.
    if (overlay->filtering()) overlay->setFocus(Qt::PopupFocusReason);
    return overlay;
}

// An empty handle is ignored, and closing a menu that has already closed does nothing.
void OfficeContextMenu::dismiss(Handle handle) {
    if (handle) handle->close();
}

// Colours are opaque ARGB values listed by position, so both lists must keep the same order as the
// fields of the palette.
OfficeContextOverlay::Palette OfficeContextOverlay::Palette::of(bool dark) {
    if (dark)
        return {0xFF2B2B2B, 0xFF3D3D3D, 0xFF3A3A3A, 0xFFF3F3F3, 0xFFB0B0B0,
                0xFFFF8A80, 0xFFD0D0D0, 0xFF444444, 0xFF7A7A7A};
    return {0xFFFFFFFF, 0xFFE1DFDD, 0xFFE8F0FE, 0xFF242424, 0xFF605E5C, 0xFFC4314B, 0xFF323130, 0xFFE1DFDD, 0xFFA19F9D};
}

OfficeContextOverlay::OfficeContextOverlay(QWidget* window, QPoint position, std::vector<OfficeContextAction> actions,
                                           bool dark, std::function<void()> onClose,
                                           std::function<void(const QString&)> onSelected)
    : QWidget(window),
      position_(window->mapFromGlobal(position)),
      actions_(std::move(actions)),
      palette_(Palette::of(dark)),
      onClose_(std::move(onClose)),
      onSelected_(std::move(onSelected)) {
    // The menu's key; the panel is painted inside this window-wide layer.
    setObjectName(QStringLiteral("office-context-menu"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Hovering needs move events while no button is held, which Qt sends only with tracking on.
    setMouseTracking(true);
    setFocusPolicy(filtering() ? Qt::StrongFocus : Qt::NoFocus);
    // Covering the whole window lets the overlay receive presses beside the panel, which close the
    // menu.
    setGeometry(window->rect());
}

// Without a query this is the full list. Otherwise it holds the actions whose label contains the
// query, ignoring case: "row" keeps "Insert row above" and "Delete row".
std::vector<OfficeContextAction> OfficeContextOverlay::visibleActions() const {
    if (query_.isEmpty()) return actions_;
    const QString q = query_.toLower();
    std::vector<OfficeContextAction> out;
    for (const OfficeContextAction& a : actions_)
        if (a.label.toLower().contains(q)) {
            OfficeContextAction copy = a;
            // A filtered list mixes what is left of several groups, so the separators between them
            // are dropped.
            copy.separatorBefore = false;
            copy.extraFlag = false;
            out.push_back(std::move(copy));
        }
    return out;
}

// Each row's top is measured from the start of the unscrolled list, with the separator gap placed
// above the row it belongs to.
std::vector<OfficeContextOverlay::Row> OfficeContextOverlay::rows() const {
    std::vector<Row> out;
    double top = 0;
    for (OfficeContextAction& a : visibleActions()) {
        if (a.separatorBefore) top += kSeparatorGap;
        // The actions are copies held by the loop's temporary list, so moving from them leaves the
        // menu's own list intact.
        out.push_back({std::move(a), top});
        top += kRowHeight;
    }
    return out;
}

// Must add up the same heights and gaps as `rows`, or the last row could not be scrolled fully
// into view.
double OfficeContextOverlay::extent() const {
    double e = 0;
    for (const OfficeContextAction& a : visibleActions()) e += kRowHeight + (a.separatorBefore ? kSeparatorGap : 0);
    return e;
}

double OfficeContextOverlay::chromeHeight() const {
    return kChrome + (filtering() ? kSearchRowHeight : 0);
}

double OfficeContextOverlay::listHeight() const {
    const double h = height(), c = chromeHeight();
    // Leaves 16 free in the window's height, but keeps at least 80 or, in a lower window, its full
    // height. A height of 600 gives 584, 90 gives 80 and 50 gives 50. Ordering the two limits with
    // min and max keeps them valid for std::clamp.
    const double room = std::clamp(h - 16, std::min(80.0, h), std::max(80.0, h));
    // The panel is as high as its content up to that room, and the chrome is then taken off. With
    // a chrome of 12 and a room of 584, the list gets at most 572.
    return std::max(0.0, std::min(extent() + c, room) - c);
}

double OfficeContextOverlay::maxScroll() const {
    return std::max(0.0, extent() - listHeight());
}

double OfficeContextOverlay::thumbHeight() const {
    const double h = listHeight(), e = extent();
    // The thumb takes the same share of the list height as the visible part takes of the content:
    // a list of 200 over content of 400 gives 100. Long content stops at 18 so the thumb can still
    // be grabbed, and an empty list avoids the division.
    return e > 0 ? std::max(18.0, h * h / e) : 0;
}

QRectF OfficeContextOverlay::thumbRect() const {
    const double m = maxScroll();
    // With nothing to scroll the rectangle is empty, so no thumb is painted and no press can land
    // on it.
    if (m <= 0) return {};
    const QRectF panel = panelRect();
    const double top = panel.top() + 6 + (filtering() ? kSearchRowHeight : 0);
    const double h = listHeight(), track = h - 4, thumb = thumbHeight();
    // Maps the scroll range onto the free run of the track, which is 2 shorter than the list at
    // each end. A list of 200, a thumb of 100 and a scroll of 100 out of 200 give 96 × 100 / 200 =
    // 48.
    const double thumbTop = thumb >= track ? 0 : (h - 4 - thumb) * std::clamp(scroll_, 0.0, m) / m;
    return QRectF(panel.right() - 2 - 8, top + 2 + thumbTop, 8, std::min(thumb, track));
}

// Opens at the pointer and moves back inside when the menu would pass the right or bottom edge: in
// a window 600 high, a menu of 300 asked for at 500 opens at 600 − 300 − 8 = 292. A window too
// small for it puts the menu at the margin, with its far side cut off.
QRectF OfficeContextOverlay::panelRect() const {
    const double w = width(), h = height(), menuHeight = chromeHeight() + listHeight();
    const double maxLeft = std::clamp(w - kWidth - kMargin, kMargin, std::max(kMargin, w));
    const double maxTop = std::clamp(h - menuHeight - kMargin, kMargin, std::max(kMargin, h));
    const double left = std::clamp(double(position_.x()), kMargin, std::max(kMargin, maxLeft));
    const double top = std::clamp(double(position_.y()), kMargin, std::max(kMargin, maxTop));
    return QRectF(left, top, kWidth, menuHeight);
}

// The index refers to `rows`, that is to the filtered list, not to the full list of actions. The
// gap above a separated row belongs to no row.
std::optional<size_t> OfficeContextOverlay::rowAt(QPointF p) const {
    const QRectF panel = panelRect();
    const double listTop = panel.top() + 6 + (filtering() ? kSearchRowHeight : 0);
    // Rows scrolled out of view still have positions under the search row or below the panel, so
    // only the visible list area may hit one.
    if (!panel.contains(p) || p.y() < listTop || p.y() >= listTop + listHeight()) return std::nullopt;
    const double y = p.y() - listTop + std::clamp(scroll_, 0.0, maxScroll());
    const std::vector<Row> all = rows();
    for (size_t i = 0; i < all.size(); ++i)
        if (y >= all[i].top && y < all[i].top + kRowHeight) return i;
    return std::nullopt;
}

// The flag is set before the callback, so a callback that closes the menu again returns at once.
// Deletion waits for the event loop, because this may run inside one of the overlay's own event
// handlers.
void OfficeContextOverlay::close() {
    if (closed_) return;
    closed_ = true;
    if (onClose_) onClose_();
    hide();
    deleteLater();
}

// Does not run the close callback, so choosing an action and dismissing the menu are reported
// separately.
void OfficeContextOverlay::pick(const QString& id) {
    // Closed first, so the caller may open the next menu from its callback.
    auto report = onSelected_;
    if (!closed_) {
        closed_ = true;
        hide();
        deleteLater();
    }
    if (report) report(id);
}

// A changed query gives a different list, for which the old scroll offset and highlight would
// point at unrelated rows.
void OfficeContextOverlay::resetFilter() {
    scroll_ = 0;
    highlight_ = 0;
    update();
}

void OfficeContextOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    // A soft shadow under the raised panel.
    for (int i = 4; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(panel.translated(0, 3).adjusted(-i, -i, i, i), 8 + i, 8 + i);
        // The rings are drawn from the largest to the smallest and grow darker inwards: alpha is
        // 64 / 5 = 12 at the outer ring and 64 / 2 = 32 at the inner one.
        p.fillPath(shadow, QColor(0, 0, 0, 0x40 / (i + 1)));
    }
    QPainterPath shape;
    shape.addRoundedRect(panel, 8, 8);
    p.fillPath(shape, QColor::fromRgba(palette_.background));
    p.setPen(QPen(QColor::fromRgba(palette_.border), 1));
    p.drawPath(shape);
    // From here on row highlights and dividers are cut off at the panel's rounded corners.
    p.setClipPath(shape);

    QFont font = p.font();
    double top = panel.top() + 6;
    if (filtering()) {
        font.setPixelSize(13);
        p.setFont(font);
        const QRectF search(panel.left() + 12, top + 2, kWidth - 24, kSearchRowHeight - 6);
        p.setPen(QColor::fromRgba(palette_.secondary));
        p.drawText(QRectF(search.left(), search.top(), 16, search.height()), Qt::AlignCenter, QStringLiteral("\u2315"));
        p.setPen(QColor::fromRgba(query_.isEmpty() ? palette_.secondary : palette_.text));
        const QRectF text = search.adjusted(24, 0, 0, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(query_.isEmpty() ? QStringLiteral("Type to search") : query_,
                                              Qt::ElideRight, int(text.width())));
        top += kSearchRowHeight;
    }
    const double h = listHeight(), scroll = std::clamp(scroll_, 0.0, maxScroll());
    p.save();
    // Intersecting rather than replacing keeps the rounded clip while holding half-scrolled rows
    // out of the search row. The restore after the loop lifts this limit for the scroll thumb.
    p.setClipRect(QRectF(panel.left(), top, kWidth, h), Qt::IntersectClip);
    const std::vector<Row> all = rows();
    // The keyboard highlight counts enabled rows only, as the key handler does. If the second of
    // three rows is disabled, highlight 1 is the third row.
    int enabledIndex = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const OfficeContextAction& a = all[i].action;
        const double y = top + all[i].top - scroll;
        if (a.separatorBefore) {
            p.setPen(QPen(QColor::fromRgba(palette_.divider), 1));
            // Placed above the row, inside the gap that `rows` reserved for it.
            p.drawLine(QPointF(panel.left(), y - 4.5), QPointF(panel.right(), y - 4.5));
        }
        const bool keyHighlight = filtering() && a.enabled && enabledIndex == highlight_;
        if (a.enabled) ++enabledIndex;
        const QRectF row(panel.left(), y, kWidth, kRowHeight);
        if (a.enabled && (hovered_ == i || keyHighlight)) p.fillRect(row, QColor::fromRgba(palette_.highlight));
        const QRgb labelColor = !a.enabled ? palette_.disabled : a.destructive ? palette_.warning : palette_.text;
        const QRgb iconColor = !a.enabled ? palette_.disabled : a.destructive ? palette_.warning : palette_.icon;
        font.setPixelSize(18);
        // The label of the previous row left the font at medium weight, so it is set back before
        // the icon.
        font.setWeight(QFont::Normal);
        p.setFont(font);
        p.setPen(QColor::fromRgba(iconColor));
        p.drawText(QRectF(row.left() + 10, y + 7, 28, 22), Qt::AlignCenter, a.icon);
        double right = row.right() - 10;
        if (a.shortcut) {
            font.setPixelSize(11);
            p.setFont(font);
            const double w = p.fontMetrics().horizontalAdvance(*a.shortcut);
            p.setPen(QColor::fromRgba(a.enabled ? palette_.secondary : palette_.disabled));
            p.drawText(QRectF(right - w, y, w, kRowHeight), Qt::AlignVCenter | Qt::AlignRight, *a.shortcut);
            // The label ends 16 before the shortcut, so a long label is elided instead of running
            // into it.
            right -= w + 16;
        }
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setPen(QColor::fromRgba(labelColor));
        // Starts after the 10 inset, the 28 wide icon and a gap of 8, which make the 46 taken off
        // the width.
        const QRectF label(row.left() + 10 + 28 + 8, y, right - (row.left() + 46), kRowHeight);
        p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(a.label, Qt::ElideRight, int(label.width())));
    }
    p.restore();
    if (const QRectF thumb = thumbRect(); !thumb.isEmpty()) {
        QPainterPath bar;
        bar.addRoundedRect(thumb.adjusted(2, 0, -2, 0), 2, 2);
        p.fillPath(bar, QColor::fromRgba(palette_.secondary));
    }
}

void OfficeContextOverlay::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (!panelRect().contains(p)) {
        // A press outside closes the menu and still reaches what lies below.
        const QPointF global = event->globalPosition();
        QWidget* window = parentWidget();
        close();
        if (window) {
            // The overlay is already hidden by `close`, so the lookup finds the widget beneath it
            // and not the overlay itself. With no child there, the window gets the press.
            QWidget* below = window->childAt(window->mapFromGlobal(global.toPoint()));
            if (!below) below = window;
            QMouseEvent forwarded(event->type(), below->mapFromGlobal(global), global, event->button(),
                                  event->buttons(), event->modifiers());
            QApplication::sendEvent(below, &forwarded);
        }
        return;
    }
    // The thumb lies over the right end of the rows, so it is tested before them.
    if (event->button() == Qt::LeftButton && thumbRect().contains(p)) {
        // The drag keeps the starting pointer position and scroll, so each move is worked out from
        // the press and rounding does not add up.
        thumbDrag_ = std::pair(p.y(), std::clamp(scroll_, 0.0, maxScroll()));
        return;
    }
    if (const auto row = rowAt(p)) {
        // The action is copied because `rows` returns a temporary, and the id has to last through
        // `pick`. A press on a disabled row does nothing and leaves the menu open.
        const OfficeContextAction a = rows()[*row].action;
        if (a.enabled) pick(a.id);
    }
}

void OfficeContextOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (thumbDrag_) {
        // The thumb follows the pointer: its free run along the track spans the whole scroll.
        const auto [pressY, pressScroll] = *thumbDrag_;
        const double m = maxScroll();
        // With a list of 200, content of 400 and a thumb of 100, the run is 100 for a scroll range
        // of 200, so moving the pointer by 10 scrolls by 20. The minimum of 1 avoids dividing by
        // zero when the thumb fills the list.
        const double run = std::max(1.0, listHeight() - thumbHeight());
        scroll_ = std::clamp(pressScroll + (event->position().y() - pressY) * m / run, 0.0, m);
        update();
        return;
    }
    std::optional<size_t> row = rowAt(event->position());
    // A disabled row counts as no hover, so it is not highlighted.
    if (row && !rows()[*row].action.enabled) row.reset();
    if (row != hovered_) {
        hovered_ = row;
        update();
    }
}

void OfficeContextOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) thumbDrag_.reset();
}

void OfficeContextOverlay::wheelEvent(QWheelEvent* event) {
    if (!panelRect().contains(event->position())) return;
    // Qt gives the angle in eighths of a degree. A usual notch of 120 is 15 degrees and moves the
    // list by 36; turning away from the user is positive and scrolls up.
    scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 8.0 * 36 / 15, 0.0, maxScroll());
    update();
}

void OfficeContextOverlay::keyPressEvent(QKeyEvent* event) {
    if (!filtering()) return QWidget::keyPressEvent(event);
    const std::vector<OfficeContextAction> visible = visibleActions();
    // These point into `visible`, which must stay unchanged while they are used. Their positions
    // are what the highlight index counts.
    std::vector<const OfficeContextAction*> enabled;
    for (const OfficeContextAction& a : visible)
        if (a.enabled) enabled.push_back(&a);
    switch (event->key()) {
    case Qt::Key_Escape:
        // With a query, Escape only clears it; a second Escape closes the menu.
        if (query_.isEmpty()) return close();
        query_.clear();
        return resetFilter();
    case Qt::Key_Backspace:
        if (query_.isEmpty()) return;
        query_.chop(1);
        return resetFilter();
    case Qt::Key_Return:
        // The range test covers a query that matches nothing, where Return does nothing.
        if (highlight_ >= 0 && size_t(highlight_) < enabled.size()) pick(enabled[size_t(highlight_)]->id);
        return;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (enabled.empty()) return;
        const int count = int(enabled.size());
        // The highlight stops at the first and last enabled row and does not wrap round.
        highlight_ = event->key() == Qt::Key_Down ? std::min(count - 1, highlight_ + 1) : std::max(0, highlight_ - 1);
        // Scroll the highlighted row into view.
        for (const Row& r : rows())
            if (r.action.id == enabled[size_t(highlight_)]->id) {
                if (r.top < scroll_)
                    scroll_ = r.top;
                else if (r.top + kRowHeight > scroll_ + listHeight())
                    scroll_ = r.top + kRowHeight - listHeight();
            }
        scroll_ = std::clamp(scroll_, 0.0, maxScroll());
        update();
        return;
    }
    default: break;
    }
    // Key combinations are not search text; ignoring the event lets Qt offer it to the parent
    // widget.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) return event->ignore();
    const QString text = event->text();
    // Control characters, such as the one Tab produces, have codes below 32 and must not end up in
    // the query.
    if (text.isEmpty() || text.front().unicode() < 32) return event->ignore();
    query_ += text;
    resetFilter();
}

bool OfficeContextOverlay::event(QEvent* event) {
    // The layer is transparent to the look but not to the keyboard: Tab stays in the menu.
    if (event->type() == QEvent::KeyPress && filtering()) {
        // QWidget::event would first try Tab as a move of the focus, so the key goes straight to
        // the handler.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

} // namespace kivo
