/*
 * Lays out the desktop control switch with its readiness line, grant button and error line, as a
 * view over a controller. One constructor makes a controller of its own, the other shows one that
 * lives elsewhere; both go through build(). Clicks start calls on the controller, and its
 * changed() signal brings the result back through refresh(). The tile keeps no switch state of its
 * own.
 */
#include "app/features/settings/desktop_control_tile.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/settings/switch_mark.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vudozor {

DesktopControlTile::DesktopControlTile(DesktopControlServices services, QString botId, QWidget* parent)
    : QWidget(parent) {
    // The language is read here because services is moved into the controller on the next line.
    const bool zh = services.session.zh();
    controller_ = new DesktopControlController(std::move(services), std::move(botId), this);
    build(zh);
}

// The controller is not made a child of the tile, so the caller owns it and must keep it alive
// while the tile uses it.
DesktopControlTile::DesktopControlTile(DesktopControlController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
    build(controller.zh());
}

// The language passed in fixes the title, explanation and button text for the life of the tile.
// The readiness text is asked of the controller at each refresh, in the language of that moment.
void DesktopControlTile::build(bool zh) {
    setObjectName(QStringLiteral("desktop-control-tile"));
    const auto tr = [zh](const char16_t* chinese, const char16_t* english) {
        return QString::fromUtf16(zh ? chinese : english);
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("bot-desktop-control"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);
    auto* mark = new IconView(Icon::named("mouse"), 20);
    mark->setColorSlot(ToneSlot::muted);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* title = new TextLabel(tr(u"操作这台电脑", u"Operate this computer"), TextRole::bodyLarge);
    texts->addWidget(title);
    // The explanation and the readiness line read as one subtitle, the readiness on a line of its own.
    auto* subtitle = new TextLabel(tr(u"用鼠标和键盘操作运行它的电脑上你正在使用的桌面，按审批设置确认，可随时停止。",
                                      u"Uses the mouse and keyboard on the desktop you are using on its computer, "
                                      u"following approval settings; stop at any time."),
                                   TextRole::bodySmall);
    subtitle->setColorSlot(ToneSlot::secondary);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    // Left empty here; refresh() fills it at the end of build().
    readiness_ = new TextLabel(QString(), TextRole::bodySmall);
    readiness_->setObjectName(QStringLiteral("bot-desktop-control-readiness"));
    readiness_->setColorSlot(ToneSlot::secondary);
    readiness_->setWordWrap(true);
    texts->addWidget(readiness_);
    line->addLayout(texts, 1);
    switch_ = new SwitchMark(false);
    switch_->setObjectName(QStringLiteral("bot-desktop-control-switch"));
    line->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addWidget(row);

    grant_ = new Button(tr(u"打开系统授权", u"Open system permission"), Button::Variant::text);
    grant_->setObjectName(QStringLiteral("bot-desktop-grant"));
    auto* grantRow = new QHBoxLayout;
    grantRow->setContentsMargins(16, 0, 16, 4);
    grantRow->addStretch(1);
    grantRow->addWidget(grant_);
    column->addLayout(grantRow);

    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("bot-desktop-error"));
    auto* errorRow = new QVBoxLayout;
    errorRow->setContentsMargins(16, 0, 16, 0);
    errorRow->addWidget(error_);
    column->addLayout(errorRow);

    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        // The switch shows what the node answers, not the tap.
        switch_->setChecked(controller_->enabled().value_or(false));
        if (!controller_->switchable()) return;
        DesktopControlController* controller = controller_;
        // The work is tied to the controller, not to the tile, since a shared controller can
        // outlive this view.
        detach(controller, "desktop control switch", [&] { return controller->load(on); });
    });
    grant_->onClick([this] {
        // No busy check is needed here, because grant() itself returns at once when busy or when
        // the grant is not on offer.
        DesktopControlController* controller = controller_;
        detach(controller, "desktop control grant", [&] { return controller->grant(); });
    });
    connect(controller_, &DesktopControlController::changed, this, &DesktopControlTile::refresh);
    // A shared controller may already hold loaded state, which this shows at once. The signal is
    // connected before start(), so the changes of a first load reach the tile.
    refresh();
    controller_->start();
}

void DesktopControlTile::refresh() {
    const DesktopControlController& c = *controller_;
    readiness_->setText(c.readiness());
    switch_->setChecked(c.enabled().value_or(false));
    switch_->setEnabled(c.switchable());
    // The button's visibility follows the offer alone, so during a call it can stay in view but
    // disabled.
    grant_->setVisible(c.offersGrant());
    grant_->setEnabled(!c.busy());
    error_->setText(c.error());
}

} // namespace vudozor
