/*
 * Builds the frame around the sign-in form: a decorative panel on the left when there is room, and
 * a centred, scrollable form column on the right. Resizing drives it. The layout's own resize
 * chooses between the wide and the narrow form, while an event filter sizes the children that no
 * Qt layout manages. The panel redraws its curves from one flow value, and a single method decides
 * whether that value runs or rests, called whenever visibility or the platform's look changes.
 */
#include "app/features/auth/auth_layout.h"

#include "app/ui/app_theme.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vudozor {

// ---- word mark ----

AuthWordmark::AuthWordmark(MotionContext motion, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("auth-wordmark"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* avatar = new CatAvatar(motion, std::nullopt, QStringLiteral("dot"), 28, false, false, this);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* name = new TextLabel(QStringLiteral("vudozor"), TextRole::titleLarge, this);
    name->setPixelSize(22);
    name->setWeight(800);
    row->addWidget(name, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// ---- the flowing lines ----

namespace flow_paths {

// Both sides share one formula, with c mirroring the sideways shift d; k lifts each further line
// by 6 units. For j = 0 the curve runs from (-380, -189) through (152, 343) to (684, 875), and
// since d is 0 there, both sides yield the same path.
std::vector<Line> lines(double t) {
    std::vector<Line> out;
    out.reserve(2 * kLinesPerSide);
    for (const double c : {1.0, -1.0}) {
        for (int j = 0; j < kLinesPerSide; ++j) {
            const double d = 5.0 * j * c;
            const double k = 6.0 * j;
            QPainterPath path(QPointF(d - 380, -189 - k));
            path.cubicTo(QPointF(d - 380, -189 - k), QPointF(d - 312, 216 - k), QPointF(152 - d, 343 - k));
            path.cubicTo(QPointF(616 - d, 470 - k), QPointF(684 - d, 875 - k), QPointF(684 - d, 875 - k));
            // The cosine term runs from 0 to 2, so breath stays within 0.12 and 0.24. It has
            // period 1 in t, which lets a cycle restart at 0 without a jump. The 0.08 * j offset
            // delays neighbouring lines slightly, so the change travels across them. The faintest
            // value is 0.1 * 0.12 = 0.012, for j = 0 at t = 0.
            const double breath = 0.12 + 0.06 * (1 - std::cos(2 * std::numbers::pi * t + 0.08 * j));
            out.push_back({std::move(path), 0.5 + 0.03 * j, (0.1 + 0.018 * j) * breath});
        }
    }
    return out;
}

QTransform transform(const QSizeF& size) {
    // Scaling by the longer side makes the square cover the panel. For 720 × 900, s is 0.9 and the
    // origin lands at ((720 - 900) / 2 + 216, 0 + 54) = (126, 54), so 90 px are cropped on the
    // left and on the right. The 240 and 60 shift the curves, which start at negative coordinates,
    // into view.
    const double s = std::max(size.width(), size.height()) / 1000.0;
    QTransform m;
    m.translate((size.width() - 1000 * s) / 2 + 240 * s, (size.height() - 1000 * s) / 2 + 60 * s);
    m.scale(s, s);
    return m;
}

void paint(QPainter& painter, const QSizeF& size, double t, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Combined with the painter's current transform instead of replacing it, so an offset or scale
    // already set there still applies. Pen widths below are in design units and grow with the
    // panel.
    painter.setTransform(transform(size), true);
    painter.setBrush(Qt::NoBrush);
    for (const Line& line : lines(t)) {
        QColor stroke = color;
        stroke.setAlphaF(float(std::clamp(line.opacity, 0.0, 1.0)));
        QPen pen(stroke, line.width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawPath(line.path);
    }
    painter.restore();
}

} // namespace flow_paths

// ---- brand panel ----

BrandPanel::BrandPanel(MotionContext motion, QWidget* parent) : QWidget(parent), motion_(motion) {
    setObjectName(QStringLiteral("auth-brand-panel"));
    flow_ = new Motion(motion.clock, flow_paths::kFlowMs, flow_paths::kFlowMs, this);
    // One breath of the lines takes 28 s and only their opacity changes: ten steps a second
    // look the same as sixty and keep the sign-in page from redrawing the panel every frame.
    flow_->setFrameMs(100);
    connect(flow_, &Motion::valueChanged, this, [this] { update(); });
    // The look can change while the panel is on screen, with no show or hide event to trigger the
    // check.
    connect(&motion.look, &PlatformLook::changed, this, &BrandPanel::syncFlow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 64, 48, 48);
    column->setSpacing(0);
    column->addWidget(new AuthWordmark(motion, this), 0, Qt::AlignLeft);
    column->addStretch(1);
    headline_ = new TextLabel(QString(), TextRole::headlineMedium, this);
    headline_->setObjectName(QStringLiteral("auth-brand-headline"));
    headline_->setPixelSize(36);
    headline_->setWeight(800);
    headline_->setWordWrap(true);
    column->addWidget(headline_);
    column->addSpacing(20);
    body_ = new TextLabel(QString(), TextRole::bodyMedium, this);
    body_->setObjectName(QStringLiteral("auth-brand-body"));
    body_->setPixelSize(15);
    body_->setColorSlot(ToneSlot::secondary);
    body_->setWordWrap(true);
    column->addWidget(body_);
}

void BrandPanel::setTexts(const QString& headline, const QString& body) {
    headline_->setText(headline);
    body_->setText(body);
}

double BrandPanel::flowValue() const {
    return flow_->value();
}

bool BrandPanel::flowing() const {
    return flow_->isAnimating();
}

// The one place that starts or stops the cycle, safe to call repeatedly. A hidden panel, as in the
// narrow layout, rests as well, and its next show starts again from 0.
void BrandPanel::syncFlow() {
    if (isVisible() && !motion_.look.reducedMotion()) {
        // A running cycle goes on where it is.
        if (!flow_->isAnimating()) flow_->repeat(false);
        return;
    }
    flow_->stop();
    flow_->setValue(0);
}

void BrandPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncFlow();
}

void BrandPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncFlow();
}

// Painting order matters: background, lines, then the gradient that covers the lines, and the edge
// last so that nothing tints it.
void BrandPanel::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter painter(this);
    const QRectF box = rect();
    painter.fillRect(box, tone.sidebar);
    flow_paths::paint(painter, box.size(), flow_->value(), tone.ink);
    // The lines fade out towards the texts at the bottom.
    QLinearGradient fade(0, box.height(), 0, 0);
    // The same colour with alpha 0 rather than Qt::transparent, which is black, so the blend does
    // not depend on how the gradient interpolates towards another hue.
    QColor clear = tone.sidebar;
    clear.setAlpha(0);
    // Stop 0 is the bottom edge. In a panel 1000 px high the lowest 40 px are solid, the cover
    // thins out up to 760 px from the bottom, and the top 240 px show the lines in full.
    fade.setColorAt(0.0, tone.sidebar);
    fade.setColorAt(0.04, tone.sidebar);
    fade.setColorAt(0.76, clear);
    fade.setColorAt(1.0, clear);
    painter.fillRect(box, fade);
    // The hairline edge towards the form.
    painter.fillRect(QRectF(box.width() - 1, 0, 1, box.height()), tone.hairline);
}

// ---- layout ----

AuthLayout::AuthLayout(MotionContext motion, const QString& headline, const QString& body, QWidget* form,
                       QWidget* backLink, QWidget* parent)
    : QWidget(parent), backLink_(backLink) {
    setObjectName(QStringLiteral("auth-layout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    brand_ = new BrandPanel(motion, this);
    brand_->setTexts(headline, body);
    row->addWidget(brand_, 1);

    formArea_ = new QWidget(this);
    formArea_->setObjectName(QStringLiteral("auth-form-area"));
    row->addWidget(formArea_, 1);
    // The form area has no layout, because the back link has to float above the scroll area; its
    // resize events place the scroll area by hand in eventFilter().
    formArea_->installEventFilter(this);

    scroll_ = new QScrollArea(formArea_);
    scroll_->setObjectName(QStringLiteral("auth-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(content_);
    // The vertical insets add up to 138, the number eventFilter() subtracts; change them together.
    outer->setContentsMargins(24, 106, 24, 32);
    outer->setSpacing(0);
    // A zero-width strut holds the box at the height the insets leave; a taller column makes the
    // box taller instead, and the area scrolls.
    strut_ = new QWidget(content_);
    strut_->setFixedWidth(0);
    outer->addWidget(strut_);
    auto* box = new QVBoxLayout;
    box->setSpacing(0);
    box->addStretch(1);
    auto* centre = new QHBoxLayout;
    centre->setSpacing(0);
    auto* column = new QWidget(content_);
    column->setObjectName(QStringLiteral("auth-column"));
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    wordmark_ = new AuthWordmark(motion, column);
    columnLayout->addWidget(wordmark_, 0, Qt::AlignLeft);
    wordmarkGap_ = new QWidget(column);
    wordmarkGap_->setFixedHeight(32);
    columnLayout->addWidget(wordmarkGap_);
    columnLayout->addWidget(form);
    centre->addStretch(1);
    // The large stretch gives the column nearly all the width until its maximum stops it. In a 512
    // px area the insets leave 464, the column takes 360 and the two side stretches share the
    // remaining 104.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    box->addLayout(centre);
    box->addStretch(1);
    outer->addLayout(box, 1);
    scroll_->setWidget(content_);

    if (backLink) {
        backLink->setParent(formArea_);
        backLink->adjustSize();
        backLink->move(20, 52);
        backLink->raise();
    }
    arrange();
}

void AuthLayout::setTexts(const QString& headline, const QString& body) {
    brand_->setTexts(headline, body);
}

// Exactly one word mark shows: the panel's own when wide, the one above the form when narrow.
// Hiding the panel gives its half of the row to the form area and, through its hide event, stops
// the flow.
void AuthLayout::arrange() {
    const bool isWide = wide();
    brand_->setVisible(isWide);
    wordmark_->setVisible(!isWide);
    wordmarkGap_->setVisible(!isWide);
}

void AuthLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

bool AuthLayout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == formArea_) {
            scroll_->setGeometry(formArea_->rect());
            if (backLink_) {
                backLink_->adjustSize();
                backLink_->raise();
            }
        } else if (watched == scroll_->viewport()) {
            // A viewport 800 px high gives a strut of 662, which with the insets fills it exactly,
            // so the column is centred without a scroll bar. Below 138 the strut is 0 and the
            // content's own height decides.
            strut_->setMinimumHeight(std::max(0, scroll_->viewport()->height() - 138));
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vudozor
