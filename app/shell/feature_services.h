#pragma once

#include "app/features/auth/auth_page.h"
#include "app/features/automation/extension_services.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/features/automation/learning_page.h"
#include "app/features/chat/chat_page.h"
#include "app/features/composer/chat_composer.h"
#include "app/features/composer/client_commands.h"
#include "app/features/composer/command_pages.h"
#include "app/features/files/file_helpers.h"
#include "app/features/home/home_page.h"
#include "app/features/pairing/pairing_page.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/model_page_services.h"
#include "app/features/settings/secret_card.h"
#include "app/features/settings/settings_page_services.h"
#include "app/ui/motion_context.h"

namespace vudozor {

class AppLifecycle;
class ComposerPlatform;
class LocalRuntime;
class LocalRuntimeControl;
class UrlOpener;
class VudozorClient;

// The pages' and widgets' services made from the client: each page takes only what it uses (the
// client's stores and narrow sides of it), and a page that opens pages of other areas takes the
// makers of their services, made here as well. The shell, the application view and the tests
// wire pages through these; nothing under app/features sees the client. The client outlives
// every page.

// A page is opened for a computer and keeps it: the services of the pages of a computer are made
// for the one their opener names (`nodeId`; the home page names the selected one, a page its own),
// and the makers a page holds for the pages it opens take the computer as well.

// The account's HTTP session, the clock and the open per-user content folder, for downloading and
// staging the files of a computer.
FileAccess fileAccess(VudozorClient& client, QString nodeId);
ModelPageServices modelPageServices(VudozorClient& client, QString nodeId, MotionContext motion, UrlOpener& urls);
LearningServices learningServices(VudozorClient& client, QString nodeId, MotionContext motion);
SecretCardServices secretCardServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                      AppLifecycle* lifecycle = nullptr);
FlowchartServices flowchartServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                    FlowchartServices::StepRowFactory stepRow);
// With the platform's file and folder dialogs.
ExtensionServices extensionServices(VudozorClient& client, QString nodeId, MotionContext motion, UrlOpener& urls);
// The archive pick stages through the client's file store, the upload goes through its delivery
// queue.
BotEditorPageServices botEditorPageServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                            UrlOpener& urls);
// `urls` opens the links of the pages the tabs open (none: no link opens); `links` are the
// shell's pages of other areas.
BotDetailsPageServices botDetailsPageServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                              UrlOpener* urls = nullptr, BotDetailsLinks links = {});
SettingsPageServices settingsPageServices(VudozorClient& client, QString nodeId, LocalRuntimeControl* runtime,
                                          MotionContext motion, UrlOpener& urls, SettingsPageLinks links);
CommandPageServices commandPageServices(VudozorClient& client);
ClientCommandServices clientCommandServices(VudozorClient& client);
ChatComposerServices chatComposerServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                          ComposerPlatform& platform);
ChatPageServices chatPageServices(VudozorClient& client, MotionContext motion, UrlOpener& urls,
                                  ComposerPlatform& composerPlatform);
HomePageServices homePageServices(VudozorClient& client, LocalRuntime* runtime, MotionContext motion, UrlOpener& urls,
                                  ComposerPlatform& composerPlatform);
AuthPageServices authPageServices(VudozorClient& client, MotionContext motion);
PairingPageServices pairingPageServices(VudozorClient& client, MotionContext motion);

} // namespace vudozor
