/*
 * Keeps a private copy of one conversation's flow and derives from it the folded plans, the row
 * layout, the live flag and the two animation clocks. Notifications from the node, the
 * conversation's counter and the session all end in changed(), which compares, updates the folds,
 * swaps the copy, lays out again and then signals. The order matters there: listeners of laidOut
 * read the snapshot, layout and travel target straight back, so these are in place before it is
 * emitted. Taps, scrolling and the follow button change just the folds and the following flag,
 * never the flow itself.
 */
#include "app/features/automation/flowchart_controller.h"

#include "app/data/errors.h"
#include "app/data/flow_reads.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"

namespace vudozor {

namespace {

const FlowSnapshot* currentFlow(NodeData& node, const QString& conversationId) {
    return node.flows().find(conversationId);
}

} // namespace

FlowchartController::FlowchartController(RelayCalls& relay, SessionInfo& session, NodeRegistry& nodes, FlowReads& flows,
                                         MotionContext motion, QString nodeId, QString conversationId, QObject* parent)
    : QObject(parent),
      relay_(relay),
      session_(session),
      flows_(flows),
      motionContext_(motion),
      nodeId_(std::move(nodeId)),
      conversationId_(std::move(conversationId)),
      data_(nodes.nodeData(nodeId_)),
      pulse_(new Motion(motion.clock, kPulseMs, kPulseMs, this)),
      travel_(new Motion(motion.clock, kTravelMs, kTravelMs, this)) {
    // Plans already done when the chart opens start folded; running and failed ones start open.
    if (const FlowSnapshot* flow = currentFlow(*data_, conversationId_)) {
        snapshot_ = *flow;
        for (const FlowStep& step : snapshot_->steps)
            if (step.kind == QLatin1String("plan") && step.state == QLatin1String("done"))
                collapsed_.insert(step.stepId);
    }
    live_ = computeLive();
    relayout();
    reduceMotion_ = animationsDisabled(motion.look);
    applyMotion();
    connect(data_.get(), &NodeData::changed, this, [this] { changed(); });
    connect(&data_->conversation(conversationId_), &ValueCounter::changed, this, [this] { changed(); });
    connect(&session_.onlineChanged(), &ValueCounter::changed, this, [this] { changed(); });
    connect(&motion.look, &PlatformLook::changed, this, [this] { readMotion(); });
}

FlowchartController::~FlowchartController() = default;

bool FlowchartController::computeLive() const {
    if (!relay_.online() || flows_.synchronizing(nodeId_)) return false;
    const ConversationActivity* activity = data_->activities().find(conversationId_);
    return !(activity && activity->connection == QStringLiteral("reconnecting"));
}

int FlowchartController::travelRow() const {
    if (!travelStepId_) return -1;
    return layout_.rowOf.value(*travelStepId_, -1);
}

// The snapshot is tested before stepAt, which dereferences it. The row has to be an index into the
// current layout.
bool FlowchartController::pulsing(int row) const {
    return live_ && snapshot_ && snapshot_->state == QLatin1String("running") &&
           stepAt(row).state == QLatin1String("running");
}

bool FlowchartController::animated(int row) const {
    if (pulsing(row)) return true;
    if (!live_ || !travel_->isAnimating()) return false;
    const int target = travelRow();
    if (target < 0) return false;
    // An edge crosses every row between its ends, so each of them repaints. With the travel target
    // at row 5 and an edge from 2 to 5, rows 2, 3, 4 and 5 are animated and row 6 is not.
    for (const FlowEdge& edge : layout_.edges)
        if (edge.to == target && edge.from <= row && row <= edge.to) return true;
    return false;
}

void FlowchartController::relayout() {
    layout_ = FlowLayout::of(snapshot(), collapsed_);
    ++layouts_;
    Q_EMIT laidOut();
}

void FlowchartController::changed() {
    const FlowSnapshot* next = currentFlow(*data_, conversationId_);
    const bool live = computeLive();
    // The node replaces a flow on every accepted change, and each accepted change raises seq.
    const bool same = (!next && !snapshot_) ||
                      (next && snapshot_ && next->flowId == snapshot_->flowId && next->seq == snapshot_->seq);
    if (same && live == live_) return;

    // Compared here, while the old snapshot still exists: the assignment further down replaces the
    // steps the old cursor was looked up in.
    const FlowStep* oldCursor = flowCursor(snapshot());
    const FlowStep* newCursor = flowCursor(next);
    const bool moved = newCursor && (!oldCursor || oldCursor->stepId != newCursor->stepId ||
                                     oldCursor->parentStepId != newCursor->parentStepId);
    const QString nextFlowId = next ? next->flowId : QString();
    const QString shownFlowId = snapshot_ ? snapshot_->flowId : QString();
    if (bool(next) != bool(snapshot_) || nextFlowId != shownFlowId) {
        following_ = true;
        collapsed_.clear();
    }
    if (next) {
        QHash<QString, QString> before;
        if (snapshot_)
            for (const FlowStep& step : snapshot_->steps)
                if (step.kind == QLatin1String("plan") && !before.contains(step.stepId))
                    before.insert(step.stepId, step.state);
        // Folds follow a plan's change of state, not the state itself. A done plan that the user
        // unfolded stays open while later updates still report it done; a plan that goes from
        // running to done folds, and one that returns to running opens.
        for (const FlowStep& step : next->steps) {
            if (step.kind != QLatin1String("plan")) continue;
            const auto held = before.constFind(step.stepId);
            if (held != before.constEnd() && *held == step.state) continue;
            if (step.state == QLatin1String("done"))
                collapsed_.insert(step.stepId);
            else if (step.state == QLatin1String("running"))
                collapsed_.remove(step.stepId);
        }
    }
    const std::optional<QString> cursorId = moved ? std::optional<QString>(newCursor->stepId) : std::nullopt;
    if (next)
        snapshot_ = *next;
    else
        snapshot_.reset();
    live_ = live;
    // Set before relayout, because laidOut makes the views ask for travelRow(). Without a cursor
    // move the previous target stays.
    if (cursorId) travelStepId_ = cursorId;
    relayout();
    if (moved && live_ && !reduceMotion_) {
        travel_->setValue(0);
        travel_->forward();
    }
    // Runs after the travel starts, so a move in a flow that is not running is stopped again at
    // once.
    applyMotion();
    Q_EMIT stateChanged();
    if (following_) Q_EMIT followRequested();
}

void FlowchartController::applyMotion() {
    if (!reduceMotion_ && live_ && snapshot_ && snapshot_->state == QLatin1String("running")) {
        // A pulse already under way is left alone, so frequent flow updates do not throw it back
        // to its start.
        if (!pulse_->isAnimating()) pulse_->repeat(true);
        return;
    }
    pulse_->stop();
    travel_->stop();
}

void FlowchartController::readMotion() {
    reduceMotion_ = animationsDisabled(motionContext_.look);
    applyMotion();
    Q_EMIT stateChanged();
}

QCoro::Task<void> FlowchartController::load() {
    // The controller can be destroyed while the load is awaited, so the result waits in a local
    // and no member is touched until the pointer has been checked.
    const QPointer<FlowchartController> self(this);
    bool failed = false;
    try {
        co_await flows_.loadFlow(conversationId_, nodeId_);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    loading_ = false;
    failed_ = failed;
    Q_EMIT stateChanged();
}

void FlowchartController::toggle(const QString& stepId) {
    // QSet::remove tells whether the id was there, so one test covers both directions.
    if (!collapsed_.remove(stepId)) collapsed_.insert(stepId);
    following_ = false;
    relayout();
    Q_EMIT stateChanged();
}

void FlowchartController::userScrolled() {
    // Further scroll events emit nothing once following is off.
    if (!following_) return;
    following_ = false;
    Q_EMIT stateChanged();
}

void FlowchartController::followCurrent() {
    following_ = true;
    if (snapshot_)
        for (const FlowStep& step : snapshot_->steps)
            if (step.kind == QLatin1String("plan") && step.state == QLatin1String("running"))
                collapsed_.remove(step.stepId);
    relayout();
    Q_EMIT stateChanged();
    Q_EMIT followRequested();
}

void FlowchartController::setFailed() {
    failed_ = true;
    Q_EMIT stateChanged();
}

} // namespace vudozor
