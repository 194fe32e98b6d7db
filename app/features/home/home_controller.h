#pragma once

#include "app/data/account_record.h"
#include "app/data/json.h"
#include "app/data/node_records.h"
#include "app/features/home/sidebar_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vudozor {

class ClientPreferences;
class DraftStore;
class ErrorSink;
class NodeData;
class NodeRegistry;
class ReadPositions;
class SessionInfo;

// The services the home page works over; the shell makes each once.
struct HomeServices {
    NodeRegistry& nodes;
    DraftStore& drafts;
    SessionInfo& session;
    ReadPositions& reads;
    ErrorSink& errors;
    ClientPreferences& preferences;
};

// The home page without its views: which conversation of the selected computer is open, what the
// side panel shows (a file, the flowchart or a bot's details), the sidebar's rows and sections,
// the facts its bars show and the steps that change the computer. It reads and writes two
// workspace entries per node ("conversation:" and "details:" followed by the node id) so the
// open conversation and details panel outlive the page.
class HomeController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultSidebar = 280;
    static constexpr int kMinSidebar = 240;
    static constexpr int kMaxSidebar = 560;

    // Brings a flow step's message into view (the chat page's).
    using FocusFlowMessage = std::function<QCoro::Task<void>(QString messageId)>;

    explicit HomeController(HomeServices services, QObject* parent = nullptr);

    const HomeServices& services() const { return services_; }

    // Sidebar width for a page width W: the drag width, else the stored one, else 280, clamped to
    // 240 … clamp(W − 420, 240, 560).
    static int sidebarWidthFor(int width, std::optional<double> drag, std::optional<double> stored);
    // The same for this page, with the drag under way and the stored preference.
    int sidebarWidth(int width) const;

    // ---- state ----
    const std::optional<QString>& conversationId() const { return conversationId_; }
    const std::optional<Json>& details() const { return details_; }
    const std::optional<Json>& previewFile() const { return previewFile_; }
    bool previewExpanded() const { return previewExpanded_; }
    bool flowOpen() const { return bool(openMessage_); }
    const std::optional<Json>& creating() const { return creating_; }
    const QSet<QString>& collapsed() const { return collapsed_; }

    // ---- what the page reads ----
    const std::optional<QString>& nodeId() const;
    NodeData& node() const;
    // The account's record of the selected computer, or null.
    const AccountNode* currentNode() const;
    // The account's computers.
    std::vector<AccountNode> accountNodes() const;
    // The part of the account's e-mail address before "@".
    QString accountName() const;
    // Without an error, the sign-in lives in memory only because the keyring refused it.
    bool keyringNotice() const;
    const QString& errorText() const;
    bool relayReady() const;
    bool online() const;
    // The update command of the selected computer while it is online, else "".
    QString updateCommand() const;
    // The visible conversation with this id on the selected node, or none.
    std::optional<ConversationRecord> visibleConversation(const QString& conversationId) const;
    bool conversationOpen() const;
    // What the sidebar list shows; the open conversation is marked only when the chat shows
    // beside the list.
    SidebarContent sidebarContent(bool wide) const;

    // ---- steps ----
    // Opens a conversation: beside the list, or (narrow) as a page of its own, which the widget
    // pushes; either way the node's conversation entry records it.
    void open(const ConversationRecord& conversation, bool narrow);
    // Another computer: nothing stays open, and the client selects it.
    void chooseNode(const QString& nodeId);
    void showFile(Json file);
    void togglePreviewExpanded();
    void showDetails(Json bot);
    // The flowchart opens (with how to focus a step's message), or closes when open.
    void toggleFlow(FocusFlowMessage focus);
    // The flowchart closes; the focus it held, to bring a step's message into view.
    FocusFlowMessage takeFlow();
    void closeFlow();
    void closePanel();
    void toggleCollapsed(const QString& key);
    void setCreating(std::optional<Json> placeholder);
    // The sidebar drag: the width it reached, and its end (stored as the preference).
    void drag(double dx, int pageWidth, int sidebarWidth);
    QCoro::Task<void> endDrag();
    // A notification's destination: selects its computer (one of the account's) and finds its
    // conversation, which the caller opens; none when either is unknown, or when another computer
    // was chosen while this one was selected.
    QCoro::Task<std::optional<ConversationRecord>> destination(Json payload);

Q_SIGNALS:
    // Anything the bars, the chat or the panel show changed.
    void changed();
    // Only the sidebar's rows may read differently (read positions, the node's summaries).
    void listChanged();
    // A step of the page changed what is open: the chat, the panel or the sidebar's width.
    void layoutChanged();

private:
    void followNode();
    void setDetailsEntry(const std::optional<Json>& bot);

    HomeServices services_;
    std::optional<QString> conversationId_;
    std::optional<Json> details_;
    std::optional<Json> previewFile_;
    bool previewExpanded_ = false;
    FocusFlowMessage openMessage_;
    std::optional<Json> creating_;
    QSet<QString> collapsed_;
    std::optional<double> dragWidth_;
    QPointer<NodeData> followed_;
    QList<QMetaObject::Connection> nodeListeners_;
};

} // namespace vudozor
