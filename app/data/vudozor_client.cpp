#include "app/data/vudozor_client.h"

#include "app/data/content_link.h"
#include "app/data/delivery_link.h"
#include "app/data/detach.h"
#include "app/data/reads_link.h"
#include "app/data/sync_link.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"

#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace vudozor {

VudozorClient::VudozorClient(ClientServices services, QObject* parent)
    : QObject(parent),
      clock_(services.clock),
      store_(services.preferences),
      secrets_(services.secrets),
      supportDir_(services.supportDir),
      wording_(std::move(services.wording)),
      ownDrafts_(services.drafts ? nullptr : std::make_unique<DraftStore>()),
      ownNodes_(services.nodes ? nullptr : std::make_unique<NodeRegistry>()),
      ownErrors_(services.errors ? nullptr : std::make_unique<ErrorSink>()),
      ownFolder_(services.folder ? nullptr : std::make_unique<ContentFolder>()),
      drafts_(services.drafts ? *services.drafts : *ownDrafts_),
      nodes_(services.nodes ? *services.nodes : *ownNodes_),
      errors_(services.errors ? *services.errors : *ownErrors_),
      folder_(services.folder ? *services.folder : *ownFolder_),
      preferences_(std::make_unique<ClientPreferences>(services.preferences)),
      restored_(std::make_unique<ValueCounter>()),
      readPositions_(std::make_unique<ReadPositions>(services.preferences, [this] { saveContent(); })) {
    session_ =
        std::make_unique<AccountSession>(services.origin, services.secrets, services.clock, describer(), services.http);
    // The relay's callbacks come from inside the transport's own handling of a frame or a close;
    // work that talks to the transport again is posted, so it never re-enters it.
    connection_ = std::make_unique<RelayTransport>(
        session_->wsUrl(QStringLiteral("/ws/client")), [this] { return session_->token(); },
        [this](const Json& envelope) { receive(envelope); },
        [this] {
            errors_.clear();
            // Nothing arrived while the link was down: until a node is caught up, its events
            // wait for the synchronisation instead of being folded over the gap.
            synchronizer_->markAllStale();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!disposed_)
                        detach(
                            this, "restoring the connection", [&] { return restoreConnection(); }, failureHandler());
                },
                Qt::QueuedConnection);
        },
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!disposed_)
                        detach(
                            this, "ending the session", [&] { return clearSession(); }, failureHandler());
                },
                Qt::QueuedConnection);
        },
        [this](const QString& text) { errors_.set(text); }, describer(), services.clock);

    readsLink_ = std::make_unique<ReadsLink>(
        ReadsLink::Parts{clock_, *session_, *connection_, nodes_, folder_, errors_, describer()});
    reads_ = std::make_unique<CachedReads>(*readsLink_);
    contentLink_ = std::make_unique<ContentLink>(
        ContentLink::Parts{clock_, *session_, nodes_, drafts_, folder_, *reads_, *readPositions_, errors_});
    contentStore_ = std::make_unique<ContentStore>(*contentLink_);
    history_ = std::make_unique<MessageHistory>(*session_, *connection_, *reads_, nodes_, folder_, *contentStore_,
                                                *readPositions_);
    operations_ = std::make_unique<OperationWaiter>(clock_, *session_, *connection_, describer());
    syncLink_ = std::make_unique<SyncLink>(
        SyncLink::Parts{clock_, *session_, *connection_, nodes_, folder_, *contentStore_, *history_, errors_});
    synchronizer_ = std::make_unique<NodeSynchronizer>(*syncLink_, *readPositions_);
    connect(syncLink_.get(), &SyncLink::accountWanted, this, [this] {
        onlineRuns_->request(
            QStringLiteral("me"), "account refresh", [this] { return refreshMe(); }, failureHandler());
    });
    connect(syncLink_.get(), &SyncLink::failed, this, [this](std::exception_ptr error) { reportFailure(error); });

    connect(session_.get(), &AccountSession::changed, this, &VudozorClient::notify);
    connect(preferences_.get(), &ClientPreferences::changed, this, &VudozorClient::notify);
    connect(connection_.get(), &RelayTransport::changed, this, &VudozorClient::notify);
    told_ = sessionFacts();
}

DescribeCode VudozorClient::describer() const {
    // The preferences and the table live as long as every part that is handed this.
    return [preferences = preferences_.get(), wording = wording_](ClientCode code, int status) {
        return wording ? wording(code, status, preferences->locale() == QLatin1String("zh"))
                       : clientCodeName(code, status);
    };
}

VudozorClient::~VudozorClient() {
    if (!disposed_) dispose();
}

VudozorClient::SessionFacts VudozorClient::sessionFacts() const {
    SessionFacts facts;
    facts.token = session_->token();
    facts.me = session_->me();
    facts.tokenNotStored = session_->tokenNotStored();
    facts.relayReady = connection_->ready();
    facts.relayAutoReconnect = connection_->autoReconnect();
    facts.online = online();
    for (const auto& [nodeId, node] : nodes_.nodes())
        if (node->online()) facts.computersOnline.push_back(nodeId);
    facts.computersOnline.sort();
    facts.zh = zh();
    facts.activeConversationId = nodes_.activeConversationId();
    facts.notificationsEnabled = notificationsEnabled_;
    facts.notificationFailure = notificationFailure_;
    return facts;
}

void VudozorClient::notify() {
    if (disposed_) return;
    SessionFacts now = sessionFacts();
    const SessionFacts was = std::exchange(told_, now);
    // Each listener reads the facts at once, so every fact is recorded before any is told.
    if (now.token != was.token || now.me != was.me || now.tokenNotStored != was.tokenNotStored)
        accountChanged_->raise();
    if (now.relayReady != was.relayReady || now.relayAutoReconnect != was.relayAutoReconnect) relayChanged_->raise();
    if (now.online != was.online) onlineChanged_->raise();
    if (now.computersOnline != was.computersOnline) computersOnlineChanged_->raise();
    if (now.zh != was.zh) languageChanged_->raise();
    if (now.activeConversationId != was.activeConversationId) activeConversationChanged_->raise();
    if (now.notificationsEnabled != was.notificationsEnabled || now.notificationFailure != was.notificationFailure)
        noticesChanged_->raise();
}

const std::optional<AccountRecord>& VudozorClient::account() const {
    return session_->account();
}

bool VudozorClient::tokenNotStored() const {
    return session_->tokenNotStored();
}

bool VudozorClient::relayReady() const {
    return connection_->ready();
}

bool VudozorClient::relayAutoReconnect() const {
    return connection_->autoReconnect();
}

bool VudozorClient::current(const QPointer<VudozorClient>& self, const std::optional<QString>& token) {
    return self && !self->disposed_ && self->session_->token() == token;
}

// ---- start and account ----

QCoro::Task<void> VudozorClient::initialize() {
    QPointer<VudozorClient> self(this);
    co_await preferences_->load();
    if (!self || disposed_) co_return;
    const Json stored = store_.get(QStringLiteral("node"));
    if (!stored.is_null() && !stored.is_string()) throw TypeError(QStringLiteral("preference 'node' is not text"));
    nodes_.select(stored.is_string() ? std::optional<QString>(qs(stored)) : std::nullopt);
    co_await session_->load();
    if (!self || disposed_ || !session_->token()) co_return;
    co_await restoreContent();
    if (!self || disposed_) co_return;
    // With cached state the window shows it at once and the account check runs behind it.
    if (!session_->me()) {
        co_await bootstrap();
    } else {
        detach(
            this, "account check", [&] { return bootstrap(); }, failureHandler());
    }
}

QCoro::Task<void> VudozorClient::bootstrap() {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    // Without a session there is no account to check: asking would only earn a refusal.
    if (!token) co_return;
    std::exception_ptr failure;
    try {
        Json me = co_await session_->request(QStringLiteral("/me"));
        if (!current(self, token)) co_return;
        const std::optional<QString> userId = AccountRecord(me).userId();
        std::optional<QString> cacheFailure;
        if (userId) {
            cacheFailure = co_await openContentOrError(*userId);
            if (!current(self, token)) co_return;
            if (!cacheFailure) co_await storeOwnerRecord(*userId, token);
        }
        if (!current(self, token)) co_return;
        session_->setMe(me);
        applyAccount(me);
        // A content folder that cannot be read stays closed for the session and its error is
        // shown; the account, the relay and the nodes still work.
        errors_.set(cacheFailure.value_or(QString()));
        saveContent();
        co_await connection_->connect();
        if (!self) co_return;
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !current(self, token)) co_return;
    co_await accountCheckFailed(classifyFailure(failure), true);
}

QCoro::Task<void> VudozorClient::refreshMe() {
    if (!session_->token()) co_return;
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    std::exception_ptr failure;
    try {
        Json me = co_await session_->request(QStringLiteral("/me"));
        if (!current(self, token)) co_return;
        session_->setMe(me);
        const std::optional<QString> userId = session_->account()->userId();
        if (!folder_.get() && userId) {
            const std::optional<QString> cacheFailure = co_await openContentOrError(*userId);
            if (!current(self, token)) co_return;
            if (cacheFailure) {
                errors_.set(*cacheFailure);
            } else {
                // Opening the cache restored the stored record over the fresh one.
                session_->setMe(me);
                co_await storeOwnerRecord(*userId, token);
            }
        }
        if (!current(self, token)) co_return;
        applyAccount(me);
        saveContent();
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !current(self, token)) co_return;
    co_await accountCheckFailed(classifyFailure(failure), false);
}

QCoro::Task<void> VudozorClient::accountCheckFailed(Failure failure, bool fromBootstrap) {
    QPointer<VudozorClient> self(this);
    if (failure.kind == FailureKind::unauthorized) {
        co_await clearSession();
        // A refresh ends with the sign-out; a full check also shows why.
        if (!fromBootstrap || !self || self->disposed_) co_return;
    } else if (fromBootstrap && session_->token()) {
        // The relay may be reachable when the account service is not.
        detach(this, "relay connection", [&] { return connection_->connect(); });
    }
    if (failure.kind != FailureKind::transient) errors_.set(failure.text);
    notify();
}

FailureHandler VudozorClient::failureHandler() {
    return [this](std::exception_ptr error) { reportFailure(error); };
}

void VudozorClient::reportFailure(std::exception_ptr error) {
    if (disposed_) return;
    const Failure failure = classifyFailure(error);
    // Passing connection failures are retried by whoever met them; pages keep their cached data.
    if (failure.kind == FailureKind::transient || failure.kind == FailureKind::cancelled) return;
    errors_.set(failure.text);
    notify();
}

void VudozorClient::applyAccount(const Json& me) {
    const Json nodes = json::objects(json::at(me, "nodes"));
    bool selectedListed = false;
    for (const auto& entry : nodes) {
        const QString nodeId = json::requireString(entry, "nodeId");
        nodes_.nodeData(nodeId)->setOnline(json::isTrue(json::at(entry, "online")));
        if (nodes_.selectedNodeId() == nodeId) selectedListed = true;
    }
    // A selection the account no longer lists falls back to the first computer, or to none.
    if (!selectedListed)
        nodes_.select(nodes.empty() ? std::nullopt : std::optional<QString>(qs(json::at(nodes.front(), "nodeId"))));
    synchronizer_->accountApplied();
}

QCoro::Task<void> VudozorClient::storeOwnerRecord(QString userId, std::optional<QString> token) {
    Json record = Json::object();
    record["userId"] = userId.toStdString();
    record["session"] = token ? Json(token->toStdString()) : Json();
    // The record ties the content folder to this token, so that a later start with the same
    // token opens the folder before the service has confirmed the account.
    SecretStore& secrets = secrets_;
    try {
        co_await secrets.write(kOwnerKeyPrefix + session_->baseUri().toString(),
                               QString::fromStdString(json::dump(record)));
    } catch (...) {
        // Without the record the next start waits for the service before it opens the folder;
        // this run goes on as it is.
        logDetachedFailure("storing the content owner", std::current_exception());
    }
}

QCoro::Task<void> VudozorClient::restoreConnection() {
    QPointer<VudozorClient> self(this);
    co_await refreshMe();
    if (!self || disposed_ || !connection_->ready()) co_return;
    if (nodes_.selectedNodeId()) {
        const QString nodeId = *nodes_.selectedNodeId();
        // Unless its own events already had it caught up since the link came back.
        if (auto node = nodes_.findNode(nodeId); node && node->online() && synchronizer_->stale(nodeId)) {
            co_await synchronizer_->synchronize(nodeId);
            if (!self || disposed_) co_return;
        }
    }
    // Every other computer missed its events too; each is asked once for what it missed.
    synchronizer_->catchUpListed();
    drainDeliveries();
    restored_->raise();
}

QCoro::Task<void> VudozorClient::login(QString email, QString password) {
    QPointer<VudozorClient> self(this);
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    Json answer = co_await session_->request(QStringLiteral("/auth/login"), QStringLiteral("POST"), std::move(body));
    if (!self || disposed_) co_return;
    co_await acceptSession(std::move(answer));
}

QCoro::Task<void> VudozorClient::acceptSession(Json response) {
    QPointer<VudozorClient> self(this);
    co_await signOutsEnded();
    if (!self || disposed_) co_return;
    co_await session_->accept(std::move(response));
    if (!self || disposed_) co_return;
    co_await bootstrap();
}

QCoro::Task<void> VudozorClient::logout() {
    QPointer<VudozorClient> self(this);
    // The request is built now, so it still carries the token that clearSession drops.
    QCoro::Task<Json> request =
        session_->request(QStringLiteral("/auth/logout"), QStringLiteral("POST"), Json::object());
    co_await clearSession();
    try {
        co_await std::move(request);
    } catch (...) {
        // Signing out is local anyway; only a real refusal is worth telling the caller.
        if (!isTransientConnectionError(std::current_exception())) throw;
    }
}

QCoro::Task<void> VudozorClient::clearSession() {
    QPointer<VudozorClient> self(this);
    // What follows forgets whoever is signed in when it runs: a sign-in that comes meanwhile waits
    // until the sign-out has ended (signOutsEnded), so that it is never undone by it.
    ++signingOut_;
    const auto ended = qScopeGuard([self] {
        if (self) self->signOutEnded();
    });
    // Whatever is pending is written before the user's state leaves memory.
    QCoro::Task<void> flush = flushContent();
    setForegroundNotice(std::nullopt);
    session_->setToken(std::nullopt);
    co_await connection_->disconnect();
    if (!self || self->disposed_) co_return;
    suspendDeliveries();
    std::exception_ptr failure;
    try {
        co_await saveDeliveries();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->disposed_) co_return;
    // A cache write that fails must not keep the user signed in: the failure is shown, and the
    // sign-out goes on.
    try {
        co_await std::move(flush);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (!self || self->disposed_) co_return;
    contentStore_->clear();
    reads_->clear();
    folder_.close();
    co_await session_->clear();
    if (!self || self->disposed_) co_return;
    drafts_.clear();
    nodes_.clear();
    if (failure) errors_.set(vudozor::errorText(failure));
    notify();
}

void VudozorClient::signOutEnded() {
    if (--signingOut_ > 0) return;
    // Made anew first: a sign-in it lets go finds the next sign-out's signal, not this one.
    Signal ended = signedOut_;
    signedOut_ = Signal();
    ended.complete(Done{});
}

QCoro::Task<void> VudozorClient::signOutsEnded() {
    QPointer<VudozorClient> self(this);
    while (self && !self->disposed_ && self->signingOut_ > 0) {
        const Signal ended = self->signedOut_;
        co_await ended;
    }
}

void VudozorClient::pause() {
    connection_->setAutoReconnect(false);
    notify();
    flushDetached();
}

void VudozorClient::resume() {
    connection_->setAutoReconnect(true);
    notify();
    if (connection_->live()) {
        detach(
            this, "account refresh", [&] { return refreshMe(); }, failureHandler());
    } else {
        detach(
            this, "account check", [&] { return bootstrap(); }, failureHandler());
    }
}

void VudozorClient::flushDetached() {
    contentStore_->flushDetached();
}

QCoro::Task<void> VudozorClient::selectNode(QString nodeId) {
    QPointer<VudozorClient> self(this);
    nodes_.select(nodeId);
    saveContent();
    store_.set(QStringLiteral("node"), js(nodeId));
    notify();
    auto node = nodes_.findNode(nodeId);
    if (connection_->ready() && node && node->online()) co_await synchronizer_->synchronize(nodeId);
}

// ---- nodes and texts ----

bool VudozorClient::online() const {
    if (!connection_->ready() || !nodes_.selectedNodeId()) return false;
    auto node = nodes_.findNode(*nodes_.selectedNodeId());
    return node && node->online();
}

bool VudozorClient::zh() const {
    return preferences_->locale() == QLatin1String("zh");
}

QString VudozorClient::tr(const QString& zh, const QString& en) const {
    return this->zh() ? zh : en;
}

QString VudozorClient::describe(ClientCode code, int status) const {
    return wording_ ? wording_(code, status, zh()) : clientCodeName(code, status);
}

// ---- the conversation in front of the user ----

void VudozorClient::setActiveConversationId(std::optional<QString> conversationId) {
    if (nodes_.setActiveConversationId(std::move(conversationId))) notify();
}

// ---- notifications and errors ----

void VudozorClient::setForegroundNotice(std::optional<Json> notice) {
    foregroundNotice_ = std::move(notice);
    if (!disposed_) Q_EMIT foregroundNoticeChanged();
}

std::optional<Json> VudozorClient::takePendingNotification() {
    return std::exchange(pendingNotification_, std::nullopt);
}

void VudozorClient::setNotificationsEnabled() {
    notificationsEnabled_ = true;
    notify();
}

void VudozorClient::setNotificationState(std::optional<NotificationFailure> failure) {
    if (failure) notificationFailure_ = *failure;
    notify();
}

void VudozorClient::openNotification(Json payload) {
    pendingNotification_ = payload;
    if (!disposed_) Q_EMIT notificationOpened(payload);
}

void VudozorClient::reportError(QString text) {
    errors_.set(std::move(text));
    notify();
}

QCoro::Task<void> VudozorClient::send(QString nodeId, QString conversationId, QString text) {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    // The draft belongs to the node the message goes to, even if the user switches meanwhile.
    const QString key = nodeId + QLatin1Char(':') + conversationId;
    Json params = Json::object();
    params["conversationId"] = conversationId.toStdString();
    params["text"] = text.toStdString();
    params["clientMsgId"] = json::uid().toStdString();
    co_await rpc(QStringLiteral("messages.send"), std::move(params), nodeId);
    if (!current(self, token)) co_return;
    drafts_.setDraft(key, std::nullopt);
}

void VudozorClient::dispose() {
    if (disposed_) return;
    flushDetached();
    // A sign-in waiting for a sign-out ends with the client.
    signedOut_.complete(Done{});
    synchronizer_->dispose();
    contentStore_->dispose();
    reads_->dispose();
    disposeDeliveries();
    disposed_ = true;
    QObject::disconnect(session_.get(), nullptr, this, nullptr);
    QObject::disconnect(preferences_.get(), nullptr, this, nullptr);
    QObject::disconnect(connection_.get(), nullptr, this, nullptr);
    connection_->dispose();
    session_->dispose();
    readPositions_->dispose();
    nodes_.dispose();
    drafts_.dispose();
    errors_.dispose();
    restored_->blockSignals(true);
    blockSignals(true);
    // The last flush and whatever else waits on the folder end here: the event loop may never run
    // again (the program is ending), and the writes must reach the disk and their waiters unwind.
    if (const std::shared_ptr<LocalContent> content = folder_.handle()) content->finishWrites();
}

// ---- seams of the delivery queue ----

DeliveryQueue& VudozorClient::deliveries() {
    if (!deliveries_) {
        deliveryLink_ = std::make_unique<DeliveryLink>(DeliveryLink::Parts{
            clock_, *session_, *connection_, nodes_, folder_, *operations_, *history_, errors_, describer()});
        deliveries_ = std::make_unique<DeliveryQueue>(*deliveryLink_);
        if (disposed_) deliveries_->dispose();
    }
    return *deliveries_;
}

void VudozorClient::drainDeliveries() {
    deliveries().startDrain();
}

void VudozorClient::suspendDeliveries() {
    deliveries().suspend();
}

QCoro::Task<void> VudozorClient::saveDeliveries() {
    co_await deliveries().save();
}

void VudozorClient::disposeDeliveries() {
    // A queue never made has nothing to end; the stored items stay for the next start.
    if (deliveries_) deliveries_->dispose();
}

QCoro::Task<void> VudozorClient::restoreDeliveries() {
    co_await deliveries().restore();
}

QCoro::Task<Json> VudozorClient::queueAction(QString method, Json params, QString nodeId) {
    co_return co_await deliveries().action(std::move(method), std::move(params), std::move(nodeId));
}

} // namespace vudozor
