#include "app/features/automation/extensions_page.h"

#include "app/data/vudozor_client.h"
#include "app/ui/sheets.h"

namespace vudozor {

ExtensionsPage::ExtensionsPage(VudozorClient& client, QString kind, QWidget* parent)
    : AppPage(client.tr(QStringLiteral("扩展"), QStringLiteral("Extensions")), new QWidget, parent),
      kind_(std::move(kind)) {
    setObjectName(QStringLiteral("extensions-page"));
}

QCoro::Task<void> showExtensionsDialog(QWidget* context, VudozorClient& client) {
    co_await openPage(context, new ExtensionsPage(client, QStringLiteral("skills")));
}

} // namespace vudozor
