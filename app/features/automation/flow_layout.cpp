#include "app/features/automation/flow_layout.h"

#include <algorithm>

namespace vudozor {

namespace {

// Group key of a parent: top level apart from every step id.
QString groupKey(const std::optional<QString>& parent) {
    return parent ? QStringLiteral("s:") + *parent : QStringLiteral("t");
}

// Steps share a lane group when they have the same parent and the same `after` ids in order.
QString laneKey(const FlowStep& step) {
    QString key = groupKey(step.parentStepId);
    for (const QString& id : step.after) {
        key += QChar(0x1f);
        key += id;
    }
    return key;
}

} // namespace

bool isActiveStep(const FlowStep& step) {
    return step.state == QLatin1String("running") || step.state == QLatin1String("waiting");
}

double FlowLayout::indent(const FlowStep& step, int depth, int lane) {
    if (step.kind == QLatin1String("bot")) return 28;
    return 48 + 20 * std::min(depth, 3) + 16 * std::min(lane, 2);
}

FlowLayout FlowLayout::of(const FlowSnapshot* snapshot, const QSet<QString>& collapsed) {
    FlowLayout out;
    if (!snapshot) return out;
    const std::vector<FlowStep>& steps = snapshot->steps;
    const int count = int(steps.size());

    // 1. Index by stepId (the first occurrence owns an id; later ones are not placed) and group
    // by parent, each group in the snapshot's order.
    QHash<QString, int> index;
    index.reserve(count);
    QHash<QString, std::vector<int>> groups;
    for (int i = 0; i < count; ++i) {
        if (index.contains(steps[i].stepId)) continue;
        index.insert(steps[i].stepId, i);
        groups[groupKey(steps[i].parentStepId)].push_back(i);
    }

    // 2. Rows, depth-first from the top level: a step's children follow it directly. An explicit
    // stack of (group, next member, depth) keeps a 10,000-deep chain off the call stack; each step
    // belongs to one group and is reached at most once, so a cycle of parents is simply never
    // reached from the top level.
    struct Frame {
        const std::vector<int>* group;
        size_t next;
        int depth;
    };
    QHash<QString, int> lanes;
    out.rows.reserve(index.size());
    out.indents.reserve(index.size());
    out.rowOf.reserve(index.size());
    std::vector<Frame> stack;
    if (const auto top = groups.constFind(groupKey(std::nullopt)); top != groups.constEnd())
        stack.push_back({&*top, 0, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.group->size()) {
            stack.pop_back();
            continue;
        }
        const int s = (*frame.group)[frame.next++];
        const int depth = frame.depth;
        const FlowStep& step = steps[size_t(s)];
        if (out.rowOf.contains(step.stepId)) continue;
        int lane = 0;
        if (step.tool) lane = lanes[laneKey(step)]++;
        out.rowOf.insert(step.stepId, int(out.rows.size()));
        out.rows.push_back(s);
        out.indents.push_back(indent(step, depth, lane));
        if (collapsed.contains(step.stepId)) continue;
        if (const auto children = groups.constFind(groupKey(step.stepId)); children != groups.constEnd())
            stack.push_back({&*children, 0, depth + 1}); // `frame` may dangle from here on
    }

    // 4. Edges. A source that is not a row climbs along parentStepId to the first visible
    // ancestor. Climbs are remembered per id, and a visited set ends a cycle with none.
    QHash<QString, int> resolved; // id that is not a row → row or -1
    std::vector<QString> path;
    QSet<QString> visited;
    const auto resolve = [&](const QString& id) -> int {
        path.clear();
        visited.clear();
        int result = -1;
        std::optional<QString> current = id;
        while (current) {
            if (const auto row = out.rowOf.constFind(*current); row != out.rowOf.constEnd()) {
                result = *row;
                break;
            }
            if (const auto known = resolved.constFind(*current); known != resolved.constEnd()) {
                result = *known;
                break;
            }
            if (visited.contains(*current)) break;
            visited.insert(*current);
            path.push_back(*current);
            ++out.climbs;
            const auto step = index.constFind(*current);
            if (step == index.constEnd()) break;
            current = steps[size_t(*step)].parentStepId;
        }
        for (const QString& climbed : path) resolved.insert(climbed, result);
        return result;
    };

    QHash<QString, int> lastUnder;
    std::vector<int> kept;
    for (int i = 0; i < int(out.rows.size()); ++i) {
        const FlowStep& step = steps[size_t(out.rows[size_t(i)])];
        const QString parentKey = groupKey(step.parentStepId);
        const int parentRow = step.parentStepId ? out.rowOf.value(*step.parentStepId, -1) : -1;
        kept.clear();
        const auto keep = [&](int source) {
            if (step.parentStepId) {
                const std::optional<QString>& sourceParent =
                    source >= 0 ? steps[size_t(out.rows[size_t(source)])].parentStepId : std::nullopt;
                // Edges enter a group through its parent.
                if (source < 0 || sourceParent != step.parentStepId) source = parentRow;
            }
            if (source < 0 || source >= i) return;
            if (std::find(kept.begin(), kept.end(), source) == kept.end()) kept.push_back(source);
        };
        if (step.kind == QLatin1String("plan")) {
            if (const auto last = lastUnder.constFind(parentKey); last != lastUnder.constEnd())
                keep(*last);
            else if (step.parentStepId)
                keep(resolve(*step.parentStepId));
        } else {
            for (const QString& id : step.after) keep(resolve(id));
        }
        for (const int source : kept) out.edges.push_back({source, i});
        lastUnder.insert(parentKey, i);
    }
    return out;
}

const FlowStep* flowCursor(const FlowSnapshot* snapshot) {
    if (!snapshot) return nullptr;
    for (auto it = snapshot->steps.rbegin(); it != snapshot->steps.rend(); ++it) {
        if (it->kind == QLatin1String("bot") || it->kind == QLatin1String("plan")) continue;
        if (isActiveStep(*it)) return &*it;
    }
    return nullptr;
}

int followRow(const FlowSnapshot& snapshot, const FlowLayout& layout) {
    for (int i = int(layout.rows.size()) - 1; i >= 0; --i) {
        const FlowStep& step = snapshot.steps[size_t(layout.rows[size_t(i)])];
        if (step.kind != QLatin1String("bot") && isActiveStep(step)) return i;
    }
    for (int i = int(layout.rows.size()) - 1; i >= 0; --i)
        if (snapshot.steps[size_t(layout.rows[size_t(i)])].state != QLatin1String("pending")) return i;
    return -1;
}

double followOffset(int row, double viewport, double maxOffset) {
    const double target = (row + 1) * FlowLayout::kRowHeight - viewport + FlowLayout::kFollowMargin;
    return std::max(0.0, std::min(target, std::max(0.0, maxOffset)));
}

} // namespace vudozor
