#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// What the flowchart reads of the client besides the node's data: whether the selected node is
// catching up, and the one fetch of a conversation's flow. The client implements it; panel tests
// use a small fake.
class FlowReads {
public:
    virtual ~FlowReads() = default;

    // The selected node is being synchronised right now.
    virtual bool synchronizing() const = 0;
    // Fetches the flow of a conversation of the selected node ("flow.get") into the node's flows,
    // raising the conversation's counter.
    virtual QCoro::Task<void> loadFlow(QString conversationId) = 0;
};

} // namespace vudozor
