#pragma once

#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace vudozor {

class VudozorClient;

// The live flowchart of one conversation's work steps. This build carries the panel's frame
// with its close control ("flow-close"); the chart comes with the flowchart.
class FlowchartPanel : public AppPage {
    Q_OBJECT
public:
    // Picking a step's message calls `openMessage` with the message id.
    using OpenMessage = std::function<QCoro::Task<void>(QString messageId)>;

    FlowchartPanel(VudozorClient& client, QString conversationId, std::function<void()> onClose,
                   OpenMessage openMessage, bool embedded, QWidget* parent = nullptr);

    const QString& conversationId() const { return conversationId_; }
    const OpenMessage& openMessage() const { return openMessage_; }

private:
    QString conversationId_;
    OpenMessage openMessage_;
};

} // namespace vudozor
