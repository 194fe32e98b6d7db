// Equation painting on the recording device, and slot and caret hit-testing on laid-out
// equations, both hand-made (exact geometry) and from the equation layout (real nesting).
#include "office_editor/editor_word/paint_equation.h"

#include "office_engine/word/omml_edit.h"
#include "office_engine/word/omml_layout.h"
#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

// Gives the item exactly the rectangle passed in. Nothing is measured, so each of the text's
// characters takes width / length whatever the font.
LaidOutOmmlText textItem(double x, double y, double w, double h, std::u16string text) {
    LaidOutOmmlText t;
    t.x = x, t.y = y, t.width = w, t.height = h;
    t.text = std::move(text);
    t.fontSize = 12;
    return t;
}

// `index` is the cell number that the painter and the hit tests use. `empty` marks a slot without
// content, which is painted as a placeholder.
LaidOutOmmlSlot slotItem(int index, double x, double y, double w, double h, bool empty = false) {
    LaidOutOmmlSlot s;
    s.x = x, s.y = y, s.width = w, s.height = h;
    s.slotIndex = index;
    s.empty = empty;
    return s;
}

// x a/b: the root holds a text and a structure, so the root (0), the numerator (1) and the
// denominator (2) are cells; "a" and "b" lie inside the root's rectangle too.
OmmlEquation fraction(bool emptyDenominator = false) {
    // A default OmmlSeq has no items, which is what makes the denominator's slot come out empty.
    // `den` is moved into the fraction below, so each call builds a fresh tree.
    OmmlSeq den = emptyDenominator ? OmmlSeq() : OmmlSeq::of(std::make_unique<OmmlText>(u"b"));
    return OmmlEquation(OmmlSeq::of(std::make_unique<OmmlText>(u"x"),
                                    std::make_unique<OmmlFrac>(OmmlSeq::of(std::make_unique<OmmlText>(u"a")), std::move(den))));
}

// Finds the first item with exactly this text, or null. The pointer leads into `layout.items`, so
// the layout must outlive it and must not have items added meanwhile.
const LaidOutOmmlText* findText(const LaidOutOmml& layout, std::u16string_view text) {
    for (const auto& item : layout.items)
        if (const auto* t = std::get_if<LaidOutOmmlText>(&item); t && t->text == text) return t;
    return nullptr;
}

std::vector<std::u16string> textsOf(const std::vector<const LaidOutOmmlText*>& texts) {
    std::vector<std::u16string> out;
    for (const auto* t : texts) out.push_back(t->text);
    return out;
}

// `other` is for calls that match no known colour; the tests use it to catch painting they do not
// expect.
enum class Part { background, tint, activeFill, cellOutline, ink, placeholder, activeOutline, caret, frame, other };

// What a recorded call of the painter is, told by its colours and widths.
Part partOf(const RecordedOp& op) {
    // The order of the checks matters: fills are tested before strokes, so a shape that is both
    // filled and stroked counts by its fill.
    if (op.kind == Kind::text) return op.strokeColor() == 0xFF1F4E79 ? Part::ink : Part::other;
    if (op.kind == Kind::line && op.strokeColor() == 0xFF1F4E79) return Part::ink;
    if (op.filled() && op.fillColor() == 0xFFF7FBFF) return Part::background;
    if (op.filled() && op.fillColor() == 0x142B579A) return Part::tint;
    if (op.filled() && op.fillColor() == 0xFFE8F1FB) return Part::activeFill;
    // Cell outlines and placeholders share a colour, so only the pen width tells them apart. The
    // comparison is exact, so a change of the painter's 0.9 must be made here too.
    if (op.stroked() && op.strokeColor() == 0xFFB4C7E7) return op.pen.widthF() == 0.9 ? Part::cellOutline : Part::placeholder;
    if (op.stroked() && op.strokeColor() == 0xFF1F4E79) return Part::ink;
    if (op.stroked() && op.strokeColor() == 0xFF2B579A) {
        // Caret, active outline and frame share one colour. The width of 1.4 picks out the caret;
        // of the other two, the outline is drawn under the clip and the frame without it.
        if (op.pen.widthF() == 1.4) return Part::caret;
        return op.clipped ? Part::activeOutline : Part::frame;
    }
    return Part::other;
}

// `parts[i]` classifies `device.ops()[i]`, so the two lists always have the same length and order.
// It is handed out by pointer because a Qt paint device cannot be copied.
struct Painted {
    RecordingPaintDevice device;
    std::vector<Part> parts;
};

std::unique_ptr<Painted> paintEquation(const LaidOutOmml& layout, const OmmlSeq* root, std::optional<int> active, bool selected,
                                       bool showCaret, int caretOffset = 0, QRectF box = QRectF()) {
    auto out = std::make_unique<Painted>();
    // Without a box the equation is painted at its natural size at (100, 200). The offset keeps
    // equation coordinates and device coordinates apart, so a missing translation shows up in the
    // recorded transform.
    if (box.isNull()) box = QRectF(100, 200, layout.width, layout.height);
    {
        // The inner scope ends the painter before the recording is read; a QPainter must also be
        // finished before its device goes away.
        QPainter painter(&out->device);
        PaintEquation::paint(painter, box, layout, caretOffset, showCaret, active, root, selected);
    }
    for (const RecordedOp& op : out->device.ops()) out->parts.push_back(partOf(op));
    return out;
}

} // namespace

TEST(PaintEquation, PaintsInOrderBackgroundTintActiveCellOutlinesInkActiveOutlineCaretFrame) {
    OmmlEquation equation = fraction(true);
    const LaidOutOmml layout = OmmlLayout::layout(equation, 12);
    // The numerator (1) is active while the denominator (2) is the empty one. Were the empty slot
    // active, its placeholder would not be drawn and that step would be missing.
    const auto painted = paintEquation(layout, &equation.root, 1, true, true);
    const std::vector<Part>& parts = painted->parts;
    // Ranks of the steps in painting order; placeholders stand among the ink.
    const auto rank = [](Part p) {
        switch (p) {
        case Part::background: return 0;
        case Part::tint: return 1;
        case Part::activeFill: return 2;
        case Part::cellOutline: return 3;
        case Part::ink:
        case Part::placeholder: return 4;
        case Part::activeOutline: return 5;
        case Part::caret: return 6;
        case Part::frame: return 7;
        case Part::other: return -1;
        }
        return -1;
    };
    ASSERT_FALSE(parts.empty());
    // Ranks may repeat but not fall, so several ink calls in a row are fine, while ink after the
    // caret fails. This alone would accept a missing step, so the loop after it asks for every
    // part by name.
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_NE(rank(parts[i]), -1) << i;
        if (i > 0) {
            EXPECT_LE(rank(parts[i - 1]), rank(parts[i])) << i;
        }
    }
    for (Part p : {Part::background, Part::tint, Part::activeFill, Part::cellOutline, Part::ink, Part::placeholder,
                   Part::activeOutline, Part::caret, Part::frame})
        EXPECT_NE(std::find(parts.begin(), parts.end(), p), parts.end()) << int(p);
    // Everything but the frame is clipped to the box grown by 1, and drawn in equation coordinates.
    const auto& ops = painted->device.ops();
    EXPECT_FALSE(ops.back().clipped);
    // The frame lies 2 outside the box on each side: 100 - 2 = 98, 200 - 2 = 198, and each
    // dimension grows by 4. The clip at 1 outside would cut it off, so it has to be drawn after
    // the clip is lifted.
    EXPECT_EQ(ops.back().rect, QRectF(98, 198, layout.width + 4, layout.height + 4));
    EXPECT_TRUE(ops.front().clipped);
    EXPECT_EQ(ops.front().clip.boundingRect(), QRectF(99, 199, layout.width + 2, layout.height + 2));
    // The second call is the first one after the background. Its transform puts the equation's (0,
    // 0) on the box's corner; there is no scaling because the box has the layout's own size.
    EXPECT_EQ(ops[1].transform, QTransform::fromTranslate(100, 200));
}

TEST(PaintEquation, AnUnselectedEquationGetsBackgroundPlaceholdersAndInkOnly) {
    OmmlEquation equation = fraction(true);
    const LaidOutOmml layout = OmmlLayout::layout(equation, 12);
    const auto painted = paintEquation(layout, &equation.root, std::nullopt, false, false);
    // The set drops order and repeats. Comparing it whole also rules out a caret, a tint or any
    // call that falls under `other`.
    std::set<Part> seen(painted->parts.begin(), painted->parts.end());
    EXPECT_EQ(seen, (std::set<Part>{Part::background, Part::ink, Part::placeholder}));
    // The empty denominator is outlined, the text drawn.
    EXPECT_EQ(std::count(painted->parts.begin(), painted->parts.end(), Part::placeholder), 1);
    EXPECT_TRUE(painted->device.allText().contains(QStringLiteral("x")));
}

TEST(PaintEquation, ACellFillingNearlyTheWholeEquationGetsNoOutline) {
    OmmlSeq root = OmmlSeq::of(std::make_unique<OmmlText>(u"x"));
    // A root holding nothing but a text still counts as a cell. Without that no outline could be
    // expected in any of the cases below.
    ASSERT_EQ(OmmlEdit::cellIndexes(root), std::set<int>{0});
    const struct {
        double textWidth, textHeight;
        bool outlined;
    } cases[] = {
        {84, 30, false}, // cell 88 × 34 of 100 × 40
        {83, 30, true},  // 87 wide
        {84, 27, true},  // 31 high
    };
    // A cell is its texts' rectangle grown by 2 on each side, so a text 84 × 30 gives 88 × 34. The
    // second and third cases shrink one dimension each and bring the outline back, so it is left
    // out only when both width and height nearly fill the equation.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.textWidth << " x " << c.textHeight);
        LaidOutOmml layout;
        layout.width = 100;
        layout.height = 40;
        layout.items.push_back(textItem(5, 5, c.textWidth, c.textHeight, u"x"));
        layout.slots.push_back(slotItem(0, 5, 5, c.textWidth, c.textHeight));
        const auto painted = paintEquation(layout, &root, 0, true, false);
        EXPECT_EQ(std::count(painted->parts.begin(), painted->parts.end(), Part::cellOutline), c.outlined ? 1 : 0);
        // The active outline does not depend on the size: it is there in every case, so the active
        // cell stays marked even when its ordinary outline is left out.
        EXPECT_EQ(std::count(painted->parts.begin(), painted->parts.end(), Part::activeOutline), 1);
    }
}

TEST(PaintEquation, TheCaretInAnEmptySlotStandsAtTheCentreOfItsPlaceholder) {
    OmmlEquation equation;
    const LaidOutOmml layout = OmmlLayout::layout(equation, 12);
    // An equation without content still lays out one slot, the empty root, so there is a place to
    // type in.
    ASSERT_EQ(layout.slots.size(), 1u);
    const LaidOutOmmlSlot& slot = layout.slots[0];
    ASSERT_TRUE(slot.empty);
    // The caret offset of 5 lies beyond a slot that has no characters, so it must have no effect
    // on the position.
    const auto painted = paintEquation(layout, &equation.root, 0, true, true, 5, QRectF(0, 0, layout.width, layout.height));
    std::vector<RecordedOp> carets;
    for (const RecordedOp& op : painted->device.ops())
        if (partOf(op) == Part::caret) carets.push_back(op);
    ASSERT_EQ(carets.size(), 1u);
    // The placeholder's cell is the slot grown by 1.2 on each side. Growing it evenly keeps the
    // centre, and the caret stops 1 short of the cell's top and bottom.
    const QRectF grown = QRectF(slot.x, slot.y, slot.width, slot.height).adjusted(-1.2, -1.2, 1.2, 1.2);
    EXPECT_DOUBLE_EQ(carets[0].line.x1(), grown.center().x());
    EXPECT_DOUBLE_EQ(carets[0].line.x2(), grown.center().x());
    EXPECT_DOUBLE_EQ(carets[0].line.y1(), grown.top() + 1);
    EXPECT_DOUBLE_EQ(carets[0].line.y2(), grown.bottom() - 1);
    // The active placeholder is not outlined as a placeholder.
    EXPECT_EQ(std::count(painted->parts.begin(), painted->parts.end(), Part::placeholder), 0);
    // Without the show-caret flag, no caret.
    const auto hidden = paintEquation(layout, &equation.root, 0, true, false);
    EXPECT_EQ(std::count(hidden->parts.begin(), hidden->parts.end(), Part::caret), 0);
}

TEST(PaintEquation, CaretPositionWalksTheSlotsTextsSpreadEvenly) {
    LaidOutOmml layout;
    layout.width = 80;
    layout.height = 30;
    layout.items = {textItem(40, 5, 20, 20, u"cd"), textItem(10, 5, 20, 20, u"ab")}; // out of x order
    layout.slots = {slotItem(0, 8, 5, 60, 20)};
    // The cell comes from the texts, not from the slot's own rectangle of 8 … 68: they span 10 …
    // 60 by 5 … 25, and 2 more on each side gives (8, 3) 54 × 24. The empty set means that no
    // nested cell can claim a text.
    const QRectF cell = PaintEquation::_cellRect(layout, layout.slots[0], {});
    EXPECT_EQ(cell, QRectF(8, 3, 54, 24));
    const struct {
        int offset;
        double x;
    } cases[] = {{-3, 10}, {0, 10}, {1, 20}, {2, 30}, {3, 50}, {4, 60}, {5, 61}, {99, 61}};
    // Texts are walked by x, not in list order: "ab" covers offsets 0 … 2 at 10 per character,
    // "cd" goes on from 40. Offset 2 stays at the end of "ab" (30) and does not jump to 40; 3 is
    // 40 + 10 = 50. Negative offsets act as 0, and those past the end stand at 61, just beyond the
    // last edge at 60.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(PaintEquation::caretPosition(layout, layout.slots[0], c.offset, {}, cell), c.x) << c.offset;
}

TEST(PaintEquation, AClickLandsAfterTheCharactersWhoseCentreIsLeftOfIt) {
    LaidOutOmml layout;
    layout.width = 60;
    layout.height = 30;
    layout.items = {textItem(0, 5, 40, 20, u"abcd")}; // centres at 5, 15, 25, 35
    layout.slots = {slotItem(0, 0, 5, 40, 20)};
    const struct {
        double x;
        int offset;
    } cases[] = {{-10, 0}, {4, 0}, {5, 1}, {12, 1}, {16, 2}, {34, 3}, {100, 4}};
    // A click exactly on a centre counts as right of it, so 5 gives 1 while 4 gives 0. At 16 the
    // centres 5 and 15 are passed, which gives 2. Clicks outside the text end at 0 or at its
    // length, 4.
    for (const auto& c : cases) EXPECT_EQ(PaintEquation::hitCaret(layout, QPointF(c.x, 10), nullptr, 0), c.offset) << c.x;
    EXPECT_EQ(PaintEquation::hitCaret(layout, QPointF(100, 10), nullptr, 7), 0); // no such slot
}

TEST(PaintEquation, ATextInASmallerNestedCellBelongsToThatCell) {
    OmmlEquation equation = fraction();
    ASSERT_EQ(OmmlEdit::cellIndexes(equation.root), (std::set<int>{0, 1, 2}));
    const LaidOutOmml layout = OmmlLayout::layout(equation, 12);
    // The same set goes to every call below. It tells which slots are cells of their own and may
    // therefore take texts away from the slot around them.
    const std::set<int> cells = OmmlEdit::cellIndexes(equation.root);
    const auto* root = PaintEquation::_slotByIndex(layout, 0);
    const auto* num = PaintEquation::_slotByIndex(layout, 1);
    ASSERT_TRUE(root && num);
    // "a" lies in the root's rectangle as well, but the numerator's is smaller, so the numerator
    // owns it.
    EXPECT_EQ(textsOf(PaintEquation::_ownedTexts(layout, *num, cells)), std::vector<std::u16string>{u"a"});
    for (const std::u16string& t : textsOf(PaintEquation::_ownedTexts(layout, *root, cells))) {
        EXPECT_NE(t, u"a");
        EXPECT_NE(t, u"b");
    }
    // The root's caret walks only its own text: after "x+" it stands at that text's right edge.
    const auto* xText = findText(layout, u"x");
    ASSERT_TRUE(xText);
    const QRectF rootCell = PaintEquation::_cellRect(layout, *root, cells);
    EXPECT_DOUBLE_EQ(PaintEquation::caretPosition(layout, *root, 1, cells, rootCell), xText->x + xText->width);
    // The root's cell is built from the texts it owns, so it ends before the fraction. If "a" or
    // "b" were counted, the cell would stretch across the fraction and take clicks meant for the
    // numerator or denominator.
    EXPECT_LT(rootCell.right(), findText(layout, u"a")->x);
}

// A cell extends 2 beyond its texts and can be hit from up to 3 further out. A point 4.5 left of
// "x" is thus 2.5 outside the root's cell and still within reach.
TEST(PaintEquation, HitSlotTakesTheSmallestCellInReachElseTheNearest) {
    OmmlEquation equation = fraction();
    const LaidOutOmml layout = OmmlLayout::layout(equation, 12);
    const auto* a = findText(layout, u"a");
    const auto* b = findText(layout, u"b");
    const auto* x = findText(layout, u"x");
    ASSERT_TRUE(a && b && x);
    // Centres and edges are taken from the layout instead of being written as numbers, because the
    // real layout decides where the texts stand.
    const auto centre = [](const LaidOutOmmlText* t) { return QPointF(t->x + t->width / 2, t->y + t->height / 2); };
    EXPECT_EQ(PaintEquation::hitSlot(layout, centre(a), &equation.root), 1);
    EXPECT_EQ(PaintEquation::hitSlot(layout, centre(b), &equation.root), 2);
    EXPECT_EQ(PaintEquation::hitSlot(layout, centre(x), &equation.root), 0);
    // Just outside a cell (within 3) still hits it; far away, the nearest cell.
    EXPECT_EQ(PaintEquation::hitSlot(layout, QPointF(x->x - 4.5, x->y + x->height / 2), &equation.root), 0);
    EXPECT_EQ(PaintEquation::hitSlot(layout, QPointF(-500, x->y + x->height / 2), &equation.root), 0);
    // Far above or below the fraction no cell is in reach and distance decides: the numerator is
    // nearest from above, the denominator from below.
    EXPECT_EQ(PaintEquation::hitSlot(layout, QPointF(a->x + a->width / 2, -500), &equation.root), 1);
    EXPECT_EQ(PaintEquation::hitSlot(layout, QPointF(b->x + b->width / 2, 500), &equation.root), 2);
    // No slots: none.
    EXPECT_EQ(PaintEquation::hitSlot(LaidOutOmml(), QPointF(0, 0), &equation.root), std::nullopt);
}

TEST(PaintEquation, RulesAndRadicalsKeepTheirWidthsInBounds) {
    const struct {
        double thickness, drawn;
    } rules[] = {{0.5, 1.0}, {1.5, 1.5}, {3, 2.2}};
    // The drawn width is the rule's thickness held within 1 … 2.2, so 0.5 is raised to 1, 1.5
    // passes unchanged and 3 is cut to 2.2.
    for (const auto& r : rules) {
        LaidOutOmml layout;
        layout.width = 50;
        layout.height = 20;
        LaidOutOmmlRule rule;
        rule.x = 5, rule.y = 10, rule.width = 30, rule.height = r.thickness;
        layout.items.push_back(rule);
        // Neither an equation nor an active slot is needed to draw the ink, so a null root is
        // valid here.
        const auto painted = paintEquation(layout, nullptr, std::nullopt, false, false);
        const auto lines = painted->device.ops(Kind::line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_DOUBLE_EQ(lines[0].pen.widthF(), r.drawn);
        // The line runs along the rule's `y` from 5 to 5 + 30 = 35. It stays at 10 for all three
        // thicknesses and is not shifted by half of one.
        EXPECT_EQ(lines[0].line, QLineF(5, 10, 35, 10));
        EXPECT_EQ(lines[0].pen.capStyle(), Qt::RoundCap);
    }

    // Hook width 0.42 × height within 8 … 0.28 × width; a radical under 28.6 wide keeps 8.
    EXPECT_DOUBLE_EQ(PaintEquation::radicalHookWidth(100, 30), 12.6);
    // 0.42 × 10 = 4.2 is raised to the lower bound of 8.
    EXPECT_DOUBLE_EQ(PaintEquation::radicalHookWidth(100, 10), 8);
    // 0.42 × 30 = 12.6 is more than 0.28 × 40 = 11.2, so the width limits the hook.
    EXPECT_DOUBLE_EQ(PaintEquation::radicalHookWidth(40, 30), 11.2);
    // The upper bound of 0.28 × 20 = 5.6 falls below 8 here, and the lower bound wins.
    EXPECT_DOUBLE_EQ(PaintEquation::radicalHookWidth(20, 30), 8);
    LaidOutOmml layout;
    layout.width = 40;
    layout.height = 40;
    // The kind is left unset, so this relies on a new stroke being a radical.
    LaidOutOmmlStroke radical;
    radical.x = 2, radical.y = 4, radical.width = 20, radical.height = 30;
    layout.items.push_back(radical);
    const auto painted = paintEquation(layout, nullptr, std::nullopt, false, false);
    const auto paths = painted->device.ops(Kind::path);
    ASSERT_EQ(paths.size(), 2u); // background, radical
    const QPainterPath& sign = paths[1].path;
    // One start point and three line ends: the hook's start, its foot, the top of the sign and the
    // end of the bar.
    ASSERT_EQ(sign.elementCount(), 4);
    EXPECT_DOUBLE_EQ(sign.elementAt(0).y, 4 + 0.55 * 30);
    // The radical is 20 wide, so its hook takes the minimum of 8 and the bar begins at 2 + 8 = 10.
    // It ends at the right edge, 2 + 20 = 22.
    EXPECT_DOUBLE_EQ(sign.elementAt(2).x, 2 + 8);
    EXPECT_DOUBLE_EQ(sign.elementAt(3).x, 22);
    EXPECT_EQ(paths[1].pen.joinStyle(), Qt::RoundJoin);
    EXPECT_DOUBLE_EQ(paths[1].pen.widthF(), 1.2);
}

TEST(PaintEquation, BowsBulgeOutwards) {
    for (OmmlStrokeKind kind : {OmmlStrokeKind::parenLeft, OmmlStrokeKind::braceLeft, OmmlStrokeKind::parenRight, OmmlStrokeKind::braceRight}) {
        LaidOutOmml layout;
        layout.width = 40;
        layout.height = 40;
        LaidOutOmmlStroke bow;
        bow.x = 10, bow.y = 0, bow.width = 6, bow.height = 30;
        bow.kind = kind;
        layout.items.push_back(bow);
        const auto painted = paintEquation(layout, nullptr, std::nullopt, false, false);
        // The background is recorded as a path too, so the bow is the last path, not the first.
        const QPainterPath& path = painted->device.ops(Kind::path).back().path;
        const bool opening = kind == OmmlStrokeKind::parenLeft || kind == OmmlStrokeKind::braceLeft;
        // The bow's box spans 10 … 16. An opening sign starts at the right edge and curves to the
        // left, a closing one starts at the left edge and curves to the right, so the box's
        // middle, 13, separates the two.
        EXPECT_EQ(path.elementAt(0).x, opening ? 16 : 10);
        // The middle of the curve lies towards the bulging side.
        const double mid = path.pointAtPercent(0.5).x();
        EXPECT_TRUE(opening ? mid < 13 : mid > 13) << int(kind);
    }
}
