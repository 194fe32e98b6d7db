/*
 * Builds the bundles of references, adapters and callbacks that pages and widgets work with, all
 * drawn from one client. Small adapter classes put a single narrow interface in front of the
 * client, and the functions below join them to its stores and to what the caller supplies. Bundles
 * nest: the home page's bundle holds makers for the chat, bot, extension and settings bundles, and
 * these run the same functions again when called. Some callbacks watch the client through a
 * QPointer and return empty or throw once it is gone; the others capture a plain reference and
 * need the client alive at every call.
 */
#include "app/shell/feature_services.h"

#include "app/data/account_session.h"
#include "app/data/flow_reads.h"
#include "app/data/import_uploads.h"
#include "app/data/vudozor_client.h"
#include "app/data/web_images.h"
#include "app/features/files/chat_file_picker.h"
#include "app/features/files/library_page.h"
#include "app/features/settings/desktop_control_tile.h"
#include "app/features/settings/memory_tab.h"
#include "app/features/settings/model_information.h"
#include "app/local/local_runtime.h"
#include "app/platform/url_opener.h"
#include "app/ui/translate.h"

#include <QPointer>

namespace vudozor {

namespace {

// The opener of pages made without one: no link leaves the program.
class NoLinks final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// The client's side of the flow reads.
class ClientFlowReads final : public FlowReads {
public:
    // Keeps a reference only, so the shared pointer that flowchartServices puts around this object
    // does not extend the client's life.
    explicit ClientFlowReads(VudozorClient& client) : client_(client) {}
    bool synchronizing(const QString& nodeId) const override { return client_.synchronizer().syncing(nodeId); }
    // Not a coroutine itself: it hands back the client's own task, so a failure of the load
    // reaches whoever awaits it here.
    QCoro::Task<void> loadFlow(QString conversationId, QString nodeId) override {
        return client_.loadFlow(std::move(conversationId), std::move(nodeId));
    }

private:
    VudozorClient& client_;
};

// Import chunks with the session's token, in the request form of the delivery queue's uploads.
// An extension import has no per-request limit: a chunk may take as long as the link needs.
class ClientImportUploads final : public ImportUploads {
public:
    // 24 hours in milliseconds, 24 * 3600 * 1000 = 86,400,000. The LL suffix makes the whole
    // product 64-bit, the type of the constant.
    static constexpr int64_t kChunkTimeoutMs = 24LL * 3600 * 1000;

    explicit ClientImportUploads(VudozorClient& client) : client_(client) {}
    // The delivery queue's, raised when the session's work ends: its own uploads keep to it too.
    int64_t generation() const override { return client_.deliveries().generation(); }
    // Sends one piece of one file: the import and the computer go into the request path, the
    // file's path and the byte offset into the query. The result is whatever number the session's
    // putBytes yields; nothing is interpreted or retried here.
    QCoro::Task<int> putImportChunk(QString nodeId, QString importId, QString path, int64_t offset,
                                    QByteArray bytes) override {
        // The session and its token are read anew for each chunk, so a token that changes between
        // two chunks of an import is picked up by the next one.
        AccountSession& session = client_.session();
        return session.putBytes(importChunkPath(nodeId, importId), importChunkQuery(path, offset), std::move(bytes),
                                session.token(), kChunkTimeoutMs);
    }

private:
    VudozorClient& client_;
};

// The client's side of the settings page's account needs.
class ClientSettingsAccount final : public SettingsAccount {
public:
    explicit ClientSettingsAccount(VudozorClient& client) : client_(client) {}

    // An empty string means notifications are not enabled; the text is chosen at the call, so it
    // follows the client's current language choice through tr.
    QString notificationStatus() const override {
        return client_.notificationsEnabled()
                   ? client_.tr(QStringLiteral("通知已开启"), QStringLiteral("Notifications enabled"))
                   : QString();
    }
    // Turns the failure that NativeNotifications records in the client through
    // setNotificationState into a sentence to show. An empty string means there is nothing to
    // report.
    QString notificationFailure() const override {
        switch (client_.notificationFailure()) {
        case NotificationFailure::none: return {};
        case NotificationFailure::unavailable:
            return client_.tr(QStringLiteral("系统通知不可用。请检查通知权限；Android 还需要可用的 Google 服务。"),
                              QStringLiteral("System notifications are unavailable. Check permission; Android also "
                                             "requires Google services."));
        case NotificationFailure::cannotShow:
            return client_.tr(QStringLiteral("无法显示系统通知，请检查系统设置"),
                              QStringLiteral("Cannot show a notification. Check system settings."));
        }
        // Reached only by a value outside the three cases. The switch has no default, so compilers
        // that check enum switches can point here when an enumerator is added.
        return {};
    }
    // Passes any path, method and body straight to the account session, so the caller is
    // responsible for the request's form and for handling its failure.
    QCoro::Task<Json> request(QString path, QString method, Json body) override {
        return client_.session().request(std::move(path), std::move(method), std::move(body));
    }
    QCoro::Task<void> clearSession() override { return client_.clearSession(); }

private:
    // The client outlives every page.
    VudozorClient& client_;
};

} // namespace

// The content folder is passed as a function rather than a handle, because it has to be asked for
// at the moment of use: each call returns the client's current folder, or null once the client is
// destroyed. Callers must test the result every time and not keep the assumption that an earlier
// call succeeded.
FileAccess fileAccess(VudozorClient& client, QString nodeId) {
    // A download or a staging that outlives the client finds no folder.
    return FileAccess{client.nodeRegistry(), client.session(), client.clock(),
                      [alive = QPointer<VudozorClient>(&client)]() -> std::shared_ptr<LocalContent> {
                          return alive ? alive->contentHandle() : nullptr;
                      },
                      std::move(nodeId)};
}

// The client fills the first two places because it implements more than one of the narrow
// interfaces the bundle asks for; the same pattern recurs in the functions below. The order of the
// arguments must match the order of the struct's members, since this is aggregate-style
// initialization by position.
ModelPageServices modelPageServices(VudozorClient& client, QString nodeId, MotionContext motion, UrlOpener& urls) {
    return ModelPageServices{client, client, client.nodeRegistry(), client.clock(), motion, urls, std::move(nodeId)};
}

// Needs neither a clock nor a link opener, unlike the model page's bundle, so callers such as the
// command pages can make it from a computer and a motion context alone.
LearningServices learningServices(VudozorClient& client, QString nodeId, MotionContext motion) {
    return LearningServices{client, client, client.nodeRegistry(), motion, std::move(nodeId)};
}

// `lifecycle` may be null, which is its default in the header, and is passed on unchanged.
SecretCardServices secretCardServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                      AppLifecycle* lifecycle) {
    return SecretCardServices{client, client.nodeRegistry(), client, motion, lifecycle, std::move(nodeId)};
}

// Each call makes its own flow reader over the client. `stepRow` is the caller's factory for the
// rows of steps, moved in so the panel's bundle owns it.
FlowchartServices flowchartServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                    FlowchartServices::StepRowFactory stepRow) {
    return FlowchartServices{client,
                             client,
                             client.nodeRegistry(),
                             std::make_shared<ClientFlowReads>(client),
                             motion,
                             std::move(stepRow),
                             std::move(nodeId)};
}

// Makes a fresh upload adapter and a fresh web image source at each call, shared by the copies of
// this one bundle but not between bundles. The file and folder choice is the free function
// pickWithDialog, so a caller that wants another way of picking has to replace that member.
ExtensionServices extensionServices(VudozorClient& client, QString nodeId, MotionContext motion, UrlOpener& urls) {
    return ExtensionServices{client,
                             client,
                             client.nodeRegistry(),
                             client.clock(),
                             motion,
                             urls,
                             std::make_shared<ClientImportUploads>(client),
                             std::make_shared<NetworkWebImages>(client.clock()),
                             pickWithDialog,
                             std::move(nodeId)};
}

// The editor gets two halves: its own core services with the pick and upload callbacks, and the
// bundle of the model pages it can open. Both are made for the same computer, while the two
// callbacks take the computer as an argument of their own.
BotEditorPageServices botEditorPageServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                            UrlOpener& urls) {
    QPointer<VudozorClient> alive(&client);
    // `nodeId` is copied here, not moved, because the last statement of the function still needs
    // it. The two empty places are the callbacks assigned next.
    BotEditorServices core{client, client.nodeRegistry(), nodeId, {}, {}};
    // Gives no value when the client has ended, so the editor sees an absent pick and no
    // exception.
    core.pickFile = [alive](QString nodeId, QString conversationId) -> QCoro::Task<std::optional<Json>> {
        if (!alive) co_return std::nullopt;
        // The captured pointer lives in the lambda object, not in the coroutine's frame. It is
        // read only before the wait, to create the task; code added after the co_await must not
        // touch `alive` unless it first copies it into a local.
        QCoro::Task<std::optional<Json>> pick =
            pickChatFile(fileAccess(*alive, std::move(nodeId)), std::move(conversationId));
        co_return co_await std::move(pick);
    };
    core.upload = [alive](EntryHandle entry, QString nodeId, QString conversationId) -> QCoro::Task<QString> {
        // Unlike the pick, an upload has no empty result to give, so a missing client is an
        // exception that surfaces where the task is awaited.
        if (!alive) throw StateError(QStringLiteral("Session ended"));
        QCoro::Task<QString> upload =
            alive->deliveries().upload(std::move(entry), std::move(nodeId), std::move(conversationId));
        co_return co_await std::move(upload);
    };
    return BotEditorPageServices{std::move(core), modelPageServices(client, std::move(nodeId), motion, urls)};
}

// Fills a set of makers, one for each kind of page or controller the bot's details can open. Every
// maker tests the client first and returns null once it has ended, so the code that calls them
// must accept a null result.
BotDetailsPageServices botDetailsPageServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                              UrlOpener* urls, BotDetailsLinks links) {
    // The empty places are makers assigned by name below. `links` is moved into the bundle here,
    // so later code has to read it as services.links.
    BotDetailsPageServices services{BotDetailsServices{client.nodeRegistry(), client, client, nodeId},
                                    motion,
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    std::move(links)};
    QPointer<VudozorClient> alive(&client);
    // Takes the computer as an argument, whereas the makers after it use the `nodeId` captured
    // from this call.
    services.makeLibrary = [alive, motion](Json bot, QString nodeId) -> LibraryPage* {
        if (!alive) return nullptr;
        return new LibraryPage(fileViewerSession(*alive, fileAccess(*alive, nodeId)), *alive, motion, std::move(bot),
                               std::move(nodeId));
    };
    // The pages outlive nothing of the opener: a missing one is replaced by one the views share.
    std::shared_ptr<UrlOpener> noLinks = urls ? nullptr : std::make_shared<NoLinks>();
    // With no `urls` this pointer is null from the start and the makers fall back to the shared
    // NoLinks object, which the copies they capture keep alive.
    QPointer<UrlOpener> opener(urls);
    // Shared by the memory, settings and model information makers, so the check for a live client
    // is written once; no value means the client is gone. The bundle is built afresh for each page
    // opened.
    auto pageServices = [alive, nodeId, motion, opener, noLinks]() -> std::optional<ModelPageServices> {
        if (!alive) return std::nullopt;
        UrlOpener& links = opener ? *opener : *noLinks;
        return modelPageServices(*alive, nodeId, motion, links);
    };
    // Passing `existing` opens the editor on the given bot's data.
    services.makeEditor = [alive, nodeId, motion, opener, noLinks](Json bot) -> QWidget* {
        if (!alive) return nullptr;
        return new BotEditor(botEditorPageServices(*alive, nodeId, motion, opener ? *opener : *noLinks),
                             BotEditorOptions{.existing = std::move(bot)});
    };
    services.makeMemory = [pageServices](Json bot) -> QWidget* {
        const auto models = pageServices();
        // A botId that is not a string becomes an empty one, and the tab is still made.
        const Json& botId = json::at(bot, "botId");
        return models ? new MemoryTab(*models, botId.is_string() ? json::text(botId) : QString()) : nullptr;
    };
    services.makeSettings = [pageServices](QString botId, HermesExtras extras) -> QWidget* {
        const auto models = pageServices();
        return models ? new HermesSettings(*models, std::move(botId), std::nullopt, std::move(extras)) : nullptr;
    };
    services.makeModelInformation = [pageServices](QString botId) -> ModelInformation* {
        const auto models = pageServices();
        return models ? new ModelInformation(*models, std::move(botId)) : nullptr;
    };
    // The desktop link is copied out of services.links because the parameter `links` was already
    // moved from. The controller is given the caller's `parent`, which by Qt's rule deletes its
    // children with itself.
    services.makeDesktopControl = [alive, nodeId, local = services.links.desktop](
                                      QString botId, QObject* parent) -> DesktopControlController* {
        if (!alive) return nullptr;
        return new DesktopControlController(DesktopControlServices{*alive, *alive, local, nodeId}, std::move(botId),
                                            parent);
    };
    return services;
}

// `runtime` may be null, as when the home page's maker finds that the local runtime has ended.
// `nodeId` serves only the nested model page bundle; the account adapter works for the session and
// needs no computer.
SettingsPageServices settingsPageServices(VudozorClient& client, QString nodeId, LocalRuntimeControl* runtime,
                                          MotionContext motion, UrlOpener& urls, SettingsPageLinks links) {
    return SettingsPageServices{client,
                                client,
                                client.preferences(),
                                std::make_shared<ClientSettingsAccount>(client),
                                runtime,
                                motion,
                                modelPageServices(client, std::move(nodeId), motion, urls),
                                std::move(links)};
}

// These makers capture the client by plain reference and check nothing, so they may be called only
// while it exists. Computer, motion and opener arrive at the call, which lets one bundle serve
// commands for different computers.
CommandPageServices commandPageServices(VudozorClient& client) {
    CommandPageServices pages;
    pages.botEditor = [&client](QString nodeId, MotionContext motion, UrlOpener& urls) {
        return botEditorPageServices(client, std::move(nodeId), motion, urls);
    };
    pages.extensions = [&client](QString nodeId, MotionContext motion, UrlOpener& urls) {
        return extensionServices(client, std::move(nodeId), motion, urls);
    };
    pages.learning = [&client](QString nodeId, MotionContext motion) {
        return learningServices(client, std::move(nodeId), motion);
    };
    // Returns the client's own send task, so the command that awaits it also receives its failure.
    pages.send = [&client](QString nodeId, QString conversationId, QString text) {
        return client.send(std::move(nodeId), std::move(conversationId), std::move(text));
    };
    return pages;
}

// The last member starts a synchronization of the computer named at the call and returns its task.
ClientCommandServices clientCommandServices(VudozorClient& client) {
    return ClientCommandServices{
        client.preferences(), client.nodeRegistry(), client, client,
        [&client](QString nodeId) { return client.synchronizer().synchronize(std::move(nodeId)); }};
}

// `nodeId` ends in the file access alone. The synchronization callback and the command pages'
// makers take a computer at each call instead.
ChatComposerServices chatComposerServices(VudozorClient& client, QString nodeId, MotionContext motion,
                                          ComposerPlatform& platform) {
    return ChatComposerServices{ComposerServices{client.draftStore(), client.nodeRegistry(), client.deliveries(),
                                                 client, client, client.preferences(), client.clock()},
                                motion,
                                platform,
                                fileAccess(client, std::move(nodeId)),
                                clientCommandServices(client),
                                commandPageServices(client)};
}

// The lambdas capture `urls` and `composerPlatform` by reference, which binds them to the caller's
// objects and not to these parameters. Both must therefore outlive the returned bundle and its
// copies; `motion` is captured by value.
ChatPageServices chatPageServices(VudozorClient& client, MotionContext motion, UrlOpener& urls,
                                  ComposerPlatform& composerPlatform) {
    ChatPageServices services{ChatServices{client.nodeRegistry(), client.draftStore(), client, client,
                                           client.readPositions(), client.preferences(), client.clock()},
                              motion, urls, composerPlatform,
                              [&client](QString nodeId) { return fileAccess(client, std::move(nodeId)); }};
    services.composer = [&client, motion, &composerPlatform](QString nodeId) {
        return chatComposerServices(client, std::move(nodeId), motion, composerPlatform);
    };
    services.flowchart = [&client, motion](QString nodeId, FlowchartServices::StepRowFactory stepRow) {
        return flowchartServices(client, std::move(nodeId), motion, std::move(stepRow));
    };
    services.botEditor = [&client, motion, &urls](QString nodeId) {
        return botEditorPageServices(client, std::move(nodeId), motion, urls);
    };
    // Always passes an opener, so the NoLinks fallback of botDetailsPageServices is not used for
    // pages opened from a chat.
    services.botDetails = [&client, motion, &urls](QString nodeId, BotDetailsLinks links) {
        return botDetailsPageServices(client, std::move(nodeId), motion, &urls, std::move(links));
    };
    return services;
}

// `runtime` may be null. The makers follow the rules of chatPageServices: the client, the opener
// and the composer platform are held by reference and must outlive the bundle.
HomePageServices homePageServices(VudozorClient& client, LocalRuntime* runtime, MotionContext motion, UrlOpener& urls,
                                  ComposerPlatform& composerPlatform) {
    HomePageServices services{HomeServices{client.nodeRegistry(), client.draftStore(), client, client.readPositions(),
                                           client.errors(), client.preferences()},
                              runtime,
                              motion,
                              urls,
                              composerPlatform,
                              [&client](QString nodeId) { return fileAccess(client, std::move(nodeId)); }};
    // Takes no computer, since the chat bundle's own makers ask for one when they are called.
    services.chat = [&client, motion, &urls, &composerPlatform] {
        return chatPageServices(client, motion, urls, composerPlatform);
    };
    services.flowchart = [&client, motion](QString nodeId, FlowchartServices::StepRowFactory stepRow) {
        return flowchartServices(client, std::move(nodeId), motion, std::move(stepRow));
    };
    services.botDetails = [&client, motion, &urls](QString nodeId, BotDetailsLinks links) {
        return botDetailsPageServices(client, std::move(nodeId), motion, &urls, std::move(links));
    };
    services.botEditor = [&client, motion, &urls](QString nodeId) {
        return botEditorPageServices(client, std::move(nodeId), motion, urls);
    };
    services.extensions = [&client, motion, &urls](QString nodeId) {
        return extensionServices(client, std::move(nodeId), motion, urls);
    };
    // The runtime may end before the page: the settings page then offers no local agent.
    services.settings = [&client, runtime = QPointer<LocalRuntime>(runtime), motion, &urls](QString nodeId,
                                                                                            SettingsPageLinks links) {
        return settingsPageServices(client, std::move(nodeId), runtime.data(), motion, urls, std::move(links));
    };
    services.pairing = [&client, motion] { return pairingPageServices(client, motion); };
    // The receiver is the connection's context object, so Qt drops the connection when the page is
    // destroyed and `open` is not called for a dead page. Every call adds another connection; a
    // page that calls twice is told twice.
    services.notificationsOpened = [&client](QObject* receiver, HomePageServices::OpenNotification open) {
        QObject::connect(&client, &VudozorClient::notificationOpened, receiver, std::move(open));
    };
    return services;
}

// Signing in goes through two callbacks, one for an email and password and one for a session
// answer already received. Both read the pointer only before they wait.
AuthPageServices authPageServices(VudozorClient& client, MotionContext motion) {
    // A step that finishes after the client has ended changes nothing.
    const QPointer<VudozorClient> alive(&client);
    return AuthPageServices(
        client, client.session(), client.preferences(), client.clock(),
        [alive](QString email, QString password) -> QCoro::Task<void> {
            // Ends normally rather than throwing, so a caller cannot tell this from a login that
            // succeeded.
            if (!alive) co_return;
            co_await alive->login(std::move(email), std::move(password));
        },
        [alive](Json answer) -> QCoro::Task<void> {
            if (!alive) co_return;
            co_await alive->acceptSession(std::move(answer));
        },
        motion);
}

// Unlike the sign-in bundle it carries no guarded callbacks, only references to the client's
// parts.
PairingPageServices pairingPageServices(VudozorClient& client, MotionContext motion) {
    return PairingPageServices{client, client.session(), client.preferences(), client.clock(), motion};
}

} // namespace vudozor
