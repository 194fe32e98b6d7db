#pragma once

#include "app/features/settings/model_page_services.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <qcoro/qcorotask.h>

namespace vudozor {

class ComposerPlatform;
class UrlOpener;
struct AutomationServices;
class VudozorClient;

// What some command pages need beyond the model pages' services: the platform the voice page
// records through (none: no microphone) and the composer's callback that takes the voice page's
// transcript instead of having it sent.
struct CommandPageContext {
    ComposerPlatform* platform = nullptr;
    std::function<void(QString)> onTranscript;
    // The automation pages' services; without them the sessions page is a stand-in.
    const AutomationServices* automation = nullptr;
};

// The model pages' services from what the shell handed the composer.
ModelPageServices modelPageServices(VudozorClient& client, MotionContext motion, UrlOpener& urls);

// Opens the client page a command's answer names ("settings", "model", "sessions", …) for a bot
// of the selected node and completes when it is closed. A page name without a page, or a bot the
// node does not list, opens nothing.
QCoro::Task<void> openCommandPage(QWidget* context, ModelPageServices models, VudozorClient& client, QString page,
                                  QString botId, QString argument, CommandPageContext extra = {});

// The page a command's answer names, made but not shown; null for a name without a page.
QWidget* makeCommandPage(const ModelPageServices& models, VudozorClient& client, const QString& page,
                         const QString& botId, const QString& argument, const CommandPageContext& extra = {});

} // namespace vudozor
