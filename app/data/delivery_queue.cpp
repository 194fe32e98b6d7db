#include "app/data/delivery_queue.h"

#include "app/data/errors.h"
#include "app/data/local_content.h"

#include <QPointer>

namespace vudozor {

namespace {

RelayError sessionEnded(const DeliveryEnvironment& env) {
    return RelayError(ClientCode::sessionEnded,
                      [&env](ClientCode code, int status) { return env.describe(code, status); });
}

} // namespace

DeliveryQueue::DeliveryQueue(DeliveryEnvironment& environment, QObject* parent) : QObject(parent), env_(environment) {
    retryTimer_ = env_.clock().createTimer(true, [this]() { startDrain(); });
}

DeliveryQueue::~DeliveryQueue() {
    dispose();
}

DeliveryQueue::Item DeliveryQueue::find(const QString& id) const {
    const std::string wanted = id.toStdString();
    for (const auto& item : items_) {
        const Json& value = json::at(*item, "id");
        if (value.is_string() && value.get_ref<const std::string&>() == wanted) return item;
    }
    return nullptr;
}

QString DeliveryQueue::key(const Json& item) {
    const QString nodeId = json::text(json::at(item, "nodeId"));
    if (json::isTrue(json::at(item, "action")))
        return nodeId + QStringLiteral(":action:") + json::text(json::at(item, "id"));
    return nodeId + QLatin1Char(':') + json::text(json::at(json::at(item, "params"), "conversationId"));
}

Json DeliveryQueue::document() const {
    Json list = Json::array();
    for (const auto& item : items_) list.push_back(*item);
    Json doc = Json::object();
    doc["items"] = std::move(list);
    return doc;
}

void DeliveryQueue::removeItem(const Item& item) {
    std::erase(items_, item);
}

void DeliveryQueue::completeWaiter(const QString& id, const Json& result) {
    auto it = waiters_.find(id);
    if (it == waiters_.end()) return;
    OneShot<Json> waiter = it.value();
    waiters_.erase(it);
    waiter.complete(result);
}

void DeliveryQueue::failWaiter(const QString& id, std::exception_ptr error) {
    auto it = waiters_.find(id);
    if (it == waiters_.end()) return;
    OneShot<Json> waiter = it.value();
    waiters_.erase(it);
    waiter.fail(std::move(error));
}

QCoro::Task<void> DeliveryQueue::save() {
    const QPointer<DeliveryQueue> self(this);
    // Held for the write: the document is encoded when the write is queued, so later changes to
    // the items do not reach it, and every save writes the whole current list.
    if (const std::shared_ptr<LocalContent> content = env_.contentHandle()) {
        co_await content->write(kDocument, document());
        if (!self) co_return;
    }
    if (!disposed_) Q_EMIT changed();
}

QCoro::Task<void> DeliveryQueue::restore() {
    const std::shared_ptr<LocalContent> content = env_.contentHandle();
    if (!content) co_return;
    const QPointer<DeliveryQueue> self(this);
    const int64_t generation = generation_;
    const std::optional<Json> stored = co_await content->read(kDocument);
    // Holding the folder keeps its address from being reused by a newer one meanwhile.
    if (!self || stale(generation) || env_.contentHandle() != content) co_return;
    const Json list = json::objects(stored ? json::at(*stored, "items") : Json());
    items_.clear();
    for (const auto& entry : list) {
        auto item = std::make_shared<Json>(entry);
        // The work of an interrupted "sending" item starts again; a command the composer was
        // following goes back to waiting for it.
        view(item).restore();
        items_.push_back(std::move(item));
    }
    Q_EMIT changed();
}

QCoro::Task<DeliveryQueue::Item> DeliveryQueue::enqueue(QString method, Json params, QString nodeId, Json files) {
    if (!env_.contentHandle()) throw StateError(QStringLiteral("Local account storage is not ready"));
    const QString id = json::requireString(params, "clientMsgId");
    const Item item = DeliveryItem::message(id, nodeId, method, params, files, env_.clock().now()).fields();
    items_.push_back(item);

    const QPointer<DeliveryQueue> self(this);
    try {
        co_await save();
    } catch (...) {
        if (self) removeItem(item);
        throw;
    }
    if (self) startDrain();
    co_return item;
}

QCoro::Task<Json> DeliveryQueue::command(Json params, QString nodeId) {
    const QString id = json::requireString(params, "clientMsgId");
    OneShot<Json> waiter(this);
    waiters_.insert(id, waiter);
    const QPointer<DeliveryQueue> self(this);
    try {
        co_await enqueue(QStringLiteral("commands.execute"), std::move(params), nodeId, Json::array());
    } catch (...) {
        if (self) waiters_.remove(id);
        throw;
    }
    co_return co_await waiter;
}

QCoro::Task<Json> DeliveryQueue::action(QString method, Json params, QString nodeId) {
    const QString id = json::uid();
    OneShot<Json> waiter(this);
    waiters_.insert(id, waiter);
    const Item item = DeliveryItem::action(id, nodeId, method, params).fields();
    items_.push_back(item);

    const QPointer<DeliveryQueue> self(this);
    try {
        co_await save();
    } catch (...) {
        if (self) {
            removeItem(item);
            waiters_.remove(id);
        }
        throw;
    }
    if (self) startDrain();
    co_return co_await waiter;
}

QCoro::Task<void> DeliveryQueue::dismiss(QString id) {
    const Item item = find(id);
    if (!item || !(view(item).is(DeliveryState::completed) || view(item).is(DeliveryState::observing))) co_return;
    removeItem(item);
    co_await save();
}

QCoro::Task<void> DeliveryQueue::cancel(QString id) {
    const Item item = find(id);
    if (!item) co_return;
    if (!view(item).cancellable()) co_return;
    removeItem(item);
    // The caller of command() or action() would otherwise wait for an item that no longer exists.
    failWaiter(id, std::make_exception_ptr(RelayError(ClientCode::cancelled, [this](ClientCode code, int status) {
                   return env_.describe(code, status);
               })));
    const QPointer<DeliveryQueue> self(this);
    co_await save();
    if (self) startDrain();
}

void DeliveryQueue::suspend() {
    ++generation_;
    retryTimer_->stop();
    items_.clear();
    const auto waiters = std::exchange(waiters_, {});
    for (auto waiter : waiters) waiter.fail(sessionEnded(env_));
}

void DeliveryQueue::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // The queue may be destroyed before the event loop runs again: the callers still waiting
    // resume through the application and unwind, instead of waiting for ever on a resumption
    // dropped with the queue.
    for (auto& waiter : waiters_) waiter.disown();
    suspend();
    blockSignals(true);
}

void DeliveryQueue::scheduleRetry() {
    retryTimer_->stop();
    retryTimer_->start(kRetryDelayMs);
}

void DeliveryQueue::startDrain() {
    if (disposed_) return;
    // Every failure of an item is handled inside the drain and lands in the item's lastError; what
    // still escapes (a save that failed) is logged and shown by the client.
    detach(
        this, "delivery drain", [&] { return drain(); },
        [this](std::exception_ptr error) {
            const Failure failure = classifyFailure(error);
            if (failure.kind != FailureKind::transient && !disposed_) env_.reportError(failure.text);
        });
}

} // namespace vudozor
