#pragma once

#include "app/data/json.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

namespace vudozor {

// Where an outbox item stands. Stored as its text ("queued", …) in deliveries.json.
enum class DeliveryState {
    // Waiting to be sent (again).
    queued,
    // Its files are uploading or its call is on the way.
    sending,
    // A command the node took as a long operation, followed until it ends.
    accepted,
    // A command that ended; kept for the composer when nobody awaited it.
    completed,
    // A completed command the composer is following up.
    observing,
    // Refused for good; holds back its key until cancelled.
    failed,
};

// The one text table of the states.
QString deliveryStateText(DeliveryState state);
// The state of a stored text; none for a text no state has.
std::optional<DeliveryState> deliveryStateFromText(std::string_view text);

// A typed view over one outbox item. The item itself stays a shared JSON object, because the
// stored list is written as it is and the upload writes its progress into the item's "files"
// entries; this view reads and changes the keys the queue works with, and holds every
// transition of the state.
//
// Stored keys: id, nodeId, method, params, files (messages and commands), state, createdAt
// (messages and commands), action (deferred calls), submitted, result (commands), error.
class DeliveryItem {
public:
    explicit DeliveryItem(std::shared_ptr<Json> fields) : fields_(std::move(fields)) {}

    // A new message or command ("messages.send", "commands.execute"), queued.
    static DeliveryItem message(const QString& id, const QString& nodeId, const QString& method, const Json& params,
                                const Json& files, const QDateTime& createdAt);
    // A new deferred call, queued.
    static DeliveryItem action(const QString& id, const QString& nodeId, const QString& method, const Json& params);

    const std::shared_ptr<Json>& fields() const { return fields_; }

    QString id() const;
    QString nodeId() const;
    QString method() const;
    // The call's parameters (an empty object when the stored value is not one).
    Json params() const;
    bool isAction() const;
    // The node was handed the call (it may hold it even when the answer was lost).
    bool submitted() const;
    // A command's stored answer, if it has one.
    std::optional<Json> result() const;
    // None for a stored state this build does not know: such an item is left alone.
    std::optional<DeliveryState> state() const;
    bool is(DeliveryState state) const { return this->state() == state; }
    // The text of the failure that stopped the item, "" when none.
    QString lastError() const;

    // ---- transitions ----
    // Work on the item starts: its files upload and its call goes out.
    void startSending();
    // The node took the call (it may have acted on it).
    void markSubmitted();
    // The call never reached the node: cancelling it is allowed again.
    void markNotSubmitted();
    // A command's first answer, kept so that a restart follows it instead of sending it again;
    // `followed` when the answer is a running long operation.
    void recordResult(const Json& result, bool followed);
    // A connection failure: back to waiting, where it stood (following a command, or queued).
    void requeue();
    void fail(const QString& error);
    void complete();
    // After a restart: an interrupted send starts again, a followed-up command waits again.
    void restore();
    // A completed command that a composer now follows up, so that no other composer takes it.
    void observe();
    // The composer went away while the command still ran: the next composer takes it up.
    void stopObserving();
    // Whether cancel() may remove it: not while sending, and once the node has the call only
    // when it failed.
    bool cancellable() const;
    // Whether the drain has work for it now.
    bool pending() const { return is(DeliveryState::queued) || is(DeliveryState::accepted); }

private:
    static std::shared_ptr<Json> newFields(const QString& id, const QString& nodeId, const QString& method,
                                           const Json& params);
    void setState(DeliveryState state);

    std::shared_ptr<Json> fields_;
};

} // namespace vudozor
