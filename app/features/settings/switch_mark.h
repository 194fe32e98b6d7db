#pragma once

#include <QAbstractButton>

class QPainter;

namespace vudozor {

struct Tone;

// A two-state switch: a 40 × 24 track, `ink` when on, `quiet` when off, with a round knob.
// Disabled switches are drawn faded and take no taps.
class SwitchMark : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 24;

    explicit SwitchMark(bool on = false, QWidget* parent = nullptr);

    // Paints a switch in box (the list rows draw theirs without a widget).
    static void paint(QPainter& painter, const QRectF& box, bool on, bool enabled, const Tone& tone);

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vudozor
