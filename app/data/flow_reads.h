#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// What the flowchart reads of the client besides the node's data: whether its node is catching
// up, and the one fetch of a conversation's flow. The client implements it; panel tests use a
// small fake.
class FlowReads {
public:
    virtual ~FlowReads() = default;

    // The node is being synchronised right now.
    virtual bool synchronizing(const QString& nodeId) const = 0;
    // Fetches the flow of a conversation of the node ("flow.get") into the node's flows, raising
    // the conversation's counter.
    virtual QCoro::Task<void> loadFlow(QString conversationId, QString nodeId) = 0;
};

} // namespace vudozor
