/*
 * A Qt widget that shows a worksheet and keeps almost no state of its own: the owner passes
 * everything in through setProps, and the widget paints from it. Each paint or cursor update
 * builds a fresh geometry from the current size, scale and scroll offset, so drawing and hit
 * testing agree. The viewport is reached through a pointer, and the widget writes its size and
 * clamped offset back into it. Mouse moves feed the hover position, the cursor shape and drags,
 * while an accessibility adapter reads its answers from the same props.
 */
#include "office_editor/editor_sheet/sheet_grid.h"

#include "office_editor/core/paint_run_text.h"
#include "office_editor/visual/visual_image_cache.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace kivo {

namespace {

Qt::CursorShape shapeOf(SheetGridCursor cursor) {
    switch (cursor) {
    case SheetGridCursor::basic: return Qt::ArrowCursor;
    case SheetGridCursor::click: return Qt::PointingHandCursor;
    case SheetGridCursor::resizeColumn: return Qt::SplitHCursor;
    case SheetGridCursor::resizeRow: return Qt::SplitVCursor;
    case SheetGridCursor::grab: return Qt::OpenHandCursor;
    case SheetGridCursor::resizeUpLeftDownRight: return Qt::SizeFDiagCursor;
    case SheetGridCursor::resizeUpDown: return Qt::SizeVerCursor;
    case SheetGridCursor::resizeUpRightDownLeft: return Qt::SizeBDiagCursor;
    case SheetGridCursor::resizeLeftRight: return Qt::SizeHorCursor;
    case SheetGridCursor::move: return Qt::SizeAllCursor;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new cursor is added without a case.
    return Qt::ArrowCursor;
}

// The grid as assistive technology sees it: its label and value, read-only unless the surface
// edits.
class SheetGridAccessible : public QAccessibleWidget {
public:
    explicit SheetGridAccessible(SheetGrid* grid) : QAccessibleWidget(grid, QAccessible::Client) {}

    // Read from the props at each query, so the answer follows the latest setProps. Other text
    // roles keep Qt's answer.
    QString text(QAccessible::Text t) const override {
        const SheetGridProps& props = grid()->props();
        switch (t) {
        case QAccessible::Name: return props.semanticsLabel;
        case QAccessible::Value: return props.semanticsValue;
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto& config = grid()->props().config;
        // Without a config the grid reports itself as read-only, in line with paintEvent, which
        // falls back to viewing mode.
        s.readOnly = !config || config->mode != OfficeInteractionMode::editing;
        return s;
    }

private:
    // The static cast holds because the factory creates this adapter only for an object it has
    // checked to be a SheetGrid.
    SheetGrid* grid() const { return static_cast<SheetGrid*>(widget()); }
};

QAccessibleInterface* sheetGridAccessibleFactory(const QString&, QObject* object) {
    if (auto* grid = qobject_cast<SheetGrid*>(object)) return new SheetGridAccessible(grid);
    // Null tells Qt that this factory does not handle the object, and other factories get their
    // turn.
    return nullptr;
}

} // namespace

SheetGrid::SheetGrid(PaintRunText& runs, VisualImageCache& images, QWidget* parent)
    : QWidget(parent), runs_(runs), images_(images) {
    // A local static runs its initializer once per process, so creating several grids does not
    // install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sheetGridAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("sheet-grid"));
    // Without tracking, Qt sends move events only while a button is down, and the hover cursor
    // would not follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that each paint covers the whole widget, so no background is erased beforehand.
    // This is why paintEvent fills the area even when there is no sheet.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SheetGrid::~SheetGrid() = default;

double SheetGrid::barHeight() const {
    return props_.config && props_.config->showFormulaBar ? SheetGridGeometry::kFormulaBarHeight : 0;
}

QSize SheetGrid::sizeHint() const {
    return SheetGridGeometry::preferredSize(barHeight()).toSize();
}

// Props are stored first because every later step reads them. The viewport is clamped before the
// cursor is updated, since the hit test depends on the scroll offset.
void SheetGrid::setProps(SheetGridProps props) {
    props_ = std::move(props);
    const bool rtl = props_.sheet && props_.sheet->rightToLeft;
    // Set only on a real change, which spares a layout direction event on each props update.
    if ((layoutDirection() == Qt::RightToLeft) != rtl) setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Before the first layout there is no size to clamp against. resizeEvent does the same work
    // once there is one.
    if (!size().isEmpty()) {
        if (props_.viewport) props_.viewport->size = QSizeF(size());
        clampViewport();
    }
    updateCursor();
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, props_.semanticsValue);
        QAccessible::updateAccessibility(&event);
    }
}

// Needs a sheet, which is dereferenced without a check here, so callers test props_.sheet first.
SheetGridGeometry SheetGrid::geometry() const {
    SheetGridGeometry::Frame frame;
    frame.size = QSizeF(size());
    frame.barHeight = barHeight();
    // A missing viewport or a scale of zero or less counts as 1, as in contentSize, so both work
    // at the same scale.
    frame.scale = props_.viewport && props_.viewport->scale > 0 ? props_.viewport->scale : 1;
    frame.pan = props_.viewport ? props_.viewport->offset : QPointF();
    frame.frozenRows = props_.frozenRows;
    frame.frozenColumns = props_.frozenColumns;
    return SheetGridGeometry(*props_.sheet, frame);
}

QSizeF SheetGrid::contentSize() const {
    if (!props_.sheet) return {};
    const SelectionMatrix selection = props_.selection ? *props_.selection : SelectionMatrix();
    const double scale = props_.viewport && props_.viewport->scale > 0 ? props_.viewport->scale : 1;
    // The extent supplied by the owner spares a pass over the sheet on each call. Without one it
    // is worked out here.
    const SheetScrollExtent::SheetUsedExtent used =
        props_.usedExtent ? *props_.usedExtent : SheetScrollExtent::usedExtent(*props_.sheet);
    return SheetScrollExtent::contentSize(used, selection, *props_.sheet, barHeight(), scale);
}

void SheetGrid::clampViewport() {
    if (!props_.viewport || !props_.sheet) return;
    props_.viewport->clampTo(contentSize(), QSizeF(size()));
}

void SheetGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The new size goes in before the clamp, because a larger widget can leave the old offset
    // beyond the end of the content.
    if (props_.viewport) props_.viewport->size = QSizeF(size());
    clampViewport();
}

void SheetGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!props_.sheet) {
        painter.fillRect(rect(), QColor::fromRgba(SheetGridPainter::kBackground));
        return;
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    const SheetGridGeometry g = geometry();
    SheetGridPainter::Input in;
    in.cells.selection = props_.selection;
    in.cells.mode = props_.config ? props_.config->mode : OfficeInteractionMode::viewing;
    in.cells.hasFocus = props_.hasFocus;
    in.cells.editing = props_.editing;
    in.cells.editText = props_.editText;
    in.cells.editCaret = props_.editCaret;
    in.cells.editAnchor = props_.editAnchor;
    in.cells.findHits = props_.findHits;
    in.cells.findIndex = props_.findIndex;
    in.cells.cellText = props_.cellText;
    if (props_.config) in.cells.textColor = props_.config->theme.text;
    // The cache belongs to the widget and is lent to each painter, so it lasts from one frame to
    // the next.
    in.cells.textCache = &textCache_;
    in.config = props_.config;
    in.formulaText = props_.formulaText;
    in.nameBoxText = props_.nameBoxText;
    in.selectedDrawing = props_.selectedDrawing;
    in.hover = hover_;
    in.contentSize = contentSize();
    in.suggestions = props_.suggestions;
    in.highlightedSuggestion = props_.highlightedSuggestion;
    in.arabicTexts = props_.arabicTexts;
    // A picture may finish decoding after the widget is destroyed. The guarded pointer is null by
    // then, and no update is requested.
    QPointer<SheetGrid> self(this);
    lastFrame_ = SheetGridPainter(g, in, runs_, images_, [self] {
                     // A picture finished decoding: show it.
                     if (self) self->update();
                 }).paint(painter);
}

void SheetGrid::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton) && props_.sheet && props_.selection && props_.viewport) {
        const QPointF delta = event->position() - *dragFrom_;
        // The start point moves along with the mouse, so each delta covers only the step since the
        // last event: moves to x = 10, 14 and 19 give 4 and then 5.
        dragFrom_ = event->position();
        drag(event->position(), delta);
    }
    hover_ = event->position();
    updateCursor();
    QWidget::mouseMoveEvent(event);
}

void SheetGrid::leaveEvent(QEvent* event) {
    // With no hover position updateCursor falls back to the basic cursor, and the next paint draws
    // no hover.
    hover_.reset();
    updateCursor();
    QWidget::leaveEvent(event);
}

void SheetGrid::updateCursor() {
    SheetGridCursor cursor = SheetGridCursor::basic;
    if (props_.sheet && hover_) {
        const SheetGridGeometry g = geometry();
        const SelectionMatrix selection = props_.selection ? *props_.selection : SelectionMatrix();
        const bool editing = props_.config && props_.config->mode == OfficeInteractionMode::editing;
        cursor = SheetGridHitTest(g, selection, props_.selectedDrawing, editing).cursorFor(hover_);
    }
    // Skips the call when the shape is unchanged. The attribute test lets the first call through,
    // when cursor_ may already equal the basic shape although no cursor has been set on the
    // widget.
    if (cursor == cursor_ && testAttribute(Qt::WA_SetCursor)) return;
    cursor_ = cursor;
    setCursor(shapeOf(cursor));
}

} // namespace kivo
