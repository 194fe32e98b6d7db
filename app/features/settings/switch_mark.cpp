/*
 * Draws a two-state switch with one static routine, used by the widget's own paintEvent and open
 * to callers that have only a painter.
 */
#include "app/features/settings/switch_mark.h"

#include "app/ui/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vudozor {

SwitchMark::SwitchMark(bool on, QWidget* parent) : QAbstractButton(parent) {
    // Must come before setChecked, which Qt ignores on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SwitchMark::paint(QPainter& p, const QRectF& box, bool on, bool enabled, const Tone& tone) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled) p.setOpacity(0.4);
    const QRectF track(box.center().x() - kWidth / 2.0, box.center().y() - kHeight / 2.0, kWidth, kHeight);
    QPainterPath path;
    path.addRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    p.fillPath(path, on ? tone.ink : tone.quiet);
    // The knob is 24 - 6 = 18 wide, with a margin of 3. In a track from 0 to 40 it starts at 19
    // when on, at 3 when off.
    const double knob = kHeight - 6;
    const double x = on ? track.right() - 3 - knob : track.left() + 3;
    p.setBrush(on ? tone.base : tone.surface);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    p.restore();
}

void SwitchMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), isChecked(), isEnabled(), toneOf(this));
}

} // namespace vudozor
