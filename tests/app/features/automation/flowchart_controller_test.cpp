/*
 * Drives a FlowchartController without any widget and checks which flow snapshots cause a new
 * layout, which plans end up folded, and when the pulse and travel animations run. A test writes a
 * snapshot for conversation c1 into the fake node and raises conversationChanged, after which the
 * controller's state can be read at once, with no event loop turn in between. Flags on the fakes,
 * such as isOnline, are plain fields, so a test that flips one while a controller exists calls
 * changed() to have it looked at again. Loading is the exception: it is a task, and runTask runs
 * it to its end.
 */
#include "app/features/automation/flowchart_controller.h"

#include "app/ui/motion.h"
#include "app/ui/platform_look.h"
#include "tests/app/features/automation/automation_fakes.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// A step without a parent has no parentStepId key at all, instead of a null one. No step names a
// predecessor in `after`, so rows and folding here depend on order and parents only.
Json stepJson(const char* id, const char* kind, const char* state, const char* parent = nullptr) {
    Json s = Json{{"stepId", id}, {"runId", "r1"}, {"sessionId", "s1"}, {"botId", "b1"}, {"kind", kind}, {"state", state}, {"after", Json::array()}};
    if (parent) s["parentStepId"] = parent;
    if (std::string(kind) == "plan") s["title"] = "Plan";
    return s;
}

class FlowchartControllerTest : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so whatever the flush lets run can
    // still reach the clock and the fakes.
    void TearDown() override { VirtualClock::flush(); }

    // Puts a flow into the node as flow.changed does, and tells the conversation's counter.
    void setFlow(const char* flowId, int64_t seq, const char* state, Json steps) {
        Json json = Json{{"flowId", flowId}, {"conversationId", "c1"}, {"state", state}, {"seq", seq}, {"queuedBotIds", Json::array()},
                         {"steps", std::move(steps)}, {"reset", true}};
        fakes.node()->flows().insertOrAssign(QStringLiteral("c1"), FlowSnapshot::fromJson(json));
        // Raised after the insert, so that a listener reading the map finds the new snapshot and
        // not the one before it.
        fakes.node()->conversationChanged(QStringLiteral("c1"));
    }
    std::unique_ptr<FlowchartController> make() {
        return std::make_unique<FlowchartController>(fakes.relay, fakes.session, fakes.nodes, flows,
                                                     MotionContext{clock, look}, fakes.nodes.selectedId(),
                                                     QStringLiteral("c1"));
    }

    // The clock is declared ahead of the fakes because they are built from it; members are
    // destroyed in reverse, so it also outlives them.
    VirtualClock clock;
    PlatformLook look;
    test::PageServiceFakes fakes{clock};
    test::FakeFlowReads flows;
};

TEST_F(FlowchartControllerTest, StartsWithTheNodesFlowAndFoldsDonePlans) {
    setFlow("f1", 3, "running", Json::array({stepJson("p", "plan", "done"), stepJson("i", "read", "done", "p"),
                                             stepJson("q", "plan", "running")}));
    auto flow = make();
    EXPECT_TRUE(flow->collapsed().contains(QStringLiteral("p")));
    // Three steps give two rows: p is done and folded, which hides its child i, and q remains as
    // the second row.
    EXPECT_EQ(flow->layout().rows.size(), 2u);
    EXPECT_TRUE(flow->live());
    EXPECT_TRUE(flow->pulse().isAnimating());
}

TEST_F(FlowchartControllerTest, AnUnchangedFlowRunsNoLayout) {
    setFlow("f1", 3, "running", Json::array({stepJson("a", "read", "running")}));
    auto flow = make();
    // Building the controller has already laid the flow out, so the checks below count from this
    // value and not from zero.
    const int layouts = flow->layouts();
    int follows = 0;
    QObject::connect(flow.get(), &FlowchartController::followRequested, [&] { ++follows; });
    // Same flowId and seq, told again and again: a comparison and nothing else.
    fakes.node()->conversationChanged(QStringLiteral("c1"));
    Q_EMIT fakes.node()->changed();
    EXPECT_EQ(flow->layouts(), layouts);
    EXPECT_EQ(follows, 0);
    setFlow("f1", 4, "running", Json::array({stepJson("a", "read", "running"), stepJson("b", "read", "running")}));
    // A higher seq under the same flowId is a change: one layout and one request to follow,
    // however many steps it brings.
    EXPECT_EQ(flow->layouts(), layouts + 1);
    EXPECT_EQ(follows, 1);
    // The live flag alone also counts as a change.
    fakes.relay.isOnline = false;
    flow->changed();
    EXPECT_EQ(flow->layouts(), layouts + 2);
    EXPECT_FALSE(flow->live());
}

TEST_F(FlowchartControllerTest, PlansFoldWhenDoneAndANewFlowStartsAfresh) {
    setFlow("f1", 1, "running", Json::array({stepJson("p", "plan", "running"), stepJson("i", "read", "running", "p")}));
    auto flow = make();
    EXPECT_FALSE(flow->collapsed().contains(QStringLiteral("p")));
    // Folding tracks the plan's state in both directions: done folds p, and going back to running
    // unfolds it.
    setFlow("f1", 2, "running", Json::array({stepJson("p", "plan", "done"), stepJson("i", "read", "done", "p")}));
    EXPECT_TRUE(flow->collapsed().contains(QStringLiteral("p")));
    setFlow("f1", 3, "running", Json::array({stepJson("p", "plan", "running"), stepJson("i", "read", "running", "p")}));
    EXPECT_FALSE(flow->collapsed().contains(QStringLiteral("p")));

    // Folding by hand works on a running plan too. The fold and the scrolled-away state belong to
    // flow f1, so f2 starts without either, even though its step is also called p.
    flow->toggle(QStringLiteral("p"));
    flow->userScrolled();
    EXPECT_FALSE(flow->following());
    EXPECT_TRUE(flow->collapsed().contains(QStringLiteral("p")));
    setFlow("f2", 4, "running", Json::array({stepJson("p", "plan", "pending")}));
    EXPECT_TRUE(flow->following());
    EXPECT_TRUE(flow->collapsed().isEmpty());
}

TEST_F(FlowchartControllerTest, TheFollowButtonUnfoldsRunningPlans) {
    setFlow("f1", 1, "running", Json::array({stepJson("p", "plan", "running"), stepJson("i", "read", "running", "p")}));
    auto flow = make();
    flow->toggle(QStringLiteral("p"));
    // With p folded its child i has no row. followCurrent() has to undo the fold made by hand to
    // bring the running step back into the layout.
    EXPECT_EQ(flow->layout().rows.size(), 1u);
    flow->followCurrent();
    EXPECT_TRUE(flow->following());
    EXPECT_EQ(flow->layout().rows.size(), 2u);
}

TEST_F(FlowchartControllerTest, OfflineWithACachedFlowShowsRowsAndNothingAnimates) {
    // Set before the controller is built, so it is offline from its first layout and the cached
    // rows have to appear without any live phase.
    fakes.relay.isOnline = false;
    setFlow("f1", 1, "running", Json::array({stepJson("a", "read", "running")}));
    auto flow = make();
    EXPECT_FALSE(flow->live());
    EXPECT_EQ(flow->layout().rows.size(), 1u);
    EXPECT_FALSE(flow->pulse().isAnimating());
    EXPECT_FALSE(flow->pulsing(0));
    // A reconnecting bot or a catching-up node is not live either.
    fakes.relay.isOnline = true;
    // The relay is online again here, so the syncing flag by itself is what keeps the flow from
    // being live.
    flows.syncing = true;
    flow->changed();
    EXPECT_FALSE(flow->live());
}

TEST_F(FlowchartControllerTest, ReducedMotionStopsPulseAndTravel) {
    setFlow("f1", 1, "running", Json::array({stepJson("a", "read", "running")}));
    auto flow = make();
    EXPECT_TRUE(flow->pulse().isAnimating());
    // Reaches a pulse that is already running, with no call to changed() in between.
    look.forceReducedMotion(true);
    EXPECT_FALSE(flow->pulse().isAnimating());
    setFlow("f1", 2, "running", Json::array({stepJson("a", "read", "done"), stepJson("b", "read", "running")}));
    // The current step moves from a to b. The travel's target is recorded even with reduced
    // motion; only the animation towards it is left out.
    EXPECT_EQ(flow->travelStepId(), QStringLiteral("b"));
    EXPECT_FALSE(flow->travel().isAnimating());
}

TEST_F(FlowchartControllerTest, ALoadFailureShowsAsFailedUntilALaterLoad) {
    // The node holds no flow for c1 yet, so the controller starts out as loading.
    auto flow = make();
    EXPECT_TRUE(flow->loading());
    flows.failLoads = true;
    test::runTask(flow->load());
    EXPECT_FALSE(flow->loading());
    EXPECT_TRUE(flow->failed());
    flows.failLoads = false;
    // The second load succeeds and clears the failure left by the first.
    test::runTask(flow->load());
    EXPECT_FALSE(flow->failed());
}

} // namespace
} // namespace vudozor
