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
//
// Every call names its computer, `nodeId`: the one the page opened for, or, for a page that
// follows the selection, the one it read as the call began. Nothing here falls back to the
// computer selected when the call is sent, which may have changed since the page read it. An
// empty id (no computer was selected) is refused with ClientCode::noComputer before anything is
// sent.
class RelayCalls {
public:
    virtual ~RelayCalls() = default;

    // The relay is ready and the selected node is online (SessionInfo::onlineChanged tells when
    // this reads differently).
    virtual bool online() const = 0;
    // A remote call to a node.
    virtual QCoro::Task<Json> rpc(QString method, Json params, QString nodeId) = 0;
    // A write that survives a lost link: the node's answer once the delivery queue delivered it.
    virtual QCoro::Task<Json> continueAction(QString method, Json params, QString nodeId) = 0;
    // One "operations.get" answer, waiting out connection failures until the session ends.
    virtual QCoro::Task<Json> awaitOperation(Json params, QString nodeId) = 0;
    // Fills the retained message list of a conversation of a node: the latest page, the page
    // before a seq, or the page around a message.
    virtual QCoro::Task<void> loadMessages(QString conversationId, std::optional<QString> around,
                                           std::optional<int64_t> before, QString nodeId) = 0;
};

} // namespace vudozor
