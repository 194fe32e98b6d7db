#pragma once

#include "app/features/settings/model_page_services.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vudozor {

class UrlOpener;
struct AutomationServices;
class VudozorClient;

// The model pages' services from what the shell handed the composer.
ModelPageServices modelPageServices(VudozorClient& client, MotionContext motion, UrlOpener& urls);

// Opens the client page a command's answer names ("settings", "model", "sessions", …) for a bot
// of the selected node and completes when it is closed. A page name without a page, or a bot the
// node does not list, opens nothing.
QCoro::Task<void> openCommandPage(QWidget* context, ModelPageServices models, VudozorClient& client, QString page,
                                  QString botId, QString argument);

// The page a command's answer names, made but not shown; null for a name without a page. Without
// the automation pages' services the sessions page is a stand-in.
QWidget* makeCommandPage(const ModelPageServices& models, VudozorClient& client, const QString& page,
                         const QString& botId, const QString& argument,
                         const AutomationServices* automation = nullptr);

} // namespace vudozor
