#pragma once

#include "app/ui/motion_context.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace vudozor {

class LoadingTextScope;
class Motion;

// A one-line loading text with a highlight that sweeps across it every 2 s (`ShiningText`).
// Without a text of its own it shows the nearest loading scope's text, and "加载中…" outside any.
// With reduced motion or high contrast it is plain text.
class ShiningText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 2000;
    static const QColor kDarkBase;  // 404040: on light backgrounds
    static const QColor kLightBase; // A3A3A3: for light text on a dark theme

    ShiningText(MotionContext motion, std::optional<QString> text = std::nullopt, QWidget* parent = nullptr);

    // Its own text; without one the nearest loading scope's.
    void setText(std::optional<QString> text);
    // The text's colour; without one the theme's `ink` (the font is the widget's own, at 400).
    void setTextColor(std::optional<QColor> color);

    QString shownText() const;
    bool plain() const;
    bool animating() const;
    // The grey the text shows outside the highlight.
    QColor baseColor() const;
    // The highlight's position in its cycle, 0 … 1.
    double phase() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void sync();
    QFont textFont() const;
    void followScope();

    MotionContext motion_;
    std::optional<QString> text_;
    std::optional<QColor> color_;
    Motion* cycle_;
    QPointer<LoadingTextScope> scope_;
    QMetaObject::Connection scopeConnection_;
};

} // namespace vudozor
