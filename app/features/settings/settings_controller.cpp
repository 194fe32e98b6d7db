/*
 * Answers what the settings page shows by asking the services at the moment of each call, so it
 * keeps no copies that could go stale. The constructor joins the change signals of the session,
 * the preferences and the optional local runtime into one `changed`, after which a listener reads
 * the getters again. The slower steps are coroutines that can outlast the controller, so they take
 * what they need into locals before they first suspend.
 */
#include "app/features/settings/settings_controller.h"

#include "app/data/client_preferences.h"
#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/local/local_runtime_control.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace vudozor {

namespace {

// One table serves both directions of the conversion. A section without an entry here would turn
// into an empty id and could not be found from its name.
constexpr std::array<std::pair<SettingsSection, const char*>, 4> kSectionIds{{
    {SettingsSection::account, "account"},
    {SettingsSection::bots, "bots"},
    {SettingsSection::computer, "computer"},
    {SettingsSection::app, "app"},
}};

} // namespace

QString toString(SettingsSection section) {
    for (const auto& [value, id] : kSectionIds)
        if (value == section) return QString::fromLatin1(id);
    return {};
}

std::optional<SettingsSection> settingsSectionFromString(const QString& id) {
    for (const auto& [value, name] : kSectionIds)
        if (id == QLatin1String(name)) return value;
    return std::nullopt;
}

QString accountBadge(const QString& name) {
    if (name.isEmpty()) return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    // Cutting at a grapheme boundary keeps a letter with its combining accent, or an emoji of
    // several code units, in one piece; left(1) could split it.
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QString accountNameOf(const QString& email) {
    const qsizetype at = email.indexOf(u'@');
    // An at sign at index 3 keeps three characters. At index 0 the name is empty, and so is its
    // badge.
    return at < 0 ? email : email.left(at);
}

SettingsController::SettingsController(SettingsPageServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    for (ValueCounter* counter : {&services_.session.accountChanged(), &services_.session.onlineChanged(),
                                  &services_.session.languageChanged(), &services_.session.noticesChanged()})
        connect(counter, &ValueCounter::changed, this, &SettingsController::changed);
    connect(&services_.preferences, &ClientPreferences::changed, this, &SettingsController::changed);
    if (services_.runtime)
        connect(services_.runtime, &LocalRuntimeControl::changed, this, &SettingsController::changed);
}

std::vector<SettingsSection> SettingsController::sections() const {
    std::vector<SettingsSection> sections{SettingsSection::account, SettingsSection::bots};
    if (computerShown()) sections.push_back(SettingsSection::computer);
    sections.push_back(SettingsSection::app);
    return sections;
}

bool SettingsController::computerShown() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    // The null test comes first because the runtime is optional; the other two calls need it.
    return runtime && runtime->location() && runtime->userId();
}

bool SettingsController::sharedHermesShown() const {
    return services_.relay.online();
}

QString SettingsController::email() const {
    const std::optional<AccountRecord>& account = services_.session.account();
    return account ? account->email() : QString();
}

QString SettingsController::notificationSubtitle() const {
    return services_.account->notificationFailure();
}

bool SettingsController::notificationsOn() const {
    // A failure wins over a status: with both texts present the light is off.
    return services_.account->notificationFailure().isEmpty() && !services_.account->notificationStatus().isEmpty();
}

QString SettingsController::quitSubtitle() const {
    if (services_.runtime && services_.runtime->running())
        return services_.tr(u"这台电脑上的 Bot 会停止，服务器任务继续运行",
                            u"Bots on this computer stop; server tasks keep running");
    return services_.tr(u"服务器任务继续运行", u"Server tasks keep running");
}

QString SettingsController::language() const {
    return services_.preferences.locale();
}

QString SettingsController::appearance() const {
    return services_.preferences.appearance();
}

QCoro::Task<void> SettingsController::setLanguage(QString locale) {
    // update() takes the appearance first and the locale second; nullopt stands for the one that
    // is not being changed here and in setAppearance().
    return services_.preferences.update(std::nullopt, std::move(locale));
}

QCoro::Task<void> SettingsController::setAppearance(QString appearance) {
    return services_.preferences.update(std::move(appearance), std::nullopt);
}

QCoro::Task<void> SettingsController::signOut() {
    // The session outlives the page; the runtime may go with the program while it stops.
    SessionInfo& session = services_.session;
    QPointer<LocalRuntimeControl> runtime = services_.runtime;
    // The runtime is stopped before the logout, and an exception from stop() ends the coroutine
    // before logout() is reached. After this suspension the code touches locals and no members,
    // since the controller may be gone by then.
    if (runtime) co_await runtime->stop();
    co_await session.logout();
}

QCoro::Task<void> SettingsController::changePassword(QString currentPassword, QString password) {
    // The shared pointer held by the coroutine keeps the account service alive through both
    // awaits, even if the page closes in between.
    const std::shared_ptr<SettingsAccount> account = services_.account;
    Json body = Json::object();
    body["currentPassword"] = currentPassword.toStdString();
    body["password"] = password.toStdString();
    // An exception here skips clearSession(), so a rejected password leaves the user signed in.
    co_await account->request(kPasswordPath, QStringLiteral("POST"), std::move(body));
    co_await account->clearSession();
}

QCoro::Task<bool> SettingsController::openNotificationSettings() {
    // A local copy keeps the callable, with whatever it captured, alive until the awaited call has
    // ended.
    const auto opener = services_.links.openNotificationSettings;
    if (!opener) co_return false;
    try {
        co_return co_await opener();
    } catch (...) {
        logDetachedFailure("notification settings", std::current_exception());
    }
    co_return false;
}

} // namespace vudozor
