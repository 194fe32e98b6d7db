#pragma once

#include "app/data/json.h"
#include "app/features/chat/chat_page.h"
#include "app/features/home/home_controller.h"
#include "app/features/home/home_page_links.h"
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
class VudozorClient;

// What the home page is made with: the services its controller works over, and what it hands on
// (the client to the chat pages, panels and pages it opens; `runtime`, which may be null in a
// program without a local agent, is stopped before signing out; `urls` opens the links of the
// conversations shown; `composerPlatform` is what their composers reach of the desktop).
struct HomePageServices {
    HomeServices core;
    VudozorClient& client;
    LocalRuntime* runtime;
    MotionContext motion;
    UrlOpener& urls;
    ComposerPlatform& composerPlatform;
    HomePageLinks links = {};

    // Everything from the client the shell handed over.
    static HomePageServices of(VudozorClient& client, LocalRuntime* runtime, MotionContext motion, UrlOpener& urls,
                               ComposerPlatform& composerPlatform);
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
    // sidebar, when that page is the one on top.
    void takeBackPushedChat();
    QCoro::Task<void> openNodeMenu();
    QCoro::Task<void> openCreateMenu();
    QCoro::Task<void> openAccountMenu();
    void openSettings();
    void openAddComputer(bool form);
    // The chat pages' Screen action: the shell's screen page pushed over this page.
    std::function<void(Json, std::vector<Json>)> screenLink();
    void onDrag(double dx);
    void onDragEnd();
    std::optional<QString> nodeId() const;
    QString say(const char* zh, const char* en) const;

    HomePageServices services_;
    VudozorClient& client_;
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
