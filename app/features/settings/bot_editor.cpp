#include "app/features/settings/bot_editor.h"

#include "app/data/vudozor_client.h"

namespace vudozor {

BotEditor::BotEditor(VudozorClient& client, bool group, std::optional<Json> existing, bool import,
                     std::optional<Json> archive, CreatingReport creating, std::function<void()> done, QWidget* parent)
    : AppPage(group ? client.tr(QStringLiteral("新建群组"), QStringLiteral("New group"))
                    : client.tr(QStringLiteral("新建 Bot"), QStringLiteral("New Bot")),
              new QWidget, parent),
      group_(group),
      creating_(std::move(creating)) {
    Q_UNUSED(existing);
    Q_UNUSED(import);
    Q_UNUSED(archive);
    Q_UNUSED(done);
    setObjectName(QStringLiteral("bot-editor"));
}

} // namespace vudozor
