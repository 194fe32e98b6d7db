#include "app/features/settings/settings_page.h"

#include "app/data/detach.h"
#include "app/data/vudozor_client.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/icons.h"
#include "app/ui/buttons.h"
#include "app/ui/panels.h"
#include "app/ui/sheets.h"

#include <QVBoxLayout>

namespace vudozor {

SettingsPage::SettingsPage(VudozorClient& client, std::optional<QString> section, SettingsPageLinks links,
                           QWidget* parent)
    : AppPage(client.tr(QStringLiteral("设置"), QStringLiteral("Settings")), nullptr, parent),
      section_(std::move(section)) {
    setObjectName(QStringLiteral("settings-page"));
    auto* list = new PageList(560);
    std::vector<QWidget*> rows;
    const auto addRow = [&](const QString& key, const QString& title, std::function<QWidget*()> make) {
        if (!make) return;
        auto* chevron = new IconView(Icon::named("chevron_right"), 18);
        chevron->setColorSlot(ToneSlot::muted);
        auto* row = new SettingRow(title, QString(), chevron, [this, make] {
            detach(this, "settings page", [this, make] { return openPage(this, make()); });
        });
        row->setObjectName(key);
        rows.push_back(row);
    };
    addRow(QStringLiteral("settings-statistics"), client.tr(QStringLiteral("统计"), QStringLiteral("Statistics")),
           links.statistics);
    addRow(QStringLiteral("settings-user-memory"), client.tr(QStringLiteral("关于你"), QStringLiteral("About you")),
           links.userMemory);
    if (!rows.empty()) {
        list->addWidget(new SectionLabel(client.tr(QStringLiteral("账号"), QStringLiteral("Account"))));
        list->addWidget(new PanelGroup(rows));
    }
    setBody(list);
}

} // namespace vudozor
