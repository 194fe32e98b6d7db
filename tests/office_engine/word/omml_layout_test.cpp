/*
 * Lays out small equation trees built by hand and compares the drawn items and slot rectangles
 * with values worked out from multiples of the font size. A tree goes through layoutRoot into
 * OmmlLayout::layout, and the LaidOutOmml that comes back is read with itemsOf, which picks items
 * of one variant type, and slotNamed, which finds a slot by number. The expected positions count
 * from a content origin at x 8, y 6, mostly at font size 16. The tests share no state, so each can
 * run alone.
 */
#include "office_engine/word/omml_layout.h"

#include <gtest/gtest.h>

#include <functional>

namespace kivo {
namespace {

// Wide enough only for rounding: factors such as 0.62 and 1.18 have no exact binary form, so their
// products can differ in the last bits from the sums made by the layout.
constexpr double kEps = 1e-9;

// The italic flag without the plain flag selects the 1.18 width factor. At size 16 the letter x
// therefore takes 16 * 0.62 * 1.18 = 11.7056.
std::unique_ptr<OmmlText> italicRun(std::u16string s) {
    return std::make_unique<OmmlText>(std::move(s), true, false);
}
std::unique_ptr<OmmlText> upright(std::u16string s) {
    return std::make_unique<OmmlText>(std::move(s), false, true);
}

// Returns copies in emission order, so the result stays valid when the layout was a temporary.
// Tests index into it by position, which makes the order of emission part of what they check.
template <class T>
std::vector<T> itemsOf(const LaidOutOmml& laid) {
    std::vector<T> found;
    for (const auto& item : laid.items)
        if (const auto* i = std::get_if<T>(&item)) found.push_back(*i);
    return found;
}

// Searches by slotIndex because the position in laid.slots differs from the number: a fraction
// stores slots 1, 2, 0. The pointer refers into laid, so laid must outlive it; null means that no
// slot with this number was laid out.
const LaidOutOmmlSlot* slotNamed(const LaidOutOmml& laid, int index) {
    for (const auto& slot : laid.slots)
        if (slot.slotIndex == index) return &slot;
    return nullptr;
}

// Takes the common base of the item types, so texts, rules, strokes and slots can all be passed.
// EXPECT rather than ASSERT lets one run report every coordinate that is off.
void expectRect(const LaidOutOmmlItem& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x, x, kEps);
    EXPECT_NEAR(r.y, y, kEps);
    EXPECT_NEAR(r.width, w, kEps);
    EXPECT_NEAR(r.height, h, kEps);
}

// The equation is a temporary that takes over the tree and is gone when this returns, so tests can
// read only the layout afterwards, not the nodes they passed in.
LaidOutOmml layoutRoot(OmmlSeq root, double size = 16) {
    return OmmlLayout::layout(OmmlEquation(std::move(root)), size);
}

TEST(OmmlLayout, WorkedFraction) {
    LaidOutOmml laid =
        layoutRoot(OmmlSeq::of(std::make_unique<OmmlFrac>(OmmlSeq::of(upright(u"1")), OmmlSeq::of(upright(u"2")))));
    // The size is checked before indexing. The order is fixed too: the rule is emitted ahead of
    // the numerator and the denominator.
    ASSERT_EQ(laid.items.size(), 3u);
    const auto* rule = std::get_if<LaidOutOmmlRule>(&laid.items[0]);
    const auto* num = std::get_if<LaidOutOmmlText>(&laid.items[1]);
    const auto* den = std::get_if<LaidOutOmmlText>(&laid.items[2]);
    // Must be an ASSERT, since the three pointers are dereferenced below and get_if gives null for
    // any other item type.
    ASSERT_TRUE(rule && num && den);
    // The parts of a fraction are set at 0.85 of the size: 16 * 0.85 = 13.6. The upright digit is
    // then 13.6 * 0.6 * 1.08 = 8.8128 wide.
    expectRect(*num, 13.6, 6, 8.8128, 13.6);
    EXPECT_EQ(num->text, u"1");
    EXPECT_NEAR(num->fontSize, 13.6, kEps);
    EXPECT_FALSE(num->italic);
    // The rule reaches 3.6 past the digits on both sides: it starts at 13.6 - 3.6 = 10 and is
    // 8.8128 + 7.2 = 16.0128 wide. The root slot adds 2 more on each side, giving x 8 and width
    // 20.0128.
    expectRect(*rule, 10, 24.752, 16.0128, 1.2);
    expectRect(*den, 13.6, 29.272, 8.8128, 13.6);
    EXPECT_EQ(den->text, u"2");

    ASSERT_EQ(laid.slots.size(), 3u);
    // Numbers follow the walk from the outside in (root 0, numerator 1, denominator 2), but here
    // the inner slots are stored before the slot that holds them.
    EXPECT_EQ(laid.slots[0].slotIndex, 1);
    EXPECT_EQ(laid.slots[1].slotIndex, 2);
    EXPECT_EQ(laid.slots[2].slotIndex, 0);
    // A slot is as high as its sequence, 1.12 * 13.6 = 15.232, while the text item inside it is
    // only as high as its font size, 13.6.
    expectRect(laid.slots[0], 13.6, 6, 8.8128, 15.232);
    expectRect(laid.slots[1], 13.6, 29.272, 8.8128, 15.232);
    expectRect(laid.slots[2], 8, 6, 20.0128, 37.504);
    for (const auto& slot : laid.slots) EXPECT_FALSE(slot.empty);
    EXPECT_NEAR(laid.width, 40.0128, kEps);
    // The denominator's text ends at 29.272 + 13.6 = 42.872, and the total height is 12 more. The
    // empty equation shows the same distance: 6 + 17.6 + 12 = 35.6.
    EXPECT_NEAR(laid.height, 54.872, kEps);
}

TEST(OmmlLayout, EmptyEquation) {
    LaidOutOmml laid = OmmlLayout::layout(OmmlEquation(), 16);
    ASSERT_EQ(laid.items.size(), 1u);
    ASSERT_EQ(laid.slots.size(), 1u);
    const auto* placeholder = std::get_if<LaidOutOmmlSlot>(&laid.items[0]);
    ASSERT_NE(placeholder, nullptr);
    // An empty slot measures 0.85 by 1.1 times the size, so 13.6 by 17.6 at 16. It appears twice,
    // as an item to draw and as an entry in slots, and both must have the same rectangle.
    expectRect(*placeholder, 8, 6, 13.6, 17.6);
    EXPECT_TRUE(placeholder->empty);
    EXPECT_EQ(placeholder->slotIndex, 0);
    expectRect(laid.slots[0], 8, 6, 13.6, 17.6);
    EXPECT_TRUE(laid.slots[0].empty);
    EXPECT_NEAR(laid.width, 36, kEps);
    EXPECT_NEAR(laid.height, 35.6, kEps);
}

TEST(OmmlLayout, WidthModel) {
    const double s = 16;
    struct Advance {
        char32_t c;
        double factor;
    };
    // Covers each advance class, with neighbours at the edge of the last one: U+2100 still gets
    // 0.62, while U+2101 and above get 0.7.
    for (const Advance& a : std::vector<Advance>{{U' ', 0.32},
                                                 {U'+', 0.72},
                                                 {U'=', 0.72},
                                                 {U'\u00B1', 0.72},
                                                 {U'7', 0.6},
                                                 {U'i', 0.32},
                                                 {U'|', 0.32},
                                                 {U'!', 0.32},
                                                 {U'\'', 0.32},
                                                 {U'm', 0.92},
                                                 {U'W', 0.92},
                                                 {U'@', 0.92},
                                                 {U'x', 0.62},
                                                 {U'\u2100', 0.62},
                                                 {U'\u2101', 0.7},
                                                 {U'\U0001D465', 0.7}}) {
        SCOPED_TRACE(uint32_t(a.c));
        EXPECT_NEAR(_ommlAdvance(a.c, s), a.factor * s, kEps);
    }
    EXPECT_NEAR(ommlMeasure(u"\U0001D465", s), 0.7 * s, kEps); // a surrogate pair counts once
    // An empty string measures 0.35 s = 5.6 here, which is not the width of an empty text node:
    // that one is measured as a space, 0.32 s, and then scaled by its style factor.
    EXPECT_NEAR(ommlMeasure(u"", s), 0.35 * s, kEps);
    // ommlMeasure adds up bare advances, 9.92 + 9.6 = 19.52. The 1.18 and 1.08 style factors come
    // in only when a text node is laid out.
    EXPECT_NEAR(ommlMeasure(u"a1", s), (0.62 + 0.6) * s, kEps);

    struct TextCase {
        std::unique_ptr<OmmlText> node;
        double width;
    };
    // Filled with push_back because the cases own their nodes through unique_ptr, and the elements
    // of an initializer list could only be copied.
    std::vector<TextCase> cases;
    cases.push_back({italicRun(u"x"), 16 * 0.62 * 1.18});
    cases.push_back({std::make_unique<OmmlText>(u"2", false, false), 16 * 0.6 * 1.08});
    cases.push_back({std::make_unique<OmmlText>(u"x", true, true), 16 * 0.62 * 1.08}); // plain wins over italicRun
    cases.push_back({italicRun(u""), 16 * 0.32 * 1.18});                                  // empty measures as a space
    for (auto& c : cases) {
        LaidOutOmml laid = layoutRoot(OmmlSeq::of(std::move(c.node)));
        auto texts = itemsOf<LaidOutOmmlText>(laid);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0].width, c.width, kEps);
        EXPECT_NEAR(texts[0].height, 16, kEps);
        // Holds for the empty node as well: its item carries a non-empty text, in line with the
        // space it was measured as.
        EXPECT_FALSE(texts[0].text.empty());
    }
}

// The x positions of the root's text items, to read the gaps between neighbours.
std::vector<double> textXs(const LaidOutOmml& laid) {
    std::vector<double> xs;
    for (const auto& t : itemsOf<LaidOutOmmlText>(laid)) xs.push_back(t.x);
    return xs;
}

TEST(OmmlLayout, Gaps) {
    const double s = 16;
    // Width of one italic letter of the ordinary class, 11.7056. The distance between the left
    // edges of two neighbours is this width plus the gap, so a and b at 0.06 s lie 11.7056 + 0.96
    // = 12.6656 apart.
    const double a = 0.62 * 1.18 * s;
    // a + b: 0.28 s on both sides of the operator.
    auto sum = layoutRoot(OmmlSeq::of(italicRun(u"a"), upright(u"+"), italicRun(u"b")));
    auto xs = textXs(sum);
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_NEAR(xs[1] - xs[0], a + 0.28 * s, kEps);
    // From the operator's left edge to b: its own upright width 0.72 * 1.08 * 16 = 12.4416 plus
    // the gap 4.48 makes 16.9216.
    EXPECT_NEAR(xs[2] - xs[1], 0.72 * 1.08 * s + 0.28 * s, kEps);
    // Two letters: 0.06 s.
    xs = textXs(layoutRoot(OmmlSeq::of(italicRun(u"a"), italicRun(u"b"))));
    EXPECT_NEAR(xs[1] - xs[0], a + 0.06 * s, kEps);
    // "+-" is an operator (it occurs in the operator string), "-+" is not.
    xs = textXs(layoutRoot(OmmlSeq::of(italicRun(u"a"), upright(u"+-"))));
    EXPECT_NEAR(xs[1] - xs[0], a + 0.28 * s, kEps);
    xs = textXs(layoutRoot(OmmlSeq::of(italicRun(u"a"), upright(u"-+"))));
    EXPECT_NEAR(xs[1] - xs[0], a + 0.06 * s, kEps);

    // A letter beside a fraction or radical: 0.22 s; beside a delimiter: 0.1 s. The structure's
    // own slot rectangle shows where it starts.
    struct Case {
        const char* name;
        // A factory rather than a node, because layout consumes the tree and a std::function can
        // be copied into the const table while a unique_ptr cannot.
        std::function<std::unique_ptr<OmmlNode>()> make;
        double gap;
    };
    const std::vector<Case> cases = {
        {"fraction", [] { return std::make_unique<OmmlFrac>(); }, 0.22 * s},
        {"radical", [] { return std::make_unique<OmmlRad>(); }, 0.22 * s},
        {"delimiter", [] { return std::make_unique<OmmlDelim>(); }, 0.1 * s},
        {"bar", [] { return std::make_unique<OmmlBar>(); }, 0.06 * s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OmmlSeq root;
        root.children.push_back(italicRun(u"a"));
        root.children.push_back(c.make());
        root.children.push_back(italicRun(u"b"));
        auto laid = layoutRoot(std::move(root));
        const auto* whole = slotNamed(laid, 0);
        ASSERT_NE(whole, nullptr);
        auto texts = itemsOf<LaidOutOmmlText>(laid);
        // The structures are built empty and add no text items, so the two texts found are the
        // letters a and b.
        ASSERT_EQ(texts.size(), 2u);
        // Root width = a + gap + structure + gap + b, and b starts after the second gap.
        double structureWidth = texts[1].x - texts[0].x - a - 2 * c.gap;
        EXPECT_NEAR(whole->width, 2 * a + 2 * c.gap + structureWidth, kEps);
        EXPECT_GT(structureWidth, 0);
    }
}

TEST(OmmlLayout, Delimiters) {
    const double s = 16;
    auto strokes = [](const LaidOutOmml& laid) { return itemsOf<LaidOutOmmlStroke>(laid); };
    auto both = layoutRoot(OmmlSeq::of(std::make_unique<OmmlDelim>(u"[", u"]", OmmlSeq::of(italicRun(u"x")))));
    auto st = strokes(both);
    ASSERT_EQ(st.size(), 2u);
    // Square brackets are reported with the same stroke kinds as round ones; only braces have
    // kinds of their own.
    EXPECT_EQ(st[0].kind, OmmlStrokeKind::parenLeft);
    EXPECT_EQ(st[1].kind, OmmlStrokeKind::parenRight);
    const double ew = 0.62 * 1.18 * s;
    expectRect(st[0], 8, 6, 0.42 * s, 1.12 * s + 6);
    // The content starts 0.5 s after the left edge, and the right stroke follows it after 0.08 s:
    // 8 + 8 + 11.7056 + 1.28 = 28.9856. Both strokes are 6 higher than the content, 17.92 + 6 =
    // 23.92.
    expectRect(st[1], 8 + 0.5 * s + ew + 0.08 * s, 6, 0.42 * s, 1.12 * s + 6);

    auto braces = layoutRoot(OmmlSeq::of(std::make_unique<OmmlDelim>(u"{", u"}", OmmlSeq::of(italicRun(u"x")))));
    st = strokes(braces);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].kind, OmmlStrokeKind::braceLeft);
    EXPECT_EQ(st[1].kind, OmmlStrokeKind::braceRight);

    auto open = layoutRoot(OmmlSeq::of(std::make_unique<OmmlDelim>(u"", u")", OmmlSeq::of(italicRun(u"x")))));
    st = strokes(open);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].kind, OmmlStrokeKind::parenRight);
    // The missing side still keeps its room.
    EXPECT_NEAR(slotNamed(open, 0)->width, slotNamed(both, 0)->width, kEps);
}

TEST(OmmlLayout, Structures) {
    const double s = 16;
    // A present, empty degree is a half-size placeholder.
    auto rad = layoutRoot(OmmlSeq::of(std::make_unique<OmmlRad>(OmmlSeq(), OmmlSeq::of(italicRun(u"x")))));
    // The degree takes number 1 because it is walked before the radicand. At half size, 8, its
    // placeholder is 6.8 by 8.8.
    const auto* degree = slotNamed(rad, 1);
    ASSERT_NE(degree, nullptr);
    EXPECT_TRUE(degree->empty);
    expectRect(*degree, 8, 6, 0.85 * 8, 1.1 * 8);
    auto radStrokes = itemsOf<LaidOutOmmlStroke>(rad);
    ASSERT_EQ(radStrokes.size(), 1u);
    EXPECT_EQ(radStrokes[0].kind, OmmlStrokeKind::radical);
    // The sign starts 2 after the degree's placeholder: 8 + 6.8 + 2 = 16.8.
    EXPECT_NEAR(radStrokes[0].x, 8 + 0.85 * 8 + 2, kEps);
    // Radicand items come before the degree's.
    ASSERT_EQ(rad.items.size(), 3u);
    EXPECT_NE(std::get_if<LaidOutOmmlText>(&rad.items[1]), nullptr);
    EXPECT_NE(std::get_if<LaidOutOmmlSlot>(&rad.items[2]), nullptr);

    // An n-ary operator without limits is 0.7 × 1.55 s plus 4 wider than its operand.
    auto nary = layoutRoot(
        OmmlSeq::of(std::make_unique<OmmlNary>(u"\u2211", std::nullopt, std::nullopt, OmmlSeq::of(italicRun(u"k")))));
    // Absent limits take no number, so slot 1 is the operand here. The difference in width is
    // 17.36 + 4 = 21.36.
    EXPECT_NEAR(slotNamed(nary, 0)->width - slotNamed(nary, 1)->width, 0.7 * 1.55 * s + 4, kEps);
    // Hidden limits are not laid out but keep their slot numbers.
    auto hidden = layoutRoot(OmmlSeq::of(
        std::make_unique<OmmlNary>(u"\u2211", OmmlSeq(), OmmlSeq::of(italicRun(u"n")), OmmlSeq(), true, false)));
    // Only the lower limit is hidden. Number 1 stays unused instead of passing to the upper limit,
    // so slot numbers keep matching the walk over the tree.
    EXPECT_EQ(slotNamed(hidden, 1), nullptr);
    EXPECT_NE(slotNamed(hidden, 2), nullptr);
    EXPECT_NE(slotNamed(hidden, 3), nullptr);

    // Only the bar fraction draws a rule; linear and skewed ones draw a slash.
    struct FracCase {
        OmmlFracType type;
        size_t rules;
        std::u16string slash;
    };
    for (const FracCase& c : std::vector<FracCase>{{OmmlFracType::bar, 1, u""},
                                                   {OmmlFracType::noBar, 0, u""},
                                                   {OmmlFracType::linear, 0, u"/"},
                                                   {OmmlFracType::skewed, 0, u"\u2044"}}) {
        SCOPED_TRACE(toString(c.type));
        auto laid = layoutRoot(
            OmmlSeq::of(std::make_unique<OmmlFrac>(OmmlSeq::of(italicRun(u"a")), OmmlSeq::of(italicRun(u"b")), c.type)));
        EXPECT_EQ(itemsOf<LaidOutOmmlRule>(laid).size(), c.rules);
        auto texts = itemsOf<LaidOutOmmlText>(laid);
        if (c.slash.empty()) {
            EXPECT_EQ(texts.size(), 2u);
        } else {
            ASSERT_EQ(texts.size(), 3u);
            // The slash is emitted before both parts and keeps the full size 16.
            EXPECT_EQ(texts[0].text, c.slash);
            EXPECT_NEAR(texts[0].fontSize, s, kEps);
        }
        EXPECT_EQ(slotNamed(laid, 1)->slotIndex, 1);
        EXPECT_NE(slotNamed(laid, 2), nullptr);
    }

    // A ragged matrix: 5 cells painted, 3 columns.
    std::vector<std::vector<OmmlSeq>> rows(2);
    for (int i = 0; i < 3; ++i) rows[0].emplace_back();
    for (int i = 0; i < 2; ++i) rows[1].emplace_back();
    auto matrix = layoutRoot(OmmlSeq::of(std::make_unique<OmmlMatrix>(std::move(rows))));
    auto cells = itemsOf<LaidOutOmmlSlot>(matrix);
    ASSERT_EQ(cells.size(), 5u);
    // A cell is set at 0.9 of the size, so its empty placeholder is 0.85 * 14.4 = 12.24 wide, with
    // 4 of padding on each side: 20.24 per column. The short second row does not narrow the
    // matrix, which stays 60.72 wide.
    const double column = 0.85 * 0.9 * s + 8;
    EXPECT_NEAR(slotNamed(matrix, 0)->width, 3 * column, kEps);
    EXPECT_NEAR(cells[2].x, 8 + 2 * column + 4, kEps);
    // A placeholder at 14.4 is 15.84 high, just below 16, so the minimum row height decides the
    // result: 6 + 2 + 16 = 24.
    EXPECT_NEAR(cells[3].y, 6 + 2 + s, kEps); // rows are at least the matrix's own size high

    // Scripts: the superscript sits after the base at the top; an italicRun letter makes a sequence
    // 0.82 s above and 0.3 s below its baseline.
    auto script = layoutRoot(OmmlSeq::of(std::make_unique<OmmlScript>(OmmlSeq::of(italicRun(u"x")), std::nullopt,
                                                                      OmmlSeq::of(italicRun(u"2")), OmmlScriptKind::sup)));
    auto texts = itemsOf<LaidOutOmmlText>(script);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NEAR(texts[1].x, texts[0].x + texts[0].width, kEps);
    EXPECT_NEAR(texts[1].fontSize, 0.62 * s, kEps);
    // The base is pushed down by 0.55 of the superscript's height: 0.55 * 1.12 * 9.92 = 6.11072.
    EXPECT_NEAR(texts[0].y - texts[1].y, 0.55 * 1.12 * 0.62 * s, kEps);

    // Function, accent, limit and bar emit their own marks.
    auto misc = layoutRoot(OmmlSeq::of(std::make_unique<OmmlFunc>(u"sin", OmmlSeq::of(italicRun(u"x"))),
                                       std::make_unique<OmmlAcc>(u"~", OmmlSeq::of(italicRun(u"a"))),
                                       std::make_unique<OmmlLimLow>(OmmlSeq::of(italicRun(u"n"))),
                                       std::make_unique<OmmlBar>(OmmlSeq::of(italicRun(u"z")))));
    auto t = itemsOf<LaidOutOmmlText>(misc);
    std::vector<std::u16string> words;
    for (const auto& i : t) words.push_back(i.text);
    // Fixes the order inside each structure: a function name, an accent mark and the word lim come
    // before their arguments. The bar adds no text, only the single rule counted below.
    EXPECT_EQ(words, (std::vector<std::u16string>{u"sin", u"x", u"~", u"a", u"lim", u"n", u"z"}));
    EXPECT_FALSE(t[0].italic);
    // Item 5 is the n under lim, set at 0.55 * 16 = 8.8.
    EXPECT_NEAR(t[4 + 1].fontSize, 0.55 * s, kEps);
    EXPECT_EQ(itemsOf<LaidOutOmmlRule>(misc).size(), 1u);
}

TEST(OmmlLayout, DeepHandMadeTreeStaysBounded) {
    OmmlSeq root;
    OmmlSeq* at = &root;
    for (int i = 0; i < kOmmlMaxDepth + 50; ++i) {
        auto bar = std::make_unique<OmmlBar>();
        // Taken before the move. Moving the unique_ptr hands over ownership but leaves the bar at
        // its address, so the pointer to its inner sequence stays valid for the next round.
        OmmlSeq* next = &bar->e;
        at->children.push_back(std::move(bar));
        at = next;
    }
    at->children.push_back(italicRun(u"x"));
    auto laid = layoutRoot(std::move(root));
    EXPECT_TRUE(itemsOf<LaidOutOmmlText>(laid).empty()); // the innermost text is beyond the cap
    EXPECT_GT(laid.height, 0);
}

} // namespace
} // namespace kivo
