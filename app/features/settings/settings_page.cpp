#include "app/features/settings/settings_page.h"

#include "app/data/vudozor_client.h"

namespace vudozor {

SettingsPage::SettingsPage(VudozorClient& client, std::optional<QString> section, QWidget* parent)
    : AppPage(client.tr(QStringLiteral("设置"), QStringLiteral("Settings")), new QWidget, parent),
      section_(std::move(section)) {
    setObjectName(QStringLiteral("settings-page"));
}

} // namespace vudozor
