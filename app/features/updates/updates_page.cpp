/*
 * Shows the update state of the controller as rows, a release block and an error notice. The
 * constructor builds the whole widget tree once, mostly with empty texts, and refresh() then fills
 * in texts, visibility and enabled states from the controller. Clicks start controller coroutines
 * through detach(), their changed() signals lead back to refresh(), and no widget keeps update
 * state of its own. The first check starts at the end of construction, when the tree and the
 * connection are ready.
 */
#include "app/features/updates/updates_page.h"

#include "app/data/detach.h"
#include "app/features/local_setup/local_row.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vudozor {

UpdatesPage::UpdatesPage(UpdatesPageServices services, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updates-page"));
    // The page is the parent, so the controller goes away with it; coroutines still waiting then
    // find their QPointer null.
    controller_ = new UpdatesController(std::move(services), this);
    auto* list = new PageList(560);
    page_ = new AppPage(QString(), list, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(page_);

    installedRow_ = new LocalRow(QString());
    installedRow_->setObjectName(QStringLiteral("updates-installed"));
    check_ = new Button(QString(), Button::Variant::text);
    check_->setObjectName(QStringLiteral("check-updates"));
    check_->onClick([this] { detach(this, "update check", [&] { return controller_->check(); }); });
    latestRow_ = new LocalRow(QString(), nullptr, check_);
    latestRow_->setObjectName(QStringLiteral("updates-latest"));
    list->addWidget(new PanelGroup({installedRow_, latestRow_}));
    list->addSpacing(12);

    // Everything about a found release sits in this one container, so hiding it hides the verdict,
    // notes, progress and buttons together, whatever their own visibility is.
    release_ = new QWidget;
    release_->setObjectName(QStringLiteral("updates-release"));
    auto* column = new QVBoxLayout(release_);
    column->setContentsMargins(4, 0, 4, 12);
    column->setSpacing(8);
    verdict_ = new TextLabel(QString(), TextRole::titleSmall);
    verdict_->setObjectName(QStringLiteral("updates-verdict"));
    column->addWidget(verdict_);
    notes_ = new TextLabel(QString(), TextRole::bodySmall);
    notes_->setObjectName(QStringLiteral("updates-notes"));
    notes_->setWordWrap(true);
    notes_->setSelectable(true);
    column->addWidget(notes_);
    keeps_ = new TextLabel(QString(), TextRole::bodySmall);
    keeps_->setColorSlot(ToneSlot::secondary);
    keeps_->setWordWrap(true);
    column->addWidget(keeps_);
    progressRow_ = new QWidget;
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new ProgressLine;
    progressBar_->setObjectName(QStringLiteral("updates-progress"));
    // The stretch gives the bar all the width that the percentage leaves over.
    progress->addWidget(progressBar_, 1);
    percent_ = new TextLabel(QString(), TextRole::bodySmall);
    percent_->setObjectName(QStringLiteral("updates-percent"));
    progress->addWidget(percent_);
    column->addWidget(progressRow_);
    main_ = new Button(QString(), Button::Variant::filled);
    main_->setObjectName(QStringLiteral("download-update"));
    // One button serves both steps: mainAction() downloads while there is no file and installs
    // once there is one, and refresh() changes the label to match.
    main_->onClick([this] { detach(this, "update", [&] { return controller_->mainAction(); }); });
    // Left alignment keeps the button at its natural width; without it the column would stretch it
    // across the page.
    column->addWidget(main_, 0, Qt::AlignLeft);
    permission_ = new TextLabel(QString(), TextRole::bodySmall);
    permission_->setWordWrap(true);
    column->addWidget(permission_);
    openPermission_ = new Button(QString(), Button::Variant::outlined);
    openPermission_->setObjectName(QStringLiteral("open-install-permission"));
    // This only opens the host's settings and changes nothing in the controller, so the permission
    // hint stays until the main button is pressed again and install() finds that the host can
    // install.
    openPermission_->onClick([this] { controller_->services().updates.host().openInstallPermission(); });
    column->addWidget(openPermission_, 0, Qt::AlignLeft);
    list->addWidget(release_);

    relayHostRow_ = new LocalRow(QString());
    relayHostRow_->setObjectName(QStringLiteral("updates-relay-host"));
    relayRow_ = new LocalRow(QString());
    relayRow_->setObjectName(QStringLiteral("updates-relay"));
    latestRelayRow_ = new LocalRow(QString());
    latestRelayRow_->setObjectName(QStringLiteral("updates-latest-relay"));
    list->addWidget(new PanelGroup({relayHostRow_, relayRow_, latestRelayRow_}));
    list->addSpacing(12);
    operatorText_ = new TextLabel(QString(), TextRole::bodySmall);
    operatorText_->setColorSlot(ToneSlot::secondary);
    operatorText_->setWordWrap(true);
    list->addWidget(operatorText_);
    // Set once and left out of refresh(), since the commands read the same in both languages.
    commands_ = new TextLabel(QStringLiteral("python3 update-relay.py --check\npython3 update-relay.py --apply"),
                              TextRole::bodySmall);
    commands_->setMonospace(true);
    commands_->setSelectable(true);
    list->addWidget(commands_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("updates-error"));
    list->addWidget(error_);

    // From here on each changed() runs refresh(), which dereferences nearly every widget pointer,
    // so all of them must be set before this. The direct call fills the empty texts, and the check
    // comes last so that its first signals already reach the page.
    connect(controller_, &UpdatesController::changed, this, &UpdatesPage::refresh);
    refresh();
    detach(this, "update check", [&] { return controller_->check(); });
}

// Rewrites everything on each signal instead of tracking what changed. For a newer release without
// a file, the block shows "Update available" and "Download update"; after a click the progress row
// appears at 0%; when the file is there, the row goes and the button reads "Quit & install". The
// language is asked for with each text, so a switch shows at the next refresh.
void UpdatesPage::refresh() {
    const UpdatesController& c = *controller_;
    const UpdatesPageServices& s = c.services();
    page_->setTitle(s.tr(u"版本与更新", u"Versions & updates"));
    installedRow_->setTitle(s.tr(u"当前客户端", u"Installed client"));
    installedRow_->setSubtitle(c.installedText());
    latestRow_->setTitle(s.tr(u"最新发布", u"Latest release"));
    latestRow_->setSubtitle(c.latestText());
    check_->setText(s.tr(u"检查更新", u"Check updates"));
    check_->setEnabled(!c.busy());

    // needsPermission() keeps the block open even without a release to compare, for instance when
    // a later check finds none for this platform; the permission hint would otherwise vanish with
    // it.
    release_->setVisible(c.compared() || c.needsPermission());
    verdict_->setText(c.verdictText());
    const QString notes = c.latest() ? c.latest()->notes : QString();
    notes_->setText(notes);
    notes_->setVisible(!notes.isEmpty());
    keeps_->setText(s.tr(u"更新保留登录与设置，服务器任务和聊天历史不受影响。安装需要系统确认。",
                         u"Updates keep your login and settings. Server tasks and history are unaffected. Installation "
                         u"requires system confirmation."));
    keeps_->setVisible(c.newer());
    // The controller holds a progress value only during a download, so the row disappears by
    // itself when the download ends or fails.
    progressRow_->setVisible(c.newer() && c.progress().has_value());
    progressBar_->setValue(c.progress().value_or(0.0));
    percent_->setText(c.progressText());
    main_->setVisible(c.offersMainButton());
    main_->setText(c.mainButtonText());
    // Disabled along with the check button during any of the three actions, because the controller
    // ignores calls made while it is busy.
    main_->setEnabled(!c.busy());
    permission_->setText(s.tr(u"请允许 vudozor 安装应用，返回后再次点击安装。不会自动开启权限。",
                              u"Allow app installation for vudozor, then return and tap install again. Permission is "
                              u"never enabled automatically."));
    permission_->setVisible(c.needsPermission());
    openPermission_->setText(s.tr(u"打开安装权限设置", u"Open install permission settings"));
    openPermission_->setVisible(c.needsPermission());

    relayHostRow_->setTitle(s.tr(u"连接的 Relay", u"Connected Relay"));
    relayHostRow_->setSubtitle(c.relayHost());
    relayRow_->setTitle(s.tr(u"服务端版本", u"Server version"));
    relayRow_->setSubtitle(c.relayText());
    latestRelayRow_->setTitle(s.tr(u"最新 Relay", u"Latest Relay"));
    latestRelayRow_->setSubtitle(c.latestRelayText());
    operatorText_->setText(
        s.tr(u"Relay 由服务器管理员更新，不会因普通客户端操作重启。管理员可在部署目录运行：",
             u"Relay updates are managed by the server operator, not ordinary app accounts. Run in the "
             u"deployment directory:"));
    // The controller clears its error as an action starts, so an old failure leaves the page with
    // the first signal of the next attempt.
    error_->setText(c.error());
}

} // namespace vudozor
