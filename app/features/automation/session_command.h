#pragma once

#include "app/features/automation/automation_services.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// What the sessions pages say on their own, as codes; the views word them.
enum class SessionText {
    none,
    // The detail is shown as it is (an error's text, a command's detail).
    raw,
    noNodeSelected,
    noDirectConversation,
    sessionCreated,
    sessionSwitched,
    nativeSessionResumed,
};

struct SessionNotice {
    SessionText code = SessionText::none;
    QString detail;
    bool failed() const {
        return code == SessionText::raw || code == SessionText::noNodeSelected ||
               code == SessionText::noDirectConversation;
    }
    bool operator==(const SessionNotice&) const = default;
};

QString sessionText(const SessionNotice& notice, bool zh);

// Sends one of the agent's session commands ("/new", "/new <title>", "/resume <id>") into the
// bot's direct conversation on the services' node through the delivery
// queue, waits for its final answer and reloads the conversation's messages from that node. Gives
// none on success, else the failure (no node, no direct conversation, a result other than "done"
// with its detail, any other error's text). While the node cannot be reached the command waits in
// the queue, and so does this.
QCoro::Task<SessionNotice> sendSessionCommand(AutomationServices services, QString botId, QString command);

// The session's id of a session record: `session_id`, else `id`, as text.
QString sessionIdOf(const Json& session);

} // namespace vudozor
