#pragma once

#include "app/data/json.h"
#include "app/features/conversations/conversation_directory.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vudozor {

// What one row of the home sidebar shows for a conversation.
struct SidebarRow {
    QString conversationId;
    bool group = false;
    // The group's name or the bot's display name.
    QString name;
    // The first line of the bot's role, trimmed; "" for groups and bots without one.
    QString role;
    std::optional<QString> preview;
    // The conversation's activity exists and is not "idle".
    bool working = false;
    // The conversation's flow waits for the user; it wins over the unread mark.
    bool waiting = false;
    bool unread = false;
    // The bot record (direct conversations) or the avatars of the group's members.
    Json bot;
    Json members = Json::array();
};

// The two sections of the sidebar, each in the node's conversation order.
struct SidebarSections {
    std::vector<SidebarRow> groups;
    std::vector<SidebarRow> bots;
    bool empty() const { return groups.empty() && bots.empty(); }
};

// What the sidebar list shows.
struct SidebarContent {
    SidebarSections sections;
    // The placeholder of a bot being created on the selected node.
    std::optional<Json> creating;
    // No computer selected: the empty state opens the add-computer page.
    bool noComputer = false;
    // The open conversation, shown selected (wide layout only).
    QString selectedId;
    QSet<QString> collapsed;
};

// The home sidebar's reading of one node: the rows of its visible conversations with their
// previews and marks. Rebuilt whenever the node's lists or summaries change.
class SidebarModel {
public:
    using Unread = std::function<bool(const QString& conversationId)>;

    explicit SidebarModel(const NodeData& node) : directory_(node) {}

    const ConversationDirectory& directory() const { return directory_; }
    // The one-line preview of a conversation; none without a message. For a group the speaker
    // comes first ("你：…" in Chinese, "You: …" in English).
    std::optional<QString> preview(const ConversationRecord& conversation, bool group, bool zh) const;
    SidebarRow row(const ConversationRecord& conversation, const Unread& unread, bool zh) const;
    SidebarSections sections(const Unread& unread, bool zh) const;

    // The preview's clean-up: Markdown markers dropped, runs of white space as one blank, trimmed.
    static QString plainPreview(QStringView text);

private:
    ConversationDirectory directory_;
};

} // namespace vudozor
