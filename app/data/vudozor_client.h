#pragma once

#include "app/data/account_session.h"
#include "app/data/client_preferences.h"
#include "app/data/clock.h"
#include "app/data/json.h"
#include "app/data/node_data.h"
#include "app/data/ordered_map.h"
#include "app/data/preferences_store.h"
#include "app/data/read_positions.h"
#include "app/data/relay_transport.h"
#include "app/data/secret_store.h"
#include "app/data/value_counter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace vudozor {

class LocalContent;

// What the client is built on. Production passes the platform's stores and the built-in service
// origin; tests pass in-memory stores, a virtual clock and the fake service's origin.
struct ClientServices {
    // The service origin (serviceOrigin() in production).
    QUrl origin;
    PreferencesStore& preferences;
    SecretStore& secrets;
    Clock& clock = systemClock();
    // The one HTTP client; the session makes its own when none is given.
    QNetworkAccessManager* http = nullptr;
};

// Q_OBJECT would declare a static tr(const char*, const char*) that wins over the text-pair tr
// below for every call with two literals and silently returns the first one. The client has no
// use for Qt's translation lookup, so the macro declares nothing here and tr(zh, en) is ours.
#pragma push_macro("QT_TR_FUNCTIONS")
#undef QT_TR_FUNCTIONS
#define QT_TR_FUNCTIONS

// The single model of the client application. One instance lives for the whole process; pages
// receive it, read its state, listen to changed() and call its operations, but never own it.
// It owns the account session, the relay link, the preferences, the read positions, one NodeData
// per paired computer and the small stores of per-user interface state, and it runs the session
// lifecycle: start, sign-in, bootstrap, refresh, foreground and background, node selection and
// sign-out.
//
// Every asynchronous step that acts on an answer first checks that the client still exists, is
// not disposed and still holds the token the request was made with; an answer of an ended
// session is dropped.
class VudozorClient : public QObject {
    Q_OBJECT
public:
    // Secret-store key prefix of the content cache's owner record (followed by the base URI).
    static inline const QString kOwnerKeyPrefix = QStringLiteral("content-user:");

    explicit VudozorClient(ClientServices services, QObject* parent = nullptr);
    ~VudozorClient() override;

    // Fields, in the order of the client model.
    AccountSession& session() const { return *session_; }
    ClientPreferences& preferences() const { return *preferences_; }
    // The open per-user content cache; null until the account is known.
    LocalContent* content() const { return content_.get(); }
    const std::optional<QString>& userId() const { return userId_; }
    Json& workspace() { return workspace_; }
    OrderedMap<QString>& quotes() { return quotes_; }
    OrderedMap<Json>& views() { return views_; }
    ValueCounter& restored() const { return *restored_; }
    ReadPositions& readPositions() const { return *readPositions_; }
    RelayTransport& connection() const { return *connection_; }
    const std::optional<QString>& selectedNodeId() const { return selectedNodeId_; }
    const std::optional<QString>& activeConversationId() const { return activeConversationId_; }
    void setActiveConversationId(std::optional<QString> conversationId) { activeConversationId_ = std::move(conversationId); }
    const QString& errorText() const { return errorText_; }
    bool disposed() const { return disposed_; }
    const OrderedMap<std::shared_ptr<NodeData>>& nodes() const { return nodes_; }
    OrderedMap<Json>& attachments() { return attachments_; }
    OrderedMap<QString>& drafts() { return drafts_; }
    OrderedMap<Json>& routineDrafts() { return routineDrafts_; }
    const std::optional<Json>& foregroundNotice() const { return foregroundNotice_; }
    void setForegroundNotice(std::optional<Json> notice);
    const std::optional<Json>& pendingNotification() const { return pendingNotification_; }
    // The home page takes the last opened notification once, at its start.
    std::optional<Json> takePendingNotification();
    const QString& notificationStatus() const { return notificationStatus_; }
    void setNotificationStatus(QString status);
    const QString& notificationFailure() const { return notificationFailure_; }

    // Asynchronous start: preferences, the selected node, the stored token, the cached content,
    // then bootstrap (waited for only when nothing was cached).
    QCoro::Task<void> initialize();
    // Full account check (GET /api/me) and relay connection. Never fails: failures become the
    // error text (or sign the client out on 401).
    QCoro::Task<void> bootstrap();
    // Account check without touching the relay.
    QCoro::Task<void> refreshMe();
    // Signs in with an e-mail address and a password; a refusal reaches the caller.
    QCoro::Task<void> login(QString email, QString password);
    // Takes the answer of a sign-in step that carries a token, then bootstraps.
    QCoro::Task<void> acceptSession(Json response);
    // Signs out locally, telling the service; only a failure that is not a connection failure
    // reaches the caller, after the local sign-out.
    QCoro::Task<void> logout();
    // Forgets everything of the signed-in user in memory and the stored token.
    QCoro::Task<void> clearSession();
    // The application went to the background or was hidden, and came back.
    void pause();
    void resume();
    // Makes a node the selected one and synchronises it when it can.
    QCoro::Task<void> selectNode(QString nodeId);

    // The NodeData of a node, made when absent.
    std::shared_ptr<NodeData> nodeData(const QString& nodeId);
    // The NodeData of a node when one is held.
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const;
    // The selected node's data; with no node selected, an empty placeholder under "".
    NodeData& node();
    // The relay is ready and the selected node is online.
    bool online() const;

    // The language preference is exactly "zh".
    bool zh() const;
    // The Chinese text when zh(), else the English one.
    QString tr(const QString& zh, const QString& en) const;

    // The draft key of a conversation of the selected node: node id, ":", conversation id.
    QString draftKey(const QString& conversationId) const;

    void setNotificationState(std::optional<QString> failure = std::nullopt);
    void openNotification(Json payload);
    void reportError(QString text);
    // Sends a message at once, outside the delivery queue; a failure reaches the caller.
    QCoro::Task<void> send(QString conversationId, QString text);

    // A remote call to a node (the selected one by default).
    QCoro::Task<Json> rpc(QString method, Json params = Json::object(), std::optional<QString> nodeId = std::nullopt);

    // Ends the client for good.
    void dispose();

Q_SIGNALS:
    void changed();
    // One payload per "notify" envelope, with the node id added.
    void relayNotification(const vudozor::Json& payload);
    // The payload of a notification the user opened.
    void notificationOpened(const vudozor::Json& payload);
    void foregroundNoticeChanged();

private:
    void notify();
    // The client still exists, is not disposed and still holds the token of the request.
    static bool current(const QPointer<VudozorClient>& self, const std::optional<QString>& token);
    // Online flags of the listed nodes and the selection, from an account record.
    void applyAccount(const Json& me);
    QCoro::Task<void> storeOwnerRecord(QString userId, std::optional<QString> token);
    QCoro::Task<void> restoreConnection();
    void flushDetached();

    // Where the other parts of the client core plug in. Each is the operation of that name; the
    // bodies here are what holds until the part is built.
    // Envelope dispatch of relay events and node synchronisation.
    void receive(const Json& envelope);
    QCoro::Task<void> synchronize(QString nodeId);
    // The per-user content cache.
    QCoro::Task<void> openContent(QString userId);
    QCoro::Task<void> restoreContent();
    void saveContent(std::optional<QString> nodeId = std::nullopt, std::optional<QString> conversationId = std::nullopt);
    QCoro::Task<void> flushContent();
    // The delivery queue.
    void drainDeliveries();
    void suspendDeliveries();
    QCoro::Task<void> saveDeliveries();
    void disposeDeliveries();

    Clock& clock_;
    PreferencesStore& store_;
    SecretStore& secrets_;
    std::unique_ptr<AccountSession> session_;
    std::unique_ptr<ClientPreferences> preferences_;
    std::shared_ptr<LocalContent> content_;
    std::optional<QString> userId_;
    Json workspace_ = Json::object();
    OrderedMap<QString> quotes_;
    OrderedMap<Json> views_;
    QStringList dirtyNodes_;
    QStringList dirtyConversations_;
    std::unique_ptr<Timer> saveTimer_;
    std::unique_ptr<Timer> viewsTimer_;
    std::unique_ptr<ValueCounter> restored_;
    std::unique_ptr<ReadPositions> readPositions_;
    std::unique_ptr<RelayTransport> connection_;
    std::optional<QString> selectedNodeId_;
    std::optional<QString> activeConversationId_;
    QString errorText_;
    bool disposed_ = false;
    OrderedMap<std::shared_ptr<NodeData>> nodes_;
    OrderedMap<Json> attachments_;
    OrderedMap<QString> drafts_;
    OrderedMap<Json> routineDrafts_;
    std::optional<Json> foregroundNotice_;
    std::optional<Json> pendingNotification_;
    QString notificationStatus_;
    QString notificationFailure_;
};

#pragma pop_macro("QT_TR_FUNCTIONS")

} // namespace vudozor
