#pragma once

#include "app/ui/app_theme.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vudozor {

class MetaText;

// How a step line writes its texts.
struct StepTextStyle {
    TextRole role = TextRole::bodySmall;
    ToneSlot slot = ToneSlot::secondary;
    std::optional<double> pixelSize;
    std::optional<int> weight;
    bool monospace = false;
};

// One line of a work step: a leading mark centred in 16 px, the texts as one bar-separated line
// filling the width, an optional trailing part; at least 32 high. Without a tap action it does
// not react to the mouse.
class StepLine : public QWidget {
    Q_OBJECT
public:
    StepLine(QWidget* leading, const QStringList& texts, const StepTextStyle& style, QWidget* trailing = nullptr,
             std::function<void()> onTap = {}, QWidget* parent = nullptr);

    MetaText* text() const { return text_; }
    QWidget* leading() const { return leading_; }
    QWidget* trailing() const { return trailing_; }
    bool tappable() const { return bool(onTap_); }
    void setOnTap(std::function<void()> onTap);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MetaText* text_;
    QWidget* leading_;
    QWidget* trailing_;
    std::function<void()> onTap_;
};

// The frame of a work block and of an approval: `surface` with corners of 12 and a hairline
// border, the content clipped to the shape.
class StepFrame : public QWidget {
    Q_OBJECT
public:
    explicit StepFrame(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
};

// A size hint as wide as the widget's maximum width, when it has one.
QSize fullWidthHint(const QWidget* widget, QSize hint);

// The box under a step line or an approval that shows a whole text: selectable 12-px monospace
// `secondary` text in a `quiet` box with corners of 8, 12 px in from the sides, 8 px above what
// follows, 10 px inside.
QWidget* stepDetailBox(const QString& text, QWidget* parent = nullptr);

} // namespace vudozor
