/*
 * Runs a session command in a bot's direct conversation and reports the outcome as a code that
 * sessionText() words later in the view's language. sendSessionCommand() finds the conversation on
 * the node, sends the command, and reloads the messages once the answer is "done". Errors thrown
 * while sending or reloading come back as a notice, so callers test failed() for them instead of
 * catching.
 */
#include "app/features/automation/session_command.h"

#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/features/automation/shown_text.h"

namespace vudozor {

// The detail is used for raw alone; the other codes carry their own wording. A value outside the
// enumeration falls through to an empty text.
QString sessionText(const SessionNotice& notice, bool zh) {
    switch (notice.code) {
    case SessionText::none: return {};
    case SessionText::raw: return notice.detail;
    case SessionText::noNodeSelected: return QString::fromUtf16(zh ? u"未选择电脑" : u"No computer is selected");
    case SessionText::noDirectConversation:
        return QString::fromUtf16(zh ? u"这台电脑上没有与此 Bot 的私聊"
                                     : u"No direct conversation with this bot on this computer");
    case SessionText::sessionCreated: return QString::fromUtf16(zh ? u"已新建会话" : u"Session created");
    case SessionText::sessionSwitched: return QString::fromUtf16(zh ? u"已切换会话" : u"Session switched");
    case SessionText::nativeSessionResumed:
        return QString::fromUtf16(zh ? u"已切换原生会话" : u"Native session resumed");
    }
    return {};
}

// The fallback depends on null, not on emptiness: a session_id that is an empty string is returned
// as it is, and id is not tried.
QString sessionIdOf(const Json& session) {
    const Json& id = json::at(session, "session_id");
    if (!id.is_null()) return json::text(id);
    const Json& other = json::at(session, "id");
    return other.is_null() ? QString() : json::text(other);
}

QCoro::Task<SessionNotice> sendSessionCommand(AutomationServices services, QString botId, QString command) {
    // The page's computer: the conversation is looked up there, and the reload after the
    // command's answer asks it even when another computer is selected by then.
    const QString nodeId = services.nodeId;
    if (nodeId.isEmpty()) co_return SessionNotice{SessionText::noNodeSelected, {}};
    const std::shared_ptr<NodeData> node = services.nodes.nodeData(nodeId);
    // Points into the node's own list, so it may be read up to the first co_await and not after
    // it.
    const ConversationRecord* direct = nullptr;
    for (const ConversationRecord& conversation : node->conversations())
        if (conversation.isDirect() && conversation.botId() == botId) {
            direct = &conversation;
            break;
        }
    if (!direct) co_return SessionNotice{SessionText::noDirectConversation, {}};
    // Copied before the first wait: the record lives in a list a synchronisation may replace.
    const QString conversationId = direct->conversationId();
    Json params = Json::object();
    params["botId"] = js(botId);
    params["conversationId"] = js(conversationId);
    if (direct->sessionId()) params["sessionId"] = js(*direct->sessionId());
    params["command"] = js(command);
    // A fresh id is made per call, so sending the same command twice gives two distinct messages.
    params["clientMsgId"] = js(json::uid());
    try {
        const Json answer = co_await services.command(std::move(params), nodeId);
        if (json::at(answer, "status") != "done")
            co_return SessionNotice{SessionText::raw, shownText(json::at(answer, "detail"))};
        // Shares the try block with the command, so a raw notice can also mean that the command
        // was done but the reload failed.
        co_await services.relay.loadMessages(conversationId, std::nullopt, std::nullopt, nodeId);
    } catch (...) {
        co_return SessionNotice{SessionText::raw, errorText(std::current_exception())};
    }
    co_return SessionNotice{};
}

} // namespace vudozor
