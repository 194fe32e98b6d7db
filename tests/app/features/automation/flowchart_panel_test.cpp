/*
 * Shows a real FlowchartPanel fed by fake services and checks what the user would see: state
 * colours, single painted pixels, scrolling, the offline mark and the overlay's width. Snapshots
 * enter as they do for the controller alone, through the fake node and its conversationChanged
 * signal, and the panel's list turns them into FlowRow widgets. Geometry and animation settle only
 * when the virtual clock is flushed or advanced, so that has to come before positions or
 * visibility are read. The last test goes through openFlowchart instead, to cover opening and
 * closing inside a navigator window.
 */
#include "app/features/automation/flowchart_panel.h"

#include "app/features/automation/flow_row.h"
#include "app/ui/buttons.h"
#include "tests/app/features/automation/automation_fakes.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/ui_test_support.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// `after` lists the ids of the steps an edge comes from: a step d with ["a"] gets a curve from a
// to d. Left empty, the step has no such edge.
Json panelStep(const char* id, const char* kind, const char* state, Json after = Json::array(),
              const char* parent = nullptr) {
    Json s = Json{{"stepId", id}, {"runId", "r1"}, {"sessionId", "s1"}, {"botId", "b1"}, {"kind", kind}, {"state", state}, {"after", std::move(after)}};
    if (parent) s["parentStepId"] = parent;
    return s;
}

class FlowchartPanelTest : public test::UiTest {
protected:
    void setFlow(const char* flowId, int64_t seq, const char* state, Json steps) {
        Json json = Json{{"flowId", flowId}, {"conversationId", "c1"}, {"state", state}, {"seq", seq}, {"queuedBotIds", Json::array()},
                         {"steps", std::move(steps)}, {"reset", true}};
        fakes.node()->flows().insertOrAssign(QStringLiteral("c1"), FlowSnapshot::fromJson(json));
        fakes.node()->conversationChanged(QStringLiteral("c1"));
    }
    // As the home page opens the panel: for the computer selected.
    FlowchartServices services() {
        // The services want a shared_ptr, but flows is a member of the fixture. The empty deleter
        // keeps the panel from freeing it, which also means no panel may outlive the fixture.
        return FlowchartServices{fakes.relay,
                                 fakes.session,
                                 fakes.nodes,
                                 std::shared_ptr<FlowReads>(&flows, [](FlowReads*) {}),
                                 motion(),
                                 {},
                                 fakes.nodes.selectedId()};
    }
    std::unique_ptr<FlowchartPanel> make(std::function<void()> onClose = {}) {
        auto panel = std::make_unique<FlowchartPanel>(services(), QStringLiteral("c1"), std::move(onClose), nullptr, true);
        // A fixed size keeps the viewport height and the sampled pixels the same from run to run.
        // The flush after show() lets layout finish before a test looks for rows.
        panel->resize(340, 400);
        panel->show();
        VirtualClock::flush();
        return panel;
    }

    test::PageServiceFakes fakes{clock};
    test::FakeFlowReads flows;
};

TEST_F(FlowchartPanelTest, StateColoursInBothThemes) {
    struct Case {
        const char* state;
        QColor light;
        QColor dark;
    };
    // Waiting shares the colours of running, so only the glow and the frame tell the two apart.
    // Paused has no colour of its own and takes the tone's muted one. A QColor built from a bare
    // 0xRRGGBB value is opaque.
    const Case cases[] = {
        {"done", QColor(0x21834A), QColor(0x66C98C)},
        {"running", QColor(0x2375D4), QColor(0x6AAEFF)},
        {"waiting", QColor(0x2375D4), QColor(0x6AAEFF)},
        {"failed", QColor(0xCF3E48), QColor(0xFF7A80)},
        {"paused", Tone::light().muted, Tone::dark().muted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(flowStateColor(Tone::light(), QString::fromLatin1(c.state)), c.light);
        EXPECT_EQ(flowStateColor(Tone::dark(), QString::fromLatin1(c.state)), c.dark);
    }
}

TEST_F(FlowchartPanelTest, AWaitingStepHasAFullFrameWithoutGlow) {
    // Motion has to be on before the panel is made, or the running row would have no pulse to
    // compare with.
    withMotion();
    setFlow("f1", 1, "running", Json::array({panelStep("w", "read", "waiting"), panelStep("r", "read", "running")}));
    auto panel = make();
    FlowRow* waiting = panel->list()->row(QStringLiteral("w"));
    FlowRow* running = panel->list()->row(QStringLiteral("r"));
    ASSERT_TRUE(waiting && running);
    EXPECT_FALSE(waiting->model().pulsing);
    EXPECT_TRUE(running->model().pulsing);
    const double indent = waiting->model().indent;
    // Just outside the tile's left edge: the running row glows, the waiting one does not.
    const QImage waitingImage = waiting->grab().toImage();
    const QImage runningImage = running->grab().toImage();
    // The top right corner of a row serves as its background sample, and each image is compared
    // with its own corner.
    const QColor background = waitingImage.pixelColor(waitingImage.width() - 3, 3);
    // Rows are 56 pixels high, so y = 28 is the middle of the tile. With an indent of 48 this
    // point is (29, 28), three pixels left of the frame sample at x = 32.
    const QPoint outside(int(indent) - 19, 28);
    EXPECT_EQ(waitingImage.pixelColor(outside), background);
    EXPECT_NE(runningImage.pixelColor(outside), runningImage.pixelColor(runningImage.width() - 3, 3));
    // The frame: the state colour at 0.65 over the background, 1.8 pixels wide.
    const QColor frame = waitingImage.pixelColor(QPoint(int(indent) - 16, 28));
    const QColor blue(0x2375D4);
    // Over white this expects red 255 - 220 * 0.65 = 112 and blue 255 - 43 * 0.65, about 227. The
    // tolerance of 40 leaves room for antialiasing, since a frame 1.8 pixels wide cannot fill
    // whole pixels on both sides.
    EXPECT_NEAR(frame.red(), 255 - (255 - blue.red()) * 0.65, 40);
    EXPECT_NEAR(frame.blue(), 255 - (255 - blue.blue()) * 0.65, 40);
}

TEST_F(FlowchartPanelTest, AnEdgeOverSeveralRowsIsOneCurve) {
    // Only d names a predecessor. A line crossing the row of b therefore belongs to the edge from
    // a to d and not to b itself.
    setFlow("f1", 1, "done",
            Json::array({panelStep("a", "read", "done"), panelStep("b", "read", "done"), panelStep("c", "read", "done"),
                         panelStep("d", "reply", "done", Json::array({"a"}))}));
    auto panel = make();
    FlowRow* middle = panel->list()->row(QStringLiteral("b"));
    ASSERT_TRUE(middle);
    // The curve from a (indent 48) to d (indent 48) runs straight down through the rows between.
    const QImage image = middle->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 3, 3);
    // In a row of 56 pixels, y = 1 and y = 54 lie just inside the top and bottom edges, clear of
    // the tile, so both show the passing curve.
    EXPECT_NE(image.pixelColor(48, 1), background);
    EXPECT_NE(image.pixelColor(48, 54), background);
    // Beside the curve the row is empty.
    EXPECT_EQ(image.pixelColor(20, 1), background);
}

TEST_F(FlowchartPanelTest, FollowingScrollsToTheCurrentRowUntilTheUserScrolls) {
    Json steps = Json::array();
    for (int i = 0; i < 30; ++i) {
        const std::string id = "s" + std::to_string(i);
        steps.push_back(panelStep(id.c_str(), "read", i == 20 ? "running" : "done"));
    }
    setFlow("f1", 1, "running", steps);
    auto panel = make();
    FlowList* list = panel->list();
    VirtualClock::flush();
    const int viewport = list->viewport()->height();
    // Step s20 is the 21st row and ends at 21 * 56 = 1176. The list scrolls until that edge stands
    // 20 pixels above the viewport's bottom; a viewport of 300 pixels would give 1176 - 300 + 20 =
    // 896. The clamp covers lists too short to scroll that far.
    EXPECT_EQ(list->offset(), std::clamp(21 * 56 - viewport + 20, 0, list->maxOffset()));
    EXPECT_FALSE(list->followButton()->isVisible());
    // An angle delta of 120 is one notch of an ordinary wheel, turned up. It goes to the viewport,
    // where a scroll area receives its wheel input, and counts as the user taking over.
    QWheelEvent wheel(QPointF(10, 10), list->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    VirtualClock::flush();
    EXPECT_FALSE(panel->controller().following());
    EXPECT_TRUE(list->followButton()->isVisible());
    list->followButton()->click();
    VirtualClock::flush();
    EXPECT_TRUE(panel->controller().following());
}

TEST_F(FlowchartPanelTest, EscapeCloses) {
    int closed = 0;
    auto panel = make([&] { ++closed; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the panel, so the test does not depend on which widget has the focus.
    QApplication::sendEvent(panel.get(), &escape);
    EXPECT_EQ(closed, 1);
}

TEST_F(FlowchartPanelTest, OfflineShowsTheCloudMarkAndAPulseFrameRepaintsOnlyPulsingRows) {
    withMotion();
    setFlow("f1", 1, "running",
            Json::array({panelStep("a", "read", "done"), panelStep("b", "read", "running"), panelStep("c", "read", "done")}));
    auto panel = make();
    VirtualClock::flush();
    clock.advance(100);
    // Three rows exist but only b is running, so the last animation tick may touch one row and no
    // more.
    EXPECT_EQ(panel->list()->lastTickRows(), 1);
    fakes.relay.isOnline = false;
    // Changing the flag tells nobody, so the controller is prompted by hand.
    panel->controller().changed();
    VirtualClock::flush();
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("flow-offline"))->isVisible());
    EXPECT_FALSE(panel->controller().pulse().isAnimating());
    // Going offline stops the pulse but keeps the rows that were built from the cached flow.
    EXPECT_EQ(panel->list()->builtRows(), 3);
}

TEST_F(FlowchartPanelTest, TheOverlayIs340WideFrom840) {
    // 840 is the first width at which the panel becomes a side strip; one pixel less and it fills
    // the window.
    for (const auto& [window, width] : {std::pair{840, 340}, std::pair{839, 839}}) {
        SCOPED_TRACE(window);
        test::NavigatorWindow w(motion(), QSize(window, 600));
        // openFlowchart finishes only when the panel closes. It is started without waiting for it,
        // and its outcome is checked after the close button.
        auto done = test::start(openFlowchart(w.navigator->rootPage(), services(), QStringLiteral("c1"), nullptr));
        VirtualClock::flush();
        auto* panel = w.find<FlowchartPanel>(QStringLiteral("flowchart-panel"));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->width(), width);
        // QRect::right() is left + width - 1, so window - 1 means flush with the right edge: 840
        // wide puts the strip at 500 to 839.
        EXPECT_EQ(panel->geometry().right(), window - 1);
        panel->findChild<IconAction*>(QStringLiteral("flow-close"))->click();
        VirtualClock::flush();
        EXPECT_TRUE(done->done);
    }
}

} // namespace
} // namespace vudozor
