#pragma once

#include "office_editor/editor_slide/render_slide_stage.h"

#include <QWidget>

namespace kivo {

class PaintRunText;

// The slide editor's drawing surface: a widget that hosts `RenderSlideStage`, lays it out to its
// own size, paints it, keeps its pointer position and mouse cursor, and reports its accessible
// node (label, value, read-only unless editing). The editor view gives it new properties on each
// rebuild through `update`.
class SlideStage : public QWidget {
    Q_OBJECT
public:
    SlideStage(const PaintRunText& runText, QWidget* parent = nullptr);
    ~SlideStage() override;

    // Replaces every property and repaints; layout is not redone.
    void update(SlideStageProps props);
    RenderSlideStage& renderObject() { return render_; }
    const RenderSlideStage& renderObject() const { return render_; }

    QSize sizeHint() const override;

    // Makes `QAccessible` describe every slide stage with its accessible node. Idempotent.
    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refreshCursor();

    RenderSlideStage render_;
};

} // namespace kivo
