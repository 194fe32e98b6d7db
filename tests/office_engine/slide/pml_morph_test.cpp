/*
 * Checks how PmlMorph turns two slides into the frames of a morph. Shapes are paired by name, then
 * by id, then by preset and text, and those left without a partner leave or enter. Each pair
 * becomes one frame that carries the incoming shape, with transform, fill and text taken between
 * the two ends. The tests go from pairs to whole frames and on to the interpolation helpers, where
 * 64-bit limits and a progress that is not a number get cases of their own. Slides share their
 * shapes by pointer, so a frame's shape can be checked for identity.
 */
#include "office_engine/slide/anim/pml_morph.h"
#include "tests/office_engine/support/processor_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace kivo;
using namespace kivo::slide;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Only id, name, text and preset are set; the rest, the fill colour included, comes from
// PmlShape's own defaults. Two shapes made without text and preset are thus alike to the pass that
// matches by preset and text.
std::shared_ptr<PmlShape> shape(int64_t id, std::u16string name, std::u16string text = u"",
                                PmlShapePreset preset = PmlShapePreset::rect) {
    auto s = std::make_shared<PmlShape>(id, std::move(name));
    s->text = std::move(text);
    s->preset = preset;
    return s;
}

PmlSlide slideOf(std::vector<std::shared_ptr<PmlShape>> shapes) {
    return PmlSlide(std::move(shapes));
}

// Pairs as "from>to" by the shapes' ids, "-" for none.
std::string describe(const std::vector<PmlMorphPair>& pairs) {
    // A kept pair reads 1>6, a shape that leaves 1>- and one that enters ->7. The pairs stay in
    // the order given, so the expected strings fix that order too.
    std::string text;
    for (const auto& p : pairs) {
        if (!text.empty()) text += " ";
        text += (p.from ? std::to_string(p.from->id) : "-") + ">" + (p.to ? std::to_string(p.to->id) : "-");
    }
    return text;
}

// The repeated subtraction the rotation's reduction stands for, exact for these magnitudes.
int64_t lerpRotByLoop(int64_t a, int64_t b, double e) {
    // The difference is taken in 64-bit integers, which holds for the random test's range but
    // would overflow near the limits. The comparisons are strict, so a difference of exactly half
    // a turn, 10800000, is left with its sign.
    double d = double(b - a);
    while (d > 1.08e7) d -= 2.16e7;
    while (d < -1.08e7) d += 2.16e7;
    return int64_t(std::round(double(a) + d * e));
}

} // namespace

// Pairs come out in the order the passes find them, followed by the shapes that leave and then
// those that enter. In the second case the shared name decides nothing, so id 2 is matched first,
// and shape 1 is left over because 7 has a text and it has none.
TEST(PmlMorph, Pairing) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<PmlShape>> from;
        std::vector<std::shared_ptr<PmlShape>> to;
        const char* expected;
    };
    // A name counts only when it is unique on both slides. In the third case the lone Box could go
    // to either of two shapes, and their equal preset and text do not decide it either, so all
    // three stay without a partner.
    const Case cases[] = {
        {"by name despite the ids",
         {shape(1, u"Title"), shape(2, u"Body")},
         {shape(5, u"Body"), shape(6, u"Title")},
         "1>6 2>5"},
        {"names shared on one side go to the later passes",
         {shape(1, u"Box"), shape(2, u"Box")},
         {shape(2, u"Box"), shape(7, u"Box", u"t")},
         "2>2 1>- ->7"},
        {"names shared on the incoming side too",
         {shape(1, u"Box")},
         {shape(8, u"Box"), shape(9, u"Box")},
         "1>- ->8 ->9"},
        {"empty names pair by id, then by preset and text",
         {shape(3, u""), shape(4, u"", u"Hi", PmlShapePreset::ellipse)},
         {shape(9, u"", u"Hi", PmlShapePreset::ellipse), shape(3, u"")},
         "3>3 4>9"},
        {"preset and text both count",
         {shape(1, u"", u"Hi", PmlShapePreset::ellipse)},
         {shape(2, u"", u"Hi", PmlShapePreset::rect)},
         "1>- ->2"},
        {"two textless rectangles a side all leave and enter",
         {shape(1, u""), shape(2, u"")},
         {shape(3, u""), shape(4, u"")},
         "1>- 2>- ->3 ->4"},
        {"no shapes", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PmlSlide from = slideOf(c.from);
        const PmlSlide to = slideOf(c.to);
        EXPECT_EQ(describe(PmlMorph::pair(from, to)), c.expected);
        // Pairing must leave the slide it reads with all its shapes.
        EXPECT_EQ(from.shapes.size(), c.from.size());
    }
}

// The four rectangles cannot be told apart, so no partner is guessed: the result is two exits and
// two enters, not two kept frames. The size is asserted first because the loop indexes up to 3.
TEST(PmlMorph, TwoTextlessRectanglesASideGiveFourExitAndEnterFrames) {
    const auto frames =
        PmlMorph::frames(slideOf({shape(1, u""), shape(2, u"")}), slideOf({shape(3, u""), shape(4, u"")}), 0.5);
    ASSERT_EQ(frames.size(), 4u);
    const PmlMorphRole roles[] = {PmlMorphRole::exit, PmlMorphRole::exit, PmlMorphRole::enter, PmlMorphRole::enter};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i].role, roles[i]) << i;
}

// This order differs from that of the pairs, where kept shapes come first: frames puts the exits
// ahead of them. The kept frame has id 5, that of the incoming shape, and not 2.
TEST(PmlMorph, FramesComeExitsThenKeepsThenEnters) {
    const PmlSlide from = slideOf({shape(1, u""), shape(2, u"Kept"), shape(3, u"")});
    const PmlSlide to = slideOf({shape(4, u""), shape(5, u"Kept"), shape(6, u"")});
    const auto frames = PmlMorph::frames(from, to, 0.3);
    ASSERT_EQ(frames.size(), 5u);
    const std::pair<int64_t, PmlMorphRole> expected[] = {{1, PmlMorphRole::exit},
                                                         {3, PmlMorphRole::exit},
                                                         {5, PmlMorphRole::keep},
                                                         {4, PmlMorphRole::enter},
                                                         {6, PmlMorphRole::enter}};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].shape->id, expected[i].first);
        EXPECT_EQ(frames[i].role, expected[i].second);
    }
    // Frames of shapes without a partner keep their own look.
    EXPECT_EQ(frames[0].transform, from.shapes[0]->transform);
    EXPECT_EQ(frames[0].fillColor, u"4472C4");
}

// Rotations are in 60000ths of a degree. From 350° to 10° the difference of -20400000 is taken as
// +1200000, the short way round. Halfway is therefore 21600000 and the end 22200000: the result
// runs past a full turn and is not folded back to 600000.
TEST(PmlMorph, KeptShapeInterpolates) {
    auto a = shape(1, u"Card", u"Before");
    a->transform = PmlTransform{0, 100, 1000, 2000, 21000000}; // 350°
    a->fillColor = u"ff0000";
    auto b = shape(2, u"Card", u"After");
    b->transform = PmlTransform{1000, 300, 3000, 2000, 600000}; // 10°
    b->fillColor = u"0000FF";
    const PmlSlide from = slideOf({a});
    const PmlSlide to = slideOf({b});

    struct Case {
        double t;
        PmlTransform transform;
        const char16_t* fill;
        const char16_t* text;
    };
    // At 0.5 the red and blue channels are each 127.5, rounded to 128, which is 80 in hexadecimal,
    // and the text has already changed to the incoming one. Progress below 0 or not a number gives
    // the first frame, above 1 the last. The lower-case fill comes out in capitals.
    const Case cases[] = {
        {0, {0, 100, 1000, 2000, 21000000}, u"FF0000", u"Before"},
        {-3, {0, 100, 1000, 2000, 21000000}, u"FF0000", u"Before"},
        {std::nan(""), {0, 100, 1000, 2000, 21000000}, u"FF0000", u"Before"},
        {0.5, {500, 200, 2000, 2000, 21600000}, u"800080", u"After"},
        {1, {1000, 300, 3000, 2000, 21000000 + 1200000}, u"0000FF", u"After"},
        {7, {1000, 300, 3000, 2000, 22200000}, u"0000FF", u"After"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto frames = PmlMorph::frames(from, to, c.t);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].role, PmlMorphRole::keep);
        // Compares pointers: the frame refers to the incoming slide's own shape, not to a copy.
        EXPECT_EQ(frames[0].shape, b);
        EXPECT_EQ(frames[0].transform, c.transform);
        EXPECT_EQ(frames[0].fillColor, c.fill);
        EXPECT_EQ(frames[0].text, c.text);
    }
}

TEST(PmlMorph, FillColours) {
    struct Case {
        std::u16string a;
        std::u16string b;
        double e;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"FF0000", u"0000FF", 0.5, u"800080"},
        {u"4472C4", u"", 0.49, u"4472C4"},
        {u"4472C4", u"", 0.5, u""},
        {u"", u"00FF00", 0.2, u""},
        {u"", u"00FF00", 0.7, u"00FF00"},
        {u"80FF0000", u"00FF0000", 0, u"FF0000"}, // eight digits: the last six
        {u"zzzzzz", u"000000", 0, u"4472C4"},     // not hexadecimal: the default fill
        {u"F", u"FFFFFF", 0, u"00000F"},          // short: padded on the left
        {u"-12345", u"000000", 0, u"4472C4"},
        {u"abcdef", u"ABCDEF", 1, u"ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.e));
        EXPECT_EQ(PmlMorph::lerpHex(c.a, c.b, c.e), c.expected);
    }
    EXPECT_EQ(PmlMorph::rgb(u"80FF0000"), 0xFF0000u);
    EXPECT_EQ(PmlMorph::rgb(u"nothex"), 0x4472C4u);
}

// The rows sit on both sides of the half-turn limit. From 0 to 32400000, which is 540 degrees, one
// full turn is taken off and 10800000 is left. A difference of exactly one turn leaves nothing to
// travel, so halfway is still 0.
TEST(PmlMorph, Rotations) {
    struct Case {
        int64_t a;
        int64_t b;
        double e;
        int64_t expected;
    };
    const Case cases[] = {
        {21000000, 600000, 0.5, 21600000}, // 350° to 10° through 360°
        {600000, 21000000, 0.5, 0},        // and back through 0°
        {0, 10800000, 1, 10800000},        // exactly half a turn keeps its sign
        {0, -10800000, 1, -10800000},
        {0, 32400000, 1, 10800000},
        {0, -32400000, 1, -10800000},
        {0, 21600000, 0.5, 0},
        {5, 5, 0.5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(PmlMorph::lerpRot(c.a, c.b, c.e), c.expected);
    }

    // Wherever repeated subtraction is exact, the reduction gives its results.
    std::mt19937_64 random(7);
    // The fixed seed repeats the same cases on each run. Differences reach 8·10^9, about 370
    // turns, so the loop stays short and its doubles hold the whole numbers exactly.
    std::uniform_int_distribution<int64_t> rotation(-4000000000, 4000000000);
    std::uniform_real_distribution<double> progress(0, 1);
    for (int i = 0; i < 2000; ++i) {
        const int64_t a = rotation(random), b = rotation(random);
        const double e = progress(random);
        ASSERT_EQ(PmlMorph::lerpRot(a, b, e), lerpRotByLoop(a, b, e)) << a << " " << b << " " << e;
    }
}

// Rotations near the 64-bit limits would need some 4·10^11 subtractions; they are reduced at once
// and land within half a turn of the start, with every rounding saturated.
TEST(PmlMorph, ExtremeRotationsAndPositions) {
    const double started = kivo::testing::processorSeconds();
    // Three of these differences do not fit in int64_t, such as the one from kMin + 1 to kMax, so
    // b - a must not be formed in integers here.
    const std::pair<int64_t, int64_t> extremes[] = {
        {kMin + 1, kMax}, {kMax, kMin}, {0, kMax}, {kMin, 0}, {kMax - 7, kMax}};
    for (const auto& [a, b] : extremes) {
        for (double e : {0.0, 0.25, 0.5, 1.0}) {
            const int64_t r = PmlMorph::lerpRot(a, b, e);
            // Near the limits neighbouring doubles lie 1024 or more apart, so the half turn gets
            // 4096 on top for rounding. Subtracting as doubles keeps the check itself from
            // overflowing.
            EXPECT_LE(std::abs(double(r) - double(a)), 1.08e7 + 4096) << a << " " << b << " " << e;
        }
    }
    EXPECT_LT(kivo::testing::processorSeconds() - started, kivo::testing::hangGuardSeconds()) << "hang guard";

    // A result beyond the range has to stop at the limit, because converting such a double to
    // int64_t is undefined.
    EXPECT_EQ(PmlMorph::lerpInt(0, kMax, 2), kMax);
    EXPECT_EQ(PmlMorph::lerpInt(0, kMin, 2), kMin);
    // As doubles the limits become -2^63 and 2^63, so the midpoint is exactly 0. In the next check
    // kMax alone turns into 2^63, one too large for int64_t, and has to come back as kMax.
    EXPECT_EQ(PmlMorph::lerpInt(kMin, kMax, 0.5), 0);
    EXPECT_EQ(PmlMorph::lerpInt(kMax, kMin, 0), kMax);
    EXPECT_EQ(PmlMorph::lerpInt(0, 1, 0.5), 1); // halves away from zero
    EXPECT_EQ(PmlMorph::lerpInt(0, -1, 0.5), -1);
    // A progress that is not a number counts as 0.
    EXPECT_EQ(PmlMorph::lerpInt(3, 9, std::nan("")), 3);
    EXPECT_EQ(PmlMorph::lerpRot(3, 9, std::nan("")), 3);
    EXPECT_EQ(PmlMorph::lerpHex(u"102030", u"FFFFFF", std::nan("")), u"102030");
    EXPECT_EQ(PmlMorph::lerpHex(u"102030", u"", std::nan("")), u"102030");

    // Size and rotation get extreme values too, so that they go through the same arithmetic, but
    // only x and y are compared, with the midpoint 0.
    auto a = shape(1, u"X");
    a->transform = PmlTransform{kMin, kMax, kMax, 0, kMin};
    auto b = shape(2, u"X");
    b->transform = PmlTransform{kMax, kMin, 0, kMax, kMax};
    const auto frames = PmlMorph::frames(slideOf({a}), slideOf({b}), 0.5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].transform.x, 0);
    EXPECT_EQ(frames[0].transform.y, 0);
}

// Smoothstep is 3t² - 2t³: 0.25 gives 0.1875 - 0.03125 = 0.15625. The values are exact in binary,
// so plain equality will do. Input outside 0 to 1 is held at the nearer end, and NaN counts as 0.
TEST(PmlMorph, EaseIsSmoothstep) {
    EXPECT_EQ(PmlMorph::ease(0), 0);
    EXPECT_EQ(PmlMorph::ease(0.5), 0.5);
    EXPECT_EQ(PmlMorph::ease(0.25), 0.15625);
    EXPECT_EQ(PmlMorph::ease(1), 1);
    EXPECT_EQ(PmlMorph::ease(-2), 0);
    EXPECT_EQ(PmlMorph::ease(5), 1);
    EXPECT_EQ(PmlMorph::ease(std::nan("")), 0);
}

// The names pair 1 with 12 and 2 with 11, so the two sides have different ids and a swapped flag
// would show: true asks for the outgoing ids, false for the incoming. Shapes 3 and 13 match in
// neither id nor text, so they are in neither set.
TEST(PmlMorph, KeepIdsPerSide) {
    const PmlSlide from = slideOf({shape(1, u"A"), shape(2, u"B"), shape(3, u"")});
    const PmlSlide to = slideOf({shape(11, u"B"), shape(12, u"A"), shape(13, u"", u"new")});
    const auto pairs = PmlMorph::pair(from, to);
    EXPECT_EQ(PmlMorph::keepIds(pairs, true), (std::set<int64_t>{1, 2}));
    EXPECT_EQ(PmlMorph::keepIds(pairs, false), (std::set<int64_t>{11, 12}));
    EXPECT_TRUE(PmlMorph::keepIds({}, true).empty());
}

TEST(PmlMorph, RoleNames) {
    EXPECT_EQ(toString(PmlMorphRole::keep), "PmlMorphRole.keep");
    EXPECT_EQ(toString(PmlMorphRole::enter), "PmlMorphRole.enter");
    EXPECT_EQ(toString(PmlMorphRole::exit), "PmlMorphRole.exit");
}
