// The slide-show clock as scripts of calls, with the state expected after each call.
#include "office_engine/slide/anim/pml_slide_show.h"
#include "tests/office_engine/slide/pml_show_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kivo;
using namespace kivo::slide;
using namespace kivo::testing;

namespace {

// The scripts further down spell this same limit in decimal, 9223372036854775807, because their
// steps are strings.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One show with its whole script. A step pairs a call, written with its expected result where that
// matters as in "next=true", with the fields of the state to compare afterwards. An empty
// expectation marks a step that merely leads up to the next one.
struct ScriptCase {
    const char* name;
    // A setup lists the slide's animations, then its transition, then whether the slide is hidden.
    // The transition belongs to the slide being entered, so a fade between slides 0 and 1 stands
    // in the setup of slide 1.
    std::vector<SlideSetup> slides;
    // Steps build on one another: the clock, the fired groups and the current slide carry over
    // from step to step within the case.
    std::vector<ScriptStep> steps;
};

// Builds a fresh show for each case, so that no clock or fired group leaks from one case into the
// next. The trace carries the case name into the failure message, since all the cases of a table
// share the same lines of code.
void runCases(const std::vector<ScriptCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PmlSlideShow show(deck(c.slides));
        runScript(show, c.steps);
    }
}

// Many expected progress values are fractions of this length: 200 of 700 ms gives 0.286 and 100 of
// 700 ms gives 0.143.
const PmlSlideTransition kFade700 = transition(PmlTransitionKind::fade, 700);

} // namespace

// Checks the grouping by itself, without a running clock. A click after the first animation opens
// a new group, and the others join the group before them. With a click of 500 ms followed by an
// after-previous animation of 500 ms delayed by 200, the second starts at 500 + 200 = 700 and the
// group ends at 1200.
TEST(PmlSlideShow, ClickGroups) {
    struct Case {
        const char* name;
        std::vector<PmlShapeAnimation> animations;
        // Starts count from the beginning of their own group, not of the slide, so the first
        // animation of a later group is back near 0.
        std::vector<std::vector<int64_t>> starts; // per group
        // The span is the latest end in the group, which need not be that of its last animation:
        // 500 beside 300 from the same start spans 500.
        std::vector<int64_t> spans;
        // False just for a leading group that opens with a with-previous or after-previous
        // animation; such a group needs no click to start.
        std::vector<bool> onClick;
    };
    // An after-previous animation waits for the longest of those running together: beside 500 and
    // 300 it starts at 500 and, lasting 100, ends at 600. In the last case the first animation
    // starts at 5 and lasts kMax, so its end is clipped to kMax. The next one's delay of kMax is
    // clipped again, which leaves both its start and the span at kMax instead of a negative
    // number.
    const std::vector<Case> cases = {
        {"no animations", {}, {}, {}, {}},
        {"after previous with a delay starts after the previous end",
         {click(500), afterPrevious(500, 200)},
         {{0, 700}},
         {1200},
         {true}},
        {"with previous beside a longer one keeps the span", {click(500), withPrevious(300)}, {{0, 0}}, {500}, {true}},
        {"after previous follows the longer of two together",
         {click(500), withPrevious(300), afterPrevious(100)},
         {{0, 0, 500}},
         {600},
         {true}},
        {"with previous after a shorter one ends with the longer",
         {click(300), withPrevious(500, 0), afterPrevious(100)},
         {{0, 0, 500}},
         {600},
         {true}},
        {"a first with-previous group starts by itself",
         {withPrevious(500), click(200), click(100)},
         {{0}, {0}, {0}},
         {500, 200, 100},
         {false, true, true}},
        {"a first after-previous one is placed at its delay", {afterPrevious(400, 100)}, {{100}}, {500}, {false}},
        {"a click starts a new group at its delay",
         {click(500), click(200, 1), afterPrevious(100, 50)},
         {{0}, {0, 250}},
         {500, 350},
         {true, true}},
        {"times saturate at the 64-bit limit",
         {showAnim(1, PmlAnimPreset::fade, PmlAnimTrigger::onClick, kMax, 5), afterPrevious(10, kMax)},
         {{5, kMax}},
         {kMax},
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, and the positions still have to be written into the animations.
        std::vector<PmlShapeAnimation> animations = c.animations;
        // Grouping goes by the order field, not by the place in the vector, so the listed sequence
        // has to be written into it.
        for (size_t i = 0; i < animations.size(); ++i) animations[i].order = int64_t(i);
        const auto groups = PmlSlideShow::buildGroups(animations);
        // This must stop the test on a mismatch, since the loop below indexes the expected vectors
        // by the group's number.
        ASSERT_EQ(groups.size(), c.starts.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            // Comparing whole vectors also catches a group with too many or too few animations.
            std::vector<int64_t> starts;
            for (const auto& timed : groups[g].anims) starts.push_back(timed.startMs);
            EXPECT_EQ(starts, c.starts[g]) << "group " << g;
            EXPECT_EQ(groups[g].spanMs(), c.spans[g]) << "group " << g;
            EXPECT_EQ(groups[g].onClick, c.onClick[g]) << "group " << g;
        }
    }
}

// The vector is listed backwards on purpose. By order the animations are shapes 1, 2 and 3, which
// gives the groups {1, 2} and {3}. Grouping by vector position would also give two groups, {3, 2}
// and {1}, so the count proves nothing and the shape ids decide.
TEST(PmlSlideShow, ClickGroupsFollowTheAnimationsOrder) {
    // The shape id is the second argument of click but the third of withPrevious, whose second is
    // the delay.
    std::vector<PmlShapeAnimation> animations = {click(100, 3), withPrevious(200, 0, 2), click(300, 1)};
    animations[0].order = 2;
    animations[1].order = 1;
    animations[2].order = 0;
    const auto groups = PmlSlideShow::buildGroups(animations);
    // These two asserts protect the indexing in the checks below.
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].anims.size(), 2u);
    EXPECT_EQ(groups[0].anims[0].anim.shapeId, 1);
    EXPECT_EQ(groups[0].anims[1].anim.shapeId, 2);
    EXPECT_EQ(groups[1].anims[0].anim.shapeId, 3);
}

// Covers when a group fires and at which time. The fire list holds the slide clock at the moment
// each group fired, and entering another slide empties it and sets the clock back to 0.
TEST(PmlSlideShow, EnteringSlidesAndFiringGroups) {
    // In the case with three clicks, the first comes at 40 and the other two at 40 + 100 = 140,
    // hence [40,140,140]; nothing forces a group to wait for the end of the one before. In the
    // fade case the slide clock stands still during the transition: after 699 + 1 ms the automatic
    // group fires at 0, not at 700.
    runCases({
        {"a first with-previous group fires when the slide is entered",
         {{{withPrevious(500)}}},
         {{"start 0", "slide=0 fired=1 fire=[0] ms=0 tr=0 running=1 ended=0"}}},
        {"a first after-previous group fires when the transition ends",
         {{}, {{afterPrevious(500)}, kFade700}},
         {{"start 0", "slide=0 fired=0"},
          {"next=true", "slide=1 out=0 tr=1 trMs=0 progress=0 fired=0"},
          {"elapse 699", "tr=1 trMs=699 fired=0"},
          {"elapse 1", "tr=0 trMs=0 progress=1 fired=1 fire=[0] ms=0"}}},
        {"three clicks fire at the slide clock, the fourth goes on",
         {{{click(500), click(500), click(500)}}, {{}, kFade700}},
         {{"start 0", "fired=0 ms=0"},
          {"elapse 40", "ms=40 fired=0"},
          {"next=true", "fired=1 fire=[40]"},
          {"elapse 100", "ms=140"},
          {"next=true", "fired=2 fire=[40,140]"},
          {"next=true", "fired=3 fire=[40,140,140]"},
          {"next=true", "slide=1 out=0 tr=1 fired=0 ms=0 fire=[]"}}},
        {"a group after an automatic one waits for its click",
         {{{withPrevious(300), click(200)}}},
         {{"start 0", "fired=1"}, {"elapse 1000", "fired=1 ms=1000"}, {"next=true", "fired=2 fire=[0,1000]"}}},
    });
}

// Covers transitions played forwards, turned round midway and finished early. Turning round keeps
// the picture where it is: 200 ms into 700 becomes 500 ms into the reverse, with progress 0.286 on
// both sides of the turn, and the remaining 200 ms end on the previous slide. A jump in progress
// at that moment would show as a flicker.
TEST(PmlSlideShow, Transitions) {
    // A slide returned to is rebuilt as after its last group, not as it was left. In "previous
    // twice" both groups were clicked at 0, yet the slide comes back with fire=[0,500] and
    // ms=1000, each group placed at the end of the one before. A next during a forward transition
    // is used up by finishing it, though a group that starts by itself then fires at once.
    runCases({
        {"a 700 ms transition ends after 700 ms",
         {{}, {{}, kFade700}},
         {{"start 0", ""},
          {"next=true", "slide=1 tr=1 progress=0"},
          {"elapse 350", "tr=1 trMs=350 progress=0.5"},
          {"elapse 349", "tr=1 trMs=699"},
          {"elapse 1", "tr=0 trMs=0 progress=1 slide=1"}}},
        {"a fade of 0 ms is instant",
         {{}, {{}, transition(PmlTransitionKind::fade, 0)}},
         {{"start 0", ""}, {"next=true", "slide=1 tr=0 progress=1"}}},
        {"a cut is instant whatever its length",
         {{}, {{}, transition(PmlTransitionKind::cut, 700)}},
         {{"start 0", ""}, {"next=true", "slide=1 tr=0"}}},
        {"next finishes a playing transition",
         {{}, {{withPrevious(100)}, kFade700}},
         {{"start 0", ""}, {"next=true", "tr=1"}, {"elapse 100", "trMs=100"}, {"next=true", "tr=0 fired=1 slide=1"}}},
        {"a forward transition turned back ends on the previous slide with every group armed",
         {{{click(500), click(500)}}, {{}, kFade700}},
         {{"start 0", ""},
          {"next=true", "fire=[0]"},
          {"elapse 500", ""},
          {"next=true", "fired=2 fire=[0,500]"},
          {"elapse 500", "ms=1000"},
          {"next=true", "slide=1 tr=1 out=0"},
          {"elapse 200", "trMs=200 progress=0.286"},
          {"previous=true", "slide=1 out=0 tr=1 rev=1 trMs=500 progress=0.286"},
          {"elapse 199", "tr=1 rev=1 trMs=699"},
          {"elapse 1", "slide=0 tr=0 rev=0 fired=2 fire=[0,500] ms=1000"}}},
        {"next turns a reverse transition forwards again",
         {{{click(500)}}, {{}, kFade700}},
         {{"start 0", ""},
          {"next=true", "fired=1"},
          {"next=true", "slide=1 tr=1"},
          {"elapse 200", ""},
          {"previous=true", "rev=1 trMs=500"},
          {"elapse 100", "trMs=600 progress=0.143"},
          {"next=true", "rev=0 trMs=100 progress=0.143 tr=1"},
          {"elapse 600", "tr=0 slide=1 fired=0"}}},
        {"previous twice finishes the reverse at once",
         {{{click(500), click(500)}}, {{}, kFade700}},
         {{"start 0", ""},
          {"next", ""},
          {"next", ""},
          {"next=true", "slide=1 tr=1"},
          {"previous=true", "rev=1 trMs=700 progress=0"},
          {"previous=true", "slide=0 tr=0 rev=0 fired=2 fire=[0,500] ms=1000"}}},
        {"previous with nothing fired plays the slide's own transition backwards",
         {{{click(500)}}, {{click(500)}, kFade700}},
         {{"start 1", "slide=1 tr=0 fired=0"},
          {"previous=true", "slide=1 out=0 tr=1 rev=1 trMs=0 progress=1"},
          {"elapse 700", "slide=0 tr=0 fired=1 fire=[0] ms=500"}}},
        {"an instant transition goes back at once, the slide as after its last group",
         {{{click(500), click(300)}}, {{}, transition(PmlTransitionKind::none, 700)}},
         {{"start 1", "slide=1"}, {"previous=true", "slide=0 tr=0 fired=2 fire=[0,500] ms=800"}}},
    });
}

// Stepping back over a clicked group plays it backwards before it is removed. The rewind takes as
// long as the group had been playing, but at most its span and at least 80 ms: 100 of 500 rewinds
// in 100, 60 of 200 in 80, and 800 of 500 in 500. A group that has barely begun, such as 5 of 1000
// or 3 of 300, is dropped without a rewind.
TEST(PmlSlideShow, Rewinds) {
    // Once a group is gone, the clock returns to the end of the groups that remain: after the
    // second of two clicks is popped it reads 500, the end of the first, although the second was
    // clicked at 600. Next during a rewind keeps the group and goes on from the point reached, so
    // 200 ms into a 400 ms rewind from 400 leaves the clock at 200.
    runCases({
        {"progress 0.2 of a 500 ms group rewinds in 100 ms",
         {{{click(500)}}},
         {{"start 0", ""},
          {"next=true", "fired=1 fire=[0]"},
          {"elapse 100", "ms=100"},
          {"previous=true", "rw=1 rwDur=100 rwFrom=100 rwMs=0 fired=1"},
          {"elapse 50", "rw=1 rwMs=50"},
          {"elapse 50", "rw=0 rwDur=1 fired=0 fire=[] ms=0"}}},
        {"progress 0.3 of a 200 ms group rewinds in 80 ms",
         {{{click(200)}}},
         {{"start 0", ""}, {"next", ""}, {"elapse 60", ""}, {"previous=true", "rw=1 rwDur=80"}}},
        {"progress 0.005 pops the group at once",
         {{{click(1000)}}},
         {{"start 0", ""}, {"next", ""}, {"elapse 5", ""}, {"previous=true", "rw=0 fired=0 fire=[] ms=0"}}},
        {"popping shows the slide as at the end of the group before",
         {{{click(500), click(300)}}},
         {{"start 0", ""},
          {"next", "fire=[0]"},
          {"elapse 600", ""},
          {"next", "fire=[0,600]"},
          {"elapse 3", ""},
          {"previous=true", "rw=0 fired=1 fire=[0] ms=500"}}},
        // Rewound and popped, a group that starts by itself would fire again on the next frame,
        // and the user could never step back past its slide.
        {"previous leaves a slide whose only fired group started by itself",
         {{}, {{withPrevious(500)}, kFade700}},
         {{"start 1", "fired=1"},
          {"elapse 300", ""},
          {"previous=true", "rw=0 rev=1 tr=1 out=0"},
          {"elapse 700", "slide=0 tr=0"}}},
        {"after the user's groups are rewound, previous leaves past the automatic one",
         {{{click(100)}}, {{withPrevious(500), click(500)}}},
         {{"start 1", "fired=1"},
          {"next=true", "fired=2 fire=[0,0]"},
          {"elapse 600", ""},
          {"previous=true", "rw=1 rwDur=500"},
          {"elapse 500", "rw=0 fired=1 fire=[0] ms=500"},
          {"elapse 16", "fired=1 ms=516"},
          {"previous=true", "slide=0 fired=1 ms=100"}}},
        {"previous during a rewind finishes it",
         {{{click(500)}}},
         {{"start 0", ""},
          {"next", ""},
          {"elapse 800", ""},
          {"previous=true", "rw=1 rwDur=500 rwFrom=800"},
          {"previous=true", "rw=0 fired=0 ms=0"}}},
        {"next halfway through a rewind resumes from the rewound point",
         {{{click(500)}}},
         {{"start 0", ""},
          {"next", ""},
          {"elapse 400", "ms=400"},
          {"previous=true", "rw=1 rwDur=400 rwFrom=400"},
          {"elapse 200", "rw=1 rwMs=200"},
          {"next=true", "rw=0 ms=200 fired=1 fire=[0]"},
          {"elapse 300", "ms=500 fired=1"}}},
    });
}

// Covers the edges of the deck and of the show's life. A step returns false when there is nowhere
// to go, and next on the last slide ends the show as well. Ended and stopped are different states:
// stop clears running and leaves ended at 0, and in both the later steps and elapses change
// nothing until start is called again.
TEST(PmlSlideShow, StepsAtTheEnds) {
    // A start index outside the deck is clamped, 9 to slide 2 and -4 to slide 0 of three. Previous
    // from slide 1 returns false when slide 0 is hidden, because a hidden slide is no place to go
    // back to.
    runCases({
        {"previous on the first shown slide with nothing fired changes nothing",
         {{{}, {}, true}, {}, {}},
         {{"start 1", "slide=1"}, {"previous=false", "slide=1 tr=0 running=1 ended=0 fired=0"}}},
        {"next at the end ends the show",
         {{}, {}},
         {{"start 1", "slide=1"},
          {"next=false", "ended=1 running=0 slide=1"},
          {"next=false", "ended=1"},
          {"previous=false", "ended=1 running=0"},
          {"elapse 100", "ms=0"}}},
        {"hidden slides are skipped both ways",
         {{}, {{}, {}, true}, {}},
         {{"start 0", ""}, {"next=true", "slide=2 tr=0"}, {"previous=true", "slide=0 tr=0"}}},
        {"hidden slides are skipped by a transition back",
         {{}, {{}, {}, true}, {{}, kFade700}},
         {{"start 0", ""},
          {"next=true", "slide=2 out=0 tr=1"},
          {"elapse 700", "tr=0"},
          {"previous=true", "slide=2 out=0 rev=1"},
          {"elapse 700", "slide=0 tr=0"}}},
        {"start past the end starts on the last slide", {{}, {}, {}}, {{"start 9", "slide=2 running=1"}}},
        {"start before the first starts on the first", {{}, {}, {}}, {{"start -4", "slide=0"}}},
        {"a presentation without slides plays one blank slide",
         {},
         {{"start 0", "slide=0 running=1 fired=0"}, {"elapse 100", "ms=100"}, {"next=false", "ended=1 running=0"}}},
        {"stop stops and start runs again",
         {{{click(500)}}},
         {{"start 0", ""},
          {"next=true", "fired=1"},
          {"stop", "running=0 ended=0"},
          {"next=false", "fired=1"},
          {"previous=false", "fired=1"},
          {"elapse 100", "ms=0"},
          {"start 0", "running=1 fired=0 ms=0"}}},
        {"nothing happens for elapses that are not positive",
         {{{withPrevious(500)}}},
         {{"start 0", ""}, {"elapse 0", "ms=0"}, {"elapse -20", "ms=0"}, {"elapse 20", "ms=20"}}},
    });
}

// The advance time counts from the end of the fired content, not from entering the slide: 1200 +
// 3000 = 4200, so the slide stays at 4199 and leaves at 4200. With a click at 5000 lasting 500 the
// moment moves to 5000 + 500 + 3000 = 8500.
TEST(PmlSlideShow, AutomaticAdvance) {
    // The third argument is the advance time, read from the slide being left. With kind none the
    // 700 ms length plays no part.
    const PmlSlideTransition advance3000 = transition(PmlTransitionKind::none, 700, 3000);
    runCases({
        {"advances when the slide clock reaches the advance time after the content",
         {{{withPrevious(1200)}, advance3000}, {}},
         {{"start 0", "fired=1"}, {"elapse 4199", "slide=0 ms=4199"}, {"elapse 1", "slide=1 ms=0"}}},
        {"only once every click group has fired",
         {{{withPrevious(1200), click(500)}, advance3000}, {}},
         {{"start 0", "fired=1"},
          {"elapse 5000", "slide=0 fired=1"},
          {"next=true", "fired=2 fire=[0,5000]"},
          {"elapse 3499", "slide=0 ms=8499"},
          {"elapse 1", "slide=1"}}},
        {"an advance of the last slide ends the show",
         {{{}, advance3000}},
         {{"start 0", ""}, {"elapse 3000", "ended=1 running=0"}}},
    });
}

// A preview plays one slide and stays on it. When the content is over a pause begins, counted in
// pauseMs, and at 350 ms the preview ends with slide still 0.
TEST(PmlSlideShow, Preview) {
    // The last case sets an advance time of 100 ms, but the content is empty, so the pause begins
    // at the first elapse and the show ends on slide 0 instead of moving to slide 1.
    runCases({
        {"a preview ends 350 ms after its content",
         {{{withPrevious(500)}}, {}},
         {{"preview 0", "fired=1"},
          {"elapse 499", "pause=0"},
          {"elapse 1", "pause=1 pauseMs=0"},
          {"elapse 349", "pause=1 pauseMs=349 ended=0"},
          {"elapse 1", "ended=1 running=0 pause=0 slide=0"}}},
        {"next at the last group ends a preview at once",
         {{{click(500)}}, {}},
         {{"preview 0", "fired=0"}, {"next=true", "fired=1"}, {"next=false", "ended=1 running=0 slide=0"}}},
        {"a preview does not advance by itself",
         {{{}, transition(PmlTransitionKind::none, 700, 100)}, {}},
         {{"preview 0", ""}, {"elapse 16", "slide=0 pause=1"}, {"elapse 400", "slide=0 ended=1"}}},
    });
}

// Durations, delays and clocks are 64-bit and saturate: nothing wraps into the past.
TEST(PmlSlideShow, ClocksSaturate) {
    // In the advance case 1000 + (kMax - 2) does not fit and is clipped to kMax. The second elapse
    // brings the clock to exactly kMax - 2, where the slide must still stay, and the third reaches
    // the limit and advances. A wrapped sum would be negative and would advance at the first
    // elapse.
    runCases({
        {"a group of the longest duration",
         {{{showAnim(1, PmlAnimPreset::spin, PmlAnimTrigger::onClick, kMax)}}},
         {{"start 0", ""},
          {"next=true", "fired=1"},
          {"elapse 9223372036854775807", "ms=9223372036854775807"},
          {"elapse 9223372036854775807", "ms=9223372036854775807"},
          {"previous=true", "rw=1 rwDur=9223372036854775807"},
          {"elapse 9223372036854775807", "rw=0 fired=0 ms=0"}}},
        {"an advance near the limit comes without wrapping",
         {{{withPrevious(1000)}, transition(PmlTransitionKind::none, 700, kMax - 2)}, {}},
         {{"start 0", ""},
          {"elapse 9223372036854775800", "slide=0"},
          {"elapse 5", "slide=0"},
          {"elapse 5", "slide=1"}}},
        {"a transition of the longest duration",
         {{}, {{}, transition(PmlTransitionKind::fade, kMax)}},
         {{"start 0", ""}, {"next", "tr=1"}, {"elapse 9223372036854775807", "tr=0 slide=1"}}},
    });
}

// Reads the getters directly. Slides are compared by pointer, so the show has to hand out the
// presentation's own slides and not copies of them.
TEST(PmlSlideShow, SlidesAndTransitionRead) {
    auto presentation = deck({{}, {{}, kFade700}});
    PmlSlideShow show(presentation);
    // Read before start: the first slide is already current, with no outgoing slide and no
    // transition.
    EXPECT_EQ(show.currentSlide(), presentation->slides[0]);
    EXPECT_EQ(show.outgoingSlide(), nullptr);
    EXPECT_FALSE(show.playingTransition());
    show.start(0, false);
    show.next();
    EXPECT_EQ(show.currentSlide(), presentation->slides[1]);
    EXPECT_EQ(show.outgoingSlide(), presentation->slides[0]);
    EXPECT_EQ(show.playingTransition(), kFade700);
    // Exactly the full length is enough to finish the transition and let go of the outgoing slide.
    show.elapse(700);
    EXPECT_EQ(show.outgoingSlide(), nullptr);
    EXPECT_FALSE(show.playingTransition());

    // With no slides at all, the show supplies a blank one even for start index 3, so a caller
    // that draws the current slide needs no null check for an empty deck.
    PmlSlideShow empty(deck({}));
    empty.start(3, false);
    ASSERT_NE(empty.currentSlide(), nullptr);
    EXPECT_TRUE(empty.currentSlide()->shapes.empty());
    EXPECT_EQ(empty.currentSlide()->transition, PmlSlideTransition{});
}
