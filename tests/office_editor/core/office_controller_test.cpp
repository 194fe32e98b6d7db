// The controller base: undo and redo only in the editing mode with undo on, the kind's hooks around
// a step, silence after dispose, find stepping on an empty hit list, the cut and paste rules, and
// loading refused by a kind that opens no documents (the slide controller's tests load through it).
#include "office_editor/core/office_controller.h"
#include "office_engine/base/engine_exception.h"
#include "tests/support/async_test.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A controller kind that records its hooks.
class RecordingController : public OfficeController {
public:
    // Order matters here: the tests compare the whole list, so a missing, doubled or swapped hook
    // call fails them.
    std::vector<std::string> hooks;
    // Answer given by canCutKind(). It starts true so that the mode alone decides canCut() until a
    // test clears it.
    bool cutCondition = true;

protected:
    bool canCutKind() const override { return cutCondition; }
    void beforeHistoryStep() override { hooks.push_back("before"); }
    void afterHistoryStep() override { hooks.push_back("after"); }
    void disposeKind() override {
        hooks.push_back("dispose");
        notifyListeners(); // swallowed: the controller is already disposed
    }
};

// Builds a configuration with only the mode and the undo switch set; the other fields keep their
// defaults.
std::shared_ptr<const OfficeSurfaceConfig> config(OfficeInteractionMode mode, bool undoEnabled) {
    auto c = std::make_shared<OfficeSurfaceConfig>();
    c->mode = mode;
    c->undoEnabled = undoEnabled;
    return c;
}

// A controller whose history can go one step either way. Two commits raise value from 0 to 2 and
// the undo takes it back to 1, so a later undo gives 0 and a later redo gives 2, and a refused
// step leaves 1.
struct Fixture {
    RecordingController controller;
    int notified = 0;
    int value = 0;
    Fixture() {
        QObject::connect(&controller, &OfficeController::changed, [this] { ++notified; });
        controller.pipeline().commit(std::make_shared<CallbackCommand>([this] { ++value; }, [this] { --value; }));
        controller.pipeline().commit(std::make_shared<CallbackCommand>([this] { ++value; }, [this] { --value; }));
        // Goes straight to the pipeline because the default configuration makes the controller's
        // own undo() do nothing. It also bypasses the hooks, so their list is still empty when a
        // test starts.
        controller.pipeline().undo();
        // The setup steps above may already have been counted; tests count from zero.
        notified = 0;
    }
};

} // namespace

TEST(OfficeControllerTest, StartsWithTheDefaultsAndAViewportAtScaleOne) {
    RecordingController controller;
    EXPECT_EQ(controller.config(), OfficeSurfaceConfig::defaults());
    EXPECT_FALSE(controller.disposed());
    EXPECT_EQ(controller.viewport().margin, 64);
    EXPECT_EQ(controller.viewport().scale, 1);
    EXPECT_EQ(controller.findSession().current, -1);
    EXPECT_FALSE(controller.findSession().open);
    EXPECT_FALSE(controller.findSession().query);
}

TEST(OfficeControllerTest, UndoAndRedoRunOnlyWhenEditingWithUndoOn) {
    struct Case {
        const char* name;
        std::shared_ptr<const OfficeSurfaceConfig> config;
        bool steps;
    };
    const Case cases[] = {
        {"default", OfficeSurfaceConfig::defaults(), false},
        {"selecting with undo on", config(OfficeInteractionMode::selecting, true), false},
        {"editing with undo off", config(OfficeInteractionMode::editing, false), false},
        {"editing with undo on", config(OfficeInteractionMode::editing, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.controller.syncConfig(c.config);
        EXPECT_EQ(f.notified, 0); // storing a configuration notifies nobody
        f.controller.undo();
        EXPECT_EQ(f.value, c.steps ? 0 : 1);
        // Two redos use up the history: value goes 0, 1, 2 and nothing is left to redo. Where
        // steps are refused, value stays 1 and the step undone by the fixture is still there to
        // redo.
        f.controller.redo();
        f.controller.redo();
        EXPECT_EQ(f.value, c.steps ? 2 : 1);
        EXPECT_EQ(f.controller.pipeline().canRedo(), !c.steps);
        // One undo and two redos notify once each, which makes 3; a refused step notifies nobody.
        EXPECT_EQ(f.notified, c.steps ? 3 : 0);
        EXPECT_EQ(f.controller.hooks,
                  c.steps ? (std::vector<std::string>{"before", "after", "before", "after", "before", "after"})
                          : std::vector<std::string>{});
    }
}

// The mode and the undo switch both allow stepping here, so only the empty history stops it. The
// hooks must stay silent too, since there is no step for them to surround.
TEST(OfficeControllerTest, AnEmptyHistoryStepDoesNothing) {
    RecordingController controller;
    controller.syncConfig(config(OfficeInteractionMode::editing, true));
    controller.undo();
    controller.redo();
    EXPECT_TRUE(controller.hooks.empty());
}

TEST(OfficeControllerTest, CommitsNotifyThroughTheController) {
    Fixture f;
    // The command changes nothing, yet the commit itself is announced once, passed on from the
    // pipeline to the controller's signal.
    f.controller.pipeline().commit(std::make_shared<CallbackCommand>([] {}, [] {}));
    EXPECT_EQ(f.notified, 1);
}

TEST(OfficeControllerTest, AfterDisposeNobodyIsNotified) {
    Fixture f;
    f.controller.dispose();
    EXPECT_TRUE(f.controller.disposed());
    // The list holds only the dispose hook, which itself tries to notify. The zero count at the
    // end therefore also proves that the controller counts as disposed before its hook runs.
    EXPECT_EQ(f.controller.hooks, (std::vector<std::string>{"dispose"}));
    // The pipeline can still be reached and used after dispose; what stops is the notification.
    f.controller.pipeline().commit(std::make_shared<CallbackCommand>([] {}, [] {}));
    f.controller.requestFind();
    f.controller.closeFind();
    f.controller.notifyListeners();
    EXPECT_EQ(f.notified, 0);
}

TEST(OfficeControllerTest, FindOpensClosesAndStepsNowhereWithoutHits) {
    Fixture f;
    f.controller.closeFind(); // closed already: still notifies
    EXPECT_EQ(f.notified, 1);
    f.controller.requestFind();
    EXPECT_TRUE(f.controller.findSession().open);
    EXPECT_EQ(f.notified, 2);
    EXPECT_FALSE(f.controller.findNext());
    EXPECT_FALSE(f.controller.findPrevious());
    EXPECT_EQ(f.controller.findSession().current, -1);
    // Stepping without hits reports false, leaves current at -1 and sends no notification, so the
    // count stays at 2.
    EXPECT_EQ(f.notified, 2);
    f.controller.closeFind();
    EXPECT_FALSE(f.controller.findSession().open);
}

TEST(OfficeControllerTest, FindSteppingWrapsAroundTheHits) {
    RecordingController controller;
    // Stepping depends only on the number of hits, so three default ones are enough and no search
    // has to run.
    controller.findSession().hits.resize(3);
    std::vector<int> seen;
    // Starting from -1, the fourth call is the one that wraps from index 2 back to 0.
    for (int i = 0; i < 4; ++i) {
        controller.findNext();
        seen.push_back(controller.findSession().current);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    // With no current hit, stepping back must land on the last one. Plain modular arithmetic would
    // not do: (-1 - 1 + 3) % 3 is 1, not 2.
    controller.findSession().current = -1;
    controller.findPrevious();
    EXPECT_EQ(controller.findSession().current, 2);
    controller.findSession().current = 0;
    controller.findPrevious();
    EXPECT_EQ(controller.findSession().current, 2);
}

TEST(OfficeControllerTest, CutAndPasteNeedTheEditingModeAndCutTheKindsCondition) {
    RecordingController controller;
    // The kind's condition is already true, so the refusal comes from the default configuration
    // not being in the editing mode.
    EXPECT_FALSE(controller.canCut());
    EXPECT_FALSE(controller.canPaste());
    controller.syncConfig(config(OfficeInteractionMode::selecting, true));
    EXPECT_FALSE(controller.canCut());
    EXPECT_FALSE(controller.canPaste());
    // Undo is off here on purpose: unlike undo and redo, cut and paste depend on the mode and not
    // on the undo switch.
    controller.syncConfig(config(OfficeInteractionMode::editing, false));
    EXPECT_TRUE(controller.canCut());
    EXPECT_TRUE(controller.canPaste());
    controller.cutCondition = false;
    EXPECT_FALSE(controller.canCut());
}

TEST(OfficeControllerTest, AKindMadeWithoutAnOpenerRefusesToLoad) {
    RecordingController controller;
    // Any change signal during the refused load fails the test, so the refusal has to come before
    // listeners are told anything.
    QObject::connect(&controller, &OfficeController::changed, [] { ADD_FAILURE() << "nothing was loaded"; });
    EXPECT_THROW(vudozor::test::runTask(controller.loadBytesAsync(std::make_shared<ByteBuffer>(ByteBuffer{'P', 'K'}))),
                 StateError);
}
