/*
 * Paints an amount's token kinds side by side as coloured segments, working from its own copy of
 * the amount and recomputing the widths at every paint.
 */
#include "app/features/usage/usage_proportion_bar.h"

#include "app/ui/app_theme.h"
#include "app/ui/tone.h"

#include <QPainter>
#include <QPainterPath>

namespace vudozor {

UsageProportionBar::UsageProportionBar(const UsageAmount& amount, QWidget* parent) : QWidget(parent), amount_(amount) {
    setObjectName(QStringLiteral("usage-proportion"));
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageProportionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    double sum = 0;
    // Dividing by this sum, not by the total, makes the segments fill the bar even where the two
    // differ.
    for (TokenKind kind : kTokenKinds)
        if (amount_.count(kind) > 0) sum += double(amount_.count(kind));
    if (amount_.total == 0 || sum <= 0) {
        p.fillRect(rect(), toneOf(this).selected);
        return;
    }
    double x = 0;
    for (TokenKind kind : kTokenKinds) {
        const int64_t count = amount_.count(kind);
        if (count <= 0) continue;
        // Counts of 300 and 100 on a 200 px bar give 150 and 50 px.
        const double w = width() * double(count) / sum;
        p.fillRect(QRectF(x, 0, w, height()), QColor::fromRgb(kTokenKindColors[size_t(kind)]));
        x += w;
    }
}

} // namespace vudozor
