/*
 * Lays out small hand-built flows and compares the resulting rows, indents and edges with expected
 * lists. Rows hold indices into the flow's steps, while edges hold indices into the rows, so the
 * helpers turn both back into step ids. Further tests cover malformed and very deep flows, and the
 * functions that choose which row to follow and how far to scroll.
 */
#include "app/features/automation/flow_layout.h"

#include <gtest/gtest.h>


namespace vudozor {
namespace {

// Builds a step that is top-level, done and without a tool unless told otherwise. A null parent or
// tool leaves the field as it was constructed, which is not the same as naming an empty id.
FlowStep step(const char* id, const char* kind, std::initializer_list<const char*> after = {},
              const char* parent = nullptr, const char* tool = nullptr, const char* state = "done") {
    FlowStep s;
    s.stepId = QString::fromLatin1(id);
    s.kind = QString::fromLatin1(kind);
    s.state = QString::fromLatin1(state);
    for (const char* a : after) s.after << QString::fromLatin1(a);
    if (parent) s.parentStepId = QString::fromLatin1(parent);
    if (tool) s.tool = QString::fromLatin1(tool);
    return s;
}

FlowSnapshot flow(std::vector<FlowStep> steps) {
    FlowSnapshot f;
    f.flowId = QStringLiteral("f1");
    f.state = QStringLiteral("running");
    f.steps = std::move(steps);
    return f;
}

// The rows as step ids, the edges as "from>to" by step id.
QStringList rowIds(const FlowSnapshot& f, const FlowLayout& l) {
    QStringList out;
    for (int r : l.rows) out << f.steps[size_t(r)].stepId;
    return out;
}
QStringList edgeIds(const FlowSnapshot& f, const FlowLayout& l) {
    QStringList out;
    // Two lookups for each end: the edge gives a row, the row gives the step.
    for (const FlowEdge& e : l.edges)
        out << f.steps[size_t(l.rows[size_t(e.from)])].stepId + QLatin1Char('>') + f.steps[size_t(l.rows[size_t(e.to)])].stepId;
    return out;
}

// Tool steps with the same parent and the same after are spread over lanes 16 apart, starting at
// 48. Here t1 to t4 get 48, 64, 80 and 80, as the third lane takes all the rest. The read step n
// between them uses no lane, and t5 follows another step, so it starts again at 48.
TEST(FlowLayoutTest, LanesOfToolStepsWithTheSameParentAndAfter) {
    const FlowSnapshot f = flow({step("a", "thinking"), step("t1", "tool", {"a"}, nullptr, "x"),
                                 step("n", "read", {"a"}), step("t2", "tool", {"a"}, nullptr, "y"),
                                 step("t3", "tool", {"a"}, nullptr, "z"), step("t4", "tool", {"a"}, nullptr, "w"),
                                 step("t5", "tool", {"n"}, nullptr, "v")});
    const FlowLayout l = FlowLayout::of(&f, {});
    EXPECT_EQ(l.indents, (std::vector<double>{48, 48, 48, 64, 80, 80, 48}));
}

// Each level adds 20 to 48 and stops growing at the third: 48, 68, 88, 108, and 108 again for p4
// one level deeper. A bot step ignores depth and stands at 28, although its parent is at 108.
TEST(FlowLayoutTest, DepthIndentsAndBotSteps) {
    const FlowSnapshot f = flow({step("p0", "plan"), step("p1", "plan", {}, "p0"), step("p2", "plan", {}, "p1"),
                                 step("p3", "plan", {}, "p2"), step("p4", "read", {}, "p3"), step("b", "bot", {}, "p3")});
    const FlowLayout l = FlowLayout::of(&f, {});
    EXPECT_EQ(rowIds(f, l), (QStringList{"p0", "p1", "p2", "p3", "p4", "b"}));
    EXPECT_EQ(l.indents, (std::vector<double>{48, 68, 88, 108, 108, 28}));
}

TEST(FlowLayoutTest, EdgesIntoAndOutOfPlans) {
    struct Case {
        const char* name;
        std::vector<FlowStep> steps;
        // Ids of the folded plans; their inner steps get no row, and edges that would start there
        // start at the plan.
        QSet<QString> collapsed;
        QStringList rows;
        QStringList edges;
    };
    // A plan with no after of its own is linked from the row before it, or from its parent when it
    // comes first inside one. That is where a>p and r>p2 come from. A step of another kind with no
    // after gets no edge, like k and r.
    const std::vector<Case> cases = {
        {"after into a folded plan draws from the plan",
         {step("p", "plan"), step("i", "read", {}, "p"), step("x", "reply", {"i"})},
         {QStringLiteral("p")},
         {"p", "x"},
         {"p>x"}},
        {"the same unfolded draws from the inner step",
         {step("p", "plan"), step("i", "read", {}, "p"), step("x", "reply", {"i"})},
         {},
         {"p", "i", "x"},
         {"i>x"}},
        {"inside a plan, after outside it or the plan itself enters through the plan",
         {step("a", "thinking"), step("p", "plan"), step("i", "read", {"a"}, "p"), step("j", "write", {"p"}, "p"),
          step("k", "code", {}, "p")},
         {},
         {"a", "p", "i", "j", "k"},
         {"a>p", "p>i", "p>j"}},
        {"the first plan under a parent draws from it, later ones from the previous row",
         {step("q", "plan"), step("p1", "plan", {}, "q"), step("r", "read", {}, "q"), step("p2", "plan", {}, "q")},
         {},
         {"q", "p1", "r", "p2"},
         {"q>p1", "r>p2"}},
        {"an after naming a later row, or nothing at top level, gives no edge; inside a plan the plan",
         {step("a", "read", {"b"}), step("b", "read", {"zz"}), step("p", "plan", {}), step("c", "read", {"zz"}, "p")},
         {},
         {"a", "b", "p", "c"},
         {"b>p", "p>c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowSnapshot f = flow(c.steps);
        const FlowLayout l = FlowLayout::of(&f, c.collapsed);
        EXPECT_EQ(rowIds(f, l), c.rows);
        EXPECT_EQ(edgeIds(f, l), c.edges);
    }
}

TEST(FlowLayoutTest, MalformedFlowsLayOutSafely) {
    // A cycle of parents and a step that is its own parent are never reached; an after that climbs
    // into them resolves to none.
    const FlowSnapshot f = flow({step("a", "read"), step("c1", "read", {}, "c2"), step("c2", "read", {}, "c1"),
                                 step("s", "read", {}, "s"), step("x", "reply", {"c1", "s", "a"}),
                                 step("a", "write", {"x"}), step("y", "reply", {"a"})});
    const FlowLayout l = FlowLayout::of(&f, {});
    // The steps c1, c2 and s have no way up to the top level and get no row. The second "a"
    // repeats an id already placed and is dropped as well.
    EXPECT_EQ(rowIds(f, l), (QStringList{"a", "x", "y"}));
    EXPECT_EQ(f.steps[size_t(l.rows[0])].kind, QStringLiteral("read")); // the first "a" is the one placed
    // Of the three steps x names, only "a" can be resolved, so x has one edge. The after of y
    // leads to the first "a".
    EXPECT_EQ(edgeIds(f, l), (QStringList{"a>x", "a>y"}));
    // A missing flow gives an empty layout.
    EXPECT_EQ(FlowLayout::of(nullptr, {}).rows.size(), 0u);
}

// A chain of 10,000 nested plans, each the child and the follower of the one before, plus a
// two-step cycle beside it. It shows that the work grows with the number of steps and that depth
// causes no trouble.
TEST(FlowLayoutTest, DeepChainsAndCyclesLayOutAtOnce) {
    std::vector<FlowStep> steps;
    steps.push_back(step("s0", "plan"));
    std::vector<QByteArray> ids;
    for (int i = 1; i < 10'000; ++i) {
        FlowStep s = step("", "plan");
        // The helper takes only C strings, so the generated ids are set on the finished step.
        s.stepId = QStringLiteral("s%1").arg(i);
        s.parentStepId = QStringLiteral("s%1").arg(i - 1);
        s.after = {QStringLiteral("s%1").arg(i - 1)};
        steps.push_back(std::move(s));
    }
    steps.push_back(step("c1", "read", {}, "c2"));
    steps.push_back(step("c2", "read", {"c1"}, "c1"));
    const FlowSnapshot f = flow(std::move(steps));
    const FlowLayout l = FlowLayout::of(&f, {});
    // The chain alone: the two steps of the cycle are left out.
    EXPECT_EQ(l.rows.size(), 10'000u);
    EXPECT_EQ(l.indents.back(), 108);
    // Folding the root hides the chain: every climb out of it is remembered.
    const FlowLayout folded = FlowLayout::of(&f, {QStringLiteral("s0")});
    EXPECT_EQ(folded.rows.size(), 1u);
    // At most one climb for each of the 10,002 steps. Walking from every step up to the root anew
    // would take about 50 million.
    EXPECT_LE(folded.climbs, int(f.steps.size()));
    EXPECT_LE(l.climbs, int(f.steps.size()));
}

TEST(FlowLayoutTest, CursorFollowRowAndOffset) {
    const FlowSnapshot f = flow({step("b", "bot", {}, nullptr, nullptr, "running"),
                                 step("r", "read", {}, nullptr, nullptr, "waiting"),
                                 step("p", "plan", {}, nullptr, nullptr, "running"),
                                 step("q", "reply", {}, nullptr, nullptr, "pending")});
    // The running bot in front is passed over, and r counts as active because it is waiting. The
    // cursor names r although p is running further down, while followRow below chooses p.
    EXPECT_EQ(flowCursor(&f)->stepId, QStringLiteral("r"));
    const FlowLayout l = FlowLayout::of(&f, {});
    EXPECT_EQ(followRow(f, l), 2); // the running plan is the last active row that is not a bot
    const FlowSnapshot idle = flow({step("a", "read"), step("q", "reply", {}, nullptr, nullptr, "pending")});
    // With nothing running or waiting, row 0 is followed; the pending step does not attract the
    // view.
    EXPECT_EQ(followRow(idle, FlowLayout::of(&idle, {})), 0);
    // clamp((pos + 1) · 56 − viewport + 20, 0, max)
    EXPECT_EQ(followOffset(9, 300, 1000), 280);
    // The case above gives 560 − 300 + 20 = 280, within range. Here 112 − 300 + 20 = −168 is
    // raised to 0.
    EXPECT_EQ(followOffset(1, 300, 1000), 0);
    // 41 · 56 = 2,296, less 280 makes 2,016, which is cut to the maximum of 1,000.
    EXPECT_EQ(followOffset(40, 300, 1000), 1000);
    // A position of −1 is accepted: the row term becomes 0, the result is −280, and the view stays
    // at the top.
    EXPECT_EQ(followOffset(-1, 300, 1000), 0);
}

} // namespace
} // namespace vudozor
