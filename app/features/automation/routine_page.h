#pragma once

#include "app/features/automation/routine_page_controller.h"
#include "app/ui/app_page.h"

#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <map>

namespace vudozor {

class ErrorNotice;
class ExpandTile;
class IconAction;
class PageList;
class RoutineWebhookSection;
class TextLabel;

// One routine of a bot (`RoutinePage`): its definition, its native schedule with the native runs,
// the webhook section, the last test's receipt and the delivery receipts, and its executions. An
// execution's result can be taken into the bot's direct conversation ("Discuss result"), and its
// native session opened ("View execution"). The page loads the routine at once and every 5 s while
// the node is online and no action runs; panels keep their open state across reloads.
class RoutinePage : public AppPage {
    Q_OBJECT
public:
    RoutinePage(AutomationServices services, QString botId, QString routineId,
                std::optional<QString> executionId = std::nullopt, QWidget* parent = nullptr);

    RoutinePageController& controller() const { return *controller_; }
    const AutomationServices& services() const { return services_; }
    // Null while the routine is a schedule-only one, or before the first answer.
    RoutineWebhookSection* webhook() const { return webhook_; }
    // Rebuilds of the answer's views so far (an unchanged poll answer makes none).
    int answerBuilds() const { return answerBuilds_; }
    // Receipt and execution rows built so far (a reload reuses the unchanged ones).
    int rowBuilds() const { return rowBuilds_; }

    // The controls' work, with their dialogs and pages.
    QCoro::Task<void> continueExecution(Json execution);
    QCoro::Task<void> viewExecution(Json execution);
    QCoro::Task<void> edit();
    QCoro::Task<void> addWebhookTrigger();
    QCoro::Task<void> rotateSecret();
    QCoro::Task<void> test();

private:
    void refresh();
    void rebuildAnswer();
    ExpandTile* tile(QSet<QString>& open, const QString& id, QWidget* title, const QString& subtitle,
                     std::function<QWidget*()> content);

    AutomationServices services_;
    RoutinePageController* controller_;
    IconAction* refresh_;
    PageList* list_ = nullptr;
    TextLabel* offline_ = nullptr;
    ErrorNotice* error_ = nullptr;
    QWidget* top_ = nullptr;
    QWidget* busyLine_ = nullptr;
    TextLabel* receipt_ = nullptr;
    QWidget* bottom_ = nullptr;
    RoutineWebhookSection* webhook_ = nullptr;
    QSet<QString> openExecutions_;
    QSet<QString> openRuns_;
    QSet<QString> openReceipts_;
    // The receipt and execution rows of the last build by their keys, with the record each shows:
    // a reload takes over the rows whose record is unchanged instead of building them again.
    struct ShownRow {
        Json record;
        QPointer<QWidget> panel;
    };
    std::map<QString, ShownRow> shownReceipts_;
    std::map<QString, ShownRow> shownExecutions_;
    bool shownZh_ = false;
    int answerBuilds_ = 0;
    int rowBuilds_ = 0;
};

} // namespace vudozor
