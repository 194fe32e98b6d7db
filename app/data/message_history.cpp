#include "app/data/message_history.h"

#include "app/data/account_session.h"
#include "app/data/cached_reads.h"
#include "app/data/chat_message.h"
#include "app/data/content_folder.h"
#include "app/data/content_store.h"
#include "app/data/errors.h"
#include "app/data/flow_snapshot.h"
#include "app/data/local_content.h"
#include "app/data/node_registry.h"
#include "app/data/node_synchronizer.h"
#include "app/data/read_positions.h"
#include "app/data/relay_transport.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace vudozor {

namespace {

// Merges by message id: first-seen order, later versions replacing earlier ones in place, then
// sorted by seq. Messages never disappear from a list through merging.
class MessageMerge {
public:
    void add(ChatMessage message) {
        if (auto it = index_.constFind(message.messageId); it != index_.constEnd()) {
            messages_[*it] = std::move(message);
            return;
        }
        index_.insert(message.messageId, messages_.size());
        messages_.push_back(std::move(message));
    }
    std::vector<ChatMessage> take() {
        std::stable_sort(messages_.begin(), messages_.end(),
                         [](const ChatMessage& a, const ChatMessage& b) { return a.seq < b.seq; });
        return std::move(messages_);
    }

private:
    std::vector<ChatMessage> messages_;
    QHash<QString, size_t> index_;
};

} // namespace

MessageHistory::MessageHistory(AccountSession& session, RelayTransport& relay, CachedReads& reads, NodeRegistry& nodes,
                               ContentFolder& folder, ContentStore& store, ReadPositions& readPositions,
                               QObject* parent)
    : QObject(parent),
      session_(session),
      relay_(relay),
      reads_(reads),
      nodes_(nodes),
      folder_(folder),
      store_(store),
      readPositions_(readPositions) {}

bool MessageHistory::holds(const QPointer<MessageHistory>& self, const QString& nodeId,
                           const std::shared_ptr<NodeData>& node) const {
    return self && !session_.disposed() && nodes_.findNode(nodeId) == node;
}

QCoro::Task<void> MessageHistory::loadMessages(QString conversationId, std::optional<QString> around,
                                               std::optional<int64_t> before, QString nodeId) {
    QPointer<MessageHistory> self(this);
    auto node = nodes_.nodeData(nodeId);
    const std::shared_ptr<MessageList> list = node->messages(conversationId);
    if (!list) co_return;
    auto stillShown = [&] { return holds(self, nodeId, node) && node->messages(conversationId) == list; };

    if (list->empty() && folder_.get()) {
        const std::shared_ptr<LocalContent> content = folder_.handle();
        std::optional<Json> document;
        try {
            document = co_await content->readMessages(nodeId, conversationId);
        } catch (const std::exception&) {
            // A damaged or unnamable document is as good as none: the node's page replaces it,
            // and the next write repairs the file.
            document.reset();
        }
        if (!stillShown()) co_return;
        if (document) {
            MessageMerge merge;
            try {
                for (const auto& entry : json::objects(json::at(*document, "messages")))
                    merge.add(ChatMessage::fromJson(entry));
            } catch (const std::exception&) {
                merge = MessageMerge();
            }
            // Messages folded from events while the document was read are newer than stored ones.
            for (const auto& message : list->items()) merge.add(message);
            list->assign(merge.take());
            node->conversationChanged(conversationId);
        }
    }

    // Offline, the stored messages stand.
    if ((!relay_.ready() || !node->online()) && !list->empty()) co_return;

    Json params = Json::object();
    params["conversationId"] = conversationId.toStdString();
    params["limit"] = kPageSize;
    if (before) params["beforeSeq"] = *before;
    if (around) params["aroundMessageId"] = around->toStdString();
    Json answer = co_await relay_.rpc(QStringLiteral("messages.list"), std::move(params), nodeId);
    if (!stillShown()) co_return;

    MessageMerge merge;
    for (const auto& message : list->items()) merge.add(message);
    for (const auto& entry : json::objects(json::at(answer, "messages"))) merge.add(ChatMessage::fromJson(entry));
    list->assign(merge.take());
    // What the node holds counts for the unread marks as if it had arrived as an event.
    for (const auto& message : list->items())
        if (NodeSynchronizer::isIncoming(message)) readPositions_.received(nodeId, message.conversationId, message.seq);
    node->conversationChanged(conversationId, true);
    store_.save(nodeId, conversationId);
}

QCoro::Task<void> MessageHistory::loadFlow(QString conversationId, QString nodeId) {
    QPointer<MessageHistory> self(this);
    auto node = nodes_.nodeData(nodeId);
    if ((!relay_.ready() || !node->online()) && node->flows().find(conversationId)) co_return;
    const int64_t cursor = node->headSeq();

    Json params = Json::object();
    params["conversationId"] = conversationId.toStdString();
    // A read kept as a view: offline, its last answer is applied.
    Json answer = co_await reads_.read(QStringLiteral("flow.get"), std::move(params), nodeId);
    if (!holds(self, nodeId, node)) co_return;

    const Json& flow = json::at(answer, "flow");
    const FlowSnapshot* held = node->flows().find(conversationId);
    if (!flow.is_null()) {
        // Read whole, never merged into the held flow.
        FlowSnapshot fresh = FlowSnapshot::fromJson(json::object(flow));
        if (!held || fresh.seq >= held->seq) node->flows().insertOrAssign(conversationId, std::move(fresh));
    } else if (held && held->seq <= cursor) {
        // A flow that an event made newer during the call stays.
        node->flows().remove(conversationId);
    }
    node->conversationChanged(conversationId);
    store_.save(nodeId);
}

} // namespace vudozor
