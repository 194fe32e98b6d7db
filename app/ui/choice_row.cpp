/*
 * Draws a selectable answer row whose badge fades between two colour sets, and turns clicks and
 * keys into the tap action. One motion value, 0 for unselected and 1 for selected, drives the
 * badge's fill, edge and letter together, so they cannot drift apart. A tap only calls the action;
 * the selection changes when the owner calls setSelected.
 */
#include "app/ui/choice_row.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/painting.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vudozor {

namespace {

class Badge : public QWidget {
public:
    explicit Badge(ChoiceRow* row, QChar letter, Motion* motion)
        : QWidget(row), row_(row), letter_(letter), motion_(motion) {
        setFixedSize(24, 24);
        // Clicks on the badge fall through to the row, which does all the pointer handling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tone& tone = toneOf(this);
        const double t = motion_->value();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel off each side puts the 1 px edge on whole pixels inside the 24 px square,
        // from 0.5 to 23.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(lerpColor(tone.hairline, tone.ink, t), 1.0));
        painter.setBrush(row_->badgeFill());
        painter.drawRoundedRect(box, 7, 7);
        const TextStyle& style = themeOf(this).text(TextRole::labelSmall);
        painter.setFont(uiFont(style.size, 700));
        painter.setPen(lerpColor(tone.secondary, tone.base, t));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QString(letter_));
    }

private:
    ChoiceRow* row_;
    QChar letter_;
    Motion* motion_;
};

} // namespace

QChar ChoiceRow::letterFor(int index) {
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives 25
    // and "Z", while 27 gives 1 and "B".
    const int position = ((index % 26) + 26) % 26;
    return QChar(u'A' + position);
}

ChoiceRow::ChoiceRow(MotionContext motion, int index, const QString& label, bool selected, std::function<void()> onTap,
                     QWidget* parent)
    : QWidget(parent),
      index_(index),
      selected_(selected),
      label_(new TextLabel(label, TextRole::bodyMedium)),
      look_(motion.look),
      motion_(new Motion(motion.clock, 160, 160, this)) {
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent needs because
    // it reads underMouse().
    setAttribute(Qt::WA_Hover);
    setObjectName(QStringLiteral("choice-") + QString(letterFor(index)));
    // The initial state is set directly, so a row created as selected does not animate in.
    motion_->setValue(selected ? 1.0 : 0.0);
    badge_ = new Badge(this, letterFor(index), motion_);
    connect(motion_, &Motion::valueChanged, badge_, [this] { badge_->update(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 7, 2, 7);
    row->setSpacing(12);
    row->addWidget(badge_, 0, Qt::AlignTop);
    label_->setWordWrap(true);
    // A click on the text has to reach the row as well.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    setAccessibleName(QString(letterFor(index)) + QStringLiteral(". ") + label);
    setOnTap(std::move(onTap));
    watchTheme(this, [this] { update(); });
}

// The cursor and focus policy follow the action: without one the row shows a plain arrow and
// cannot take the keyboard focus.
void ChoiceRow::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
}

void ChoiceRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // A hidden row, or one with animations disabled, jumps straight to the end value. Otherwise
    // the motion starts from where it stands, so a quick change back does not jump.
    if (animationsDisabled(look_) || !isVisible())
        motion_->setValue(selected ? 1.0 : 0.0);
    else if (selected)
        motion_->forward();
    else
        motion_->reverse();
}

QColor ChoiceRow::badgeFill() const {
    const Tone& tone = toneOf(this);
    return lerpColor(tone.quiet, tone.ink, motion_->value());
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    // An idle row paints no background of its own. Keyboard focus shares the hover colour, and a
    // press takes precedence over both.
    if (!onTap_ || !(underMouse() || pressed_ || hasFocus())) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed_ ? toneOf(this).selected : toneOf(this).hover);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

void ChoiceRow::mousePressEvent(QMouseEvent* event) {
    if (onTap_ && event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void ChoiceRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // Only a press that began on this row and ends inside it counts. The pressed state is cleared
    // and the repaint requested before the action runs.
    if (wasPressed && onTap_ && rect().contains(event->position().toPoint())) onTap_();
}

void ChoiceRow::keyPressEvent(QKeyEvent* event) {
    if (onTap_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        onTap_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vudozor
