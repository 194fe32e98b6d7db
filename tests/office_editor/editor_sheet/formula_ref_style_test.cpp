// Reference colours of a formula being typed and the runs its text is cut into.
#include "office_editor/editor_sheet/formula_ref_style.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kivo;
using RefRun = FormulaRefStyle::Run;

TEST(FormulaRefStyle, DistinctRangesTakeThePaletteInTurn) {
    struct Case {
        std::u16string text;
        std::vector<QRgb> colors;
    };
    // Colours go to distinct ranges in order of first appearance, and the ninth range starts the
    // palette of eight again. Sheet names compare without case, but a range with a sheet name
    // differs from the same range without one. Text that does not begin with an equals sign, apart
    // from leading spaces, has no references.
    const std::vector<Case> cases = {
        {u"=A1+B2+A1", {0xFF0070C0, 0xFFE03636, 0xFF0070C0}},
        {u"  =SUM(B2:A1)+A1:B2", {0xFF0070C0, 0xFF0070C0}}, // one range, however written
        {u"=Other!A1+other!A1+A1", {0xFF0070C0, 0xFF0070C0, 0xFFE03636}},
        {u"=A1+A2+A3+A4+A5+A6+A7+A8+A9",
         {0xFF0070C0, 0xFFE03636, 0xFF7030A0, 0xFF548235, 0xFF00B0F0, 0xFFED7D31, 0xFFC000C0, 0xFF833C0C, 0xFF0070C0}},
        {u"A1+B2", {}},
        {u"'=A1", {}},
        {u"", {}},
    };
    for (const Case& k : cases) {
        std::vector<QRgb> colors;
        for (const ColoredFormulaRef& ref : FormulaRefStyle::colored(k.text)) colors.push_back(ref.color);
        EXPECT_EQ(colors, k.colors) << QString::fromStdU16String(k.text).toStdString();
    }
}

TEST(FormulaRefStyle, RunsCoverTheTextOnce) {
    // The end is exclusive, and the colours 1 and 2 used below are only labels that tell the runs
    // apart.
    auto ref = [](int start, int end, QRgb color) {
        ColoredFormulaRef r;
        r.span.start = start;
        r.span.end = end;
        r.color = color;
        return r;
    };
    struct Case {
        const char* name;
        int length;
        std::vector<ColoredFormulaRef> refs;
        std::vector<RefRun> runs;
    };
    // Runs must join without gaps or overlaps from 0 to the length. With references 1..4 and 2..5
    // the first keeps its whole span and the second gets only what is left, 4..5.
    const std::vector<Case> cases = {
        {"no references", 5, {}, {{0, 5, std::nullopt}}},
        {"empty text", 0, {}, {}},
        {"between plain runs", 9, {ref(1, 3, 1), ref(4, 6, 2)},
         {{0, 1, std::nullopt}, {1, 3, 1}, {3, 4, std::nullopt}, {4, 6, 2}, {6, 9, std::nullopt}}},
        {"clamped to the text", 4, {ref(-3, 2, 1), ref(3, 99, 2)}, {{0, 2, 1}, {2, 3, std::nullopt}, {3, 4, 2}}},
        {"an overlap is not painted twice", 6, {ref(1, 4, 1), ref(2, 5, 2)}, {{0, 1, std::nullopt}, {1, 4, 1}, {4, 5, 2}, {5, 6, std::nullopt}}},
    };
    for (const Case& k : cases) EXPECT_EQ(FormulaRefStyle::runs(k.length, k.refs), k.runs) << k.name;
}
