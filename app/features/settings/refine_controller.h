#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class Clock;
class RelayCalls;
class Timer;

// The memory refinement without its views: starts "memory.refine" and follows the operation with
// "operations.get" every 2 s until it reports a final status or the page closes. One poll is in
// flight at a time, and an answer arriving after a final status is ignored, so a late "running"
// never disables Refine again.
class RefineController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kPollMs = 2000;

    // The refinement and its follow-up go to `nodeId`, the bot's node.
    RefineController(RelayCalls& relay, QString nodeId, Clock& clock, QString botId, QObject* parent = nullptr);
    ~RefineController() override;

    const std::optional<Json>& operation() const { return operation_; }
    const QString& error() const { return error_; }
    // The held operation is still running.
    bool running() const;
    bool refineEnabled() const { return !running() && !starting_; }
    bool polling() const;
    // "status\ndetail" of the held operation, "" without one.
    QString operationText() const;

    QCoro::Task<void> refine(QString focus);
    // The page went away: no more polls.
    void stop();

Q_SIGNALS:
    void changed();

private:
    void tick();
    QCoro::Task<void> poll(QString operationId, uint64_t generation);

    RelayCalls& relay_;
    const QString nodeId_;
    Clock& clock_;
    QString botId_;
    std::optional<Json> operation_;
    QString error_;
    bool starting_ = false;
    std::unique_ptr<Timer> timer_;
    bool inFlight_ = false;
    // Raised by each refinement and by stop(): answers of an earlier run apply no more.
    uint64_t generation_ = 0;
};

} // namespace vudozor
