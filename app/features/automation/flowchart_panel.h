#pragma once

#include "app/data/chat_message.h"
#include "app/features/automation/flow_row.h"
#include "app/features/automation/flowchart_controller.h"
#include "app/ui/app_page.h"
#include "app/ui/motion_context.h"
#include "app/ui/page_node_id.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vudozor {

class FlowReads;
class FlowRow;
class IconAction;
class Motion;
class NodeRegistry;
class RelayCalls;
class SessionInfo;

// What the flowchart works over: the computer whose conversation it shows, named by its host,
// and the conversation's row of one tool step, which comes from the hosts (the home page and the
// chat page), which own the conversation's views.
struct FlowchartServices {
    using StepRowFactory = std::function<QWidget*(const ChatMessage& message)>;

    RelayCalls& relay;
    SessionInfo& session;
    NodeRegistry& nodes;
    std::shared_ptr<FlowReads> flows;
    MotionContext motion;
    StepRowFactory stepRow;
    PageNodeId nodeId;
};

// The list of the flowchart: fixed rows of 56 pixels, built only while visible, 12 pixels free at
// the sides and 64 below, with the queued bots as one more item. It follows the current step
// while the controller follows, and a scroll by the user stops following.
class FlowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    FlowList(FlowchartController& controller, FlowchartServices& services, std::function<void(int row)> onTap,
             QWidget* parent = nullptr);

    // The row widget of a step while it is built.
    FlowRow* row(const QString& stepId) const { return rows_.value(stepId); }
    int builtRows() const { return int(rows_.size()); }
    QWidget* queued() const { return queued_; }
    IconAction* followButton() const { return follow_; }
    int offset() const;
    int maxOffset() const;
    // Brings the current row into view (a jump when motion is reduced).
    void followCurrent();
    // Rebuilds the models of the built rows.
    void refresh();
    // Repaints the rows that follow the clocks, and only those.
    void tick();
    // How many rows repainted on the last tick.
    int lastTickRows() const { return lastTickRows_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateRange();
    void place(bool rebuild = false);
    FlowRow::Model modelFor(int row) const;
    std::function<void()> tapFor(int row) const;
    void rebuildQueued();
    int contentHeight() const;

    FlowchartController& controller_;
    FlowchartServices& services_;
    std::function<void(int)> onTap_;
    QHash<QString, FlowRow*> rows_;
    QWidget* queued_ = nullptr;
    IconAction* follow_;
    Motion* scroll_;
    double scrollFrom_ = 0;
    double scrollTo_ = 0;
    int lastTickRows_ = 0;
};

// The live flowchart of one conversation's work: the header with the flow's state, loading,
// retry, the offline mark and close ("flow-close"), and the list of steps ("flow-steps"), or the
// conversation's bot face when there is no flow. Escape closes it.
class FlowchartPanel : public AppPage {
    Q_OBJECT
public:
    // Picking a step's message calls `openMessage` with the message id.
    using OpenMessage = std::function<QCoro::Task<void>(QString messageId)>;

    FlowchartPanel(FlowchartServices services, QString conversationId, std::function<void()> onClose,
                   OpenMessage openMessage, bool embedded, QWidget* parent = nullptr);
    ~FlowchartPanel() override;

    const QString& conversationId() const { return controller_->conversationId(); }
    const OpenMessage& openMessage() const { return openMessage_; }
    FlowchartController& controller() const { return *controller_; }
    FlowList* list() const { return list_; }

    // A row's action: fold a plan, or open the step's message.
    void tap(int row);
    // Opens the message behind a step: a tool step in a dialog with the conversation's step row,
    // any other through openMessage.
    QCoro::Task<void> select(FlowStep step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    void refreshBody();
    void openStepDialog(const QString& messageId);

    FlowchartServices services_;
    FlowchartController* controller_;
    std::function<void()> onClose_;
    OpenMessage openMessage_;
    QWidget* stateMark_;
    QWidget* progress_;
    IconAction* retry_;
    QWidget* offline_;
    FlowList* list_;
    QWidget* empty_;
    QWidget* emptyAvatar_ = nullptr;
};

// Shows the panel as an overlay sliding in from the right over the current page (340 pixels wide
// from a window of 840, the full width below) and completes when it closes. Opening a step's
// message first closes the overlay, then runs onMessage.
QCoro::Task<void> openFlowchart(QWidget* context, FlowchartServices services, QString conversationId,
                                FlowchartPanel::OpenMessage onMessage);

} // namespace vudozor
