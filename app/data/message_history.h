#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class AccountSession;
class CachedReads;
class ContentFolder;
class ContentStore;
class NodeData;
class NodeRegistry;
class ReadPositions;
class RelayTransport;

// Fills the message lists that views retain and fetches conversation flows: the stored messages
// first, then a page of the node's, merged by message id. Works only on lists a view holds; an
// answer for a node whose data was replaced meanwhile (sign-out, a new folder) is dropped.
class MessageHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kPageSize = 50;

    MessageHistory(AccountSession& session, RelayTransport& relay, CachedReads& reads, NodeRegistry& nodes,
                   ContentFolder& folder, ContentStore& store, ReadPositions& readPositions, QObject* parent = nullptr);

    // A page of 50 of the conversation (the latest, those before a seq, or those around a
    // message) of the node given. Does nothing when no view retains the conversation; offline,
    // stored messages stand.
    QCoro::Task<void> loadMessages(QString conversationId, std::optional<QString> around, std::optional<int64_t> before,
                                   QString nodeId);
    // The flow of a conversation of the node given; offline, the last answer kept stands in.
    QCoro::Task<void> loadFlow(QString conversationId, QString nodeId);

private:
    // The history still exists, its session has not ended and the registry holds this very
    // NodeData for the node.
    bool holds(const QPointer<MessageHistory>& self, const QString& nodeId,
               const std::shared_ptr<NodeData>& node) const;

    AccountSession& session_;
    RelayTransport& relay_;
    CachedReads& reads_;
    NodeRegistry& nodes_;
    ContentFolder& folder_;
    ContentStore& store_;
    ReadPositions& readPositions_;
};

} // namespace vudozor
