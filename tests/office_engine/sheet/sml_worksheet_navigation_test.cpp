/*
 * Checks the jumps that move a cell reference along a row or column to the far end of a run of
 * cells that are filled, or empty, like the start cell. The fixture fills a few blocks, and a
 * table of starts and steps states where each jump lands. Indexes are zero-based in the calls,
 * while the expected cells are written in A1 form.
 */
#include "office_engine/sheet/model/sml_worksheet.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;

namespace {

SmlCellRef at(const char* a1) {
    return SmlCellRef::parse(std::string_view(a1));
}

// Row 1 holds C1:E1 and H1:J1; K1 exists without content.
SmlWorksheet blocks() {
    SmlWorksheet sheet(u"S", 1);
    for (const char* a1 : {"C1", "D1", "E1", "H1", "I1", "J1"}) sheet.cell(at(a1)).value = int64_t(1);
    sheet.cell(at("K1")).value = std::u16string();
    return sheet;
}

} // namespace

// From B1 a step right passes over C1:E1 and ends at G1, the last empty cell before H1.
TEST(SmlWorksheetNavigation, JumpsAlongARow) {
    const SmlWorksheet sheet = blocks();
    struct Case {
        const char* from;
        int dCol;
        const char* to;
    } cases[] = {
        {"C1", 1, "E1"},  {"E1", 1, "J1"},  {"H1", 1, "J1"},  {"A1", 1, "B1"},  {"B1", 1, "G1"},
        {"F1", 1, "G1"},  {"G1", 1, "G1"},  {"J1", 1, "J1"},  {"L1", 1, "L1"},  {"H1", -1, "C1"},
        {"K1", -1, "F1"}, {"B1", -1, "A1"}, {"M1", -1, "M1"}, {"C1", -1, "C1"}, {"E1", -5, "C1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.dCol > 0 ? " right" : " left"));
        // A column step wins over the row step of 7, and it acts as a direction, not a distance:
        // -5 from E1 lands on C1.
        EXPECT_EQ(sheet.sameOccupancy(at(c.from), c.dCol, 7).a1(), c.to);
    }
    EXPECT_EQ(sheet.sameOccupancy(at("D1"), 0, 0), at("D1"));
    EXPECT_EQ(sheet.firstContentColOnRow(0), 2);
    EXPECT_EQ(sheet.lastContentColOnRow(0), 9);
    EXPECT_FALSE(sheet.firstContentColOnRow(1));
}

TEST(SmlWorksheetNavigation, JumpsAlongAColumnAndCreatesNothing) {
    SmlWorksheet sheet(u"S", 1);
    for (const char* a1 : {"B3", "B4", "B10"}) sheet.cell(at(a1)).value = std::u16string(u"v");
    sheet.cell(at("B6")).formula = u"";
    // Counted after the setup, because cell() itself adds rows; the jumps below must add none.
    const size_t rows = sheet.rows().size();
    EXPECT_EQ(sheet.sameOccupancy(at("B3"), 0, 1).a1(), "B4");
    EXPECT_EQ(sheet.sameOccupancy(at("B4"), 0, 1).a1(), "B10");
    EXPECT_EQ(sheet.sameOccupancy(at("B1"), 0, 1).a1(), "B2");
    EXPECT_EQ(sheet.sameOccupancy(at("B10"), 0, -1).a1(), "B3");
    EXPECT_EQ(sheet.sameOccupancy(at("B20"), 0, -1).a1(), "B20");
    EXPECT_EQ(sheet.firstContentRowOnCol(1), 2);
    EXPECT_EQ(sheet.lastContentRowOnCol(1), 9);
    // An empty line: no move either way.
    EXPECT_EQ(sheet.sameOccupancy(at("D5"), 0, 1), at("D5"));
    EXPECT_EQ(sheet.sameOccupancy(at("D5"), -1, 0), at("D5"));
    EXPECT_EQ(sheet.rows().size(), rows);
}
