#include "app/features/composer/command_pages.h"

#include "app/data/vudozor_client.h"
#include "app/features/automation/extensions_page.h"
#include "app/features/automation/learning_page.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/bot_model_page.h"
#include "app/features/settings/hermes_settings.h"
#include "app/features/settings/sources_page.h"
#include "app/ui/app_page.h"
#include "app/ui/navigator.h"
#include "app/ui/text_label.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// A page whose own content comes with its area: its title and the bot it is for.
AppPage* standIn(const QString& key, const QString& title, const QString& botId, const QString& detail = {}) {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 16, 24, 16);
    auto* label =
        new TextLabel(detail.isEmpty() ? botId : botId + QStringLiteral(" · ") + detail, TextRole::bodyMedium);
    label->setColorSlot(ToneSlot::muted);
    layout->addWidget(label);
    layout->addStretch(1);
    auto* page = new AppPage(title, body);
    page->setObjectName(QStringLiteral("command-page-") + key);
    return page;
}

} // namespace

ModelPageServices modelPageServices(VudozorClient& client, MotionContext motion, UrlOpener& urls) {
    return ModelPageServices{client, client, client.nodeRegistry(), client.clock(), motion, urls};
}

QWidget* makeCommandPage(const ModelPageServices& models, VudozorClient& client, const QString& page,
                         const QString& botId, const QString& argument) {
    const auto tr = [&](const char16_t* zh, const char16_t* en) {
        return client.tr(QString::fromUtf16(zh), QString::fromUtf16(en));
    };
    if (page == QLatin1String("settings")) return HermesSettings::page(models, botId);
    if (page == QLatin1String("model")) return new BotModelPage(models, botId);
    if (page == QLatin1String("profile-import")) return new BotEditor(client, false, std::nullopt, true);
    if (page == QLatin1String("plugins"))
        return new ExtensionsPage(ExtensionServices::of(client, models.motion, models.urls), QStringLiteral("plugins"));
    if (page == QLatin1String("sessions")) return standIn(page, tr(u"会话", u"Sessions"), botId);
    if (page == QLatin1String("sources")) return new SourcesPage(models);
    if (page == QLatin1String("journey")) {
        const LearningServices learning = LearningServices::of(client, models.motion);
        if (argument.isEmpty()) return new LearningPage(learning, botId);
        return new LearningEntryPage(learning, botId, argument);
    }
    if (page == QLatin1String("pets")) return standIn(page, tr(u"宠物", u"Pets"), botId);
    if (page == QLatin1String("hatch")) return standIn(page, tr(u"宠物", u"Pets"), botId, argument);
    if (page == QLatin1String("subscription")) return standIn(page, tr(u"订阅", u"Subscription"), botId);
    if (page == QLatin1String("voice")) return standIn(page, tr(u"语音", u"Voice"), botId);
    return nullptr;
}

QCoro::Task<void> openCommandPage(QWidget* context, ModelPageServices models, VudozorClient& client, QString page,
                                  QString botId, QString argument) {
    if (!client.node().bot(botId)) co_return;
    QWidget* shown = makeCommandPage(models, client, page, botId, argument);
    if (!shown) co_return;
    co_await pushPage(context, shown);
}

} // namespace vudozor
