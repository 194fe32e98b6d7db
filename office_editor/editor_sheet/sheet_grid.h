#pragma once

#include "office_editor/core/office_surface_config.h"
#include "office_editor/core/virtual_viewport.h"
#include "office_editor/editor_sheet/selection_matrix.h"
#include "office_editor/editor_sheet/sheet_cell_text_cache.h"
#include "office_editor/editor_sheet/sheet_grid_hit_test.h"
#include "office_editor/editor_sheet/sheet_grid_painter.h"
#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_engine/base/monotonic_clock.h"
#include "office_engine/sheet/formula/formula_function_guide.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class PaintRunText;
class VisualImageCache;

// Where a secondary press landed, for the view's context menu.
struct SheetGridContextRequest {
    enum class Target { cell, rowHeader, columnHeader };
    Target target = Target::cell;
    QPoint globalPosition;
};

// The controller's operations as the grid calls them from pointer input; lengths in sheet px.
// Each operation checks the interaction mode itself.
struct SheetGridCallbacks {
    std::function<void()> onRequestFocus;
    std::function<void()> onBeginEdit;
    std::function<void(int index, bool extend)> onPlaceCaret;
    std::function<void(sheet::SmlCellRef ref, bool extend)> onPointRef;
    std::function<void()> onCommitEdit;
    std::function<void(std::optional<int> index)> onSelectDrawing;
    std::function<void()> onCycleDrawingKind;
    std::function<void()> onBeginDrawingTransform;
    std::function<void(double dx, double dy)> onPreviewDrawingMove;
    std::function<void(double left, double top, double width, double height)> onPreviewDrawingResize;
    std::function<void()> onCommitDrawingTransform;
    std::function<void(int column, double width)> onPreviewColumnWidth;
    std::function<void(int row, double height)> onPreviewRowHeight;
    std::function<void()> onCommitResize;
    std::function<void(int index)> onInsertRows;
    std::function<void(int index)> onInsertColumns;
    std::function<void(int index)> onHighlightSuggestion;
    std::function<void(int index)> onApplySuggestion;
    std::function<void(const SheetGridContextRequest&)> onContextMenu;
    // The filter arrow of a header cell and the list arrow of a validated cell.
    std::function<void(sheet::SmlCellRef header)> onToggleFilter;
    std::function<void(sheet::SmlCellRef cell)> onCycleListValue;
};

// What the sheet editor view hands the grid on every rebuild: the active sheet, the controller's
// selection and viewport themselves (the grid writes to both), the texts it shows and the state of
// an in-cell edit.
struct SheetGridProps {
    std::shared_ptr<sheet::SmlWorksheet> sheet;
    SelectionMatrix* selection = nullptr;
    VirtualViewport* viewport = nullptr;
    // Below 1 the sheet's own counts apply.
    int frozenRows = 0;
    int frozenColumns = 0;
    QString formulaText;
    QString nameBoxText;
    std::shared_ptr<const OfficeSurfaceConfig> config;
    bool hasFocus = false;
    QString semanticsLabel;
    QString semanticsValue;
    std::optional<int> selectedDrawing;
    bool editing = false;
    std::u16string editText;
    int editCaret = 0;
    int editAnchor = 0;
    std::function<std::u16string(const sheet::SmlCell&)> cellText;
    std::vector<const sheet::FormulaFnDoc*> suggestions;
    int highlightedSuggestion = 0;
    bool arabicTexts = false;
    std::vector<sheet::SmlCellRef> findHits;
    int findIndex = -1;
    // The sheet's used area when the holder keeps it across frames; scanned per frame otherwise.
    std::optional<SheetScrollExtent::SheetUsedExtent> usedExtent;
    SheetGridCallbacks callbacks;
};

// The sheet grid on screen: a plain widget over the grid's geometry, painter and hit tests. It
// takes its size as the viewport's, keeps the pan within the content, paints a frame from the
// props, shows the cursor for the position under the pointer and describes itself to assistive
// technology. The render code owns the scroll bars, so this is no scroll area.
class SheetGrid : public QWidget {
    Q_OBJECT
public:
    SheetGrid(PaintRunText& runs, VisualImageCache& images, QWidget* parent = nullptr);
    ~SheetGrid() override;

    void setProps(SheetGridProps props);
    // The clock of the double-press test (the steady clock unless a test sets its own).
    void setClock(const MonotonicClock& clock) { clock_ = &clock; }
    static constexpr int64_t kDoublePressMillis = 400;
    const SheetGridProps& props() const { return props_; }

    QSize sizeHint() const override;

    // The geometry of the current frame (valid until the props or the size change).
    SheetGridGeometry geometry() const;
    QSizeF contentSize() const;
    std::optional<QPointF> hover() const { return hover_; }
    SheetGridCursor currentCursor() const { return cursor_; }
    // What the last frame painted and where its suggestion list went.
    const SheetGridPainter::Stats& lastFrame() const { return lastFrame_; }

    // Trackpad pan and pinch: a start, updates with the pan since the previous update, the scale
    // since the start and the pointer, and an end. An update whose scale barely moved pans (Shift
    // swaps the axes); any other, or one with Ctrl or Meta, zooms around the pointer.
    void panZoomStart();
    void applyPanZoom(QPointF panDelta, double scale, QPointF point, Qt::KeyboardModifiers modifiers);
    void panZoomEnd();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double barHeight() const;
    void clampViewport();
    void updateCursor();
    bool editingMode() const;
    bool selectingMode() const;
    bool doublePress();
    void requestFocus();
    void press(QMouseEvent* event);
    void drag(QPointF position, QPointF delta);
    void finishDrag();
    void selectHit(sheet::SmlCellRef ref, bool extend);
    bool tapArrow(const SheetGridGeometry& g, QPointF p);
    void zoomAt(QPointF p, double factor);
    void jumpScroll(QPointF p);
    void dragScroll(QPointF delta);
    void resizeDrawing(QPointF delta);

    PaintRunText& runs_;
    VisualImageCache& images_;
    SheetGridProps props_;
    std::optional<QPointF> hover_;
    SheetGridCursor cursor_ = SheetGridCursor::basic;
    SheetGridPainter::Stats lastFrame_;
    SheetCellTextCache textCache_;
    const MonotonicClock* clock_ = &MonotonicClock::steady();

    // Press and drag state.
    std::optional<int64_t> lastPressMillis_;
    std::optional<QPointF> dragFrom_;
    std::optional<int> resizeColumn_, resizeRow_;
    double resizeStart_ = 0, resizeDelta_ = 0;
    std::optional<int> drawingHandle_;
    bool movingDrawing_ = false;
    bool draggingHBar_ = false, draggingVBar_ = false;
    enum class HeaderDrag { none, rows, columns };
    HeaderDrag headerDrag_ = HeaderDrag::none;
    // The scale of the last trackpad update, and the pinch's scale since its start.
    double panZoomScale_ = 1.0;
    double pinchScale_ = 1.0;
};

} // namespace kivo
