#include "app/data/content_store.h"

#include "app/data/detach.h"
#include "app/data/local_content.h"
#include "app/data/node_data.h"

#include <QPointer>

#include <algorithm>

namespace vudozor {

ContentStore::ContentStore(ContentSource& source, QObject* parent) : QObject(parent), source_(source) {}

ContentStore::~ContentStore() = default;

void ContentStore::save(std::optional<QString> nodeId, std::optional<QString> conversationId) {
    if (disposed_) return;
    const std::shared_ptr<LocalContent> content = source_.contentHandle();
    if (!content) return;
    if (nodeId) {
        markNode(*nodeId);
        if (conversationId) {
            const ConversationKey mark{*nodeId, *conversationId};
            if (writtenFolder_.lock() == content) {
                if (const auto list = source_.messageList(*nodeId, *conversationId)) capture(mark, list);
            }
            markConversation(mark);
        }
    }
    // Started unless it already runs: a burst of changes is written together 500 ms after its
    // first change, not postponed by every later one.
    if (!saveTimer_) saveTimer_ = source_.clock().createTimer(true, [this] { flushDetached(); });
    if (!saveTimer_->isActive()) saveTimer_->start(kSaveDelayMs);
}

void ContentStore::markNode(const QString& nodeId) {
    if (dirtyNodeSet_.contains(nodeId)) return;
    dirtyNodeSet_.insert(nodeId);
    dirtyNodes_.append(nodeId);
}

void ContentStore::markConversation(const ConversationKey& key) {
    if (dirtyConversationSet_.insert(key).second) dirtyConversations_.push_back(key);
}

void ContentStore::capture(const ConversationKey& key, const std::shared_ptr<const MessageList>& list) {
    Written& written = written_[key];
    size_t from = 0;
    bool whole = true;
    if (written.list.lock() == list && written.revision <= list->revision()) {
        if (written.revision == list->revision()) return;
        from = list->firstChangedSince(written.revision);
        whole = from == 0;
    }
    Pending& pending = pending_[key];
    const auto& items = list->items();
    from = std::min(from, items.size());
    if (whole) {
        pending.whole = true;
        pending.messages.assign(items.begin(), items.end());
    } else {
        // A whole copy stands for the list as it was copied: what lies before the first change
        // is still as it was. Otherwise the changed messages follow the earlier ones, and the
        // later copy of a message replaces the earlier where they are read back.
        if (pending.whole) pending.messages.resize(std::min(pending.messages.size(), from));
        pending.messages.insert(pending.messages.end(), items.begin() + qsizetype(from), items.end());
    }
    written.list = list;
    written.revision = list->revision();
}

QCoro::Task<void> ContentStore::flush() {
    if (running_) {
        // Joins the flush after the running one.
        if (!next_) next_.emplace(this);
        const OneShot<Done> next = *next_;
        co_await next;
        co_return;
    }
    QPointer<ContentStore> self(this);
    const std::exception_ptr failure = (co_await flushMarkedRunning()).failure;
    // Whoever asked meanwhile learns how their flush ended, not this caller.
    if (self && next_) detach(this, "saving the content", [this] { return flushQueued(); });
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ContentStore::flushQueued() {
    QPointer<ContentStore> self(this);
    while (self && next_ && !running_) {
        OneShot<Done> waiting = std::move(*next_);
        next_.reset();
        const std::exception_ptr failure = (co_await flushMarkedRunning()).failure;
        if (failure) {
            waiting.fail(failure);
        } else {
            waiting.complete(Done{});
        }
    }
}

QCoro::Task<ContentStore::FlushEnd> ContentStore::flushMarkedRunning() {
    QPointer<ContentStore> self(this);
    running_ = true;
    std::exception_ptr failure;
    try {
        co_await flushOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) running_ = false;
    co_return FlushEnd{failure};
}

QCoro::Task<void> ContentStore::flushOnce() {
    source_.beforeFlush();
    // The folder stays alive for these writes even when the session ends meanwhile.
    const std::shared_ptr<LocalContent> content = source_.contentHandle();
    if (!content || !source_.accountKnown()) co_return;
    QPointer<ContentStore> self(this);
    if (saveTimer_) saveTimer_->stop();
    // What was written to another folder says nothing about this one.
    if (writtenFolder_.lock() != content) {
        written_.clear();
        pending_.clear();
        writtenFolder_ = content;
    }
    const QStringList nodes = std::exchange(dirtyNodes_, {});
    const auto conversations = std::exchange(dirtyConversations_, {});
    dirtyNodeSet_.clear();
    dirtyConversationSet_.clear();

    // Every document is taken now, so the flush captures one moment of the state; of the
    // conversations changed since the last flush only their change is copied. The folder's
    // thread encodes and writes them.
    LocalContent::Batch batch;
    batch.documents.emplace_back(QStringLiteral("account"), source_.accountDocument());
    for (const auto& nodeId : nodes) {
        if (nodeId.isEmpty()) continue;
        if (std::function<Json()> index = source_.nodeIndex(nodeId))
            batch.made.push_back(LocalContent::indexDocument(nodeId, std::move(index)));
    }
    for (const auto& key : conversations) {
        const auto& [nodeId, conversationId] = key;
        if (nodeId.isEmpty() || conversationId.isEmpty()) continue;
        // A conversation that no view holds any more is not written.
        const std::shared_ptr<const MessageList> list = source_.messageList(nodeId, conversationId);
        if (!list) {
            written_.erase(key);
            pending_.erase(key);
            continue;
        }
        // Whatever changed after it was marked joins what was copied then.
        capture(key, list);
        const auto pending = pending_.find(key);
        if (pending == pending_.end()) continue;
        Pending change = std::move(pending->second);
        pending_.erase(pending);
        if (!change.whole && change.messages.empty()) continue;
        batch.messages.push_back({nodeId, conversationId, change.whole, std::move(change.messages)});
    }
    batch.documents.emplace_back(QStringLiteral("views"), source_.takeViewsDocument());
    std::function<Json()> reads = source_.takeReadsDocument();
    const bool readsTaken = bool(reads);
    if (reads) batch.made.emplace_back(QStringLiteral("reads"), std::move(reads));

    std::exception_ptr failure;
    try {
        co_await content->writeBatch(std::move(batch));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (self && source_.contentHandle() == content) {
        // Written again by the next flush, after what was marked meanwhile; the conversations
        // whole, since what reached the disk is not known.
        for (const auto& nodeId : nodes) markNode(nodeId);
        for (const auto& mark : conversations) {
            written_.erase(mark);
            markConversation(mark);
        }
        if (readsTaken) source_.readsNotWritten();
    }
    std::rethrow_exception(failure);
}

void ContentStore::flushDetached() {
    detach(
        this, "saving the content", [&] { return flush(); },
        [this](std::exception_ptr error) {
            if (!disposed_) source_.flushFailed(error);
        });
}

void ContentStore::clear() {
    if (saveTimer_) saveTimer_->stop();
    dirtyNodes_.clear();
    dirtyNodeSet_.clear();
    dirtyConversations_.clear();
    dirtyConversationSet_.clear();
    written_.clear();
    pending_.clear();
}

void ContentStore::dispose() {
    disposed_ = true;
}

} // namespace vudozor
