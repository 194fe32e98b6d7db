#pragma once

#include "app/features/automation/automation_services.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class Timer;

// What the routine page says on its own, as codes; the views word them.
enum class RoutineText { urlCopied, secretCopied, otherComputerSelected };

QString routineText(RoutineText code, bool zh);

// One routine of a bot without its views: the "routines.get" answer, polled every 5 s while the
// node is online and no action runs, the actions that change the routine on the node (each with
// the busy state, its failure as the action error and a reload), the webhook test with its
// receipt, and the follow-up of an execution's result in the bot's direct conversation.
//
// The webhook secret passes through copySecret() to the clipboard only: it is held in no field,
// shown nowhere and written to no log.
class RoutinePageController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kPollMs = 5000;

    RoutinePageController(AutomationServices services, QString botId, QString routineId,
                          std::optional<QString> executionId, QObject* parent = nullptr);
    ~RoutinePageController() override;

    const AutomationServices& services() const { return services_; }
    const QString& botId() const { return botId_; }
    const QString& routineId() const { return routineId_; }
    const std::optional<QString>& executionId() const { return executionId_; }
    // {botId, routineId}: what every routine call sends first.
    Json target() const;

    const std::optional<Json>& answer() const { return answer_; }
    // The answer's routine record; an empty record without one.
    const Json& routine() const { return routine_; }
    const QString& actionError() const { return actionError_; }
    const QString& loadError() const { return loadError_; }
    const QString& testReceipt() const { return testReceipt_; }
    bool busy() const { return busy_; }
    bool loading() const { return loading_; }
    bool online() const;
    // The node can be reached and no action runs.
    bool canAct() const;
    // The bot's display name, the bot id when the node does not list it.
    QString botName() const;

    // The first load and the poll timer.
    void start();
    // One "routines.get"; returns at once while one is in flight.
    QCoro::Task<void> load();
    // A poll tick: loads when online and not busy.
    void tick();
    // Runs an operation with busy set and the action error cleared, then reloads; a failure becomes
    // the action error and skips the reload.
    QCoro::Task<void> action(std::function<QCoro::Task<void>()> operation);

    // The webhook's operations, each through action().
    QCoro::Task<void> copySecret();
    QCoro::Task<void> grant();
    QCoro::Task<void> toggleEnabled();
    QCoro::Task<void> rotateSecret();
    // Sends the dialog's text as the test payload: a JSON value that is not an object is sent as
    // an empty object; a text that is not JSON fails before anything is sent.
    QCoro::Task<void> test(QString text);
    // Copies the webhook URL (works offline, outside action()).
    void copyUrl();

    // Sets the routine follow-up draft of the bot's direct conversation and gives its id; none
    // (and nothing changed) without such a conversation.
    std::optional<QString> continueExecution(const Json& execution);

Q_SIGNALS:
    void changed();
    // Only when the answer differs from the last one.
    void answerChanged();
    void notice(vudozor::RoutineText code);

private:
    QCoro::Task<void> call(QString method, Json extra);
    void setBusy(bool busy);

    AutomationServices services_;
    QString botId_;
    QString routineId_;
    std::optional<QString> executionId_;
    std::optional<Json> answer_;
    Json routine_ = Json::object();
    QString actionError_;
    QString loadError_;
    QString testReceipt_;
    bool busy_ = false;
    bool loading_ = false;
    std::unique_ptr<Timer> poll_;
};

} // namespace vudozor
