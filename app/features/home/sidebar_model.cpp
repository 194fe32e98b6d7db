/*
 * Turns the directory's visible conversations into sidebar rows, split into groups and direct
 * chats. sections() asks row() for each conversation; row() reads name and marks from the node and
 * leaves the message line to preview(), which picks the newer of two message sources and flattens
 * its text with plainPreview(). No row is kept here, so a caller must ask again after the node
 * changes.
 */
#include "app/features/home/sidebar_model.h"

#include "app/data/node_data.h"
#include "app/data/trim.h"
#include "app/features/files/without_deliveries.h"

namespace vudozor {

namespace {

// Markers go wherever they stand, not just at a line start: "a_b" becomes "ab".
bool isMarker(char16_t u) {
    return u == u'*' || u == u'_' || u == u'`' || u == u'#' || u == u'>';
}

// The last message of a retained list that carries a visible text.
const ChatMessage* lastLoadedText(const NodeData& node, const QString& conversationId) {
    const auto list = node.messages(conversationId);
    if (!list) return nullptr;
    const auto& items = list->items();
    // Searches from the newest end, passing over other kinds and blank texts.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const bool textKind = it->kind == MessageKind::text || it->kind == MessageKind::commentary;
        if (textKind && !trimRt(it->text()).isEmpty()) return &*it;
    }
    return nullptr;
}

} // namespace

QString SidebarModel::plainPreview(QStringView text) {
    QString out;
    out.reserve(text.size());
    // A blank is only noted here and written before the next visible character, which trims both
    // ends: "  # Hi \n there " gives "Hi there".
    bool blank = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isMarker(u)) continue;
        if (isRtSpace(u)) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty()) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

std::optional<QString> SidebarModel::preview(const ConversationRecord& conversation, bool group, bool zh) const {
    const NodeData& node = directory_.node();
    const QString& conversationId = conversation.conversationId();
    const ChatMessage* loaded = lastLoadedText(node, conversationId);
    const ChatMessage* latest = node.latest().find(conversationId);
    // The higher seq wins and a tie goes to the loaded message: loaded 7 against latest 9 shows 9.
    // With nothing loaded, latest is used and may be null.
    const ChatMessage* message = loaded && (!latest || loaded->seq >= latest->seq) ? loaded : latest;
    if (!message) return std::nullopt;

    QString text = message->text();
    const Json& files = json::at(message->content, "files");
    // Runs on the raw text, before plainPreview removes line breaks and markers.
    if (files.is_array() && !files.empty()) text = withoutDeliveries(text);
    text = plainPreview(text);
    if (!group) return text;

    QString speaker;
    if (message->fromBot()) {
        const BotRecord* author = message->author.id ? directory_.bot(*message->author.id) : nullptr;
        // An author without a record leaves the text without a speaker.
        if (!author) return text;
        speaker = author->displayName();
    } else {
        speaker = zh ? QStringLiteral("你") : QStringLiteral("You");
    }
    return speaker + (zh ? QStringLiteral("：") : QStringLiteral(": ")) + text;
}

SidebarRow SidebarModel::row(const ConversationRecord& conversation, const Unread& unread, bool zh) const {
    const NodeData& node = directory_.node();
    SidebarRow row;
    row.conversationId = conversation.conversationId();
    row.group = !conversation.isDirect();
    // If neither lookup finds a target, the name stays empty.
    if (const GroupRecord* group = directory_.targetGroup(conversation)) {
        row.name = group->name();
        row.members = directory_.memberAvatars(*group);
    } else if (const BotRecord* bot = directory_.targetBot(conversation)) {
        row.name = bot->displayName();
        row.bot = bot->json();
        const QString role = bot->role().value_or(QString());
        const qsizetype end = role.indexOf(u'\n');
        row.role = trimRt(QStringView(role).left(end < 0 ? role.size() : end));
    }
    if (const ConversationActivity* activity = node.activities().find(row.conversationId))
        row.working = activity->state != QLatin1String("idle");
    if (const FlowSnapshot* flow = node.flows().find(row.conversationId))
        row.waiting = flow->state == QLatin1String("waiting");
    // An empty callback counts as read.
    row.unread = unread && unread(row.conversationId);
    row.preview = preview(conversation, row.group, zh);
    return row;
}

SidebarSections SidebarModel::sections(const Unread& unread, bool zh) const {
    SidebarSections sections;
    for (const ConversationRecord* conversation : directory_.visible()) {
        SidebarRow next = row(*conversation, unread, zh);
        (next.group ? sections.groups : sections.bots).push_back(std::move(next));
    }
    return sections;
}

} // namespace vudozor
