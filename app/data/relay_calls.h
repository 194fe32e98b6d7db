#pragma once

#include "app/data/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vudozor {

// The calls a page makes to the nodes through the relay, and whether they can be made now. The
// client implements it; page tests hand their controllers a small fake that records the calls in
// order and answers from a table.
class RelayCalls {
public:
    virtual ~RelayCalls() = default;

    // The relay is ready and the selected node is online (SessionInfo::onlineChanged tells when
    // this reads differently).
    virtual bool online() const = 0;
    // A remote call to a node (the selected one when none is named).
    virtual QCoro::Task<Json> rpc(QString method, Json params, std::optional<QString> nodeId) = 0;
    // A write that survives a lost link: the node's answer once the delivery queue delivered it.
    virtual QCoro::Task<Json> continueAction(QString method, Json params, std::optional<QString> nodeId) = 0;
    // One "operations.get" answer, waiting out connection failures until the session ends.
    virtual QCoro::Task<Json> awaitOperation(Json params, std::optional<QString> nodeId) = 0;
    // Fills the retained message list of a conversation: the latest page, the page before a seq,
    // or the page around a message.
    virtual QCoro::Task<void> loadMessages(QString conversationId, std::optional<QString> around,
                                           std::optional<int64_t> before, std::optional<QString> target) = 0;
};

} // namespace vudozor
