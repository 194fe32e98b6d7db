#pragma once

#include "office_editor/editor_word/render_word_canvas.h"

#include <QWidget>

#include <memory>

namespace kivo {

// The Word canvas on screen: a thin widget around `RenderWordCanvas` that hands it its size,
// paints it, tracks the hovering pointer for hints and cursors, and describes it to assistive
// technology ("Word document", the value, read-only unless editing). The view pushes new props
// with `setProps` on every rebuild; the canvas keeps its paint caches and gesture state.
class WordCanvas : public QWidget {
    Q_OBJECT
public:
    WordCanvas(PaintRunText& runs, QWidget* parent = nullptr);
    ~WordCanvas() override;

    // Assigns every property (the viewport last), re-clamps the pan offset once laid out, and
    // repaints. The canvas is not laid out again.
    void setProps(WordCanvasProps props);
    RenderWordCanvas& render() { return *render_; }
    const RenderWordCanvas& render() const { return *render_; }

    QSize sizeHint() const override;
    // The platform cursor for a canvas cursor.
    static Qt::CursorShape cursorShape(WordCanvasCursor cursor);
    // Recomputes the cursor for the current pointer.
    void refreshCursor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::unique_ptr<RenderWordCanvas> render_;
    QPointF panLast_;
    double pinchScale_ = 1.0;
};

} // namespace kivo
