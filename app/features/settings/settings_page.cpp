/*
 * Builds the settings page as one scrolling column of sections, with a side navigation when the
 * window is wide enough, and keeps the two in step. Controller changes and resizes lead to
 * refresh(), which compares a text snapshot from shape() with the last one and calls rebuild()
 * when they differ. A navigation click goes through jump(), which lights the item and scrolls to
 * the section's anchor; scrolling by the user goes the other way through follow(), which lights
 * the section in view. Rows start their work as detached coroutines, so those coroutines check
 * that the page still exists after waiting.
 */
#include "app/features/settings/settings_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/session_info.h"
#include "app/features/settings/hermes_settings.h"
#include "app/features/settings/password_page.h"
#include "app/features/settings/setting_row.h"
#include "app/features/settings/settings_nav.h"
#include "app/features/settings/settings_rows.h"
#include "app/features/settings/sources_page.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/motion.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/platform_look.h"
#include "app/ui/segment.h"
#include "app/ui/status_parts.h"
#include "app/ui/retire_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

namespace {

constexpr int kQuitGap = 14;

Icon sectionIcon(SettingsSection section) {
    switch (section) {
    case SettingsSection::account: return Icon::named("person_outline");
    case SettingsSection::bots: return Icon::named("smart_toy");
    case SettingsSection::computer: return Icon::named("computer");
    case SettingsSection::app: return Icon::named("tune");
    }
    return {};
}

QString sectionTitle(const SettingsPageServices& services, SettingsSection section) {
    switch (section) {
    case SettingsSection::account: return services.tr(u"账户", u"Account");
    case SettingsSection::bots: return services.tr(u"所有 Bot", u"All Bots");
    case SettingsSection::computer: return services.tr(u"这台电脑", u"This computer");
    case SettingsSection::app: return services.tr(u"应用", u"App");
    }
    return {};
}

QWidget* chevron() {
    auto* icon = new IconView(Icon::named("chevron_right"), 18);
    icon->setColorSlot(ToneSlot::muted);
    return icon;
}

} // namespace

SettingsPage::SettingsPage(SettingsPageServices services, std::optional<QString> section, QWidget* parent)
    : AppPage(services.tr(u"设置", u"Settings"), nullptr, parent), section_(std::move(section)) {
    setObjectName(QStringLiteral("settings-page"));
    // The services are moved into the controller here, so the code below reads them through
    // controller_->services(). The base class has already taken its title from the parameter.
    controller_ = new SettingsController(std::move(services), this);
    frame_ = new QWidget;
    frameLayout_ = new QHBoxLayout(frame_);
    frameLayout_->setContentsMargins(0, 0, 0, 0);
    frameLayout_->setSpacing(0);
    scroll_ = new PageList(kContentWidth);
    scroll_->setObjectName(QStringLiteral("settings-scroll"));
    scroll_->viewport()->installEventFilter(this);
    frameLayout_->addWidget(scroll_, 1);
    setBody(frame_);
    jumpMotion_ = new Motion(controller_->services().motion.clock, kJumpMs, kJumpMs, this);
    connect(jumpMotion_, &Motion::valueChanged, this, [this](double value) {
        const double eased = curves::easeOutCubic(value);
        // The bar moves along a line between the two ends: from 100 to 500, an eased value of 0.5
        // puts it at 300.
        scroll_->verticalScrollBar()->setValue(int(std::lround(jumpFrom_ + (jumpTo_ - jumpFrom_) * eased)));
    });
    // While a jump runs the clicked item stays lit; the spy places the highlight where it lands.
    connect(jumpMotion_, &Motion::finished, this, [this] { follow(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // A jump moves the bar too. Without this test the highlight would run through the sections
        // that the jump passes on its way.
        if (!jumpMotion_->isAnimating()) follow();
    });
    connect(controller_, &SettingsController::changed, this, &SettingsPage::refresh);
    // The first build uses whatever width the page has now; resizeEvent() corrects the layout when
    // the real width falls on the other side of the limit.
    rebuild();
}

QString SettingsPage::activeSection() const {
    if (active_) return *active_;
    const std::vector<SettingsSection> sections = controller_->sections();
    // front() is valid because sections() includes the account section in every case.
    return toString(sections.front());
}

QWidget* SettingsPage::anchor(const QString& id) const {
    const auto it = anchors_.find(id);
    return it == anchors_.end() ? nullptr : it->second.data();
}

bool SettingsPage::jumping() const {
    return jumpMotion_->isAnimating();
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    // The user's own scrolling takes over from a jump under way.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) jumpMotion_->stop();
    // The wheel event is passed on and not consumed here, so the scroll that stopped the jump
    // still takes effect.
    return AppPage::eventFilter(watched, event);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    AppPage::resizeEvent(event);
    // Most resizes end in refresh() without a rebuild, since the snapshot holds "wide" or "narrow"
    // and not the width itself.
    refresh();
}

void SettingsPage::showEvent(QShowEvent* event) {
    AppPage::showEvent(event);
    // The requested section is used once. Hiding and showing the page again leaves the user's
    // scroll position alone.
    if (sectionShown_ || !section_) return;
    sectionShown_ = true;
    // The anchors have their places once the column has been laid out.
    afterFirstFrames(this, [this] {
        if (section_) jump(*section_, false);
    });
}

// The snapshot lists the values the rows are built from, one per line. A new row text or condition
// that can change while the page is open has to be added here, or refresh() will not notice it.
// The appearance is left out on purpose, as refresh() updates that control in place.
QString SettingsPage::shape() const {
    const SettingsController& c = *controller_;
    const SettingsPageServices& s = c.services();
    QStringList parts;
    parts << (width() >= kNavigationMinWidth ? QStringLiteral("wide") : QStringLiteral("narrow"))
          << (s.session.zh() ? QStringLiteral("zh") : QStringLiteral("en"));
    for (SettingsSection section : c.sections()) parts << toString(section);
    // The empty string holds the line of an absent "shared", so the values after it keep their
    // distance from each other.
    parts << (c.sharedHermesShown() ? QStringLiteral("shared") : QString()) << c.email() << c.notificationSubtitle()
          << (c.notificationsOn() ? QStringLiteral("on") : QStringLiteral("off")) << c.quitSubtitle() << c.language();
    return parts.join(QChar(u'\n'));
}

void SettingsPage::refresh() {
    // Done before the comparison and without a rebuild, so a changed appearance moves the
    // selection in the existing control.
    if (appearance_) appearance_->setCurrent(controller_->appearance());
    if (shape() != shape_) rebuild();
}

void SettingsPage::rebuild() {
    // Stored before the widgets are built, so a refresh() set off during the build finds an equal
    // snapshot and does not start a second one.
    shape_ = shape();
    const SettingsPageServices& services = controller_->services();
    setTitle(services.tr(u"设置", u"Settings"));
    const bool wide = width() >= kNavigationMinWidth;
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Read before the column is emptied, because the bar's range, and with it the value, can
    // shrink when the content goes.
    const int position = bar->value();
    // The end of a running jump was computed from the old anchors and means nothing in the new
    // column.
    jumpMotion_->stop();

    const std::vector<SettingsSection> sections = controller_->sections();
    if (!controller_->computerShown() && localPanel_) {
        retireView(localPanel_);
        localPanel_ = nullptr;
    }
    // The local panel is handed to clear() as the view to spare. sectionContent() adds the same
    // panel again below, so it keeps its state across rebuilds.
    scroll_->clear(localPanel_);
    anchors_.clear();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SettingsSection section = sections[i];
        const QString id = toString(section);
        QWidget* anchor = nullptr;
        // In the narrow layout the first section has no heading, but jump() and follow() still
        // need a widget that marks its top, so an empty one of height 0 stands in.
        if (i == 0 && !wide) {
            anchor = new QWidget;
            anchor->setFixedHeight(0);
        } else {
            anchor = new SectionLabel(sectionTitle(services, section));
        }
        anchor->setObjectName(QStringLiteral("settings-section-") + id);
        scroll_->addWidget(anchor);
        anchors_[id] = anchor;
        for (QWidget* child : sectionContent(section)) scroll_->addWidget(child);
    }
    // A section that is gone leaves no active id behind.
    if (active_ &&
        std::none_of(sections.begin(), sections.end(), [&](SettingsSection s) { return toString(s) == *active_; }))
        active_.reset();

    // Has to follow the reset above, because the new navigation takes its lit row from
    // activeSection(), which falls back to the first section when active_ is empty.
    rebuildNavigation();

    // The column keeps its place across a rebuild (a language switch, the relay coming back).
    if (QWidget* content = scroll_->widget()) {
        // Lays the new column out now instead of in a later event, so that the maximum read below
        // belongs to the new content and not to the old.
        content->layout()->activate();
        QCoreApplication::sendPostedEvents(content, QEvent::LayoutRequest);
    }
    const QSignalBlocker quiet(bar);
    // A shorter column limits the old place: position 900 with a new maximum of 600 gives 600.
    bar->setValue(std::min(position, bar->maximum()));
}

void SettingsPage::rebuildNavigation() {
    const bool wide = width() >= kNavigationMinWidth;
    // The navigation is replaced as a whole. The pointer is cleared before the narrow case
    // returns, and setActive() tests it, so a page without navigation works the same way.
    if (nav_) {
        retireView(nav_);
        nav_ = nullptr;
    }
    if (!wide) return;
    std::vector<SettingsNav::Item> items;
    for (SettingsSection section : controller_->sections())
        items.push_back({toString(section), sectionTitle(controller_->services(), section), sectionIcon(section)});
    nav_ = new SettingsNav(controller_->services().motion, std::move(items), activeSection(),
                           [this](const QString& id) { jump(id); });
    nav_->setFixedWidth(kNavigationWidth);
    // Index 0 puts it to the left of the scrolling column, which the constructor added first.
    frameLayout_->insertWidget(0, nav_);
}

std::vector<QWidget*> SettingsPage::sectionContent(SettingsSection section) {
    const SettingsPageServices& s = controller_->services();
    const SettingsPageLinks& links = s.links;
    std::vector<QWidget*> rows;
    // linkRow() gives null when there is no page to open, and such a row is left out here, so the
    // calls below need no tests of their own.
    const auto add = [&rows](QWidget* row) {
        if (row) rows.push_back(row);
    };
    switch (section) {
    case SettingsSection::account: {
        const QString name = controller_->accountName();
        auto* account = new AccountRow(accountBadge(name), name, controller_->email());
        account->setObjectName(QStringLiteral("settings-account"));
        add(account);
        // The page is created at the click, not while the row is built, so each visit starts with
        // a fresh one.
        add(linkRow(QStringLiteral("settings-password"), s.tr(u"修改密码", u"Change password"),
                    [this]() -> QWidget* { return new PasswordPage(controller_->services()); }));
        add(linkRow(QStringLiteral("settings-statistics"), s.tr(u"统计", u"Statistics"), links.statistics));
        auto* signOutRow = new SettingRow(s.tr(u"退出账号", u"Sign out"), QString(), nullptr,
                                          [this] { detach(this, "settings sign-out", [this] { return signOut(); }); });
        signOutRow->setObjectName(QStringLiteral("settings-sign-out"));
        add(signOutRow);
        return {new PanelGroup(rows)};
    }
    case SettingsSection::bots: {
        add(linkRow(QStringLiteral("settings-sources"), s.tr(u"模型来源", u"Model sources"),
                    [this]() -> QWidget* { return new SourcesPage(controller_->services().models); }));
        add(linkRow(QStringLiteral("settings-user-memory"), s.tr(u"关于你", u"About you"),
                    forComputer(links.userMemory)));
        add(linkRow(QStringLiteral("settings-extensions"), s.tr(u"Skills 与插件", u"Skills & plugins"),
                    forComputer(links.extensions)));
        // The row comes and goes with the relay: its presence is part of shape(), so a change of
        // the online state leads to a rebuild.
        if (controller_->sharedHermesShown())
            add(linkRow(QStringLiteral("settings-shared-hermes"), s.tr(u"共用 Hermes 设置", u"Shared Hermes settings"),
                        [this]() -> QWidget* {
                            const SettingsPageServices& services = controller_->services();
                            auto* page = new AppPage(services.tr(u"共用 Hermes 设置", u"Shared Hermes settings"),
                                                     new HermesSettings(services.models, std::nullopt));
                            page->setObjectName(QStringLiteral("shared-hermes-page"));
                            return page;
                        }));
        return {new PanelGroup(rows)};
    }
    case SettingsSection::computer: {
        // Made on first use and then kept in localPanel_, so later rebuilds return the same
        // widget. rebuild() drops it when the section disappears, and a new one is made if it
        // comes back.
        if (!localPanel_ && links.localPanel) localPanel_ = links.localPanel();
        if (!localPanel_) return {};
        return {localPanel_};
    }
    case SettingsSection::app: return {appRows()};
    }
    return {};
}

QWidget* SettingsPage::appRows() {
    const SettingsPageServices& s = controller_->services();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<QWidget*> rows;

    auto* language = new Segment(
        s.motion, controller_->language(),
        {{QStringLiteral("zh"), QStringLiteral("中"), {}, {}}, {QStringLiteral("en"), QStringLiteral("EN"), {}, {}}},
        [this](const QVariant& value) {
            // The segment just stores the choice. The texts change when the preferences report it:
            // the language is part of shape(), so refresh() then builds the page again.
            detach(this, "language", [&] { return controller_->setLanguage(value.toString()); });
        });
    language->setObjectName(QStringLiteral("settings-language"));
    rows.push_back(new ControlRow(s.tr(u"语言", u"Language"), language));

    auto* appearance = new Segment(
        s.motion, controller_->appearance(),
        {{QStringLiteral("system"), QString(), Icon::named("brightness_auto"), s.tr(u"跟随系统", u"System")},
         {QStringLiteral("light"), QString(), Icon::named("light_mode"), s.tr(u"浅色", u"Light")},
         {QStringLiteral("dark"), QString(), Icon::named("dark_mode"), s.tr(u"深色", u"Dark")}},
        [this](const QVariant& value) {
            detach(this, "appearance", [&] { return controller_->setAppearance(value.toString()); });
        });
    appearance->setObjectName(QStringLiteral("settings-appearance"));
    // Kept so that refresh() can move the selection; a rebuild replaces it with the new control.
    appearance_ = appearance;
    rows.push_back(new ControlRow(s.tr(u"外观", u"Appearance"), appearance));

    auto* light = new StatusDot(controller_->notificationsOn(), 8);
    light->setObjectName(QStringLiteral("settings-notifications-light"));
    // The subtitle is the failure text, and a failure also turns the light off, so the two agree.
    // Both are fixed when the row is built and follow later changes through a rebuild.
    auto* notifications =
        new SettingRow(s.tr(u"通知", u"Notifications"), controller_->notificationSubtitle(), light,
                       [this] { detach(this, "notification settings", [this] { return openNotifications(); }); });
    notifications->setObjectName(QStringLiteral("settings-notifications"));
    rows.push_back(notifications);

    if (QWidget* updates =
            linkRow(QStringLiteral("settings-updates"), s.tr(u"版本与更新", u"Versions & updates"), s.links.updates))
        rows.push_back(updates);
    column->addWidget(new PanelGroup(rows));

    // Quitting is offered just when the host supplies a way to do it, and gets a panel of its own
    // below the others.
    if (s.links.quit) {
        column->addSpacing(kQuitGap);
        auto* quit =
            new SettingRow(s.tr(u"退出应用", u"Quit application"), controller_->quitSubtitle(), nullptr, [this] {
                const auto run = controller_->services().links.quit;
                detach(this, "quit", [&] { return run(); });
            });
        quit->setObjectName(QStringLiteral("quit-application"));
        column->addWidget(new PanelGroup({quit}));
    }
    return box;
}

// Binds a link that needs a node id into one without arguments, which is what linkRow() takes. The
// id is copied when the row is built. An empty link must give an empty function, because a lambda
// wrapped around it would look usable and linkRow() would show a row that cannot open.
std::function<QWidget*()> SettingsPage::forComputer(const std::function<QWidget*(QString nodeId)>& link) const {
    if (!link) return {};
    return [link, nodeId = controller_->services().models.nodeId] { return link(nodeId); };
}

QWidget* SettingsPage::linkRow(const QString& key, const QString& title, std::function<QWidget*()> make) {
    if (!make) return nullptr;
    // The handler holds its own copy of `make` and calls it at each click.
    auto* row = new SettingRow(title, QString(), chevron(), [this, make] { open(make()); });
    row->setObjectName(key);
    return row;
}

void SettingsPage::open(QWidget* page) {
    // A maker may return no page; the click then has no effect.
    if (!page) return;
    detach(this, "settings page", [&] { return pushPage(this, page); });
}

void SettingsPage::setActive(const QString& id) {
    // Stored even without a navigation, so that widening the window later builds one with the
    // right row lit.
    active_ = id;
    if (nav_) nav_->setActive(id);
}

void SettingsPage::jump(const QString& id, bool animate) {
    // The id can come from the constructor's caller, so text that names no section is dropped
    // before it can become the active id.
    if (!settingsSectionFromString(id)) return;
    setActive(id);
    QWidget* target = anchor(id);
    QWidget* content = scroll_->widget();
    if (!target || !content) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    jumpMotion_->stop();
    // Taken from the bar and not from the previous target, so a click during a jump continues from
    // the place now shown.
    jumpFrom_ = bar->value();
    // A section near the end may not be able to reach the top: an anchor at 900 with a maximum of
    // 600 gives 600.
    jumpTo_ = std::clamp(target->mapTo(content, QPoint(0, 0)).y(), 0, bar->maximum());
    // Setting the bar directly fires valueChanged with no animation running, so follow() then has
    // the last word on the highlight. With equal ends the bar does not change and the clicked item
    // stays lit.
    if (!animate || animationsDisabled(controller_->services().motion.look) || jumpFrom_ == jumpTo_) {
        bar->setValue(jumpTo_);
        return;
    }
    // Value 0 stands for jumpFrom_, the place the bar already has, so resetting the motion causes
    // no visible step.
    jumpMotion_->setValue(0);
    jumpMotion_->forward();
}

// Picks the last section whose anchor has reached the band at the top of the page. With anchors at
// -400, 20 and 500 and a band limit between 20 and 500, the second section is lit.
void SettingsPage::follow() {
    // The children of a hidden page are not visible either, so the loop would skip them and put
    // the highlight back on the first section.
    if (!isVisible()) return;
    const std::vector<SettingsSection> sections = controller_->sections();
    QString candidate = toString(sections.front());
    for (SettingsSection section : sections) {
        const QString id = toString(section);
        QWidget* target = anchor(id);
        if (!target || !target->isVisible()) continue;
        // Mapped to the page and not to the content, so the result already includes the scroll
        // offset.
        if (target->mapTo(this, QPoint(0, 0)).y() <= kSpyBand) candidate = id;
    }
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // A short last section cannot scroll up to the band, so reaching the end of the column selects
    // it.
    if (bar->maximum() - bar->value() < 1) candidate = toString(sections.back());
    // An empty active_ differs from any id, so the first call after a reset sets one.
    if (candidate != active_) setActive(candidate);
}

QCoro::Task<void> SettingsPage::signOut() {
    // A second tap while the first sign-out runs would sign out a session that is already gone.
    if (signingOut_) co_return;
    signingOut_ = true;
    QPointer<SettingsPage> self(this);
    // Copied before the wait, because the page and its controller may be gone when the coroutine
    // continues.
    const MotionContext motion = controller_->services().motion;
    try {
        co_await controller_->signOut();
    } catch (...) {
        if (self) {
            // Cleared so that the user can try again after a failure. The error ends here as a
            // notice and does not travel on to detach().
            self->signingOut_ = false;
            showNotice(motion, self, errorText(std::current_exception()));
        }
        co_return;
    }
    if (!self) co_return;
    signingOut_ = false;
    // Closes the stacked pages until pop() reports that nothing more was closed. The loop uses the
    // local navigator pointer alone, since this page can be among those that go.
    if (Navigator* navigator = Navigator::of(this))
        while (navigator->pop()) {}
}

QCoro::Task<void> SettingsPage::openNotifications() {
    QPointer<SettingsPage> self(this);
    const MotionContext motion = controller_->services().motion;
    const bool opened = co_await controller_->openNotificationSettings();
    // The controller turns a missing opener and a thrown error into false, so both end in the
    // notice that sends the user to the system settings by hand. With the page gone there is
    // nowhere to show it.
    if (opened || !self) co_return;
    showNotice(motion, self,
               self->controller_->services().tr(u"请在系统设置中开启通知", u"Allow notifications in system settings"));
}

} // namespace vudozor
