/*
 * Draws a single-line input whose label moves from inside the box to its top edge when the field
 * has focus or text. TextField fills a State from its flags and a Motion value,
 * FieldFrame::paint() draws box, edge and label from it, and QLineEdit then paints text and caret
 * on top. updateMargins() has to follow changes of label, error, prefix, suffix, font or width,
 * because its margins put the text inside the painted box and feed sizeHint(). updateFloating()
 * has to follow changes of focus, text, label or hint, as it sets both the label's target and the
 * placeholder.
 */
#include "app/ui/text_field.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/painting.h"
#include "app/ui/platform_look.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vudozor {

namespace {

constexpr double kPrefixSize = 18;
constexpr double kPrefixGap = 8;

QFont inputFont(const QWidget* w) {
    return themeOf(w).font(TextRole::bodyLarge);
}

QFont floatingFont() {
    return uiFont(FieldFrame::kFloatingLabelSize, 400);
}

} // namespace

double FieldFrame::boxHeight(const QFont& font) {
    // The text height is rounded up before the padding is added, so 19.2 counts as 20.
    return std::ceil(QFontMetricsF(font).height()) + 2 * kPadY + 2;
}

void FieldFrame::paint(QPainter& painter, const QWidget* widget, const QRectF& box, const State& state) {
    const Theme& theme = themeOf(widget);
    const Tone& tone = theme.tone();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = tone.fieldRadius;
    const double line = hairlineWidth(widget);

    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.surface);
    painter.drawRoundedRect(box, radius, radius);

    // The floating label's place on the top edge, and the gap it cuts there.
    const QFont small = floatingFont();
    const QFont large = theme.font(TextRole::bodyLarge);
    // Everything below takes t as 0 for a label inside the box and 1 for one on the edge, so
    // values beyond that range are cut off.
    const double t = std::clamp(state.floating, 0.0, 1.0);
    const double floatX = box.left() + kPadX;
    QRectF gap;
    if (!state.label.isEmpty() && t > 0) {
        // Measured in the small font, the one the label has when it rests on the edge.
        const double labelWidth = QFontMetricsF(small).horizontalAdvance(state.label);
        // The gap starts 4 px before the label and widens with t: a label 40 wide at t = 0.5 opens
        // (40 + 8) * 0.5 = 24 px. It reaches a little above and below the edge line, so the stroke
        // is cut through completely.
        gap = QRectF(floatX - 4, box.top() - line - 1, (labelWidth + 8) * t, 2 * line + 2);
    }

    // An error wins over focus, so a wrong field stays in the danger colour while it is edited.
    const QColor edge = state.error ? tone.danger : state.focused ? tone.ink : tone.hairline;
    painter.setPen(QPen(edge, line));
    painter.setBrush(Qt::NoBrush);
    if (!gap.isEmpty()) {
        QPainterPath clip;
        clip.addRect(QRectF(widget->rect()).adjusted(-2, -2, 2, 2));
        QPainterPath hole;
        hole.addRect(gap);
        // The edge is left out under the label by clipping, not painted over, so whatever lies
        // behind the field shows through.
        painter.setClipPath(clip.subtracted(hole));
    }
    // Inset by half the line so that the whole stroke stays inside the box.
    const QRectF edgeRect = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(edgeRect, radius, radius);
    // The label is drawn exactly where the hole is, so the clip has to go first.
    painter.setClipping(false);

    if (!state.label.isEmpty()) {
        // Interpolate the label between its place inside the box and its place on the edge.
        const double size =
            theme.text(TextRole::bodyLarge).size + (kFloatingLabelSize - theme.text(TextRole::bodyLarge).size) * t;
        // At rest the exact theme fonts are used; an interpolated one is made only while the label
        // moves.
        QFont font = t >= 1 ? small : t <= 0 ? large : uiFont(size, 400);
        const QFontMetricsF fm(font);
        const double insideY = box.center().y();
        const double floatY = box.top();
        // At t = 1 the label is centred on the top edge, so half of it stands above the box.
        const double cy = insideY + (floatY - insideY) * t;
        const double x = state.labelLeft + (floatX - state.labelLeft) * t;
        painter.setFont(font);
        painter.setPen(state.enabled ? tone.secondary : tone.muted);
        // A box narrower than its padding would give a negative width here.
        const double maxWidth = std::max(0.0, box.right() - kPadX - x);
        const QString shown = fm.elidedText(state.label, Qt::ElideRight, maxWidth);
        painter.drawText(QRectF(x, cy - fm.height() / 2, maxWidth + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
    }
    painter.restore();
}

TextField::TextField(MotionContext motion, const QString& label, QWidget* parent)
    : QLineEdit(parent), label_(label), look_(motion.look) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field paints its own box; the line edit underneath draws only text, caret and selection.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; }"));
    floatMotion_ = new Motion(motion.clock, 150, 150, this);
    connect(floatMotion_, &Motion::valueChanged, this, [this] { update(); });
    // textChanged is also sent for text set from code, so the label moves then too.
    connect(this, &QLineEdit::textChanged, this, [this] { updateFloating(true); });
    watchTheme(this, [this] { applyTheme(); });
    // The first state is set without motion, so the label does not travel when the field is
    // created.
    updateFloating(false);
}

void TextField::applyTheme() {
    const Theme& theme = themeOf(this);
    setFont(inputFont(this));
    QPalette p = theme.palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    setPalette(p);
    // Must come after setFont(): the box height is computed from font().
    updateMargins();
    update();
}

void TextField::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateMargins();
    updateFloating(false);
}

void TextField::setHint(const QString& hint) {
    hint_ = hint;
    updateFloating(false);
}

void TextField::setErrorText(const QString& error) {
    if (error == error_) return;
    error_ = error;
    updateMargins();
    update();
}

void TextField::setObscured(bool obscured) {
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    // Keeps input methods from learning, predicting or capitalising what is typed while it is
    // obscured.
    setInputMethodHints(obscured ? Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
                                 : Qt::ImhNone);
}

void TextField::setPrefixIcon(Icon icon) {
    prefix_ = icon;
    updateMargins();
    update();
}

void TextField::setSuffix(QWidget* suffix) {
    if (suffix_) suffix_->deleteLater();
    suffix_ = suffix;
    if (suffix) {
        suffix->setParent(this);
        // Qt does not show a child added to a visible parent by itself. The field owns the suffix,
        // and passing null just removes the old one.
        suffix->show();
    }
    updateMargins();
}

QRectF TextField::boxRect() const {
    const double top = FieldFrame::labelReserve(!label_.isEmpty());
    // The height comes from the font and not from the widget, which leaves the error line outside
    // the box.
    return QRectF(0, top, width(), FieldFrame::boxHeight(font()));
}

void TextField::updateMargins() {
    const double top = FieldFrame::labelReserve(!label_.isEmpty());
    const double box = FieldFrame::boxHeight(font());
    double bottom = 0;
    if (!error_.isEmpty()) {
        const QFontMetricsF small(themeOf(this).font(TextRole::bodySmall));
        // Room below the box is taken only while there is an error, so the field grows when one
        // appears.
        bottom = FieldFrame::kErrorGap + std::ceil(small.height());
    }
    setContentsMargins(0, int(top), 0, int(bottom));
    const int left = int(FieldFrame::kPadX + (prefix_.isNull() ? 0 : kPrefixSize + kPrefixGap));
    const int right = int(FieldFrame::kPadX + (suffix_ ? suffix_->sizeHint().width() : 0));
    setTextMargins(left - 2, 0, right - 2, 0); // QLineEdit adds its own 2-px inner margin
    if (suffix_) {
        const QSize hint = suffix_->sizeHint();
        // Centred on the box and not on the widget, which may also hold the label's reserve and an
        // error line: a suffix 24 high in a box of 40 sits 8 px below the box's top.
        suffix_->setGeometry(int(width() - FieldFrame::kPadX / 2 - hint.width()), int(top + (box - hint.height()) / 2),
                             hint.width(), hint.height());
    }
    // sizeHint() includes the contents margins set above, so the layout has to ask again.
    updateGeometry();
}

bool TextField::shouldFloat() const {
    return hasFocus() || !text().isEmpty();
}

void TextField::updateFloating(bool animate) {
    const bool floating = shouldFloat();
    const double target = floating ? 1.0 : 0.0;
    // With reduced motion the label jumps to its place even when animation was requested.
    if (!animate || animationsDisabled(look_))
        floatMotion_->setValue(target);
    else if (floating)
        floatMotion_->forward();
    else
        floatMotion_->reverse();
    // Material fields show the hint only once the label has moved out of the way.
    setPlaceholderText(label_.isEmpty() || floating ? hint_ : QString());
    update();
}

QSize TextField::sizeHint() const {
    const QMargins m = contentsMargins();
    const int height = int(std::ceil(FieldFrame::boxHeight(font()))) + m.top() + m.bottom();
    return QSize(200, height);
}

QSize TextField::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return QSize(60, hint.height());
}

void TextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    updateFloating(true);
}

void TextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    updateFloating(true);
}

void TextField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // The suffix is placed from the right edge, so a new width moves it.
    updateMargins();
}

void TextField::paintEvent(QPaintEvent* event) {
    {
        // This painter lives in its own block because it must end before QLineEdit opens another
        // one on the same widget.
        QPainter painter(this);
        const QRectF box = boxRect();
        FieldFrame::State state;
        state.label = label_;
        state.focused = hasFocus();
        state.error = !error_.isEmpty();
        state.enabled = isEnabled();
        // The easing is applied here, so the motion stays linear and the label slows down as it
        // reaches the edge.
        state.floating = curves::easeOutCubic(floatMotion_->value());
        // The same sum as the left text margin in updateMargins(); the two must stay equal for the
        // resting label to start where typed text does.
        state.labelLeft = FieldFrame::kPadX + (prefix_.isNull() ? 0 : kPrefixSize + kPrefixGap);
        FieldFrame::paint(painter, this, box, state);
        const Tone& tone = toneOf(this);
        if (!prefix_.isNull())
            paintIcon(painter, QRectF(FieldFrame::kPadX, box.top(), kPrefixSize, box.height()), prefix_, kPrefixSize,
                      tone.muted);
        if (!error_.isEmpty()) {
            const Theme& theme = themeOf(this);
            painter.setFont(theme.font(TextRole::bodySmall));
            painter.setPen(tone.danger);
            const QRectF line(FieldFrame::kPadX, box.bottom() + FieldFrame::kErrorGap, width() - 2 * FieldFrame::kPadX,
                              height() - box.bottom() - FieldFrame::kErrorGap);
            // A message that is too long is elided on one line, since updateMargins() reserves the
            // height of just one.
            painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QFontMetrics(painter.font()).elidedText(error_, Qt::ElideRight, int(line.width())));
        }
    }
    QLineEdit::paintEvent(event);
}

} // namespace vudozor
