#pragma once

#include "tools/fake_service/wire_json.h"
#include "tools/fake_service/fake_service.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vudozor::fake {

// A node with a state and an event log, answering the calls through which clients mirror it:
// "sync.snapshot", "sync.since", "messages.list", "flow.get", "operations.get" and canned
// answers for the read-only calls. Every change appends an event with the next seq and, unless
// told otherwise, sends it to the connected clients at once; tests can instead keep events back
// and send them later, in any order, or while an answer is held.
//
// Owned by the service (its QObject parent); it answers through the FakeNode of the same id.
class SimulatedNode : public QObject {
    Q_OBJECT
public:
    enum class Emit { Now, Later };

    // The node must exist in the service (FakeService::addNode).
    SimulatedNode(FakeService& service, const QString& nodeId);
    // Adds the node to the service (owned by the first account unless userId is given) and
    // simulates it.
    static SimulatedNode& add(FakeService& service, const QString& nodeId, const QString& name,
                              const QString& userId = {});

    FakeNode& node() const;
    const QString& nodeId() const { return nodeId_; }

    // ---- state, as a snapshot shows it ----
    const Json& bots() const { return bots_; }
    const Json& groups() const { return groups_; }
    const Json& conversations() const { return conversations_; }
    int64_t headSeq() const { return headSeq_; }
    // Every message of a conversation, ascending by seq.
    const std::vector<Json>& messages(const QString& conversationId) const;
    // The conversation's latest message of kind "text" or "commentary", or null.
    Json latest(const QString& conversationId) const;
    // The event payloads {kind, seq, data, conversationId?} of the log, ascending by seq.
    const std::vector<Json>& log() const { return log_; }

    // ---- changes: each appends one event (seq = headSeq + 1) and returns its payload ----
    Json upsertBot(Json bot, Emit emit = Emit::Now);
    Json upsertGroup(Json group, Emit emit = Emit::Now);
    Json upsertConversation(Json conversation, Emit emit = Emit::Now);
    Json archiveBot(const QString& botId, Emit emit = Emit::Now);
    // A message with missing keys filled in: messageId ("m<seq>"), status "done", kind "text",
    // createdAt, author {type: "bot", id: "b1"}, content {}; its seq is the event's seq. The same
    // messageId replaces the held message.
    Json upsertMessage(Json message, Emit emit = Emit::Now);
    // Shorthand: a message of a conversation by a bot ("bot") or by the user ("user").
    Json say(const QString& conversationId, const QString& text, const QString& authorType = QStringLiteral("bot"),
             Emit emit = Emit::Now);
    // A flow snapshot of a conversation (seq set to the event's seq).
    Json changeFlow(Json flow, Emit emit = Emit::Now);
    // Forgets a conversation's flow without an event ("flow.get" then answers none).
    void dropFlow(const QString& conversationId) { flows_.erase(conversationId); }
    // An event of a kind the client does not know; only the cursor moves.
    Json other(const QString& kind, Emit emit = Emit::Now);

    // Sends logged events by seq, in the order given.
    void emitEvents(const std::vector<int64_t>& seqs);
    // An "event" envelope with this payload, logged or not (a node that skips or forges seqs).
    void emitForged(const Json& payload);
    // A "live" envelope with this payload.
    void emitLive(Json payload);
    // Sets the node's online flag and tells the clients with "node.status".
    void setOnline(bool online);
    // Forgets the log up to and including seq: "sync.since" from an older seq asks for a resync.
    void forgetLogUpTo(int64_t seq);
    // The next "sync.since" answers resyncRequired whatever its seq.
    void requireResyncOnce() { resyncOnce_ = true; }
    // Stamps new messages with this clock's time (createdAt) instead of the fixed test stamp.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    // Message ids made by the node read "<prefix><seq>" ("m" unless set): a node that starts a
    // new log under another prefix never hands out an id of its earlier life again.
    void setMessageIdPrefix(const QString& prefix) { idPrefix_ = prefix; }

    // ---- answers ----
    // The next call of method is answered from the state at the time of the call, but only when
    // release() is called; events can be sent in between.
    void hold(const QString& method) { holds_.insert(method); }
    // Sends the held answer of method (the oldest one when several are held); whether one was.
    bool release(const QString& method);
    int heldCount(const QString& method) const;
    // The next call of method fails with this error.
    void failNext(const QString& method, const QString& message, const QString& code);
    // A fixed answer of a read-only call, whatever its params. Without one, each of the cached
    // read-only calls answers {"method", "params", "call": n} with n counting its calls.
    void canned(const QString& method, Json result);
    // Answers of "operations.get" for an operation id: one per call, the last repeating.
    void addOperation(const QString& operationId, std::vector<Json> answers);

    // Thrown by a respond() computation: the call fails with this message and code.
    struct Refusal {
        QString message;
        QString code;
    };
    // Answers method with compute (params → result); failNext and hold apply to it as to the
    // node's own calls.
    void respond(const QString& method, std::function<Json(const Json&)> compute) {
        install(method.toStdString(), std::move(compute));
    }
    // How many calls of method reached this node.
    int calls(const QString& method) const;
    // The params of every call of method, in order.
    std::vector<Json> callParams(const QString& method) const;

private:
    struct Held {
        QString method;
        QString callId;
        Json payload;
    };

    Json append(const QString& kind, Json data, const QString& conversationId, Emit emit);
    void sendEvent(const Json& payload);
    void install(const std::string& method, std::function<Json(const Json&)> answer);
    RpcAnswer answer(const std::string& method, const Json& params, const std::function<Json(const Json&)>& compute);
    Json snapshot() const;
    Json since(const Json& params);
    Json listMessages(const Json& params) const;
    Json flow(const Json& params) const;
    Json operation(const Json& params);

    FakeService& service_;
    QString nodeId_;
    Json bots_ = Json::array();
    Json groups_ = Json::array();
    Json conversations_ = Json::array();
    std::map<QString, std::vector<Json>> messages_;
    // The ids held in each conversation's list, so that an upsert with a new id (nearly all of them)
    // appends without searching a list that grows with every message.
    std::map<QString, std::set<std::string>> messageIds_;
    std::map<QString, Json> flows_;
    int64_t headSeq_ = 0;
    std::vector<Json> log_;
    int64_t forgottenUpTo_ = 0;
    bool resyncOnce_ = false;
    // The highest seq sent, forged ones included: a cursor up to there is this node's own.
    int64_t sentUpTo_ = 0;
    std::function<QDateTime()> now_;
    QString idPrefix_ = QStringLiteral("m");
    std::set<QString> holds_;
    std::vector<Held> held_;
    std::map<QString, std::pair<QString, QString>> failures_;
    std::map<QString, Json> canned_;
    std::map<QString, std::pair<std::vector<Json>, size_t>> operations_;
    std::map<QString, int> cachedCalls_;
};

} // namespace vudozor::fake
