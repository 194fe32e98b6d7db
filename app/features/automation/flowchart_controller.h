#pragma once

#include "app/data/flow_snapshot.h"
#include "app/features/automation/flow_layout.h"
#include "app/ui/motion_context.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class FlowReads;
class Motion;
class NodeData;
class NodeRegistry;
class RelayCalls;
class SessionInfo;

// The flowchart without its views: the flow shown, whether it may animate, the folded plans,
// following, and the layout of rows and edges. It reads the flow of one conversation of the
// computer it was opened for whenever the session, the node or the conversation's counter tells
// of a change; a change that leaves the flow (same flowId and seq) and the live flag as they were
// costs a comparison and nothing else. A host that follows the selection opens a new one for the
// newly selected computer.
class FlowchartController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 1300;
    static constexpr int kTravelMs = 240;

    FlowchartController(RelayCalls& relay, SessionInfo& session, NodeRegistry& nodes, FlowReads& flows,
                        MotionContext motion, QString nodeId, QString conversationId, QObject* parent = nullptr);
    ~FlowchartController() override;

    const QString& nodeId() const { return nodeId_; }
    const QString& conversationId() const { return conversationId_; }
    // The computer's data, which the flow is read from.
    NodeData& node() const { return *data_; }
    const FlowSnapshot* snapshot() const { return snapshot_ ? &*snapshot_ : nullptr; }
    bool live() const { return live_; }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    bool following() const { return following_; }
    bool reduceMotion() const { return reduceMotion_; }
    const QSet<QString>& collapsed() const { return collapsed_; }
    const FlowLayout& layout() const { return layout_; }
    const std::optional<QString>& travelStepId() const { return travelStepId_; }
    // The row the travelling marker moves into, -1 without one.
    int travelRow() const;
    Motion& pulse() const { return *pulse_; }
    Motion& travel() const { return *travel_; }
    // How many layouts ran (a change that is no change runs none).
    int layouts() const { return layouts_; }
    // The step of a row.
    const FlowStep& stepAt(int row) const { return snapshot_->steps[size_t(layout_.rows[size_t(row)])]; }
    // The row pulses: live, the flow running and the step running.
    bool pulsing(int row) const;
    // The row repaints with the clocks: pulsing, or on an edge into the travel row while the
    // marker moves.
    bool animated(int row) const;

    // Reads the node's current flow and applies it (the reaction to every notification).
    void changed();
    // Asks the node for the flow; the failure shows as failed().
    QCoro::Task<void> load();
    // A tapped plan folds or unfolds; following stops.
    void toggle(const QString& stepId);
    // The user scrolled the list: following stops.
    void userScrolled();
    // The follow button: following on, running plans unfolded, laid out again.
    void followCurrent();
    // Opening a step's message failed.
    void setFailed();
    // Reads the platform's disable-animations setting again and applies the motion rule.
    void readMotion();

Q_SIGNALS:
    // Rows, indents or edges changed.
    void laidOut();
    // Anything shown in the header or the list's extras changed (loading, failed, live,
    // following, the flow's state).
    void stateChanged();
    // The list should bring the current row into view after the next frame.
    void followRequested();

private:
    void relayout();
    bool computeLive() const;
    void applyMotion();

    RelayCalls& relay_;
    SessionInfo& session_;
    FlowReads& flows_;
    MotionContext motionContext_;
    QString nodeId_;
    QString conversationId_;
    std::shared_ptr<NodeData> data_;
    std::optional<FlowSnapshot> snapshot_;
    bool live_ = false;
    bool loading_ = true;
    bool failed_ = false;
    bool following_ = true;
    bool reduceMotion_ = false;
    QSet<QString> collapsed_;
    FlowLayout layout_;
    std::optional<QString> travelStepId_;
    Motion* pulse_;
    Motion* travel_;
    int layouts_ = 0;
};

} // namespace vudozor
