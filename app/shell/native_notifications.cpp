/*
 * Turns messages relayed by the client into system notifications or in-window notices, and brings
 * the user to the conversation when one is clicked. Initialization connects the relay, starts the
 * platform notifier, explains notifications once and then follows account changes. Each message is
 * checked against the session, the ids already handled and what is on screen before it is shown.
 * Coroutines here may resume after the object is gone or disposed, so they test a QPointer to it
 * first and `disposed_` second.
 */
#include "app/shell/native_notifications.h"

#include "app/data/vudozor_client.h"
#include "app/platform/app_lifecycle.h"
#include "app/platform/desktop_host.h"
#include "app/platform/os_notifier.h"
#include "app/ui/alert_dialog.h"

#include "app/data/detach.h"

#include <QWidget>

namespace vudozor {

// The host is kept by address and tested before each use, unlike the client, notifier, lifecycle
// and clock, which must outlive this object.
NativeNotifications::NativeNotifications(VudozorClient& client, OsNotifier& platform, DesktopHost& host,
                                         AppLifecycle& lifecycle, Clock& clock, QObject* parent)
    : QObject(parent), client_(client), platform_(platform), host_(&host), lifecycle_(lifecycle), clock_(clock) {}

NativeNotifications::~NativeNotifications() {
    dispose();
}

// Relayed messages are connected before the first wait, so those arriving during startup can still
// become in-window notices. Any exception below, from the notifier, the dialog or the
// registration, is reported as notifications being unavailable.
QCoro::Task<void> NativeNotifications::initialize(QWidget* context) {
    QPointer<NativeNotifications> self(this);
    QPointer<QWidget> where(context);
    subscriptions_ << connect(&client_, &VudozorClient::relayNotification, this, [this](const Json& payload) {
        detach(this, "showing a notification", [&] { return show(payload); });
    });
    try {
        co_await platform_.initialize({kAppName, kAppUserModelId, kActivatorGuid});
        if (!self || disposed_) co_return;
        subscriptions_ << connect(&platform_, &OsNotifier::clicked, this, &NativeNotifications::openPayload);
        // A payload present at launch takes the same path as a click.
        if (auto launch = platform_.launchPayload()) openPayload(*launch);

        PreferencesStore& store = client_.preferences().store();
        // Without a living widget to hold the dialog the key stays unset, so the explanation is
        // offered at a later start.
        if (store.get(kRequestedKey).is_null() && where) {
            AlertDialogSpec consent;
            consent.title = client_.tr(QStringLiteral("开启任务通知"), QStringLiteral("Stay updated"));
            consent.text = client_.tr(QStringLiteral("回复、提问和审批会提醒你，并显示预览。"),
                                      QStringLiteral("Get replies, questions and approvals with a preview."));
            consent.buttons = {client_.tr(QStringLiteral("继续"), QStringLiteral("Continue"))};
            consent.key = QStringLiteral("notification-consent");
            // However the dialog closes, the explanation has been given.
            co_await showAlertDialog(where, consent);
            if (!self || disposed_) co_return;
            store.set(kRequestedKey, true);
        }
        // Must precede registerSession, which returns at once while this is false.
        ready_ = true;
        clientListener_ =
            connect(&client_.accountChanged(), &ValueCounter::changed, this, &NativeNotifications::onClientChange);
        co_await registerSession();
    } catch (...) {
        if (self && !disposed_) client_.setNotificationState(NotificationFailure::unavailable);
    }
}

// Contains no wait, so `registering_` guards against being entered again from a call made in its
// own body.
QCoro::Task<void> NativeNotifications::registerSession() {
    if (!ready_ || disposed_ || registering_) co_return;
    registering_ = true;
    const std::optional<QString> token = client_.session().token();
    if (!token) {
        registeredToken_.reset();
        // Signing out forgets the handled ids, so the next session starts with an empty set.
        shownIds_.clear();
    } else {
        registeredToken_ = token;
        client_.setNotificationsEnabled();
    }
    registering_ = false;
    // With a session the failure text is cleared; either way the client's notices counter tells of a change.
    if (!disposed_) client_.setNotificationState(token ? std::optional(NotificationFailure::none) : std::nullopt);
    co_return;
}

void NativeNotifications::onClientChange() {
    // Account changes that leave the token alone do nothing; two absent tokens also compare equal.
    if (disposed_ || client_.session().token() == registeredToken_) return;
    detach(this, "notification registration", [&] { return registerSession(); });
}

// Takes the payload by value, so the coroutine owns it across its waits.
QCoro::Task<void> NativeNotifications::show(Json payload) {
    if (disposed_ || !client_.session().token()) co_return;
    // Marked before any wait, so the same notification arriving twice is handled once.
    const QString id = json::text(json::at(payload, "notificationId"));
    if (shownIds_.contains(id)) co_return;
    shownIds_.insert(id);

    QPointer<NativeNotifications> self(this);
    try {
        const bool atWindow = host_ && host_->window().isFocused() && client_.connection().autoReconnect() &&
                              lifecycle_.state() == AppLifecycleState::resumed;
        if (atWindow) {
            const Json& nodeId = json::at(payload, "nodeId");
            const Json& conversationId = json::at(payload, "conversationId");
            // With computer A and conversation 7 open, a message for A and 8 sets a notice, and
            // one for A and 7 sets none. Neither reaches the system.
            const bool onScreen =
                nodeId.is_string() && conversationId.is_string() && client_.nodeRegistry().selectedNodeId() &&
                qs(nodeId) == *client_.nodeRegistry().selectedNodeId() && client_.activeConversationId() &&
                qs(conversationId) == *client_.activeConversationId();
            if (!onScreen) client_.setForegroundNotice(payload);
            co_return;
        }
        if (!ready_) co_return;
        // The remainder keeps the id within a positive int: 1,700,000,000,000 ms gives
        // 1,340,435,223.
        const int notificationId = int(clock_.now().toMSecsSinceEpoch() % 2147483647);
        // The whole payload travels as text and is parsed again by openPayload.
        co_await platform_.show(notificationId, json::text(json::at(payload, "displayName")),
                                json::text(json::at(payload, "preview")), QString::fromStdString(json::dump(payload)));
    } catch (...) {
        if (self && !disposed_) client_.setNotificationState(NotificationFailure::cannotShow);
    }
}

void NativeNotifications::openPayload(const QString& payload) {
    if (disposed_ || payload.isEmpty()) return;
    Json object;
    try {
        object = json::object(json::parse(payload.toStdString()));
    } catch (const std::exception&) {
        return; // not a payload of ours
    }
    // The window may be hidden in the tray; opening a conversation there would show nothing.
    if (host_) host_->reveal();
    client_.openNotification(std::move(object));
}

// May be called repeatedly, and the destructor calls it too. The flag is set first, so suspended
// coroutines stop at their next check.
void NativeNotifications::dispose() {
    if (disposed_) return;
    disposed_ = true;
    disconnect(clientListener_);
    for (const auto& subscription : subscriptions_) disconnect(subscription);
    subscriptions_.clear();
}

} // namespace vudozor
