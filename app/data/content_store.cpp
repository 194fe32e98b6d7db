#include "app/data/content_store.h"

#include "app/data/detach.h"
#include "app/data/local_content.h"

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
    source_.beforeFlush();
    // The folder stays alive for these writes even when the session ends meanwhile.
    const std::shared_ptr<LocalContent> content = source_.contentHandle();
    if (!content || !source_.accountKnown()) co_return;
    QPointer<ContentStore> self(this);
    if (saveTimer_) saveTimer_->stop();
    const QStringList nodes = std::exchange(dirtyNodes_, {});
    const auto conversations = std::exchange(dirtyConversations_, {});

    // Every document is taken now, so the flush captures one moment of the state; only the
    // conversations changed since the last flush are among them. They go to the disk together,
    // with one sync for the whole flush.
    std::vector<std::pair<QString, Json>> documents;
    documents.emplace_back(QStringLiteral("account"), source_.accountDocument());
    for (const auto& nodeId : nodes) {
        if (nodeId.isEmpty()) continue;
        if (std::optional<Json> index = source_.nodeIndex(nodeId))
            documents.push_back(LocalContent::indexDocument(nodeId, std::move(*index)));
    }
    for (const auto& [nodeId, conversationId] : conversations) {
        if (nodeId.isEmpty() || conversationId.isEmpty()) continue;
        // A conversation that no view holds any more is not written.
        if (std::optional<Json> document = source_.conversationDocument(nodeId, conversationId))
            documents.push_back(LocalContent::messagesDocument(nodeId, conversationId, std::move(*document)));
    }
    documents.emplace_back(QStringLiteral("views"), source_.takeViewsDocument());

    std::exception_ptr failure;
    try {
        co_await content->writeAll(std::move(documents));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (self && source_.contentHandle() == content) {
        // Written again by the next flush, after what was marked meanwhile.
        for (const auto& nodeId : nodes)
            if (!dirtyNodes_.contains(nodeId)) dirtyNodes_.append(nodeId);
        for (const auto& mark : conversations)
            if (std::find(dirtyConversations_.begin(), dirtyConversations_.end(), mark) == dirtyConversations_.end())
                dirtyConversations_.push_back(mark);
    }
    std::rethrow_exception(failure);
}

void ContentStore::flushDetached() {
    detach(this, "saving the content", [&] { return flush(); }, [this](std::exception_ptr error) {
        if (!disposed_) source_.flushFailed(error);
    });
}

void ContentStore::clear() {
    if (saveTimer_) saveTimer_->stop();
    dirtyNodes_.clear();
    dirtyConversations_.clear();
}

void ContentStore::dispose() {
    disposed_ = true;
}

} // namespace vudozor
