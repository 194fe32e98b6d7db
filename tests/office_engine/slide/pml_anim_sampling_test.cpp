// How the show samples each shape from its fired click groups, and what every preset does.
#include "office_engine/slide/anim/pml_slide_show.h"
#include "tests/office_engine/slide/pml_show_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kivo;
using namespace kivo::slide;
using namespace kivo::testing;

namespace {

using P = PmlAnimPreset;
using T = PmlAnimTrigger;
using D = PmlTransitionDir;

// The booleans and the direction must match exactly, while the doubles may differ by 1e-9, which
// absorbs the rounding of the easing and the sines. The direction is compared even when neither
// wipe nor split is set, so an expected sample that uses neither must still hold the default
// direction.
void expectSample(const PmlAnimSample& actual, const PmlAnimSample& expected) {
    EXPECT_EQ(actual.visible, expected.visible);
    EXPECT_NEAR(actual.opacity, expected.opacity, 1e-9);
    EXPECT_NEAR(actual.dx, expected.dx, 1e-9);
    EXPECT_NEAR(actual.dy, expected.dy, 1e-9);
    EXPECT_NEAR(actual.scale, expected.scale, 1e-9);
    EXPECT_NEAR(actual.rotation, expected.rotation, 1e-9);
    EXPECT_NEAR(actual.reveal, expected.reveal, 1e-9);
    EXPECT_EQ(actual.wipe, expected.wipe);
    EXPECT_EQ(actual.split, expected.split);
    EXPECT_EQ(actual.direction, expected.direction);
}

// Everything but the opacity stays at the sample's defaults, which the tests rely on being those
// of a visible shape at rest. visibleWith(0) is therefore not the same as hiddenSample(): the
// shape is fully transparent, but its visible flag is still set.
PmlAnimSample visibleWith(double opacity) {
    PmlAnimSample s;
    s.opacity = opacity;
    return s;
}

// A running show on one slide whose animations have all been clicked.
PmlSlideShow playing(const std::vector<PmlShapeAnimation>& animations) {
    // The loop below presses next without letting time pass, so for a single click group the
    // caller's first elapse is the time since the click. firedGroups() is signed and size() is
    // not, hence the cast before they are compared.
    PmlSlideShow show(deck({{animations}}));
    show.start(0, false);
    while (show.firedGroups() < int64_t(show.groups().size())) show.next();
    return show;
}

} // namespace

// A 1000 ms fade shows the easing directly as its opacity, 1 - (1 - t)^3. At 250 ms t is 0.25 and
// 1 - 0.421875 gives 0.578125; at 500 ms 1 - 0.125 gives 0.875. A fresh show for each case keeps
// the elapsed times from adding up.
TEST(PmlAnimSampling, EasedProgress) {
    struct Case {
        int64_t elapsed;
        double opacity;
    };
    const Case cases[] = {{0, 0}, {250, 0.578125}, {500, 0.875}, {999, 1 - 1e-9}, {1000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        PmlSlideShow show = playing({showAnim(1, P::fade, T::onClick, 1000)});
        show.elapse(c.elapsed);
        const PmlAnimSample s = show.sample(1);
        EXPECT_TRUE(s.visible);
        EXPECT_NEAR(s.opacity, c.opacity, 1e-8);
    }
}

// The easing comes before the preset: 250 of 1000 ms is eased to 0.578125, and 360 degrees times
// that is 208.125, not the 90 of a linear turn.
TEST(PmlAnimSampling, SpinAtAQuarter) {
    PmlSlideShow show = playing({showAnim(1, P::spin, T::onClick, 1000)});
    show.elapse(250);
    EXPECT_DOUBLE_EQ(show.sample(1).rotation, 208.125);
}

// Two click groups act on the same shape. Before the first click the pending entrance keeps it
// hidden, while shape 99, which has no animation, is visible.
TEST(PmlAnimSampling, FadeEntranceThenFadeOut) {
    PmlSlideShow show(deck({{{showAnim(1, P::fade, T::onClick, 1000), showAnim(1, P::fadeOut, T::onClick, 1000)}}}));
    show.start(0, false);
    expectSample(show.sample(1), PmlAnimSample::hiddenSample());
    expectSample(show.sample(99), PmlAnimSample::visibleSample());
    show.next();
    show.elapse(500);
    expectSample(show.sample(1), visibleWith(0.875));
    // 500 + 600 passes the 1000 ms end by 100, and the sample must stay at the finished state
    // instead of easing beyond it.
    show.elapse(600);
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
    show.next();
    show.elapse(500);
    // The fade out runs on its own clock from the second click, so 500 ms gives 1 - 0.875. At its
    // end the visible flag is cleared as well, not just the opacity.
    expectSample(show.sample(1), visibleWith(0.125));
    show.elapse(500);
    expectSample(show.sample(1), PmlAnimSample::hiddenSample());
}

// The pulse follows half a sine wave over the eased progress, so it changes nothing at 0 and at 1
// and peaks where the eased value is 0.5. That is near 206 ms and not at 500, because 1 - 0.794^3
// is about 0.4994; the scale there is close to 1.12.
TEST(PmlAnimSampling, PulseReturnsToItsSize) {
    PmlSlideShow show = playing({showAnim(1, P::pulse, T::onClick, 1000)});
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
    show.elapse(206); // linear 0.206: eased about 0.5
    const PmlAnimSample mid = show.sample(1);
    EXPECT_TRUE(mid.visible);
    EXPECT_GT(mid.scale, 1.11);
    show.elapse(794);
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
}

// At time 0 the shape already counts as visible, held one unit to the left with opacity 0. The
// inward direction has no side to come from, so its offsets must be exactly 0 even while the
// animation runs.
TEST(PmlAnimSampling, FlyInStartsOneWidthAway) {
    PmlSlideShow fromLeft = playing({showAnim(1, P::flyIn, T::onClick, 500, 0, D::left)});
    PmlAnimSample start = PmlAnimSample::visibleSample();
    start.opacity = 0;
    start.dx = -1;
    expectSample(fromLeft.sample(1), start);

    PmlSlideShow inward = playing({showAnim(1, P::flyIn, T::onClick, 500, 0, D::inward)});
    inward.elapse(250);
    const PmlAnimSample s = inward.sample(1);
    EXPECT_EQ(s.dx, 0);
    EXPECT_EQ(s.dy, 0);
}

// The last argument here is the delay: the shape vanishes as soon as the 200 ms are over, so 199
// still shows it and 200 hides it. The 500 ms duration plays no part in that moment.
TEST(PmlAnimSampling, DisappearHidesAtItsStart) {
    PmlSlideShow show(deck({{{showAnim(1, P::disappear, T::onClick, 500, 200)}}}));
    show.start(0, false);
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
    show.next();
    show.elapse(199);
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
    show.elapse(1);
    expectSample(show.sample(1), PmlAnimSample::hiddenSample());
}

// The first slide's fade is still running, at 300 of 500 ms, when next moves on. While the 700 ms
// transition plays, the incoming shapes are sampled as before their animations: shape 1 hidden by
// its coming entrance, shape 2 and the unanimated 99 at rest.
TEST(PmlAnimSampling, ShapesHoldStillDuringAForwardTransition) {
    PmlSlideShow show(deck({{{showAnim(1, P::fade, T::withPrevious, 500)}},
                            {{showAnim(1, P::fade, T::withPrevious, 500), showAnim(2, P::spin, T::withPrevious, 500)},
                             transition(PmlTransitionKind::fade, 700)}}));
    show.start(0, false);
    show.elapse(300);
    show.next();
    ASSERT_TRUE(show.transitionPlaying());
    show.elapse(400);
    expectSample(show.sample(1), PmlAnimSample::hiddenSample());
    expectSample(show.sample(2), PmlAnimSample::visibleSample());
    expectSample(show.sample(99), PmlAnimSample::visibleSample());
    // 400 + 300 reaches the 700 ms exactly, so no time is left over to advance the group that
    // fires at that point.
    show.elapse(300);
    ASSERT_FALSE(show.transitionPlaying());
    // The group fired as the transition ended: its fade starts from nothing.
    expectSample(show.sample(1), visibleWith(0));
}

// Stepping back runs the group's clock down from where it stood, so the rewind lasts the 500 ms
// already played and not the full 1000.
TEST(PmlAnimSampling, RewoundGroupRunsBackwardsAndHidesItsEntrancesWhenPopped) {
    PmlSlideShow show(deck({{{showAnim(1, P::fade, T::onClick, 1000)}}}));
    show.start(0, false);
    show.next();
    show.elapse(500);
    expectSample(show.sample(1), visibleWith(0.875));
    ASSERT_TRUE(show.previous());
    ASSERT_TRUE(show.rewinding());
    EXPECT_EQ(show.rewindDurationMs(), 500);
    show.elapse(250); // the group's clock is back at 250
    expectSample(show.sample(1), visibleWith(0.578125));
    // When the clock reaches 0 the shape goes back to hidden, as it was before the click, and not
    // to a visible shape with opacity 0.
    show.elapse(250);
    EXPECT_FALSE(show.rewinding());
    expectSample(show.sample(1), PmlAnimSample::hiddenSample());
}

// The animations of one shape run together. Each line ends 0.28 along its direction, so the two to
// the right add up to 0.56 while the one down gives 0.28.
TEST(PmlAnimSampling, MovementsAddAndScalesMultiply) {
    PmlSlideShow paths = playing({showAnim(1, P::pathLine, T::onClick, 500, 0, D::right),
                                  showAnim(1, P::pathLine, T::withPrevious, 500, 0, D::down),
                                  showAnim(1, P::pathLine, T::withPrevious, 500, 0, D::right)});
    paths.elapse(500);
    EXPECT_NEAR(paths.sample(1).dx, 0.56, 1e-12);
    EXPECT_NEAR(paths.sample(1).dy, 0.28, 1e-12);

    PmlSlideShow scales =
        playing({showAnim(1, P::growShrink, T::onClick, 1000), showAnim(1, P::pulse, T::withPrevious, 1000)});
    // At 206 of 1000 ms both scales are near their peaks, about 1.22 and 1.12. The shape must take
    // their product, about 1.366, where adding the two changes would give 1.34.
    scales.elapse(206);
    const double p = 1 - std::pow(1 - 0.206, 3);
    const double sine = std::sin(std::numbers::pi * p);
    EXPECT_NEAR(scales.sample(1).scale, (1 + 0.22 * sine) * (1 + 0.12 * sine), 1e-12);
}

// Opacity is not combined the way movement is: the later entrance sets it once it has started.
// Until its 500 ms delay is over, the appear neither hides the shape nor touches the fade's
// 0.578125; at 500 it puts 1 in place of the fade's 0.875.
TEST(PmlAnimSampling, LaterEntranceReplacesOpacity) {
    PmlSlideShow show =
        playing({showAnim(1, P::fade, T::onClick, 1000), showAnim(1, P::appear, T::withPrevious, 1, 500)});
    show.elapse(250);
    expectSample(show.sample(1), visibleWith(0.578125));
    show.elapse(250);
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
}

// A pending entrance hides its shape only while the show is running, so the same show object
// samples the shape as visible before start and again after stop.
TEST(PmlAnimSampling, StoppedShowDrawsEveryShape) {
    PmlSlideShow show(deck({{{showAnim(1, P::fade, T::onClick, 1000)}}}));
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
    show.start(0, false);
    expectSample(show.sample(1), PmlAnimSample::hiddenSample());
    show.stop();
    expectSample(show.sample(1), PmlAnimSample::visibleSample());
}

// applyPreset takes a progress that is already eased, so 0.5 goes in unchanged and fade gives 0.5,
// not 0.875. Only wipe and split pass the animation's direction on to the sample; the other rows
// expect left even when the animation names another direction.
TEST(PmlAnimSampling, EveryPresetHalfway) {
    struct Case {
        P preset;
        D direction;
        PmlAnimSample expected; // visible, opacity, dx, dy, scale, rotation, reveal, wipe, split, direction
    };
    // Halfway the sine is at -1, so this comes to -0.09, above the resting place.
    const double bounceDy = 0.18 * 0.5 * std::sin(1.5 * std::numbers::pi);
    // Fly directions name the side a shape comes from or leaves to, while float directions name
    // the way it moves: floatIn up starts below, at a positive dy. pathArc adds a rise of 0.16 to
    // its line, so up gives -0.14 - 0.16, and inward, which has no line to follow, keeps only the
    // -0.16.
    const Case cases[] = {
        {P::appear, D::left, {true, 1, 0, 0, 1, 0, 1, false, false, D::left}},
        {P::fade, D::left, {true, 0.5, 0, 0, 1, 0, 1, false, false, D::left}},
        {P::flyIn, D::right, {true, 0.5, 0.5, 0, 1, 0, 1, false, false, D::left}},
        {P::flyIn, D::up, {true, 0.5, 0, -0.5, 1, 0, 1, false, false, D::left}},
        {P::floatIn, D::up, {true, 0.5, 0, 0.09, 1, 0, 1, false, false, D::left}},
        {P::floatIn, D::down, {true, 0.5, 0, -0.09, 1, 0, 1, false, false, D::left}},
        {P::peekIn, D::vertical, {true, 1, 0, -0.5, 1, 0, 1, false, false, D::left}},
        {P::riseUp, D::left, {true, 0.5, 0, 0.14, 1, 0, 1, false, false, D::left}},
        {P::split, D::horizontal, {true, 1, 0, 0, 1, 0, 0.5, false, true, D::horizontal}},
        {P::wipe, D::down, {true, 1, 0, 0, 1, 0, 0.5, true, false, D::down}},
        {P::grow, D::left, {true, 0.5, 0, 0, 0.6, 0, 1, false, false, D::left}},
        {P::growTurn, D::left, {true, 0.5, 0, 0, 0.575, -45, 1, false, false, D::left}},
        {P::zoom, D::left, {true, 0.5, 0, 0, 0.525, 0, 1, false, false, D::left}},
        {P::swivel, D::left, {true, 0.5, 0, 0, 0.675, 35, 1, false, false, D::left}},
        {P::bounce, D::left, {true, 0.5, 0, bounceDy, 0.85, 0, 1, false, false, D::left}},
        {P::pulse, D::left, {true, 1, 0, 0, 1.12, 0, 1, false, false, D::left}},
        {P::spin, D::left, {true, 1, 0, 0, 1, 180, 1, false, false, D::left}},
        {P::teeter, D::left, {true, 1, 0, 0, 1, 8 * std::sin(2 * std::numbers::pi), 1, false, false, D::left}},
        {P::growShrink, D::left, {true, 1, 0, 0, 1.22, 0, 1, false, false, D::left}},
        {P::disappear, D::left, {false, 0, 0, 0, 1, 0, 1, false, false, D::left}},
        {P::fadeOut, D::left, {true, 0.5, 0, 0, 1, 0, 1, false, false, D::left}},
        {P::flyOut, D::down, {true, 0.5, 0, 0.5, 1, 0, 1, false, false, D::left}},
        {P::shrink, D::left, {true, 0.5, 0, 0, 0.575, 0, 1, false, false, D::left}},
        {P::pathLine, D::right, {true, 1, 0.14, 0, 1, 0, 1, false, false, D::left}},
        {P::pathArc, D::up, {true, 1, 0, -0.14 - 0.16, 1, 0, 1, false, false, D::left}},
        {P::pathArc, D::inward, {true, 1, 0, -0.16, 1, 0, 1, false, false, D::left}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.preset) + " " + toString(c.direction));
        const PmlShapeAnimation animation = showAnim(1, c.preset, T::onClick, 500, 0, c.direction);
        expectSample(PmlSlideShow::applyPreset(animation, false, true, 0.5), c.expected);
    }
}

// Before their start, entrances hide the shape while exits and emphasis leave it at rest. Finished
// exits are hidden, a finished spin stays at 360 degrees, and pulse and teeter are back at rest. A
// started fade whose progress is not a number is sampled as at 0.
TEST(PmlAnimSampling, PresetsBeforeTheirStartAndAfterTheirEnd) {
    struct Case {
        P preset;
        bool started;
        bool finished;
        double p;
        bool visible;
        double opacity;
        double scale;
        double rotation;
    };
    const Case cases[] = {
        {P::appear, false, false, 0, false, 0, 1, 0},        {P::fade, false, false, 0, false, 0, 1, 0},
        {P::disappear, false, false, 0, true, 1, 1, 0},      {P::fadeOut, true, true, 1, false, 0, 1, 0},
        {P::shrink, true, true, 1, false, 0, 0.15, 0},       {P::pulse, true, true, 1, true, 1, 1, 0},
        {P::spin, false, false, 0, true, 1, 1, 0},           {P::spin, true, true, 1, true, 1, 1, 360},
        {P::teeter, true, true, 1, true, 1, 1, 0},           {P::growShrink, false, false, 0, true, 1, 1, 0},
        {P::fade, true, false, std::nan(""), true, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.preset));
        const PmlAnimSample s =
            PmlSlideShow::applyPreset(showAnim(1, c.preset, T::onClick, 500), c.finished, c.started, c.p);
        EXPECT_EQ(s.visible, c.visible);
        EXPECT_NEAR(s.opacity, c.opacity, 1e-12);
        EXPECT_NEAR(s.scale, c.scale, 1e-12);
        EXPECT_NEAR(s.rotation, c.rotation, 1e-12);
    }
}

// Clocks at the 64-bit limits sample without overflow and within the sample's ranges.
TEST(PmlAnimSampling, ExtremeTimesStayInRange) {
    // A delay and a duration of kMax each would overflow if they were simply added, and the third
    // animation brings a negative duration as well.
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    PmlSlideShow show =
        playing({showAnim(1, P::fade, T::onClick, kMax, kMax), showAnim(1, P::spin, T::withPrevious, kMax),
                 showAnim(1, P::flyIn, T::afterPrevious, -5, kMax)});
    // Sampling comes before elapse, so the three rounds see the clocks at 0, after kMax, and after
    // a second kMax that a plain 64-bit sum could not hold.
    for (int i = 0; i < 3; ++i) {
        const PmlAnimSample s = show.sample(1);
        EXPECT_GE(s.opacity, 0);
        EXPECT_LE(s.opacity, 1);
        EXPECT_TRUE(std::isfinite(s.rotation));
        show.elapse(kMax);
    }
}
