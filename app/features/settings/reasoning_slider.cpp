/*
 * Draws the reasoning control: a button with the current level, a retry icon after a failed load,
 * and a popup with a slider and one button per level. Input goes to the controller, whose changed
 * signal leads back to rebuild, and rebuild sets the widgets from the controller's state. The
 * popup exists only while the menu is open and there are levels to show. It can also be dismissed
 * by the window system, in which case its hide event tells the controller.
 */
#include "app/features/settings/reasoning_slider.h"

#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/notice.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

// Builds the fixed parts once; the range, the position and the level buttons are left to sync. As
// a popup it is a window of its own, though the parent still owns it.
ReasoningMenu::ReasoningMenu(const ModelPageServices& services, ReasoningController& controller, QWidget* parent)
    : QFrame(parent, Qt::Popup), services_(services), controller_(controller) {
    setObjectName(QStringLiteral("reasoning-menu"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("reasoning-slider"));
    slider_->setTickInterval(1);
    slider_->setPageStep(1);
    column->addWidget(slider_);
    levels_ = new QWidget;
    auto* row = new QHBoxLayout(levels_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    column->addWidget(levels_);
    // Moving the thumb only previews a level; the save waits for the release, so crossing several
    // levels sends one request.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { controller_.drag(value); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { controller_.release(slider_->value()); });
    sync();
}

// Brings the slider and the level buttons in line with the controller. It runs on each change
// while the menu is open, including those caused by dragging this very slider.
void ReasoningMenu::sync() {
    const QStringList levels = controller_.levels();
    const int index = controller_.sliderIndex();
    const bool disabled = controller_.disabled();
    // A new range or value set while the thumb is held could be signalled as a move and come back
    // as a drag.
    const QSignalBlocker block(slider_);
    // Five levels give 0 to 4; an empty list gives 0 to 0 instead of a negative end.
    slider_->setRange(0, std::max(0, int(levels.size()) - 1));
    // A single level has no steps to mark.
    slider_->setTickPosition(levels.size() > 1 ? QSlider::TicksBelow : QSlider::NoTicks);
    // While the thumb is held, its position belongs to the user and is left alone.
    if (!slider_->isSliderDown()) slider_->setValue(index);
    slider_->setEnabled(!disabled);
    const QString current = controller_.effort().value_or(QString());
    slider_->setAccessibleName(services_.tr(u"思考等级", u"Reasoning effort") + QStringLiteral(": ") + current);

    auto* row = static_cast<QHBoxLayout*>(levels_->layout());
    // Old buttons are deleted later: one of them may be the one whose press started this.
    retireLayoutItems(row);
    // This stretch and the one after the loop keep the buttons centred.
    row->addStretch(1);
    for (const QString& level : levels) {
        auto* button = new Button(level, Button::Variant::text);
        button->setObjectName(QStringLiteral("reasoning-level-") + level);
        const bool chosen = controller_.effort() == level;
        QFont font = button->font();
        font.setBold(chosen);
        button->setFont(font);
        if (chosen) button->setProperty("selectedFill", true);
        button->setEnabled(!disabled);
        button->onClick([this, level] { controller_.choose(level); });
        row->addWidget(button);
    }
    row->addStretch(1);
    shownLevels_ = levels;
    adjustSize();
}

// A click outside hides the popup without passing through the controller, so its state is brought
// up to date here. If the menu is already marked closed, closeMenu returns without a signal.
void ReasoningMenu::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    controller_.closeMenu();
}

void ReasoningMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    // A popup has no see-through corners without a compositor: a plain card with a hairline.
    p.fillRect(rect(), tone.raised);
    p.setPen(QPen(tone.hairline, 1));
    // A pen one unit wide is centred on its path, so half a unit inwards keeps the whole hairline
    // inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // The chosen level stands on the selected fill.
    if (const std::optional<QString>& effort = controller_.effort())
        if (auto* chosen = findChild<QWidget*>(QStringLiteral("reasoning-level-") + *effort)) {
            // The button sits inside levels_, so its corner has to be mapped to the menu's
            // coordinates. Child widgets are painted after their parent, which leaves the button's
            // text on top of this fill.
            const QRect r(chosen->mapTo(this, QPoint()), chosen->size());
            p.setPen(Qt::NoPen);
            p.setBrush(tone.selected);
            p.drawRoundedRect(QRectF(r).adjusted(1, 2, -1, -2), 8, 8);
        }
}

ReasoningSlider::ReasoningSlider(ModelPageServices services, QString botId, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("reasoning"));
    // Uses services_, as the parameter was moved into it.
    controller_ = new ReasoningController(services_.relay, services_.nodeId, std::move(botId), this);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    toggle_ = new Button(QString(), Button::Variant::text);
    toggle_->setObjectName(QStringLiteral("reasoning-toggle"));
    toggle_->setMaximumWidth(120);
    toggle_->onClick([this] { controller_->toggleMenu(); });
    layout_->addWidget(toggle_);
    retry_ = new IconAction(Icon::named("refresh"), services_.tr(u"目录获取失败", u"Catalog unavailable"),
                            [this] { controller_->reload(); });
    retry_->setObjectName(QStringLiteral("reasoning-retry"));
    retry_->setIconSize(18);
    layout_->addWidget(retry_);
    connect(controller_, &ReasoningController::changed, this, &ReasoningSlider::rebuild);
    connect(controller_, &ReasoningController::saveFailed, this,
            [this](const QString& text) { showNotice(services_.motion, this, text); });
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &ReasoningSlider::rebuild);
    // Sets the first state before anything is loaded: with no levels and no error, the control
    // stays hidden until an answer or an error arrives.
    rebuild();
    controller_->reload();
}

ReasoningSlider::~ReasoningSlider() {
    // The menu's closing tells the controller, which must not call back into a slider going away.
    disconnect(controller_, nullptr, this, nullptr);
    // The menu holds a reference to the controller, so it is deleted here, while the controller
    // still exists; child objects are destroyed only after this body.
    delete menu_;
}

// Derives the whole control from the controller's state, then opens, refreshes or removes the
// menu. The retry icon and the level button exclude each other: an error shows the first, levels
// without an error the second.
void ReasoningSlider::rebuild() {
    const ReasoningController& c = *controller_;
    setVisible(!c.hidden());
    retry_->setVisible(bool(c.error()));
    retry_->setEnabled(c.enabled());
    toggle_->setVisible(!c.error() && !c.levels().isEmpty());
    const QString shown = c.effort().value_or(QStringLiteral("…"));
    // The text is cut to 100 pixels within the button's limit of 120; the tooltip keeps the full
    // level.
    toggle_->setText(QFontMetrics(toggle_->font()).elidedText(shown, Qt::ElideRight, 100));
    toggle_->setToolTip(shown);
    toggle_->setEnabled(!c.disabled());
    // A failed load can empty the levels while the menu is still marked open, so both conditions
    // are needed to keep it up.
    if (c.menuOpen() && !c.levels().isEmpty()) {
        if (!menu_) {
            menu_ = new ReasoningMenu(services_, *controller_, this);
            // Above the button, kept inside the window's right edge.
            QPoint at = toggle_->mapToGlobal(QPoint(0, -menu_->sizeHint().height() - 6));
            const int right = window()->mapToGlobal(QPoint(window()->width(), 0)).x();
            // Leaves 8 pixels to the window's right edge: with that edge at 1000, the menu ends at
            // 992 at the latest.
            at.setX(std::min(at.x(), right - ReasoningMenu::kWidth - 8));
            menu_->move(at);
            menu_->show();
        } else {
            menu_->sync();
            // The menu paints the fill of the chosen level itself, so a change of level needs a
            // repaint of the menu as well as of its buttons.
            menu_->update();
        }
    } else if (menu_) {
        ReasoningMenu* menu = menu_;
        // Cleared before hiding, because the hide event can reach closeMenu and through its signal
        // enter rebuild again; that inner call must find no menu.
        menu_ = nullptr;
        menu->hide();
        // Deletion waits for the event loop, since this call may come from inside one of the
        // menu's own events, such as a level button's press.
        menu->deleteLater();
    }
}

} // namespace vudozor
