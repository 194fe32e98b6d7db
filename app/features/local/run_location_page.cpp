/*
 * Builds the add-computer page as an empty titled frame, its title taken in the client's language
 * at construction.
 */
#include "app/features/local/run_location_page.h"

#include "app/data/vudozor_client.h"

namespace vudozor {

RunLocationPage::RunLocationPage(VudozorClient& client, QWidget* parent)
    : AppPage(client.tr(QStringLiteral("添加电脑"), QStringLiteral("Add computer")), new QWidget, parent) {
    setObjectName(QStringLiteral("run-location-page"));
}

} // namespace vudozor
