/*
 * Draws the side navigation of the settings page and reports clicks on it. SettingsNav builds one
 * row per item and keeps rows and items in the same order, so an index found in one list is valid
 * in the other. A click goes out through the callback and does not move the highlight; the owner
 * does that by calling setActive(), which passes the new state to the rows. A row then runs its
 * Motion, whose value sets the strength of the background at the next paint.
 */
#include "app/features/settings/settings_nav.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/painting.h"
#include "app/ui/platform_look.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

namespace {

constexpr int kFillMs = 180;
constexpr double kGap = 10;
constexpr double kIconSize = 18;
constexpr double kTitleSize = 14;
constexpr double kRadius = 10;

QFont titleFont(bool active) {
    return uiFont(kTitleSize, active ? 600 : 400);
}

} // namespace

SettingsNavRow::SettingsNavRow(MotionContext motion, Icon icon, const QString& title, bool active, QWidget* parent)
    : QAbstractButton(parent),
      look_(motion.look),
      icon_(icon),
      active_(active),
      motion_(new Motion(motion.clock, kFillMs, kFillMs, this)) {
    setText(title);
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starting at the end value shows a row that is created active with its full fill, without a
    // fade.
    motion_->setValue(active ? 1 : 0);
    connect(motion_, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
}

void SettingsNavRow::setActive(bool active) {
    // Repeated calls with the same state are common, as the owner sets the whole list at once;
    // leaving here keeps a running fade undisturbed.
    if (active == active_) return;
    active_ = active;
    if (animationsDisabled(look_))
        motion_->setValue(active ? 1 : 0);
    else if (active)
        motion_->forward();
    else
        motion_->reverse();
    // Icon colour and title weight depend on active_ and not on the fade, so they switch with this
    // repaint.
    update();
}

double SettingsNavRow::fill() const {
    return curves::easeOutCubic(motion_->value());
}

QSize SettingsNavRow::sizeHint() const {
    // Measured in the semi-bold face even for an inactive row, so the hint stays the same when the
    // row becomes active. The extra 1 makes up for the cut to int: a 60.4 wide title needs 108.4
    // and gets 109.
    const QFontMetricsF metrics(titleFont(true));
    return QSize(int(kGap + kIconSize + kGap + metrics.horizontalAdvance(text()) + kGap + 1), kHeight);
}

QSize SettingsNavRow::minimumSizeHint() const {
    return QSize(int(kGap + kIconSize + kGap), kHeight);
}

void SettingsNavRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    if (const double shown = fill(); shown > 0) {
        QColor background = tone.selected;
        // The fade scales the alpha the tone already has: 0.5 at half fill gives 0.25.
        background.setAlphaF(background.alphaF() * shown);
        painter.fillPath(superellipsePath(QRectF(rect()), kRadius), background);
    }
    const QColor& color = active_ ? tone.ink : tone.secondary;
    const double middle = height() / 2.0;
    paintIcon(painter, QRectF(kGap, middle - kIconSize / 2, kIconSize, kIconSize), icon_, kIconSize, color);
    const QFont font = titleFont(active_);
    const double left = kGap + kIconSize + kGap;
    // At the minimum width of 38 the rest would be 38 - 38 - 10 = -10, so it is held at 0.
    const QRectF box(left, 0, std::max(0.0, width() - left - kGap), height());
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text(), Qt::ElideRight, box.width()));
}

SettingsNav::SettingsNav(MotionContext motion, std::vector<Item> items, QString active,
                         std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), active_(std::move(active)), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("settings-nav"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 30, 8, 12);
    column->setSpacing(2);
    for (const Item& item : items_) {
        auto* row = new SettingsNavRow(motion, item.icon, item.title, item.id == active_);
        row->setObjectName(QStringLiteral("settings-nav-") + item.id);
        // The id is copied into the handler because `item` is a reference that ends with the loop
        // step.
        connect(row, &QAbstractButton::clicked, this, [this, id = item.id] {
            if (onSelect_) onSelect_(id);
        });
        column->addWidget(row);
        rows_.push_back(row);
    }
    column->addStretch(1);
}

void SettingsNav::setActive(const QString& id) {
    active_ = id;
    // An id that matches no item turns the highlight off in all rows.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setActive(items_[i].id == id);
}

SettingsNavRow* SettingsNav::row(const QString& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (items_[i].id == id) return rows_[i];
    return nullptr;
}

} // namespace vudozor
