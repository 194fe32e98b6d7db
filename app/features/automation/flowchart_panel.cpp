#include "app/features/automation/flowchart_panel.h"

#include "app/data/vudozor_client.h"
#include "app/ui/buttons.h"

namespace vudozor {

FlowchartPanel::FlowchartPanel(VudozorClient& client, QString conversationId, std::function<void()> onClose,
                               OpenMessage openMessage, bool embedded, QWidget* parent)
    : AppPage(client.tr(QStringLiteral("流程"), QStringLiteral("Flow")), new QWidget, parent),
      conversationId_(std::move(conversationId)),
      openMessage_(std::move(openMessage)) {
    Q_UNUSED(embedded);
    setObjectName(QStringLiteral("flowchart-panel"));
    auto* close = new IconAction(Icon::named("close"), client.tr(QStringLiteral("关闭"), QStringLiteral("Close")),
                                 std::move(onClose));
    close->setObjectName(QStringLiteral("flow-close"));
    addAction(close);
}

} // namespace vudozor
