#pragma once

#include "app/data/flow_snapshot.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vudozor {

// One edge of the chart between two visible rows; `from` < `to` always.
struct FlowEdge {
    int from = 0;
    int to = 0;
    bool operator==(const FlowEdge&) const = default;
};

// Where the flowchart puts a flow's steps: the visible steps in display order (indices into the
// snapshot's steps), the horizontal centre of each row's node, and the edges between rows.
struct FlowLayout {
    static constexpr double kRowHeight = 56;
    // The bottom of a row's follow target sits this far above the list's bottom edge.
    static constexpr double kFollowMargin = 20;

    std::vector<int> rows;
    std::vector<double> indents;
    std::vector<FlowEdge> edges;
    // stepId → position in rows.
    QHash<QString, int> rowOf;
    // Parent links followed to find the visible source of edges: each step is climbed at most once,
    // so the layout's work stays linear in the flow's size.
    int climbs = 0;

    // Lays out a snapshot (none: no rows) with the given plans folded. Pure and iterative: deep
    // parent chains, cycles along parentStepId, steps that are their own parent and repeated
    // stepIds (the first occurrence counts) cannot recurse or loop.
    static FlowLayout of(const FlowSnapshot* snapshot, const QSet<QString>& collapsed);

    // The node centre of a step at a depth with a lane.
    static double indent(const FlowStep& step, int depth, int lane);
};

// A step is active while it runs or waits.
bool isActiveStep(const FlowStep& step);
// The snapshot's current step: its last step that is neither "bot" nor "plan" and is active.
const FlowStep* flowCursor(const FlowSnapshot* snapshot);
// The row the list follows: the last active row that is not "bot", else the last row that is not
// "pending"; -1 when there is none.
int followRow(const FlowSnapshot& snapshot, const FlowLayout& layout);
// The scroll offset that puts a row's bottom kFollowMargin above the list's bottom edge,
// clamped to [0, maxOffset].
double followOffset(int row, double viewport, double maxOffset);

} // namespace vudozor
