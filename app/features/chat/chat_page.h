#pragma once

#include "app/data/json.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/features/chat/chat_controller.h"
#include "app/features/composer/chat_composer.h"
#include "app/features/files/file_helpers.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/bot_editor.h"
#include "app/ui/app_page.h"
#include "app/ui/motion_context.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

struct ChatMessage;
class ChainDots;
class ChatComposer;
class ComposerPlatform;
class ChatPresentation;
class ChatTimeline;
class IconAction;
class Motion;
class NodeData;
class TextLabel;
class Timer;
class UrlOpener;

// Files dropped onto the chat page (`ChatFileDrop`): while enabled and its page is the current
// one, dragging local files over it shows a highlight ("chat-drop-highlight"), and a drop hands
// the dropped files on (folders are left out) through `dropped`.
class ChatFileDrop : public QObject {
    Q_OBJECT
public:
    // Watches `area` for drags and covers it with the highlight while one is over it.
    explicit ChatFileDrop(QWidget* area);

    void setEnabled(bool enabled);
    bool accepts() const;
    bool dragging() const { return dragging_; }

Q_SIGNALS:
    void dropped(QStringList localPaths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDragging(bool dragging);

    QWidget* area_;
    QWidget* highlight_;
    bool enabled_ = true;
    bool dragging_ = false;
};

// What the chat page is made with: the services its controller works over, and what it hands on
// (`urls` opens the links of its entries; `composerPlatform` is what the composer reaches of the
// desktop; `motion` is the clock and platform look its avatars and tiles animate by; `files` reads
// the files of its messages). The services of the views it opens — its composer, the flowchart
// with the given rows of its steps, the group editor and a bot's details with the given pages of
// other areas — are made by the shell for the page's computer when the page opens one.
struct ChatPageServices {
    ChatServices core;
    MotionContext motion;
    UrlOpener& urls;
    ComposerPlatform& composerPlatform;
    std::function<FileAccess(QString nodeId)> files;
    std::function<ChatComposerServices(QString nodeId)> composer = {};
    std::function<FlowchartServices(QString nodeId, FlowchartServices::StepRowFactory stepRow)> flowchart = {};
    std::function<BotEditorPageServices(QString nodeId)> botEditor = {};
    std::function<BotDetailsPageServices(QString nodeId, BotDetailsLinks links)> botDetails = {};
};

// The page of one conversation of the computer its opener names (the home page the selected one),
// embedded beside the home sidebar or pushed as a page of its own; it keeps that computer, and so
// does every page it opens, whichever computer is selected later. It shows the header with the
// title pill ("chat-details": face, title, chain and status) and the actions ("chat-sessions" for a
// bot conversation, "chat-flowchart", "chat-screen"), the timeline fading under the header, the
// pill recalling the user's last question ("chat-asked") and the button back to the latest message
// ("chat-latest") while the user reads older messages. It holds the conversation's messages while
// open, restores where the user was reading, and raises the read position while the latest end is
// in view.
class ChatPage : public AppPage {
    Q_OBJECT
public:
    // Brings a flow step's message into view.
    using FocusFlowMessage = std::function<QCoro::Task<void>(QString messageId)>;
    using DetailsHook = std::function<void(Json bot)>;
    using FlowHook = std::function<void(FocusFlowMessage focus)>;
    // The pages the header's actions open, which other parts of the program provide, each for the
    // page's computer: a bot's sessions (by the bot's id) and the screen of the computer a bot runs
    // on (the bot and the members).
    struct Links {
        std::function<void(QString nodeId, QString botId)> openSessions;
        std::function<void(QString nodeId, Json bot, std::vector<Json> members)> openScreen;
    };

    // Where and how the page stands: embedded beside the home sidebar or a page of its own, room
    // for the window buttons, whether it is the conversation in front of the user (it raises the
    // read position and takes dropped files), the host's details and flow hooks and the pages the
    // header's actions open.
    struct Options {
        QString conversationId;
        bool embedded = false;
        bool windowButtonsRoom = true;
        bool active = true;
        DetailsHook onDetails = {};
        FlowHook onFlow = {};
        bool flowOpen = false;
        Links links = {};
    };

    static constexpr int kComposerHeight = 76;
    // The header keeps its title pill this far from the leading area and the actions, and the
    // actions this far from the window buttons' room.
    static constexpr int kTitleSpacing = 8;
    static constexpr int kActionsGap = 12;
    static constexpr int64_t kScrollWriteDelayMs = ChatController::kScrollWriteDelayMs;
    // The run back to the latest message.
    static constexpr int kJumpMs = 320;

    ChatPage(ChatPageServices services, QString nodeId, Options options, QWidget* parent = nullptr);
    ~ChatPage() override;

    // The page's decisions and state, without its views.
    ChatController& controller() const { return *controller_; }
    const QString& conversationId() const { return controller_->conversationId(); }
    const QString& nodeId() const { return controller_->nodeId(); }
    bool embedded() const { return embedded_; }
    bool windowButtonsRoom() const { return windowButtonsRoom_; }
    bool active() const { return controller_->active(); }
    bool flowOpen() const { return flowOpen_; }

    ChatTimeline* timeline() const { return timeline_; }
    ChatComposer* composer() const { return composer_; }
    // Hands dropped local files on; the composer stages them.
    ChatFileDrop* fileDrop() const { return drop_; }
    // The list is more than 64 px away from its latest end.
    bool away() const { return controller_->away(); }
    // A newer message arrived while away.
    bool newBelow() const { return controller_->newBelow(); }
    std::optional<int64_t> since() const { return controller_->since(); }
    // The user's last question as the pill shows it.
    const QString& askedText() const { return controller_->asked(); }

    QCoro::Task<void> focusFlowMessage(QString messageId);
    // The Flow button of a page without a host: the flowchart as an overlay over this page.
    void openOwnFlowchart();
    // The header's tap: the details of the conversation's bot.
    void openDetails();
    // Raises the read position when the user can see the latest end (see the conditions inside).
    void markViewed();
    // Back to the latest message.
    void toLatest();
    // Whether a message's entry plays its entrance: once, for messages newer than those held
    // when the page finished restoring.
    bool fresh(const ChatMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void onScroll();
    // The page's window is active, the application in front and the page's route the current one.
    bool inFront() const;
    void placeOverlays();
    void placeTitle();
    // Puts the conversation's face (the group's or the bot's) into a holder, in place of the last.
    QWidget* placeFace(QWidget* holder, const ChatPresentation& presentation, bool group, double size, bool working);
    void stepJump(double value);
    void clearFocusInside();
    QCoro::Task<void> restoreMessages();

    ChatPageServices services_;
    bool embedded_;
    bool windowButtonsRoom_;
    DetailsHook onDetails_;
    FlowHook onFlow_;
    bool flowOpen_;
    Links links_;

    UrlOpener& urls_;
    ComposerPlatform& composerPlatform_;
    MotionContext motion_;
    ChatController* controller_;
    QWidget* body_;
    ChatTimeline* timeline_;
    ChatComposer* composer_ = nullptr;
    QWidget* empty_;
    TextLabel* status_;
    QAbstractButton* titlePill_;
    QWidget* faceSlot_;
    QString face_;
    TextLabel* titleLabel_;
    ChainDots* chain_;
    IconAction* screen_;
    std::optional<Json> screenBot_;
    std::vector<Json> screenMembers_;
    QWidget* fade_;
    IconAction* latest_;
    QWidget* latestDot_;
    QWidget* askedPill_;
    TextLabel* askedLabel_;
    Motion* jump_;
    ChatFileDrop* drop_;
    double jumpFrom_ = 0;
};

} // namespace vudozor
