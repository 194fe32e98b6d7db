/*
 * Turns the page name in a command's answer into a widget and shows it. The opening coroutine
 * first checks that the services' computer lists the bot, then has the factory build the page and
 * waits on the navigator. The factory only chooses and constructs, so it can be used without
 * showing anything. Services for other areas are made on demand by the callbacks in the page
 * services, bound to the same node id as the model pages.
 */
#include "app/features/composer/command_pages.h"

#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/features/automation/automation_scope.h"
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/extensions_page.h"
#include "app/features/pets/pets_page.h"
#include "app/features/settings/subscription_page.h"
#include "app/features/automation/voice_page.h"
#include "app/features/composer/composer_platform.h"
#include "app/platform/voice_recorder.h"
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

// Names are compared exactly, and each match returns a new widget without a parent, which the
// caller has to place. The argument matters to "journey" and "hatch" only; "profile-import" and
// "plugins" do not use the bot either.
QWidget* makeCommandPage(const ModelPageServices& models, const CommandPageServices& pages, const QString& page,
                         const QString& botId, const QString& argument, const CommandPageContext& extra) {
    const auto tr = [&](const char16_t* zh, const char16_t* en) { return models.tr(zh, en); };
    if (page == QLatin1String("settings")) return HermesSettings::page(models, botId);
    if (page == QLatin1String("model")) return new BotModelPage(models, botId);
    if (page == QLatin1String("profile-import"))
        return new BotEditor(pages.botEditor(models.nodeId, models.motion, models.urls),
                             BotEditorOptions{.importProfile = true});
    if (page == QLatin1String("plugins"))
        return new ExtensionsPage(pages.extensions(models.nodeId, models.motion, models.urls),
                                  QStringLiteral("plugins"));
    // The two pages have different pointer types, so one is cast to give the conditional a common
    // type. The automation services are narrowed to this computer before the page gets them.
    if (page == QLatin1String("sessions"))
        return extra.automation
                   ? static_cast<QWidget*>(new BotSessionsPage(extra.automation->forNode(models.nodeId), botId))
                   : standIn(page, tr(u"会话", u"Sessions"), botId);
    if (page == QLatin1String("sources")) return new SourcesPage(models);
    // An argument names a single entry, which opens directly; without one the whole journey page
    // opens.
    if (page == QLatin1String("journey")) {
        const LearningServices learning = pages.learning(models.nodeId, models.motion);
        if (argument.isEmpty()) return new LearningPage(learning, botId);
        return new LearningEntryPage(learning, botId, argument);
    }
    if (page == QLatin1String("pets")) return new PetsPage(models, botId);
    if (page == QLatin1String("hatch")) return new PetsPage(models, botId, argument);
    if (page == QLatin1String("subscription")) return new SubscriptionPage(models, botId);
    if (page == QLatin1String("voice")) {
        VoicePageServices voice{models, {}, extra.platform ? extra.platform->lifecycle() : nullptr, {}};
        // The pointer is copied out because the lambda below runs later, when the extra context,
        // possibly a temporary default, may be gone. The platform itself must still exist whenever
        // a recorder is made.
        ComposerPlatform* platform = extra.platform;
        // A factory rather than a recorder, so none is created until the page asks. Without a
        // platform it gives one that stands for a missing microphone.
        voice.recorder = [platform]() -> std::unique_ptr<VoiceRecorder> {
            return platform ? platform->voiceRecorder() : std::make_unique<UnavailableVoiceRecorder>();
        };
        voice.send = pages.send;
        return new VoicePage(std::move(voice), botId, extra.onTranscript);
    }
    return nullptr;
}

// Everything but the context widget is taken by value, because the coroutine stays suspended while
// the page is open and the caller's arguments may be gone by then.
QCoro::Task<void> openCommandPage(QWidget* context, ModelPageServices models, CommandPageServices pages, QString page,
                                  QString botId, QString argument, CommandPageContext extra) {
    // The page is for a bot of the services' computer (the composer's).
    const std::shared_ptr<NodeData> node = models.nodes.findNode(models.nodeId);
    if (!node || !node->bot(botId)) co_return;
    if (!extra.automation) extra.automation = AutomationScope::of(context);
    QWidget* shown = makeCommandPage(models, pages, page, botId, argument, extra);
    if (!shown) co_return;
    co_await pushPage(context, shown);
}

} // namespace vudozor
