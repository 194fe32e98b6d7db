/*
 * Checks the equation tree itself: the order in which OmmlEdit::slots visits its sequences, the
 * defaults of the node constructors, enum names, deep copying and the collecting of plain text.
 * Trees are built from txt and seqOf, and slotLabels reduces a walk to readable strings, which
 * both the order tests and the copy test compare. The copy test depends on the order in which
 * everyKind adds its nodes, since it reads them back by index.
 */
#include "office_engine/word/omml_edit.h"
#include "office_engine/word/omml_equation.h"
#include "office_engine/word/omml_linear_plain.h"
#include "office_engine/word/omml_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kivo {
namespace {

// Passes only the string, leaving the style flags at their constructor defaults.
std::unique_ptr<OmmlText> txt(std::u16string s) {
    return std::make_unique<OmmlText>(std::move(s));
}

OmmlSeq seqOf(std::u16string s) {
    return OmmlSeq::of(txt(std::move(s)));
}

// The first text of every slot ("" for a slot without a leading text), in walk order: shows the
// order of the walk without naming addresses.
std::vector<std::u16string> slotLabels(const OmmlSeq& root) {
    std::vector<std::u16string> labels;
    for (const OmmlSeq* slot : OmmlEdit::slots(root)) {
        // The cast gives null when the first child is a structure, so such a slot is labelled ""
        // just like an empty one. That is why the root shows as "" in most cases below.
        const auto* first = slot->children.empty() ? nullptr : dynamic_cast<const OmmlText*>(slot->children[0].get());
        labels.push_back(first ? first->text : u"");
    }
    return labels;
}

TEST(OmmlModel, SlotWalkOrder) {
    struct Case {
        const char* name;
        std::function<OmmlSeq()> build;
        std::vector<std::u16string> labels;
    };
    // The walk is pre-order: a slot is listed first, then the slots inside its children from left
    // to right. For x squared over d that gives root, numerator, x, 2, d. Each case builds its
    // tree afresh through a function, so the table itself holds no nodes.
    const std::vector<Case> cases = {
        {"fraction: root, num, den",
         [] { return OmmlSeq::of(std::make_unique<OmmlFrac>(seqOf(u"a"), seqOf(u"b"))); },
         {u"", u"a", u"b"}},
        {"script in a delimiter: root, e, base, sub",
         [] {
             return OmmlSeq::of(std::make_unique<OmmlDelim>(
                 u"(", u")", OmmlSeq::of(std::make_unique<OmmlScript>(seqOf(u"x"), seqOf(u"i")))));
         },
         {u"", u"", u"x", u"i"}},
        {"pre-scripts keep base, sub, sup",
         [] {
             // The order follows the constructor's arguments, not the place on the page: the base
             // comes first even though these scripts stand before it.
             return OmmlSeq::of(
                 std::make_unique<OmmlScript>(seqOf(u"x"), seqOf(u"i"), seqOf(u"2"), OmmlScriptKind::preSubSup));
         },
         {u"", u"x", u"i", u"2"}},
        {"radical without degree: only e",
         [] { return OmmlSeq::of(std::make_unique<OmmlRad>(std::nullopt, seqOf(u"x"))); },
         {u"", u"x"}},
        {"radical with degree: deg, then e",
         [] { return OmmlSeq::of(std::make_unique<OmmlRad>(seqOf(u"3"), seqOf(u"x"))); },
         {u"", u"3", u"x"}},
        {"n-ary: hidden limits still walk, then the operand",
         [] {
             // Both hide flags are set, yet i and n are still visited. Hiding affects display, not
             // the numbering of slots.
             return OmmlSeq::of(
                 std::make_unique<OmmlNary>(u"\u2211", seqOf(u"i"), seqOf(u"n"), seqOf(u"k"), true, true));
         },
         {u"", u"i", u"n", u"k"}},
        {"n-ary without limits", [] { return OmmlSeq::of(std::make_unique<OmmlNary>()); }, {u"", u""}},
        {"limit: e, then lim",
         [] { return OmmlSeq::of(std::make_unique<OmmlLimLow>(seqOf(u"x"))); },
         {u"", u"lim", u"x"}},
        {"accent, function, bar",
         [] {
             return OmmlSeq::of(std::make_unique<OmmlAcc>(u"\u02C6", seqOf(u"a")),
                                std::make_unique<OmmlFunc>(u"sin", seqOf(u"b")),
                                std::make_unique<OmmlBar>(seqOf(u"c")));
         },
         {u"", u"a", u"b", u"c"}},
        {"pre-order: the numerator's inner slots come before the denominator",
         [] {
             return OmmlSeq::of(std::make_unique<OmmlFrac>(
                 OmmlSeq::of(std::make_unique<OmmlScript>(seqOf(u"x"), std::nullopt, seqOf(u"2"), OmmlScriptKind::sup)),
                 seqOf(u"d")));
         },
         {u"", u"", u"x", u"2", u"d"}},
        {"a nested sequence is a slot of its own",
         [] {
             // Moves the sequence into the new node instead of wrapping it in another one, so n
             // adds a single slot to the walk.
             auto inner = std::make_unique<OmmlSeq>(seqOf(u"n"));
             return OmmlSeq::of(txt(u"r"), std::move(inner), std::make_unique<OmmlBar>(seqOf(u"b")));
         },
         {u"r", u"n", u"b"}},
        {"matrix cells row by row, ragged rows",
         [] {
             // Three cells and one cell: with the root the walk has five entries, and the short
             // row is not padded.
             std::vector<std::vector<OmmlSeq>> rows(2);
             rows[0].push_back(seqOf(u"a"));
             rows[0].push_back(seqOf(u"b"));
             rows[0].push_back(seqOf(u"c"));
             rows[1].push_back(seqOf(u"d"));
             return OmmlSeq::of(std::make_unique<OmmlMatrix>(std::move(rows)));
         },
         {u"", u"a", u"b", u"c", u"d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OmmlSeq root = c.build();
        EXPECT_EQ(slotLabels(root), c.labels);
        // Compares addresses: the first entry is the caller's own root, not a copy.
        EXPECT_EQ(OmmlEdit::slots(root)[0], &root);
    }
}

TEST(OmmlModel, Defaults) {
    OmmlMatrix matrix;
    ASSERT_EQ(matrix.rows.size(), 2u);
    for (const auto& row : matrix.rows) {
        ASSERT_EQ(row.size(), 2u);
        for (const auto& cell : row) EXPECT_TRUE(cell->isEmpty());
    }
    OmmlSeq root = OmmlSeq::of(std::make_unique<OmmlMatrix>());
    auto walk = OmmlEdit::slots(root);
    // The root plus the four cells of the default 2 by 2 matrix.
    ASSERT_EQ(walk.size(), 5u);
    auto* m = static_cast<OmmlMatrix*>(root.children[0].get());
    // Cells are held by pointer, and the walk returns those same objects, going through row 0
    // before row 1.
    EXPECT_EQ(walk[1], m->rows[0][0].get());
    EXPECT_EQ(walk[2], m->rows[0][1].get());
    EXPECT_EQ(walk[3], m->rows[1][0].get());
    EXPECT_EQ(walk[4], m->rows[1][1].get());

    // An explicit empty list means no rows at all; it does not fall back to the 2 by 2 default.
    EXPECT_TRUE(OmmlMatrix(std::vector<std::vector<OmmlSeq>>{}).rows.empty());

    // A single argument is the limit below. The base e is then filled with the word lim, set plain
    // and not italic.
    OmmlLimLow lim(seqOf(u"x"));
    ASSERT_EQ(lim.e.children.size(), 1u);
    const auto* base = dynamic_cast<const OmmlText*>(lim.e.children[0].get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->text, u"lim");
    EXPECT_FALSE(base->italic);
    EXPECT_TRUE(base->plain);

    OmmlNary nary;
    EXPECT_EQ(nary.chr, u"\u222B");
    // An absent limit is a null pointer, which differs from a limit that is present but empty.
    EXPECT_EQ(nary.sub, nullptr);
    EXPECT_EQ(OmmlAcc().chr, u"\u02C6");
    EXPECT_EQ(OmmlFunc().name, u"sin");
    OmmlDelim delim;
    EXPECT_EQ(delim.begChr + delim.endChr, u"()");
    EXPECT_TRUE(OmmlSeq().isEmpty());
}

TEST(OmmlModel, EnumTexts) {
    EXPECT_EQ(toString(OmmlFracType::noBar), "OmmlFracType.noBar");
    // The enumerator carries an underscore because inline is a C++ keyword; the text form drops
    // it.
    EXPECT_EQ(toString(OmmlDisplay::inline_), "OmmlDisplay.inline");
    EXPECT_EQ(toString(OmmlDisplay::display), "OmmlDisplay.display");
    EXPECT_EQ(toString(OmmlView::professional), "OmmlView.professional");
    EXPECT_EQ(toString(OmmlScriptKind::preSubSup), "OmmlScriptKind.preSubSup");
    EXPECT_EQ(toString(OmmlStrokeKind::braceRight), "OmmlStrokeKind.braceRight");
}

// An equation holding one of every kind, with every optional argument present somewhere.
OmmlEquation everyKind() {
    OmmlSeq root;
    root.children.push_back(std::make_unique<OmmlText>(u"x", false, true));
    root.children.push_back(std::make_unique<OmmlFrac>(seqOf(u"a"), seqOf(u"b"), OmmlFracType::skewed));
    root.children.push_back(
        std::make_unique<OmmlScript>(seqOf(u"y"), seqOf(u"i"), seqOf(u"2"), OmmlScriptKind::subSup));
    root.children.push_back(std::make_unique<OmmlRad>(seqOf(u"3"), seqOf(u"z")));
    // Has a lower limit but no upper one, and differing hide flags, so a copy that swaps the two
    // sides or invents a missing limit is noticed.
    root.children.push_back(std::make_unique<OmmlNary>(u"\u2211", seqOf(u"k"), std::nullopt, seqOf(u"f"), false, true));
    root.children.push_back(std::make_unique<OmmlDelim>(u"[", u"", seqOf(u"d")));
    root.children.push_back(std::make_unique<OmmlMatrix>());
    // Stands beside the default matrix so that a copy which rebuilds an empty matrix with default
    // cells would show up.
    root.children.push_back(std::make_unique<OmmlMatrix>(std::vector<std::vector<OmmlSeq>>{}));
    root.children.push_back(std::make_unique<OmmlAcc>(u"~", seqOf(u"v")));
    root.children.push_back(std::make_unique<OmmlFunc>(u"log", seqOf(u"w")));
    root.children.push_back(std::make_unique<OmmlLimLow>(seqOf(u"n")));
    root.children.push_back(std::make_unique<OmmlBar>(seqOf(u"q")));
    root.children.push_back(std::make_unique<OmmlSeq>(seqOf(u"s")));
    return OmmlEquation(std::move(root), OmmlDisplay::inline_);
}

TEST(OmmlModel, DeepCopySharesNothing) {
    OmmlEquation source = everyKind();
    OmmlEquation copy = source.copy();
    EXPECT_EQ(copy.display, OmmlDisplay::inline_);
    EXPECT_EQ(copy.view, OmmlView::professional);

    auto from = OmmlEdit::slots(source.root);
    auto to = OmmlEdit::slots(copy.root);
    // Must hold before the labels are compared: a different count would mean that the copy lost or
    // added a slot.
    ASSERT_EQ(from.size(), to.size());
    EXPECT_EQ(slotLabels(copy.root), slotLabels(source.root));
    std::set<const OmmlSeq*> sourceSlots(from.begin(), from.end());
    // Equal labels alone could also come from shared nodes, so the addresses are checked for
    // overlap.
    for (const OmmlSeq* slot : to) EXPECT_EQ(sourceSlots.count(slot), 0u);

    // Scalars and absences survive the copy.
    const auto& c = copy.root.children;
    auto* text = dynamic_cast<OmmlText*>(c[0].get());
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->italic);
    EXPECT_TRUE(text->plain);
    EXPECT_EQ(dynamic_cast<OmmlFrac*>(c[1].get())->type, OmmlFracType::skewed);
    EXPECT_EQ(dynamic_cast<OmmlScript*>(c[2].get())->kind, OmmlScriptKind::subSup);
    auto* nary = dynamic_cast<OmmlNary*>(c[4].get());
    ASSERT_NE(nary, nullptr);
    EXPECT_EQ(nary->chr, u"\u2211");
    EXPECT_NE(nary->sub, nullptr);
    // The limit left out in everyKind must stay null and not become an empty sequence, which would
    // add a slot.
    EXPECT_EQ(nary->sup, nullptr);
    EXPECT_FALSE(nary->subHide);
    EXPECT_TRUE(nary->supHide);
    auto* delim = dynamic_cast<OmmlDelim*>(c[5].get());
    EXPECT_EQ(delim->begChr, u"[");
    EXPECT_EQ(delim->endChr, u"");
    EXPECT_EQ(dynamic_cast<OmmlMatrix*>(c[6].get())->rows.size(), 2u);
    EXPECT_TRUE(dynamic_cast<OmmlMatrix*>(c[7].get())->rows.empty());
    EXPECT_EQ(dynamic_cast<OmmlAcc*>(c[8].get())->chr, u"~");
    EXPECT_EQ(dynamic_cast<OmmlFunc*>(c[9].get())->name, u"log");
    EXPECT_NE(dynamic_cast<OmmlSeq*>(c[12].get()), nullptr);

    // Editing a slot of the copy leaves the source untouched.
    auto before = slotLabels(source.root);
    // Inner slots first: clearing an outer one frees the slots inside it.
    for (auto it = to.rbegin(); it != to.rend(); ++it) (*it)->children.clear();
    EXPECT_TRUE(copy.root.isEmpty());
    // Clearing every slot of the copy would empty the labels of any slot still shared with the
    // source.
    EXPECT_EQ(slotLabels(source.root), before);
}

TEST(OmmlModel, LinearPlainCollect) {
    OmmlSeq seq;
    seq.children.push_back(txt(u"lo"));
    seq.children.push_back(txt(u"g"));
    seq.children.push_back(std::make_unique<OmmlFrac>(seqOf(u"9"), seqOf(u"8")));
    seq.children.push_back(std::make_unique<OmmlSeq>(seqOf(u"10")));
    // Texts are joined in order, and a nested sequence is entered, but the fraction adds nothing:
    // lo, g and 10 remain, while 9 and 8 are left out.
    EXPECT_EQ(OmmlLinearPlain::collect(seq), u"log10");
    EXPECT_EQ(OmmlLinearPlain::collect(OmmlSeq()), u"");
}

} // namespace
} // namespace kivo
