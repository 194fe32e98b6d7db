#include "app/data/vudozor_client.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace vudozor {

// The queue's view of the client: relay calls, the content folder, the clock, the nodes and the
// error text. Owned by the client next to the queue and ended after it.
class VudozorClient::DeliveryLink final : public DeliveryEnvironment {
public:
    explicit DeliveryLink(VudozorClient& client) : client_(client) {}

    Clock& clock() const override { return client_.clock(); }
    std::shared_ptr<LocalContent> contentHandle() const override { return client_.contentHandle(); }
    bool relayReady() const override { return client_.connection().ready(); }
    std::optional<QString> sessionToken() const override { return client_.session().token(); }
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const override { return client_.findNode(nodeId); }
    QCoro::Task<Json> call(QString method, Json params, QString nodeId) override {
        return client_.connection().rpc(std::move(method), std::move(params), std::move(nodeId));
    }
    QCoro::Task<Json> awaitOperation(Json params, QString nodeId) override {
        return client_.awaitOperation(std::move(params), std::move(nodeId));
    }
    QCoro::Task<int> putBytes(QString path, std::vector<std::pair<QString, QString>> query, QByteArray body,
                              std::optional<QString> token, int64_t timeoutMs) override {
        return client_.session().putBytes(std::move(path), std::move(query), std::move(body), std::move(token),
                                          timeoutMs);
    }
    QCoro::Task<void> reloadConversation(QString conversationId, QString nodeId) override {
        return client_.loadMessages(std::move(conversationId), std::nullopt, std::nullopt, std::move(nodeId));
    }
    QString describe(ClientCode code, int status) const override { return client_.describe(code, status); }
    void reportError(QString text) override { client_.reportError(std::move(text)); }

private:
    VudozorClient& client_;
};

// The cached reads' view of the client.
class VudozorClient::ReadsLink final : public CachedReadsEnvironment {
public:
    explicit ReadsLink(VudozorClient& client) : client_(client) {}

    Clock& clock() const override { return client_.clock(); }
    std::optional<QString> sessionToken() const override { return client_.session().token(); }
    bool current(const std::optional<QString>& token) const override {
        return !client_.disposed() && client_.session().token() == token;
    }
    bool reachable(const std::optional<QString>& nodeId) const override {
        const auto node = nodeId ? client_.findNode(*nodeId) : nullptr;
        return client_.connection().ready() && node && node->online();
    }
    bool relayReady() const override { return client_.connection().ready(); }
    QCoro::Task<Json> call(QString method, Json params, std::optional<QString> nodeId) override {
        return client_.connection().rpc(std::move(method), std::move(params), std::move(nodeId));
    }
    QCoro::Task<Json> requestUsage(Json query) override {
        return client_.session().request(QStringLiteral("/usage/query"), QStringLiteral("POST"), std::move(query));
    }
    std::shared_ptr<LocalContent> contentHandle() const override { return client_.contentHandle(); }
    QString describe(ClientCode code, int status) const override { return client_.describe(code, status); }
    void storageFailed(QString text) override {
        if (!client_.disposed()) client_.errors_.set(std::move(text));
    }

private:
    VudozorClient& client_;
};

// What the content store writes, taken from the client at the moment of a flush.
class VudozorClient::ContentLink final : public ContentSource {
public:
    explicit ContentLink(VudozorClient& client) : client_(client) {}

    Clock& clock() const override { return client_.clock(); }
    std::shared_ptr<LocalContent> contentHandle() const override { return client_.contentHandle(); }
    bool accountKnown() const override { return client_.session().me().has_value(); }
    Json accountDocument() const override { return client_.accountDocument(); }
    std::optional<Json> nodeIndex(const QString& nodeId) const override {
        const auto node = client_.findNode(nodeId);
        if (!node) return std::nullopt;
        return node->indexJson();
    }
    std::optional<Json> conversationDocument(const QString& nodeId, const QString& conversationId) const override {
        const auto node = client_.findNode(nodeId);
        const auto list = node ? node->messages(conversationId) : nullptr;
        if (!list) return std::nullopt;
        Json messages = Json::array();
        for (const auto& message : list->items()) messages.push_back(message.toJson());
        Json document = Json::object();
        document["messages"] = std::move(messages);
        return document;
    }
    Json takeViewsDocument() override {
        client_.reads_->cancelScheduledWrite();
        return client_.reads_->document();
    }
    // The read marks live in the preferences; they go with every flush of the content, and a
    // failure to write them is reported without holding back the content.
    void beforeFlush() override { client_.readPositions_->flush(); }
    // Whatever its kind (a full disk included), a failed write of the content is the client's
    // error text.
    void flushFailed(std::exception_ptr error) override { client_.errors_.set(vudozor::errorText(error)); }

private:
    VudozorClient& client_;
};

// The synchronizer's view of the client. Owned by the client next to the synchronizer and ended
// after it.
class VudozorClient::SyncLink final : public SynchronizationEnvironment {
public:
    explicit SyncLink(VudozorClient& client) : client_(client) {}

    Clock& clock() const override { return client_.clock(); }
    bool active() const override { return !client_.disposed(); }
    bool listed(const QString& nodeId) const override {
        const std::optional<AccountRecord>& account = client_.session().account();
        return account && account->lists(nodeId);
    }
    QStringList listedNodes() const override {
        QStringList ids;
        if (const std::optional<AccountRecord>& account = client_.session().account())
            for (const AccountNode& node : account->nodes()) ids << node.nodeId;
        return ids;
    }
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const override { return client_.findNode(nodeId); }
    std::shared_ptr<NodeData> nodeData(const QString& nodeId) override { return client_.nodeData(nodeId); }
    QCoro::Task<Json> call(QString method, Json params, QString nodeId) override {
        return client_.connection().rpc(std::move(method), std::move(params), std::move(nodeId));
    }
    void saveContent(const QString& nodeId, std::optional<QString> conversationId) override {
        client_.saveContent(nodeId, std::move(conversationId));
    }
    QCoro::Task<void> caughtUp(QString nodeId) override {
        if (client_.selectedNodeId() != nodeId || !client_.activeConversationId()) return noWork();
        return client_.loadMessages(*client_.activeConversationId(), std::nullopt, std::nullopt, std::move(nodeId));
    }
    void forgetStoredMessages(const QString& nodeId) override {
        if (const std::shared_ptr<LocalContent> content = client_.content_)
            detach(
                &client_, "forgetting stored messages", [&] { return content->removeMessages(nodeId); },
                client_.failureHandler());
    }
    void refreshAccount() override {
        VudozorClient& client = client_;
        client.onlineRuns_->request(
            QStringLiteral("me"), "account refresh", [&client] { return client.refreshMe(); }, client.failureHandler());
    }
    void reportFailure(std::exception_ptr error) override { client_.reportFailure(error); }
    void clearError() override { client_.errors_.clear(); }

private:
    static QCoro::Task<void> noWork() { co_return; }

    VudozorClient& client_;
};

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
      drafts_(services.drafts ? *services.drafts : *ownDrafts_),
      nodes_(services.nodes ? *services.nodes : *ownNodes_),
      errors_(services.errors ? *services.errors : *ownErrors_),
      session_(std::make_unique<AccountSession>(
          services.origin, services.secrets, services.clock,
          [this](ClientCode code, int status) { return describe(code, status); }, services.http)),
      preferences_(std::make_unique<ClientPreferences>(services.preferences)),
      contentLink_(std::make_unique<ContentLink>(*this)),
      contentStore_(std::make_unique<ContentStore>(*contentLink_)),
      readsLink_(std::make_unique<ReadsLink>(*this)),
      reads_(std::make_unique<CachedReads>(*readsLink_)),
      restored_(std::make_unique<ValueCounter>()),
      readPositions_(std::make_unique<ReadPositions>(services.preferences, services.clock,
                                                     [this](std::exception_ptr error) { reportFailure(error); })) {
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
        [this](const QString& text) { errors_.set(text); },
        [this](ClientCode code, int status) { return describe(code, status); }, services.clock);

    syncLink_ = std::make_unique<SyncLink>(*this);
    synchronizer_ = std::make_unique<NodeSynchronizer>(*syncLink_, *readPositions_);

    connect(session_.get(), &AccountSession::changed, this, &VudozorClient::notify);
    connect(preferences_.get(), &ClientPreferences::changed, this, &VudozorClient::notify);
    connect(connection_.get(), &RelayTransport::changed, this, &VudozorClient::notify);
}

VudozorClient::~VudozorClient() {
    if (!disposed_) dispose();
}

void VudozorClient::notify() {
    if (disposed_) return;
    sessionChanged_->raise();
    Q_EMIT changed();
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
        if (!content_ && userId) {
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
        nodeData(nodeId)->setOnline(json::isTrue(json::at(entry, "online")));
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
        if (auto node = findNode(nodeId); node && node->online() && synchronizer_->stale(nodeId)) {
            co_await synchronize(nodeId);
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
    content_.reset();
    userId_.reset();
    co_await session_->clear();
    if (!self || self->disposed_) co_return;
    drafts_.clear();
    nodes_.clear();
    if (failure) errors_.set(vudozor::errorText(failure));
    notify();
}

void VudozorClient::pause() {
    connection_->setAutoReconnect(false);
    flushDetached();
}

void VudozorClient::resume() {
    connection_->setAutoReconnect(true);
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
    auto node = findNode(nodeId);
    if (connection_->ready() && node && node->online()) co_await synchronize(nodeId);
}

// ---- nodes and texts ----

std::shared_ptr<NodeData> VudozorClient::nodeData(const QString& nodeId) {
    return nodes_.nodeData(nodeId);
}

std::shared_ptr<NodeData> VudozorClient::findNode(const QString& nodeId) const {
    return nodes_.findNode(nodeId);
}

NodeData& VudozorClient::node() {
    return nodes_.node();
}

bool VudozorClient::online() const {
    if (!connection_->ready() || !nodes_.selectedNodeId()) return false;
    auto node = findNode(*nodes_.selectedNodeId());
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

QString VudozorClient::draftKey(const QString& conversationId) const {
    return nodes_.selectedNodeId().value_or(QString()) + QLatin1Char(':') + conversationId;
}

// ---- per-user interface state ----

void VudozorClient::setWorkspaceValue(const QString& key, Json value) {
    drafts_.setWorkspaceValue(key, std::move(value));
}

void VudozorClient::setQuote(const QString& key, std::optional<QString> text) {
    drafts_.setQuote(key, std::move(text));
}

void VudozorClient::setAttachments(const QString& key, std::optional<Json> files) {
    drafts_.setAttachments(key, std::move(files));
}

void VudozorClient::setDraft(const QString& key, std::optional<QString> text) {
    drafts_.setDraft(key, std::move(text));
}

void VudozorClient::setRoutineDraft(const QString& key, std::optional<Json> draft) {
    drafts_.setRoutineDraft(key, std::move(draft));
}

void VudozorClient::setActiveConversationId(std::optional<QString> conversationId) {
    if (activeConversationId_ == conversationId) return;
    activeConversationId_ = std::move(conversationId);
    notify();
}

// ---- notifications and errors ----

void VudozorClient::setForegroundNotice(std::optional<Json> notice) {
    foregroundNotice_ = std::move(notice);
    if (!disposed_) Q_EMIT foregroundNoticeChanged();
}

std::optional<Json> VudozorClient::takePendingNotification() {
    return std::exchange(pendingNotification_, std::nullopt);
}

void VudozorClient::setNotificationStatus(QString status) {
    notificationStatus_ = std::move(status);
    notify();
}

void VudozorClient::setNotificationState(std::optional<QString> failure) {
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

QCoro::Task<void> VudozorClient::send(QString conversationId, QString text) {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    // The draft belongs to the node the message goes to, even if the user switches meanwhile.
    const QString key = draftKey(conversationId);
    Json params = Json::object();
    params["conversationId"] = conversationId.toStdString();
    params["text"] = text.toStdString();
    params["clientMsgId"] = json::uid().toStdString();
    co_await rpc(QStringLiteral("messages.send"), std::move(params));
    if (!current(self, token)) co_return;
    drafts_.setDraft(key, std::nullopt);
}

void VudozorClient::dispose() {
    if (disposed_) return;
    flushDetached();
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
}

// ---- seams of the delivery queue ----

DeliveryQueue& VudozorClient::deliveries() {
    if (!deliveries_) {
        deliveryLink_ = std::make_unique<DeliveryLink>(*this);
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
