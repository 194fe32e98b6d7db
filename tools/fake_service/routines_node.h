#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>

namespace vudozor::fake {

class DeliveryNode;

// The native sessions and routines side of a simulated node. Sessions: each bot's list (the
// current session, which "/new" and "/resume" move on the delivery side, is always listed) and
// each session's transcript. Routines: each bot's routines with their receipts and executions,
// and the calls that change them — creation (a webhook on an existing schedule keeps its cron
// job), update, the secret (made per routine, rotated anew, handed out only by
// "routines.credentials"), the connection grant, pause and resume, and test deliveries, each of
// which adds a receipt. Answers go through the node's respond(), so hold and failNext apply.
class RoutinesNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node; owned by it.
    explicit RoutinesNode(DeliveryNode& node);

    // A bot's session records ({session_id or id, title, message_count, running, source}).
    Json& sessions(const QString& botId);
    // A session's transcript ({role, text, hidden} each).
    Json& history(const QString& sessionId);
    // Adds or replaces a routine; its secret is made when it has none.
    void putRoutine(Json routine);
    // A routine's record, null when unknown.
    Json routine(const QString& routineId) const;
    Json& receipts(const QString& routineId) { return receipts_[routineId]; }
    Json& executions(const QString& routineId) { return executions_[routineId]; }
    // The answer every "routines.test" gives: its HTTP status and body.
    int testStatus = 202;
    Json testBody = Json{{"ok", true}};

private:
    Json listSessions(const Json& params);
    Json get(const Json& params);
    Json create(const Json& params);
    Json update(const Json& params);
    Json& held(const Json& params);
    Json test(const Json& params);

    DeliveryNode& delivery_;
    std::map<QString, Json> sessions_;
    std::map<QString, Json> histories_;
    // In the order made.
    Json routines_ = Json::array();
    std::map<QString, QString> secrets_;
    std::map<QString, Json> receipts_;
    std::map<QString, Json> executions_;
    int created_ = 0;
};

// The demo's sessions and routines for a bot and its direct conversation: a current, a running, a
// scheduled-run and an id-only session with hidden messages; a schedule, a webhook and a "both"
// routine with native runs, receipts and executions in each state; and in the conversation a
// routine card and a reply that names a routine's run.
void installRoutinesDemo(DeliveryNode& node, const QString& botId, const QString& conversationId);

} // namespace vudozor::fake
