#include "app/data/content_store.h"

#include "app/data/detach.h"
#include "app/data/local_content.h"
#include "app/data/node_data.h"

#include <QPointer>

#include <algorithm>

namespace vudozor {

namespace {

// The most room made ahead for a conversation's next change, in messages.
constexpr size_t kRoomKept = 64;

} // namespace

ContentStore::ContentStore(ContentSource& source, QObject* parent) : QObject(parent), source_(source) {}

ContentStore::~ContentStore() {
    // A flush waiting behind the running one would wait for a store that is gone: it fails through
    // the application instead, so that its caller learns that it never ran.
    if (next_) next_->fail(StateError(QStringLiteral("The content store ended before this save ran")));
}

void ContentStore::save(std::optional<QString> nodeId, std::optional<QString> conversationId) {
    if (disposed_) return;
    const std::shared_ptr<LocalContent> content = source_.contentHandle();
    if (!content) return;
    if (nodeId) {
        markNode(*nodeId);
        if (conversationId) {
            const auto entry = conversations_.try_emplace(ConversationKey{*nodeId, *conversationId}).first;
            if (writtenFolder_.lock() == content) {
                if (const auto list = source_.messageList(*nodeId, *conversationId)) capture(entry->second, list);
            }
            markConversation(entry->first, entry->second);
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

void ContentStore::markConversation(const ConversationKey& key, Conversation& state) {
    if (state.marked) return;
    state.marked = true;
    dirtyConversations_.push_back(key);
}

void ContentStore::capture(Conversation& state, const std::shared_ptr<const MessageList>& list) {
    size_t from = 0;
    bool whole = true;
    if (state.list.lock() == list && state.revision <= list->revision()) {
        if (state.revision == list->revision()) return;
        from = list->firstChangedSince(state.revision);
        whole = from == 0;
    }
    const auto& items = list->items();
    from = std::min(from, items.size());
    if (whole) {
        state.whole = true;
        state.messages.assign(items.begin(), items.end());
    } else {
        // A whole copy stands for the list as it was copied: what lies before the first change
        // is still as it was. Otherwise the changed messages follow the earlier ones, and the
        // later copy of a message replaces the earlier where they are read back.
        if (state.whole) state.messages.resize(std::min(state.messages.size(), from));
        const size_t added = items.size() - from;
        if (state.messages.empty()) state.messages.reserve(std::max(added, std::min(state.lastTaken, kRoomKept)));
        state.messages.insert(state.messages.end(), items.begin() + qsizetype(from), items.end());
    }
    state.list = list;
    state.revision = list->revision();
}

QCoro::Task<void> ContentStore::flush() {
    if (running_) {
        // Joins the flush after the running one. Its waiters resume through the application: they
        // touch nothing of the store, which may be gone by the time the queued flush ends.
        if (!next_) next_.emplace();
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
    // What was copied for another folder says nothing about this one; the marks stay.
    if (writtenFolder_.lock() != content) {
        std::erase_if(conversations_, [](const auto& entry) { return !entry.second.marked; });
        for (auto& [key, state] : conversations_) {
            state = Conversation{};
            state.marked = true;
        }
        writtenFolder_ = content;
    }
    const QStringList nodes = std::exchange(dirtyNodes_, {});
    const auto conversations = std::exchange(dirtyConversations_, {});
    dirtyNodeSet_.clear();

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
        const auto entry = conversations_.find(key);
        if (entry == conversations_.end()) continue;
        Conversation& state = entry->second;
        state.marked = false;
        const auto& [nodeId, conversationId] = key;
        // A conversation that no view holds any more is not written.
        const std::shared_ptr<const MessageList> list =
            nodeId.isEmpty() || conversationId.isEmpty() ? nullptr : source_.messageList(nodeId, conversationId);
        if (!list) {
            conversations_.erase(entry);
            continue;
        }
        // Whatever changed after it was marked joins what was copied then.
        capture(state, list);
        if (!state.whole && state.messages.empty()) continue;
        state.lastTaken = state.messages.size();
        batch.messages.push_back(
            {nodeId, conversationId, std::exchange(state.whole, false), std::exchange(state.messages, {})});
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
            const auto entry = conversations_.try_emplace(mark).first;
            entry->second.list.reset();
            entry->second.revision = 0;
            markConversation(entry->first, entry->second);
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
    conversations_.clear();
}

void ContentStore::dispose() {
    disposed_ = true;
}

} // namespace vudozor
