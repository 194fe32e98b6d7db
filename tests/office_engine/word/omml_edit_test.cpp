#include "office_engine/word/omml_edit.h"

#include "tests/office_engine/word/omml_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kivo {
namespace {

using testing::dumpSeq;

std::unique_ptr<OmmlText> italic(std::u16string s) {
    return std::make_unique<OmmlText>(std::move(s), true, false);
}
OmmlSeq seqOf(std::u16string s) {
    return OmmlSeq::of(italic(std::move(s)));
}

std::vector<int> indexesOf(OmmlSeq& root, const std::vector<OmmlSeq*>& seqs) {
    auto all = OmmlEdit::slots(root);
    std::vector<int> result;
    for (OmmlSeq* s : seqs) result.push_back(int(std::find(all.begin(), all.end(), s) - all.begin()));
    return result;
}

std::vector<int> cellList(OmmlSeq& root) {
    return indexesOf(root, OmmlEdit::cells(root));
}
std::vector<int> readingList(OmmlSeq& root) {
    return indexesOf(root, OmmlEdit::readingCells(root));
}

TEST(OmmlEdit, CellsAndReadingOrder) {
    // Only an empty fraction: the lone structure's root is no cell.
    OmmlSeq frac = OmmlSeq::of(std::make_unique<OmmlFrac>());
    EXPECT_EQ(cellList(frac), (std::vector<int>{1, 2}));
    EXPECT_EQ(OmmlEdit::snapToCell(frac, 0), 1);
    EXPECT_EQ(OmmlEdit::cellIndexes(frac), (std::set<int>{1, 2}));

    // x, a over b, y: the root is read first, since its first character comes first.
    OmmlSeq mixed = OmmlSeq::of(italic(u"x"), std::make_unique<OmmlFrac>(seqOf(u"a"), seqOf(u"b")), italic(u"y"));
    EXPECT_EQ(cellList(mixed), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(readingList(mixed), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(OmmlEdit::nextSlot(mixed, 2), 0);       // wraps
    EXPECT_EQ(OmmlEdit::prevSlot(mixed, 0), 2);       // wraps backwards
    EXPECT_EQ(OmmlEdit::stepReading(mixed, 2, 1), 2); // clamps
    EXPECT_EQ(OmmlEdit::stepReading(mixed, 0, -7), 0);
    EXPECT_EQ(OmmlEdit::stepReading(mixed, 0, 1), 1);

    // A fraction followed by x: the root's text starts after the fraction's cells.
    OmmlSeq after = OmmlSeq::of(std::make_unique<OmmlFrac>(seqOf(u"a"), seqOf(u"b")), italic(u"x"));
    EXPECT_EQ(readingList(after), (std::vector<int>{1, 2, 0}));

    // A sum with present, empty limits and operand.
    OmmlSeq sum = OmmlSeq::of(std::make_unique<OmmlNary>(u"\u2211", OmmlSeq(), OmmlSeq(), OmmlSeq()));
    EXPECT_EQ(cellList(sum), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(readingList(sum), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(OmmlEdit::hasUserText(sum));
    EXPECT_TRUE(OmmlEdit::isFirstReadingCell(sum, 1));
    EXPECT_TRUE(OmmlEdit::isFirstReadingCell(sum, 0)); // snaps to the lower limit
    EXPECT_FALSE(OmmlEdit::isFirstReadingCell(sum, 3));

    // An integral typed alone: slots root and operand, the operand the only cell.
    OmmlSeq integral =
        OmmlSeq::of(std::make_unique<OmmlNary>(u"\u222B", std::nullopt, std::nullopt, OmmlSeq(), true, true));
    EXPECT_EQ(OmmlEdit::slots(integral).size(), 2u);
    EXPECT_EQ(cellList(integral), (std::vector<int>{1}));

    // A sequence of only nested sequences is no cell; an empty text node makes one.
    OmmlSeq nested = OmmlSeq::of(std::make_unique<OmmlSeq>(seqOf(u"a")), std::make_unique<OmmlSeq>());
    EXPECT_EQ(cellList(nested), (std::vector<int>{1, 2}));
    OmmlSeq emptyText = OmmlSeq::of(std::make_unique<OmmlText>(u"", false, true), std::make_unique<OmmlFrac>());
    EXPECT_EQ(cellList(emptyText), (std::vector<int>{0, 1, 2}));
}

TEST(OmmlEdit, SnappingAndSteppingWithoutCells) {
    // A slot that is no cell and holds none snaps to the cell around it.
    std::vector<std::vector<OmmlSeq>> none;
    OmmlSeq root = OmmlSeq::of(
        italic(u"x"),
        std::make_unique<OmmlFrac>(OmmlSeq::of(std::make_unique<OmmlMatrix>(std::move(none))), seqOf(u"y")));
    EXPECT_EQ(cellList(root), (std::vector<int>{0, 2}));
    EXPECT_EQ(OmmlEdit::snapToCell(root, 1), 0);
    EXPECT_EQ(OmmlEdit::snapToCell(root, 99), 2); // clamped to the last slot
    EXPECT_EQ(OmmlEdit::slotAt(root, 99), OmmlEdit::slots(root).back());
    EXPECT_EQ(OmmlEdit::slotAt(root, -3), &root);

    // No cells at all: stepping moves over slot indexes.
    auto rowless = [] { return OmmlSeq::of(std::make_unique<OmmlMatrix>(std::vector<std::vector<OmmlSeq>>{})); };
    OmmlSeq bare = OmmlSeq::of(std::make_unique<OmmlFrac>(rowless(), rowless()));
    EXPECT_TRUE(OmmlEdit::cells(bare).empty());
    EXPECT_EQ(OmmlEdit::snapToCell(bare, 2), 0);
    EXPECT_EQ(OmmlEdit::nextSlot(bare, 2), 0);
    EXPECT_EQ(OmmlEdit::prevSlot(bare, 0), 2);
    EXPECT_EQ(OmmlEdit::stepReading(bare, 1, 5), 2);
    EXPECT_TRUE(OmmlEdit::isFirstReadingCell(bare, 2));
    OmmlSeq single = rowless();
    EXPECT_EQ(OmmlEdit::nextSlot(single, 0), 0);
}

TEST(OmmlEdit, Characters) {
    OmmlSeq root = OmmlSeq::of(italic(u"ab"), std::make_unique<OmmlFrac>(seqOf(u"c"), seqOf(u"d")),
                               std::make_unique<OmmlSeq>(seqOf(u"e")), italic(u"f"));
    auto all = OmmlEdit::chars(root);
    std::u16string order;
    for (const auto& ref : all) order += ref.node->text[size_t(ref.index)];
    EXPECT_EQ(order, u"abcdef");
    auto slots = OmmlEdit::slots(root);
    EXPECT_EQ(all[0].cell, &root);
    EXPECT_EQ(all[1].index, 1);
    EXPECT_EQ(all[2].cell, slots[1]);
    EXPECT_EQ(all[4].cell, slots[3]); // the nested sequence owns its text
    EXPECT_EQ(OmmlEdit::cellPlain(root, root), u"abf");
    EXPECT_EQ(OmmlEdit::cellChars(root, *slots[2]).size(), 1u);
    EXPECT_TRUE(OmmlEdit::hasUserText(root));
}

TEST(OmmlEdit, Insertion) {
    struct Case {
        int index;
        std::u16string expected;
    };
    for (const Case& c : std::vector<Case>{{0, u"xab"}, {1, u"axb"}, {2, u"abx"}, {5, u"abx"}, {-4, u"xab"}}) {
        SCOPED_TRACE(c.index);
        OmmlSeq root = seqOf(u"ab");
        OmmlEdit::insertAt(root, root, c.index, u"x");
        EXPECT_EQ(dumpSeq(&root), "{" + utf16ToUtf8(c.expected) + "}");
    }
    // Typed text joins the node where it lands and takes its style.
    OmmlSeq styled = OmmlSeq::of(std::make_unique<OmmlText>(u"a", false, true), italic(u"b"));
    OmmlEdit::insertAt(styled, styled, 1, u"z");
    EXPECT_EQ(dumpSeq(&styled), "{'a' zb}");

    struct EmptyCase {
        const char* name;
        std::function<OmmlSeq()> make;
        std::u16string text;
        std::string expected;
    };
    const std::vector<EmptyCase> empties = {
        {"a letter is italic", [] { return OmmlSeq(); }, u"x", "{x}"},
        {"a Greek capital is italic", [] { return OmmlSeq(); }, u"\u0393", "{\u0393}"},
        {"a digit is neither italic nor plain", [] { return OmmlSeq(); }, u"2", "{~2}"},
        {"after an empty plain node comes a new node",
         [] { return OmmlSeq::of(std::make_unique<OmmlText>(u"", false, true)); }, u"x", "{'' x}"},
        {"an empty node that is not plain takes the text",
         [] { return OmmlSeq::of(std::make_unique<OmmlText>(u"", false, false)); }, u"x", "{~x}"},
        {"empty text changes nothing", [] { return OmmlSeq(); }, u"", "{}"},
    };
    for (const auto& c : empties) {
        SCOPED_TRACE(c.name);
        OmmlSeq root = c.make();
        OmmlEdit::insertAt(root, root, 0, c.text);
        EXPECT_EQ(dumpSeq(&root), c.expected);
    }
    // Insertion into a cell inside a structure.
    OmmlSeq frac = OmmlSeq::of(std::make_unique<OmmlFrac>());
    OmmlEdit::insertAt(frac, *OmmlEdit::slotAt(frac, 2), 0, u"n");
    EXPECT_EQ(dumpSeq(&frac), "{frac({},{n})}");
}

TEST(OmmlEdit, Deletion) {
    OmmlSeq root = seqOf(u"a");
    EXPECT_FALSE(OmmlEdit::deleteAt(root, root, 0, true));
    EXPECT_FALSE(OmmlEdit::deleteAt(root, root, 1, false));
    EXPECT_TRUE(OmmlEdit::deleteAt(root, root, 1, true));
    EXPECT_TRUE(root.isEmpty()); // the emptied node is gone
    EXPECT_FALSE(OmmlEdit::deleteAt(root, root, 0, false));

    OmmlSeq two = OmmlSeq::of(italic(u"ab"), std::make_unique<OmmlFrac>(seqOf(u"c"), OmmlSeq()), italic(u"d"));
    EXPECT_TRUE(OmmlEdit::deleteAt(two, two, 2, false)); // the third character of the root cell is d
    EXPECT_EQ(dumpSeq(&two), "{ab frac({c},{})}");
    OmmlSeq* num = OmmlEdit::slotAt(two, 1);
    EXPECT_TRUE(OmmlEdit::deleteAt(two, *num, 0, false));
    EXPECT_EQ(dumpSeq(&two), "{ab frac({},{})}");
}

// A supplementary character counts as two code units and is never cut in half.
TEST(OmmlEdit, SupplementaryCharacters) {
    const std::u16string wide = u"\U0001D465"; // mathematical italic x
    OmmlSeq root = seqOf(wide + u"y");
    EXPECT_EQ(OmmlEdit::cellChars(root, root).size(), 3u);
    EXPECT_EQ(OmmlEdit::cellPlain(root, root), wide + u"y");

    OmmlEdit::insertAt(root, root, 1, u"z"); // inside the pair: goes in front of it
    EXPECT_EQ(OmmlEdit::cellPlain(root, root), u"z" + wide + u"y");
    OmmlEdit::insertAt(root, root, 3, u"w"); // after the pair
    EXPECT_EQ(OmmlEdit::cellPlain(root, root), u"z" + wide + u"wy");

    EXPECT_TRUE(OmmlEdit::deleteAt(root, root, 3, true)); // backward from after the pair
    EXPECT_EQ(OmmlEdit::cellPlain(root, root), u"zwy");

    OmmlSeq pair = seqOf(wide);
    EXPECT_TRUE(OmmlEdit::deleteAt(pair, pair, 0, false)); // forward at its high half
    EXPECT_TRUE(pair.isEmpty());
    OmmlSeq half = seqOf(wide);
    EXPECT_TRUE(OmmlEdit::deleteAt(half, half, 1, false)); // forward at its low half
    EXPECT_TRUE(half.isEmpty());
}

} // namespace
} // namespace kivo
