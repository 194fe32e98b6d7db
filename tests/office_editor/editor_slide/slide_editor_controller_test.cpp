// The presentation controller: loading, the active slide, group-aware selection and its texts.
#include "office_editor/editor_slide/slide_editor_controller.h"

#include "bench/office_open_packages.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"
#include "tests/support/async_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using slide::PmlPresentation;
using slide::PmlShape;
using slide::PmlSlide;

namespace {

// The name ends in the id as one digit, so ids must stay within 0 to 9; 10 would give a colon.
// Without a group the shape is selected alone.
std::shared_ptr<PmlShape> shape(int64_t id, std::optional<int64_t> group = std::nullopt, std::u16string text = u"") {
    auto s = std::make_shared<PmlShape>(id, u"Shape " + std::u16string(1, char16_t(u'0' + id)));
    s->groupId = group;
    s->text = std::move(text);
    return s;
}

// Member order matters here. The controller's initialiser calls make(), which uses the opener,
// text input and clipboard, so these must be declared before it. They are then also destroyed
// after it.
class SlideEditorControllerTest : public ::testing::Test {
protected:
    OfficeIsolateOpen opener;
    OfficeTextInput textInput;
    test::FakeClipboardPlatform platformClipboard;
    OfficeClipboard clipboard{platformClipboard};
    std::unique_ptr<SlideEditorController> controller = make();
    // Slide 1: a (alone), b and c (group 7), d (alone). Slide 2: e.
    std::shared_ptr<PmlShape> a = shape(1), b = shape(2, 7), c = shape(3, 7), d = shape(4, std::nullopt, u"Hi"),
                              e = shape(5);

    // Builds a controller whose deck has two empty slides. It adds no shapes, because the shape
    // members are declared after the controller and do not exist yet when this first runs; SetUp()
    // adds them. The dispose test calls it again for a second controller that it can destroy.
    std::unique_ptr<SlideEditorController> make() {
        auto made = std::make_unique<SlideEditorController>(opener, textInput, clipboard);
        auto deck = std::make_shared<PmlPresentation>(
            std::vector<std::shared_ptr<PmlSlide>>{std::make_shared<PmlSlide>(), std::make_shared<PmlSlide>()});
        made->presentation = deck;
        return made;
    }

    void SetUp() override {
        controller->presentation->slides[0]->shapes = {a, b, c, d};
        controller->presentation->slides[1]->shapes = {e};
        // Most selection tests depend on this, since viewing mode refuses to select.
        setMode(OfficeInteractionMode::editing);
    }

    // Hands over a new config each time, so one the controller already holds is not changed behind
    // its back.
    void setMode(OfficeInteractionMode mode) {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        controller->syncConfig(config);
    }

    SlideShapeList selection() const { return controller->selectedShapes; }
};

} // namespace

TEST_F(SlideEditorControllerTest, ADeckWithoutSlidesGainsABlankOneWhenRead) {
    controller->presentation->slides.clear();
    // An index far outside the empty deck, so reading the slide must both add one and clamp.
    controller->activeSlideIndex = 5;
    const auto first = controller->slide();
    ASSERT_EQ(controller->presentation->slides.size(), 1u);
    // The blank slide is stored in the deck, not made up for the caller, so edits to what slide()
    // returns are kept.
    EXPECT_EQ(first, controller->presentation->slides[0]);
    EXPECT_TRUE(first->shapes.empty());
    EXPECT_EQ(first->layoutName, u"Blank");
    EXPECT_EQ(controller->activeSlideIndex, 5); // the getter clamps without changing the field
    EXPECT_EQ(controller->canvasSlide(), first);

    // Switching slides on an empty deck first gives it its blank slide, then clamps.
    controller->presentation->slides.clear();
    controller->setActiveSlide(3);
    EXPECT_EQ(controller->presentation->slides.size(), 1u);
    EXPECT_EQ(controller->activeSlideIndex, 0);
}

TEST_F(SlideEditorControllerTest, SetActiveSlideClampsClearsTheSelectionAndNotifies) {
    QSignalSpy spy(controller.get(), &OfficeController::changed);
    controller->selectShape(a);
    controller->selectedRow = 2;
    // Past the end goes to the last slide, 1, and a negative index to the first. The middle step
    // asks for 9 while slide 1 is already active, so the index does not move.
    for (const auto& [asked, got] : std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {9, 1}, {-4, 0}}) {
        controller->setActiveSlide(asked);
        EXPECT_EQ(controller->activeSlideIndex, got);
    }
    EXPECT_FALSE(controller->selected());
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(controller->selectedRow, 2); // the cell indexes stay
    // One notification from selectShape and one from each of the three setActiveSlide calls,
    // including the one that left the index at 1. Writing selectedRow directly sends none.
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(SlideEditorControllerTest, AClickOnAGroupedShapeSelectsTheGroup) {
    controller->selectShape(c);
    // The list follows the slide's order, b before c, although c was clicked. The clicked shape is
    // still the primary one.
    EXPECT_EQ(selection(), (SlideShapeList{b, c}));
    EXPECT_EQ(controller->selected(), c);
    EXPECT_EQ(controller->selectionWithMates(), (SlideShapeList{b, c}));
    // The argument is added to the returned list, so a shape that is not selected yet can be asked
    // about together with the selection.
    EXPECT_EQ(controller->selectionWithMates(d), (SlideShapeList{b, c, d}));
}

TEST_F(SlideEditorControllerTest, AdditiveClicksAddAndRemoveWholeGroups) {
    controller->selectShape(a);
    controller->selectShape(b, true);
    EXPECT_EQ(selection(), (SlideShapeList{a, b, c}));
    EXPECT_EQ(controller->selected(), b);
    // The group is fully selected: an additive click removes all of it.
    controller->selectShape(c, true);
    EXPECT_EQ(selection(), (SlideShapeList{a}));
    // The primary shape b went away with its group, so a, which is still selected, takes over.
    // Once nothing is left, as below, there is no primary shape.
    EXPECT_EQ(controller->selected(), a);
    controller->selectShape(a, true);
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(controller->selected());
}

TEST_F(SlideEditorControllerTest, SelectingAMemberOfAMultiSelectionKeepsIt) {
    controller->selectShape(a);
    controller->selectShape(d, true);
    // A plain click on a shape already in the list changes only the primary shape, here from d to
    // a.
    controller->selectShape(a);
    EXPECT_EQ(selection(), (SlideShapeList{a, d}));
    EXPECT_EQ(controller->selected(), a);
    // A shape outside it replaces it; one alone replaces itself.
    controller->selectShape(c);
    EXPECT_EQ(selection(), (SlideShapeList{b, c}));
    controller->selectShape(nullptr);
    EXPECT_TRUE(selection().empty());
}

TEST_F(SlideEditorControllerTest, ChangingThePrimaryShapeResetsTheCell) {
    controller->selectShape(a);
    controller->selectedRow = 3;
    controller->selectedColumn = 1;
    controller->selectShape(a); // the same shape: the cell stays
    EXPECT_EQ(controller->selectedRow, 3);
    controller->selectShape(d);
    // Row 3 and column 1 belonged to a. The next shape may have no such cell, so both go back to
    // 0.
    EXPECT_EQ(controller->selectedRow, 0);
    EXPECT_EQ(controller->selectedColumn, 0);
}

TEST_F(SlideEditorControllerTest, TheSelectedSetterReplacesOrKeepsTheList) {
    controller->setSelected(a);
    EXPECT_EQ(selection(), (SlideShapeList{a}));
    // Unlike selectShape, the setter does not bring in c from the same group. If the shape is
    // already in the list, as d is below, the list is kept and only the primary shape changes.
    controller->setSelected(b); // no mates added
    EXPECT_EQ(selection(), (SlideShapeList{b}));
    controller->selectShape(a);
    controller->selectShape(d, true);
    controller->setSelected(d);
    EXPECT_EQ(selection(), (SlideShapeList{a, d}));
    controller->setSelected(nullptr);
    EXPECT_TRUE(selection().empty());
}

TEST_F(SlideEditorControllerTest, SelectAllTakesEveryShapeOrNone) {
    controller->selectAll();
    EXPECT_EQ(selection(), (SlideShapeList{a, b, c, d}));
    // Shapes are listed from bottom to top, so the last one becomes primary.
    EXPECT_EQ(controller->selected(), d); // the topmost
    controller->presentation->slides[0]->shapes.clear();
    controller->selectAll();
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(controller->selected());
}

TEST_F(SlideEditorControllerTest, ViewingModeOnlyClearsTheSelection) {
    controller->selectShape(a);
    setMode(OfficeInteractionMode::viewing);
    // Made after the switch to viewing mode, so whatever that switch sends is not in the count.
    QSignalSpy spy(controller.get(), &OfficeController::changed);
    // In viewing mode this does not select d, but it still drops the earlier selection of a.
    controller->selectShape(d);
    EXPECT_FALSE(controller->selected());
    EXPECT_TRUE(selection().empty());
    controller->selectAll();
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(spy.count(), 1); // the clearing notifies, the forbidden select-all does not
    EXPECT_FALSE(controller->canCut());
}

TEST_F(SlideEditorControllerTest, SemanticsValueNamesThePageOrTheShape) {
    controller->setActiveSlide(1);
    // The spoken page number is the slide index plus one.
    EXPECT_EQ(controller->semanticsValue(), QStringLiteral("Page 2"));
    controller->setActiveSlide(0);
    controller->selectShape(d);
    // The value is the word Shape, the shape's name "Shape 4" and its text "Hi", which is why
    // Shape appears twice.
    EXPECT_EQ(controller->semanticsValue(), QStringLiteral("Shape Shape 4 Hi"));
    EXPECT_TRUE(controller->canCut());
    EXPECT_EQ(controller->selectedTable(), nullptr);
    controller->presentation->slides[0]->notes = u"Say hello";
    EXPECT_EQ(controller->speakerNotes(), u"Say hello");
}

TEST_F(SlideEditorControllerTest, LoadingShowsTheFirstSlideAndEndsTheShow) {
    controller->setActiveSlide(1);
    controller->selectShape(e);
    controller->slideShow = std::make_unique<slide::PmlSlideShow>(controller->presentation);
    // The show runs over the old deck and stands at slide index 1. Loading must end it, as it
    // would otherwise go on showing a deck the controller has replaced.
    controller->slideShow->start(1, false);
    QSignalSpy spy(controller.get(), &OfficeController::changed);
    vudozor::test::runTask(controller->loadBytesAsync(bench::open::deck(3)));
    EXPECT_EQ(controller->presentation->slides.size(), 3u);
    EXPECT_EQ(controller->activeSlideIndex, 0);
    EXPECT_FALSE(controller->selected());
    EXPECT_FALSE(controller->slideShow);
    EXPECT_GE(spy.count(), 1);
}

TEST_F(SlideEditorControllerTest, AFailedLoadLeavesTheControllerAsItWas) {
    const auto before = controller->presentation;
    // Nine plain bytes that are not a zip archive, so opening them fails and the error reaches the
    // caller.
    auto garbage = std::make_shared<ByteBuffer>(ByteBuffer{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    EXPECT_ANY_THROW(vudozor::test::runTask(controller->loadBytesAsync(garbage)));
    // Compares pointers: the old deck object itself is still in place, not an equal copy.
    EXPECT_EQ(controller->presentation, before);
}

TEST_F(SlideEditorControllerTest, ALoadFinishingAfterDisposeOrDestructionIsDropped) {
    const auto bytes = bench::open::deck(40);
    const auto before = controller->presentation;
    QSignalSpy spy(controller.get(), &OfficeController::changed);
    auto outcome = vudozor::test::start(controller->loadBytesAsync(bytes));
    controller->dispose();
    ASSERT_TRUE(vudozor::test::waitFor([&] { return outcome->done; }, 20000));
    // A dropped load finishes quietly. It does not throw, replace the deck or notify.
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(controller->presentation, before);
    EXPECT_EQ(spy.count(), 0);

    auto doomed = make();
    auto late = vudozor::test::start(doomed->loadBytesAsync(bytes));
    // Here the controller is destroyed while its load may still be running, so the rest of the
    // load must not touch any of its members.
    doomed.reset();
    ASSERT_TRUE(vudozor::test::waitFor([&] { return late->done; }, 20000));
    EXPECT_FALSE(late->error);
}

TEST_F(SlideEditorControllerTest, WithoutAWorkerTheDeckOpensOnThisThread) {
    // The callback reports that no worker thread was started, so the opener has to read the deck
    // on the calling thread. The load must still succeed.
    OfficeIsolateOpen noWorker([](QThread&) { return false; });
    SlideEditorController local(noWorker, textInput, clipboard);
    vudozor::test::runTask(local.loadBytesAsync(bench::open::deck(2)));
    EXPECT_EQ(local.presentation->slides.size(), 2u);
}

TEST_F(SlideEditorControllerTest, DisposingStopsTheMotionFrameNotifying) {
    QSignalSpy spy(&controller->motionFrame, &SlideMotionFrame::changed);
    controller->motionFrame.setValue(1);
    controller->dispose();
    controller->motionFrame.setValue(2);
    // Only the value set before dispose() is signalled. The later one must not reach listeners of
    // a controller that has been shut down.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(controller->stageKind, SlideStageKind::slide);
}
