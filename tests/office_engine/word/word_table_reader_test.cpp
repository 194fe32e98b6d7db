/*
 * Checks how tables in a Word document are read: grid widths, spans and merges, borders, cell
 * fills, and tables inside cells. Helpers put together small pieces of table markup, the fixture
 * wraps them into a document, and the first block read back is the table under test. By default a
 * shared part with table styles is added, since borders and fills come from the table's own
 * properties combined with its style and the style that one is based on. The last test also looks
 * at the issue reported when tables nest too deeply.
 */
#include "office_engine/word/word_table_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::readDocx;

// Empty arguments leave their element out altogether, so a cell without properties differs from
// one with an empty tcPr.
std::string cellXml(const std::string& tcPr, const std::string& text = "x", const std::string& pPr = "") {
    return "<w:tc>" + (tcPr.empty() ? "" : "<w:tcPr>" + tcPr + "</w:tcPr>") + "<w:p>" +
           (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t>" + text + "</w:t></w:r></w:p></w:tc>";
}

std::string rows(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "<w:tr>" + cellXml("") + "</w:tr>";
    return out;
}

// Banded has no top border, a left one in automatic colour and a bottom one in red, so the border
// that was picked shows in the result. Its first row carries a fill under rPr as well as under
// tcPr; the cell fill is 222222, the one under tcPr. Child adds nothing and gets what it has
// through basedOn. Plain names just one border, and that one is not drawn.
const std::string kTableStyles =
    "<w:style w:type=\"table\" w:styleId=\"Banded\"><w:tblPr><w:tblBorders><w:top w:val=\"none\"/>"
    "<w:left w:val=\"single\" w:sz=\"8\" w:color=\"auto\"/><w:bottom w:val=\"single\" w:sz=\"16\" w:color=\"FF0000\"/>"
    "</w:tblBorders></w:tblPr><w:tblStylePr w:type=\"firstRow\"><w:rPr><w:shd w:fill=\"111111\"/></w:rPr><w:tcPr>"
    "<w:shd w:fill=\"222222\"/></w:tcPr></w:tblStylePr><w:tblStylePr w:type=\"band1Horz\"><w:tcPr>"
    "<w:shd w:fill=\"BBBBBB\"/></w:tcPr></w:tblStylePr></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"Child\"><w:basedOn w:val=\"Banded\"/></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"Plain\"><w:tblPr><w:tblBorders><w:top w:val=\"none\"/></w:tblBorders>"
    "</w:tblPr></w:style>";

// Only the first block is returned; the document and any reported issues are dropped, and the
// shared pointer keeps the table alive.
std::shared_ptr<WmlTable> readTable(const std::string& tbl, bool withStyles = true) {
    DocxFixture f;
    f.body = tbl;
    if (withStyles) f.parts = {{"word/styles.xml", f.xml("w:styles", kTableStyles)}};
    auto doc = readDocx(f).document;
    return wmlAs<WmlTable>(doc->sections[0]->blocks[0]);
}

// Looks at the first cell of each row and writes "-" for no fill, so a whole table compares as one
// string such as "222222,-".
std::string fills(const WmlTable& table) {
    std::string out;
    for (const auto& row : table.rows)
        out += (out.empty() ? "" : ",") + utf16ToUtf8(row->cells[0]->fillColor.value_or(u"-"));
    return out;
}

TEST(WordTableReader, GridRowsAndCells) {
    auto table = readTable(
        "<w:tbl><w:tblPr><w:bidiVisual/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2880\"/><w:gridCol/>"
        "<w:gridCol w:w=\"12.5\"/></w:tblGrid><w:tr><w:trPr><w:cantSplit/><w:trHeight w:val=\"400\"/>"
        "</w:trPr>" +
            cellXml("<w:gridSpan w:val=\"2\"/><w:vMerge w:val=\"restart\"/><w:shd w:fill=\"ffffff\"/>"
                    "<w:tcBorders><w:top w:val=\"single\"/><w:bottom w:val=\"nil\"/></w:tcBorders>") +
            cellXml("<w:vMerge/><w:gridSpan w:val=\"1000\"/><w:shd w:fill=\"00FF00\"/>") + "</w:tr></w:tbl>",
        false);
    ASSERT_TRUE(table);
    // Widths are in twentieths of a point: 2880 / 20 = 144 and 12.5 / 20 = 0.625. A column without
    // a width gets 100.
    EXPECT_EQ(table->grid, (std::vector<double>{144, 100, 0.625}));
    EXPECT_TRUE(table->properties.bidiVisual);
    ASSERT_EQ(table->rows.size(), 1u);
    const WmlTableRow& row = *table->rows[0];
    EXPECT_TRUE(row.cantSplit);
    EXPECT_EQ(row.height, 20);
    const WmlTableCell& first = *row.cells[0];
    EXPECT_EQ(first.gridSpan, 2);
    EXPECT_EQ(first.vMerge, WmlVMerge::restart);
    // White is read as no fill, which leaves the cell open to a fill from the style.
    EXPECT_EQ(first.fillColor, std::nullopt);
    // Borders have three states: drawn, switched off by nil, and not mentioned, which stays empty.
    EXPECT_EQ(first.borderTop, true);
    EXPECT_EQ(first.borderBottom, false);
    EXPECT_EQ(first.borderLeft, std::nullopt);
    EXPECT_EQ(first.borderRight, std::nullopt);
    const WmlTableCell& second = *row.cells[1];
    // A vMerge without a value continues the cell above.
    EXPECT_EQ(second.vMerge, WmlVMerge::cont);
    // A span of 1000 is cut down to 64.
    EXPECT_EQ(second.gridSpan, 64);
    EXPECT_EQ(second.fillColor, u"00FF00");
}

TEST(WordTableReader, BordersAndCellSpacingByStyle) {
    struct Case {
        std::string tblPr;
        bool shown;
        std::optional<std::u16string> color;
        double width;
    };
    // Border sizes are in eighths of a point, so sz 8 on the left border of Banded is 1 pt. Its
    // top border is none and is passed over, and the bottom one with sz 16 does not count. Plain
    // has no drawn border, so its table shows none. With a nil top border written on the table
    // itself, colour stays empty and width stays 0.5, although Banded alone would give black and
    // 1. A size that is not a number falls back to 0.5 while the colour is kept.
    const std::vector<Case> cases = {
        {"", true, std::nullopt, 0.5},
        {"<w:tblStyle w:val=\"TableNormal\"/>", true, u"000000", 0.5},
        // The first drawn border gives colour and width; "auto" counts as black.
        {"<w:tblStyle w:val=\"Banded\"/>", true, u"000000", 1},
        {"<w:tblStyle w:val=\"Child\"/>", true, u"000000", 1},
        {"<w:tblStyle w:val=\"Plain\"/>", false, std::nullopt, 0.5},
        {"<w:tblStyle w:val=\"Banded\"/><w:tblBorders><w:top w:val=\"nil\"/></w:tblBorders>", true, std::nullopt, 0.5},
        {"<w:tblBorders><w:top w:val=\"single\" w:sz=\"x\" w:color=\"00FF00\"/></w:tblBorders>", true, u"00FF00", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tblPr);
        auto table = readTable("<w:tbl><w:tblPr>" + c.tblPr + "</w:tblPr>" + rows(1) + "</w:tbl>");
        // The checks below dereference the table, so a failed read has to end the test here.
        ASSERT_TRUE(table);
        EXPECT_EQ(table->properties.showBorders, c.shown);
        EXPECT_EQ(table->properties.borderColor, c.color);
        EXPECT_EQ(table->properties.borderWidth, c.width);
    }
    // Grid-like tables take the spacing out of cell paragraphs that did not set it.
    auto grid = readTable("<w:tbl><w:tr>" + cellXml("") +
                          cellXml("", "y", "<w:spacing w:after=\"200\" w:line=\"480\"/>") + "</w:tr></w:tbl>");
    auto plain = wmlAs<WmlParagraph>(grid->rows[0]->cells[0]->blocks[0])->properties;
    auto spaced = wmlAs<WmlParagraph>(grid->rows[0]->cells[1]->blocks[0])->properties;
    EXPECT_EQ(plain->spacingAfter, 0);
    EXPECT_EQ(plain->lineSpacing, 1.0);
    // Direct spacing is kept: 200 / 20 = 10 pt after, and 480 / 240 = 2 lines.
    EXPECT_EQ(spaced->spacingAfter, 10);
    EXPECT_EQ(spaced->lineSpacing, 2.0);
    auto styled = readTable("<w:tbl><w:tblPr><w:tblStyle w:val=\"Banded\"/></w:tblPr>" + rows(1) + "</w:tbl>");
    // Under Banded the cell paragraph keeps its default of 8 pt.
    EXPECT_EQ(wmlAs<WmlParagraph>(styled->rows[0]->cells[0]->blocks[0])->properties->spacingAfter, 8);
}

TEST(WordTableReader, FirstRowAndBandFillsFollowTheLook) {
    struct Case {
        std::string look;
        int rowCount;
        std::string fills;
    };
    // Bands are counted from the first row after the header row. Without a tblLook both apply: row
    // 0 gets 222222, row 1 BBBBBB, row 2 nothing, row 3 BBBBBB. Where the look turns the header
    // row off, row 0 is itself the first banded row. Named attributes count beside the hex value:
    // noHBand stops the banding in the third case, and in the last one firstRow of 0 applies
    // although zz is not a number, with banding left on.
    const std::vector<Case> cases = {
        {"", 4, "222222,BBBBBB,-,BBBBBB"},
        {"<w:tblLook w:val=\"0400\"/>", 5, "BBBBBB,-,BBBBBB,-,BBBBBB"},
        {"<w:tblLook w:val=\"04A0\" w:noHBand=\"1\"/>", 3, "222222,-,-"},
        {"<w:tblLook w:val=\"zz\" w:firstRow=\"0\"/>", 2, "BBBBBB,-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        auto table = readTable("<w:tbl><w:tblPr><w:tblStyle w:val=\"Child\"/>" + c.look + "</w:tblPr>" +
                               rows(c.rowCount) + "</w:tbl>");
        EXPECT_EQ(fills(*table), c.fills);
    }
    // A cell with its own fill keeps it; white counts as no fill.
    auto table = readTable("<w:tbl><w:tblPr><w:tblStyle w:val=\"Banded\"/></w:tblPr><w:tr>" +
                           cellXml("<w:shd w:fill=\"123456\"/>") + "</w:tr><w:tr>" +
                           cellXml("<w:shd w:fill=\"ffffff\"/>") + "</w:tr></w:tbl>");
    // The fill 123456 holds against the header fill of row 0, and the white cell takes the band of
    // row 1.
    EXPECT_EQ(fills(*table), "123456,BBBBBB");
    EXPECT_TRUE(WordTableReader::resolve(u"Loop", {{u"Loop", WordTableStyle{u"Loop"}}}));
}

TEST(WordTableReader, NestedTablesAndCellContent) {
    std::string nested = "<w:tbl><w:tr>" + cellXml("", "inner") + "</w:tr></w:tbl>";
    auto table = readTable("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>outer</w:t></w:r></w:p>" + nested +
                           "<w:p><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p></w:tc></w:tr></w:tbl>");
    const auto& blocks = table->rows[0]->cells[0]->blocks;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(wmlAs<WmlParagraph>(blocks[0]));
    EXPECT_TRUE(wmlAs<WmlTable>(blocks[1]));
    // A paragraph that holds nothing but a formula becomes an equation block.
    EXPECT_TRUE(wmlAs<WmlEquation>(blocks[2]));

    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<w:tbl><w:tr><w:tc>";
    deep += "<w:p/>";
    // As many closing tags as opening ones keep the markup well formed, so depth is the one thing
    // being tested.
    for (int i = 0; i < 200; ++i) deep += "</w:tc></w:tr></w:tbl>";
    DocxFixture f;
    f.body = deep + "<w:p><w:r><w:t>after</w:t></w:r></w:p>";
    // Called directly because readTable does not hand back the issues.
    auto result = readDocx(f);
    // The outermost table and the paragraph after it are both there: hitting the depth limit does
    // not stop the reading of what follows.
    EXPECT_EQ(result.document->sections[0]->blocks.size(), 2u);
    ASSERT_FALSE(result.issues.empty());
    EXPECT_EQ(result.issues[0].code, OfficeIssueCode::nestingTooDeep);
}

} // namespace
} // namespace kivo
