#pragma once

#include "app/data/json.h"
#include "app/features/chat/chat_page.h"
#include "app/features/home/home_controller.h"
#include "app/features/home/home_page_links.h"
#include "app/features/pairing/pairing_page.h"
#include "app/features/settings/settings_page_services.h"
#include "app/ui/motion_context.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class FilePreviewScope;
class LocalRuntime;
class Motion;
class NodeData;
class SidePanel;
class SidebarList;
class SplitHandle;
class UrlOpener;
class ComposerPlatform;

// What the home page is made with: the services its controller works over, and what it hands on
// (`runtime`, which may be null in a program without a local agent, is stopped before signing
// out and handed to the settings page; `urls` opens the links of the conversations shown;
// `composerPlatform` is what their composers reach of the desktop; `files` reads the file the
// side panel previews). The services of the pages and panels it opens — a conversation, the
// flowchart with the given rows of its steps, a bot's details with the given pages of other
// areas, the bot editor, the extensions, the settings with the given links and the pairing page —
// are made by the shell when the page opens one. `notificationsOpened` tells the page each
// notification the user opens, for as long as `receiver` lives.
struct HomePageServices {
    using OpenNotification = std::function<void(const Json& payload)>;

    HomeServices core;
    LocalRuntime* runtime;
    MotionContext motion;
    UrlOpener& urls;
    ComposerPlatform& composerPlatform;
    // The services of what the page opens, each for the computer it names (the selected one).
    std::function<FileAccess(QString nodeId)> files;
    std::function<ChatPageServices()> chat = {};
    std::function<FlowchartServices(QString nodeId, FlowchartServices::StepRowFactory stepRow)> flowchart = {};
    std::function<BotDetailsPageServices(QString nodeId, BotDetailsLinks links)> botDetails = {};
    std::function<BotEditorPageServices(QString nodeId)> botEditor = {};
    std::function<ExtensionServices(QString nodeId)> extensions = {};
    std::function<SettingsPageServices(QString nodeId, SettingsPageLinks links)> settings = {};
    std::function<PairingPageServices()> pairing = {};
    std::function<void(QObject* receiver, OpenNotification open)> notificationsOpened = {};
    HomePageLinks links = {};
};

// The window a signed-in user works in: the conversations of the selected computer in a sidebar
// and, from 840 px, the open conversation beside it with a side panel for a file preview, the
// flowchart or a bot's details. Narrower, the sidebar fills the window and conversations open as
// pages of their own.
//
// It reads and writes two workspace entries per node ("conversation:" and "details:" followed by
// the node id) so the open conversation and details panel outlive the page.
class HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreakpoint = 840;
    static constexpr int kDefaultSidebar = HomeController::kDefaultSidebar;
    static constexpr int kMinSidebar = HomeController::kMinSidebar;
    static constexpr int kMaxSidebar = HomeController::kMaxSidebar;
    static constexpr int kChatMinWidth = 480;
    static constexpr int kPanelWidth = 340;
    static constexpr int kPreviewWidth = 560;
    static constexpr int kBarHeight = 56;

    explicit HomePage(HomePageServices services, QWidget* parent = nullptr);
    ~HomePage() override;

    // The page's decisions and state, without its views.
    HomeController& controller() const { return *controller_; }

    // Sidebar width for a page width W: the drag width, else the stored one, else 280, clamped to
    // 240 … clamp(W − 420, 240, 560).
    static int sidebarWidthFor(int width, std::optional<double> drag, std::optional<double> stored) {
        return HomeController::sidebarWidthFor(width, drag, stored);
    }

    bool wide() const;
    int sidebarWidth() const { return sidebarWidth_; }
    // The side panel's width while it shows something, else none.
    std::optional<int> panelWidth() const;
    // The open panel sits beside the chat (no scrim) rather than over it.
    bool panelBeside() const;
    const std::optional<QString>& conversationId() const { return controller_->conversationId(); }
    const std::optional<Json>& details() const { return controller_->details(); }
    const std::optional<Json>& previewFile() const { return controller_->previewFile(); }
    bool flowOpen() const { return controller_->flowOpen(); }
    const std::optional<Json>& creating() const { return controller_->creating(); }
    ChatPage* chat() const { return chat_; }
    SidebarList* list() const { return list_; }

    // Actions of the page.
    void open(const ConversationRecord& conversation, bool narrow);
    void chooseNode(const QString& nodeId);
    void create(const QString& kind);
    void openSearch();
    QCoro::Task<void> openDestination(Json payload);
    QCoro::Task<void> signOut();
    void showFile(Json file);
    void closePanel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildBottomBar();
    void rebuild();
    void rebuildList();
    void buildTopRow(bool hasComputer, const QString& computer);
    void buildBottomRow(const QString& account);
    void relayout();
    void updatePanel();
    void placePanel();
    void updateChat();
    bool narrowWindow() const;
    void onDetails(Json bot);
    void onFlow(ChatPage::FocusFlowMessage focus);
    QCoro::Task<void> openFlowMessage(QString messageId);
    QCoro::Task<void> createWith(QString kind);
    QCoro::Task<void> pushChat(QString conversationId);
    // A window widened past the breakpoint takes a conversation pushed as a page back beside the
    // sidebar, when that page is the one on top and of the computer selected (the sidebar shows
    // that one's conversations; a page of another stays a page of its own).
    void takeBackPushedChat();
    QCoro::Task<void> openNodeMenu();
    QCoro::Task<void> openCreateMenu();
    QCoro::Task<void> openAccountMenu();
    void openSettings();
    void openAddComputer(bool form);
    // The chat pages' Screen action: the shell's screen page pushed over this page.
    std::function<void(QString, Json, std::vector<Json>)> screenLink();
    void onDrag(double dx);
    void onDragEnd();
    std::optional<QString> nodeId() const;
    QString say(const char* zh, const char* en) const;

    HomePageServices services_;
    QPointer<LocalRuntime> runtime_;
    MotionContext motion_;
    UrlOpener& urls_;
    ComposerPlatform& composerPlatform_;
    HomeController* controller_;

    std::optional<QString> hovered_;
    int sidebarWidth_ = kDefaultSidebar;
    bool firstShown_ = false;
    // Whether the panel's room comes out of the chat area (it sat beside the chat when last open).
    bool insetFollows_ = false;

    FilePreviewScope* scope_;
    QWidget* sidebar_;
    QWidget* topBar_;
    QWidget* updateSlot_;
    QWidget* errorSlot_;
    SidebarList* list_;
    QWidget* bottomBar_;
    QWidget* divider_;
    QWidget* chatArea_;
    QWidget* placeholder_;
    QPointer<ChatPage> chat_;
    // The conversation pushed as a page of its own in a narrow window.
    QPointer<ChatPage> pushedChat_;
    QString chatKey_;
    QWidget* scrim_;
    SidePanel* panel_;
    QString panelKey_;
    SplitHandle* split_;
    QString updateKey_;
    QString topKey_;
    QString bottomKey_;
    QString errorShown_;
};

} // namespace vudozor
