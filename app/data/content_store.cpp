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
    if (!source_.contentHandle() || disposed_) return;
    if (nodeId) {
        if (!dirtyNodes_.contains(*nodeId)) dirtyNodes_.append(*nodeId);
        if (conversationId) {
            std::pair<QString, QString> mark{*nodeId, *conversationId};
            if (std::find(dirtyConversations_.begin(), dirtyConversations_.end(), mark) == dirtyConversations_.end())
                dirtyConversations_.push_back(std::move(mark));
        }
    }
    // Started unless it already runs: a burst of changes is written together 500 ms after its
    // first change, not postponed by every later one.
    if (!saveTimer_) saveTimer_ = source_.clock().createTimer(true, [this] { flushDetached(); });
    if (!saveTimer_->isActive()) saveTimer_->start(kSaveDelayMs);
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
    running_ = true;
    std::exception_ptr failure;
    try {
        co_await flushOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        running_ = false;
        // Whoever asked meanwhile learns how their flush ended, not this caller.
        if (next_) detach(this, "saving the content", [this] { return flushQueued(); });
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ContentStore::flushQueued() {
    QPointer<ContentStore> self(this);
    while (self && next_ && !running_) {
        OneShot<Done> waiting = std::move(*next_);
        next_.reset();
        running_ = true;
        std::exception_ptr failure;
        try {
            co_await flushOnce();
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) running_ = false;
        if (failure) {
            waiting.fail(failure);
        } else {
            waiting.complete(Done{});
        }
    }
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
        writtenFolder_ = content;
    }
    const QStringList nodes = std::exchange(dirtyNodes_, {});
    const auto conversations = std::exchange(dirtyConversations_, {});

    // Every document is taken now, so the flush captures one moment of the state; of the
    // conversations changed since the last flush only their change is copied. The folder's
    // thread encodes and writes them.
    LocalContent::Batch batch;
    batch.documents.emplace_back(QStringLiteral("account"), source_.accountDocument());
    for (const auto& nodeId : nodes) {
        if (nodeId.isEmpty()) continue;
        if (std::optional<Json> index = source_.nodeIndex(nodeId))
            batch.documents.push_back(LocalContent::indexDocument(nodeId, std::move(*index)));
    }
    for (const auto& key : conversations) {
        const auto& [nodeId, conversationId] = key;
        if (nodeId.isEmpty() || conversationId.isEmpty()) continue;
        // A conversation that no view holds any more is not written.
        const std::shared_ptr<const MessageList> list = source_.messageList(nodeId, conversationId);
        if (!list) {
            written_.erase(key);
            continue;
        }
        Written& written = written_[key];
        size_t from = 0;
        bool whole = true;
        if (written.list.lock() == list && written.revision <= list->revision()) {
            if (written.revision == list->revision()) continue;
            from = list->firstChangedSince(written.revision);
            whole = from == 0;
        }
        if (!whole && from >= size_t(list->size())) continue;
        LocalContent::MessagesChange change{nodeId, conversationId, whole, {}};
        change.messages.assign(list->items().begin() + qsizetype(from), list->items().end());
        batch.messages.push_back(std::move(change));
        written.list = list;
        written.revision = list->revision();
    }
    batch.documents.emplace_back(QStringLiteral("views"), source_.takeViewsDocument());
    const std::optional<Json> reads = source_.takeReadsDocument();
    if (reads) batch.documents.emplace_back(QStringLiteral("reads"), *reads);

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
        for (const auto& nodeId : nodes)
            if (!dirtyNodes_.contains(nodeId)) dirtyNodes_.append(nodeId);
        for (const auto& mark : conversations) {
            written_.erase(mark);
            if (std::find(dirtyConversations_.begin(), dirtyConversations_.end(), mark) == dirtyConversations_.end())
                dirtyConversations_.push_back(mark);
        }
        if (reads) source_.readsNotWritten();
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
    dirtyConversations_.clear();
    written_.clear();
}

void ContentStore::dispose() {
    disposed_ = true;
}

} // namespace vudozor
