#pragma once

#include "app/data/account_session.h"

#include "app/data/cached_reads.h"
#include "app/data/client_preferences.h"
#include "app/data/coalesced_runs.h"
#include "app/data/clock.h"
#include "app/data/content_folder.h"
#include "app/data/content_store.h"
#include "app/data/delivery_queue.h"
#include "app/data/detach.h"
#include "app/data/draft_store.h"
#include "app/data/error_sink.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/data/message_history.h"
#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/node_synchronizer.h"
#include "app/data/one_shot.h"
#include "app/data/operation_waiter.h"
#include "app/data/ordered_map.h"
#include "app/data/preferences_store.h"
#include "app/data/read_positions.h"
#include "app/data/relay_calls.h"
#include "app/data/relay_transport.h"
#include "app/data/secret_store.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace vudozor {

class ContentLink;
class DeliveryLink;
class LocalContent;
class ReadsLink;
class SyncLink;

// What the client is built on. Production passes the platform's stores, the built-in service
// origin and the small stores the shell made for the pages; tests pass in-memory stores, a virtual
// clock and the fake service's origin.
struct ClientServices {
    // The service origin (serviceOrigin() in production).
    QUrl origin;
    PreferencesStore& preferences;
    SecretStore& secrets;
    Clock& clock;
    // The one HTTP client; the session makes its own when none is given.
    QNetworkAccessManager* http = nullptr;
    // The application-support folder; the per-user content cache lives in its "content" folder.
    // Empty: the client keeps no content cache (tests that do not need one).
    QString supportDir = QString();
    // The per-user interface state, the paired computers, the error line and the open content
    // folder, shared with the pages and the client's parts; the client makes its own of each one
    // not given.
    DraftStore* drafts = nullptr;
    NodeRegistry* nodes = nullptr;
    ErrorSink* errors = nullptr;
    ContentFolder* folder = nullptr;
    // The words of the client's own failures (the interface's table); without them a failure
    // reads as its code's name.
    std::function<QString(ClientCode code, int status, bool zh)> wording = {};
};

// Why system notifications do not work: none, the platform could not start them, or one could
// not be shown.
enum class NotificationFailure { none, unavailable, cannotShow };

// Q_OBJECT would declare a static tr(const char*, const char*) that wins over the text-pair tr
// below for every call with two literals and silently returns the first one. The client has no
// use for Qt's translation lookup, so the macro declares nothing here and tr(zh, en) is ours.
#pragma push_macro("QT_TR_FUNCTIONS")
#undef QT_TR_FUNCTIONS
#define QT_TR_FUNCTIONS

// The single model of the client application. One instance lives for the whole process; pages
// receive it, read its state, listen to the session counter of what they show (SessionInfo) or to the
// store that tells it, and call its operations, but never own it.
// It owns the account session, the relay link, the preferences and the read positions, and the
// parts that keep the nodes' data (node synchronisation, message history, content store, cached
// reads, delivery queue, operation follow-up). Each part is handed the services it reaches
// through a link of its own (DeliveryLink, SyncLink, ReadsLink, ContentLink) and none reaches
// back into the client: what only the client can do is told by signal. The client runs the
// session lifecycle: start, sign-in, bootstrap, refresh, foreground and background, node
// selection and sign-out, and forwards the rest to its parts.
//
// Every asynchronous step that acts on an answer first checks that the client still exists, is
// not disposed and still holds the token the request was made with; an answer of an ended
// session is dropped.
class VudozorClient : public QObject, public RelayCalls, public SessionInfo {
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
    LocalContent* content() const { return folder_.get(); }
    // The same, held: a caller that keeps it across a wait can tell whether it is still the
    // client's folder afterwards (a held folder's address cannot be reused by a newer one).
    std::shared_ptr<LocalContent> contentHandle() const { return folder_.handle(); }
    Clock& clock() const { return clock_; }
    const std::optional<QString>& userId() const { return folder_.userId(); }
    // The small stores the pages share with the client, each telling its own changes.
    DraftStore& draftStore() const { return drafts_; }
    NodeRegistry& nodeRegistry() const { return nodes_; }
    ErrorSink& errors() const { return errors_; }
    // The stored answers of the cached reads, by view key.
    const OrderedMap<Json>& views() const { return reads_->views(); }
    // The durable outbox, made on first use.
    DeliveryQueue& deliveries();
    ValueCounter& restored() const { return *restored_; }
    ReadPositions& readPositions() const { return *readPositions_; }
    RelayTransport& connection() const { return *connection_; }
    const std::optional<QString>& activeConversationId() const override { return nodes_.activeConversationId(); }
    void setActiveConversationId(std::optional<QString> conversationId) override;
    bool disposed() const { return disposed_; }
    const std::optional<Json>& foregroundNotice() const { return foregroundNotice_; }
    void setForegroundNotice(std::optional<Json> notice);
    const std::optional<Json>& pendingNotification() const { return pendingNotification_; }
    // The home page takes the last opened notification once, at its start.
    std::optional<Json> takePendingNotification() override;
    // The system notifications' state as codes (the settings page words them in the language of
    // the moment): whether a session registered, and the last failure.
    bool notificationsEnabled() const { return notificationsEnabled_; }
    void setNotificationsEnabled();
    NotificationFailure notificationFailure() const { return notificationFailure_; }

    // Asynchronous start: preferences, the selected node, the stored token, the cached content,
    // then bootstrap (waited for only when nothing was cached).
    QCoro::Task<void> initialize();
    // Full account check (GET /api/me) and relay connection. Never fails: failures become the
    // error text (or sign the client out on 401).
    QCoro::Task<void> bootstrap() override;
    // Account check without touching the relay.
    QCoro::Task<void> refreshMe();
    // Signs in with an e-mail address and a password; a refusal reaches the caller.
    QCoro::Task<void> login(QString email, QString password);
    // Takes the answer of a sign-in step that carries a token, then bootstraps.
    QCoro::Task<void> acceptSession(Json response);
    // Signs out locally, telling the service; only a failure that is not a connection failure
    // reaches the caller, after the local sign-out.
    QCoro::Task<void> logout() override;
    // Forgets everything of the signed-in user in memory and the stored token.
    QCoro::Task<void> clearSession();
    // The application went to the background or was hidden, and came back.
    void pause();
    void resume();
    // Makes a node the selected one and synchronises it when it can.
    QCoro::Task<void> selectNode(QString nodeId) override;

    // The relay is ready and the selected node is online.
    bool online() const override;

    // The language preference is exactly "zh".
    bool zh() const override;
    // The Chinese text when zh(), else the English one.
    QString tr(const QString& zh, const QString& en) const;
    // The words of one of the client's own failures in the current language.
    QString describe(ClientCode code, int status = 0) const;

    // A failure replaces the last one (`none` clears it); without one the last stays.
    void setNotificationState(std::optional<NotificationFailure> failure = std::nullopt);
    void openNotification(Json payload);
    void reportError(QString text);
    // Sends a message to a conversation of a node at once, outside the delivery queue; a failure
    // reaches the caller.
    QCoro::Task<void> send(QString nodeId, QString conversationId, QString text);

    // ---- relay events and node synchronisation ----
    // What keeps the nodes up to date, and what it can tell of each node.
    NodeSynchronizer& synchronizer() const { return *synchronizer_; }
    // For the selected node (one must be selected): the highest seq of an incoming message of the
    // conversation known so far.
    int64_t incomingSequence(const QString& conversationId) override;

    // ---- message history and flows ----
    // Fills the retained list of a conversation: the stored messages first, then a page of 50
    // from the node (the latest, those before a seq, or those around a message), merged by id.
    // Does nothing when no view retains the conversation.
    QCoro::Task<void> loadMessages(QString conversationId, std::optional<QString> around, std::optional<int64_t> before,
                                   QString nodeId) override;
    // Fetches the flow of a conversation of a node.
    QCoro::Task<void> loadFlow(QString conversationId, QString nodeId);

    // ---- remote calls, cached reads and long operations ----
    // The write calls that may be deferred through the delivery queue (the reads kept as read
    // views are CachedReads::isCachedRead).
    static bool isDeferrable(const QString& method);
    // A remote call to a node; cached reads go through readView. Each of these calls names its
    // node, and refuses an empty id (ClientCode::noComputer) before anything is sent.
    QCoro::Task<Json> rpc(QString method, Json params, QString nodeId) override;
    // A read that is answered from the last stored answer while the node cannot be reached.
    QCoro::Task<Json> readView(QString method, Json params, QString nodeId);
    // One "operations.get" answer, asked of the node itself and waiting out connection failures
    // (a retry every second) until the session ends.
    QCoro::Task<Json> awaitOperation(Json params, QString nodeId) override;
    // A write that survives a lost link: handed to the delivery queue; the node's answer once
    // delivered.
    QCoro::Task<Json> continueAction(QString method, Json params, QString nodeId) override;
    // The account's usage figures, kept like a read view.
    QCoro::Task<Json> statistics(Json query);

    // ---- per-user content cache ----
    // Opens and loads the user's content folder.
    QCoro::Task<void> openContent(QString userId);
    // Opens the folder of the stored owner record when it belongs to the current token.
    QCoro::Task<void> restoreContent();
    // openContent, giving the text of its failure instead of throwing it.
    QCoro::Task<std::optional<QString>> openContentOrError(QString userId);
    // Marks documents to write and schedules a flush 500 ms after the first mark.
    void saveContent(std::optional<QString> nodeId = std::nullopt,
                     std::optional<QString> conversationId = std::nullopt) override;
    // Writes what is marked, now.
    QCoro::Task<void> flushContent();

    // ---- what pages read of the session (SessionInfo) ----
    ValueCounter& accountChanged() const override { return *accountChanged_; }
    ValueCounter& relayChanged() const override { return *relayChanged_; }
    ValueCounter& onlineChanged() const override { return *onlineChanged_; }
    ValueCounter& computersOnlineChanged() const override { return *computersOnlineChanged_; }
    ValueCounter& languageChanged() const override { return *languageChanged_; }
    ValueCounter& activeConversationChanged() const override { return *activeConversationChanged_; }
    ValueCounter& noticesChanged() const override { return *noticesChanged_; }
    const std::optional<AccountRecord>& account() const override;
    bool tokenNotStored() const override;
    bool relayReady() const override;
    bool relayAutoReconnect() const override;

    // Ends the client for good.
    void dispose();

Q_SIGNALS:
    // One payload per "notify" envelope, with the node id added.
    void relayNotification(const vudozor::Json& payload);
    // The payload of a notification the user opened.
    void notificationOpened(const vudozor::Json& payload);
    void foregroundNoticeChanged();

private:
    // What the session counters tell, as last told.
    struct SessionFacts {
        std::optional<QString> token;
        std::optional<Json> me;
        bool tokenNotStored = false;
        bool relayReady = false;
        bool relayAutoReconnect = false;
        bool online = false;
        QStringList computersOnline;
        bool zh = false;
        std::optional<QString> activeConversationId;
        bool notificationsEnabled = false;
        NotificationFailure notificationFailure = NotificationFailure::none;
    };
    SessionFacts sessionFacts() const;
    // Raises the counter of each fact that reads differently from the last time.
    void notify();
    // The client still exists, is not disposed and still holds the token of the request.
    static bool current(const QPointer<VudozorClient>& self, const std::optional<QString>& token);
    // Online flags of the listed nodes and the selection, from an account record.
    void applyAccount(const Json& me);
    QCoro::Task<void> storeOwnerRecord(QString userId, std::optional<QString> token);
    QCoro::Task<void> restoreConnection();
    // The one handling of a failed account check: a refused session signs out, a passing
    // connection failure keeps what is shown, anything else becomes the error text.
    QCoro::Task<void> accountCheckFailed(Failure failure, bool fromBootstrap);
    void flushDetached();
    // Sign-outs under way: each ends with signOutEnded(); signOutsEnded() completes once none is.
    void signOutEnded();
    QCoro::Task<void> signOutsEnded();
    // Where the failures of the client's own background work land: the error text.
    FailureHandler failureHandler();
    void reportFailure(std::exception_ptr error);

    // Relay envelopes (vudozor_client_sync.cpp): node events and live items go to the
    // synchronizer, the rest is handled here.
    void receive(const Json& envelope);
    void receiveStatus(const QString& nodeId, const Json& payload);

    void drainDeliveries();
    void suspendDeliveries();
    QCoro::Task<void> saveDeliveries();
    void disposeDeliveries();
    QCoro::Task<void> restoreDeliveries();
    // DeliveryQueue.action: the node's answer once the queue has delivered the call.
    QCoro::Task<Json> queueAction(QString method, Json params, QString nodeId);
    // The words of the client's failures, for its parts: they reach the preferences and the
    // table, never the client.
    DescribeCode describer() const;
    // A call to a node names it: an empty id fails with ClientCode::noComputer.
    void requireNode(const QString& nodeId) const;

    Clock& clock_;
    PreferencesStore& store_;
    SecretStore& secrets_;
    QString supportDir_;
    std::function<QString(ClientCode, int, bool)> wording_;
    // The stores of ClientServices, or the client's own when none was given.
    std::unique_ptr<DraftStore> ownDrafts_;
    std::unique_ptr<NodeRegistry> ownNodes_;
    std::unique_ptr<ErrorSink> ownErrors_;
    std::unique_ptr<ContentFolder> ownFolder_;
    DraftStore& drafts_;
    NodeRegistry& nodes_;
    ErrorSink& errors_;
    ContentFolder& folder_;
    std::unique_ptr<AccountSession> session_;
    std::unique_ptr<ClientPreferences> preferences_;
    // What a node coming online starts: the account refresh, its synchronisation and the drain,
    // one of each in flight however often the node says so, runs of each a second apart at least.
    static constexpr int64_t kFollowUpSpacingMs = 1'000;
    CoalescedRuns* onlineRuns_ = new CoalescedRuns(clock_, kFollowUpSpacingMs, this);
    std::unique_ptr<ValueCounter> restored_;
    std::unique_ptr<ReadPositions> readPositions_;
    std::unique_ptr<RelayTransport> connection_;
    // The parts, each after the services and parts it is handed, so each ends before them.
    std::unique_ptr<ReadsLink> readsLink_;
    std::unique_ptr<CachedReads> reads_;
    std::unique_ptr<ContentLink> contentLink_;
    std::unique_ptr<ContentStore> contentStore_;
    std::unique_ptr<MessageHistory> history_;
    std::unique_ptr<OperationWaiter> operations_;
    std::unique_ptr<DeliveryLink> deliveryLink_;
    std::unique_ptr<DeliveryQueue> deliveries_;
    std::unique_ptr<SyncLink> syncLink_;
    std::unique_ptr<NodeSynchronizer> synchronizer_;
    // The session counters (SessionInfo), each raised by notify() when its facts changed.
    ValueCounter* accountChanged_ = new ValueCounter(this);
    ValueCounter* relayChanged_ = new ValueCounter(this);
    ValueCounter* onlineChanged_ = new ValueCounter(this);
    ValueCounter* computersOnlineChanged_ = new ValueCounter(this);
    ValueCounter* languageChanged_ = new ValueCounter(this);
    ValueCounter* activeConversationChanged_ = new ValueCounter(this);
    ValueCounter* noticesChanged_ = new ValueCounter(this);
    SessionFacts told_;
    bool disposed_ = false;
    int signingOut_ = 0;
    // Completed when the last sign-out under way has ended, then made anew.
    Signal signedOut_;
    std::optional<Json> foregroundNotice_;
    std::optional<Json> pendingNotification_;
    bool notificationsEnabled_ = false;
    NotificationFailure notificationFailure_ = NotificationFailure::none;
};

#pragma pop_macro("QT_TR_FUNCTIONS")

} // namespace vudozor
