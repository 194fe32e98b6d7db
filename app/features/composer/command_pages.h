#pragma once

#include "app/features/automation/extension_services.h"
#include "app/features/automation/learning_page.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/model_page_services.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <qcoro/qcorotask.h>

namespace vudozor {

class ComposerPlatform;
class UrlOpener;
struct AutomationServices;

// What some command pages need beyond the model pages' services: the platform the voice page
// records through (none: no microphone) and the composer's callback that takes the voice page's
// transcript instead of having it sent.
struct CommandPageContext {
    ComposerPlatform* platform = nullptr;
    std::function<void(QString)> onTranscript;
    // The automation pages' services; without them the sessions page is a stand-in.
    const AutomationServices* automation = nullptr;
};

// The services of the pages of other areas that commands open (the bot editor, the extensions,
// the learning journey) for a computer, with the motion and the links of the model pages, and the
// direct send of a voice message; the shell makes them from the client.
struct CommandPageServices {
    std::function<BotEditorPageServices(QString nodeId, MotionContext motion, UrlOpener& urls)> botEditor;
    std::function<ExtensionServices(QString nodeId, MotionContext motion, UrlOpener& urls)> extensions;
    std::function<LearningServices(QString nodeId, MotionContext motion)> learning;
    std::function<QCoro::Task<void>(QString nodeId, QString conversationId, QString text)> send;
};

// Opens the client page a command's answer names ("settings", "model", "sessions", …) for a bot
// of the services' computer, which every page it opens keeps, and completes when it is closed. A
// page name without a page, or a bot the computer does not list, opens nothing.
QCoro::Task<void> openCommandPage(QWidget* context, ModelPageServices models, CommandPageServices pages, QString page,
                                  QString botId, QString argument, CommandPageContext extra = {});

// The page a command's answer names for a bot of the services' computer, made but not shown; null
// for a name without a page.
QWidget* makeCommandPage(const ModelPageServices& models, const CommandPageServices& pages, const QString& page,
                         const QString& botId, const QString& argument, const CommandPageContext& extra = {});

} // namespace vudozor
