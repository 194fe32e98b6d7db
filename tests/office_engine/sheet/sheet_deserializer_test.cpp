/*
 * Checks how a spreadsheet package is turned into a workbook model: sheets, cells, shared
 * formulas, layout, styles, names and side parts such as comments and tables. The helpers write
 * XML parts as text, zip them in memory, open the zip as a package and hand it to the
 * deserializer, and the tests then compare the resulting model. An optional issue list is passed
 * down the same path and collects what was skipped or replaced by a default. Two tests need no
 * package: one moves references inside formula text directly, the other drives the XML reader by
 * hand. Several tests replace package members by position, so the order in which the helper lists
 * them matters.
 */
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/formula/formula_ref_shift.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"
#include "office_engine/sheet/styles/sml_style_sheet.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/package_builder.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::sheet;
using kivo::testing::Members;

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// `extra` lands before <sheets>, which is the schema's place for <workbookPr>. Elements that
// follow the sheets, such as <definedNames>, can't be passed this way and are inserted before the
// closing tag by the test that needs them.
std::string workbookXml(const std::string& sheets, const std::string& extra = "") {
    return std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">" + extra + "<sheets>" + sheets +
           "</sheets></workbook>";
}

// The body goes in as raw XML, so a caller has to escape special characters itself, as in
// "&amp;CPage".
std::string worksheet(const std::string& body) {
    return std::string("<worksheet xmlns=\"") + kMain + "\">" + body + "</worksheet>";
}

// A package with a workbook of one sheet "Data" (id 1) holding `sheetBody`, plus extra members.
Members workbookPackage(const std::string& sheetBody, Members extra = {}, const std::string& workbookExtra = "") {
    // Tests address these entries by index: 1 is the package relationships, 2 the workbook.
    // Inserting or reordering entries here would make those tests edit the wrong part.
    Members members = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", workbookXml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>", workbookExtra)},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", worksheet(sheetBody)},
    };
    // Extras go to the end so that the indices of the fixed parts stay the same. `extra` is a
    // by-value copy, which is why its elements may be moved from.
    for (auto& m : extra) members.push_back(std::move(m));
    return members;
}

// With `issues` left null the read gets no list to report into; tests that count issues pass their
// own vector.
SmlWorkbook readMembers(const Members& members, std::vector<OfficeIssue>* issues = nullptr) {
    auto package = OpcPackage::openBytes(kivo::testing::zipOf(members));
    return SheetDeserializer::read(*package, issues);
}

SmlWorkbook readSheetBody(const std::string& body, Members extra = {}, std::vector<OfficeIssue>* issues = nullptr) {
    return readMembers(workbookPackage(body, std::move(extra)), issues);
}

// Takes the cell from the first sheet and throws when it is absent, so a missing cell fails the
// test with its address instead of dereferencing null. The result is a reference, so keep the book
// alive while using it; a temporary book is good only within the same full expression.
const SmlCell& cellAt(const SmlWorkbook& book, const char* a1) {
    const SmlCell* c = book.firstSheet().findCell(SmlCellRef::parse(std::string_view(a1)));
    if (!c) throw std::runtime_error(std::string("no cell ") + a1);
    return *c;
}

} // namespace

TEST(SheetDeserializer, WorkbookShapes) {
    Members none = workbookPackage("");
    // The package relationship still points to xl/workbook.xml, but the part is gone. The read
    // gives a workbook without sheets rather than throwing.
    none.erase(none.begin() + 2); // no workbook.xml
    EXPECT_TRUE(readMembers(none).sheets.empty());

    // A workbook part that exists but lists no sheets is a different case from a missing one: the
    // result holds one default sheet, named Sheet1 with id 1.
    Members empty = workbookPackage("");
    empty[2].second = workbookXml("");
    auto book = readMembers(empty);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0]->name, u"Sheet1");
    EXPECT_EQ(book.sheets[0]->sheetId, 1);

    // Sheet A names a relationship that does not exist and sheet B has no relationship at all.
    // Both stay in the list, so the positions of later sheets do not change. The third has an id
    // that is not a number, which becomes 1.
    Members missing = workbookPackage("");
    missing[2].second = workbookXml(
        "<sheet name=\"A\" sheetId=\"4\" r:id=\"rId9\"/><sheet name=\"B\" sheetId=\"5\"/>"
        "<sheet name=\"Data\" sheetId=\"x\" r:id=\"rId1\"/>");
    std::vector<OfficeIssue> issues;
    book = readMembers(missing, &issues);
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0]->name, u"A");
    EXPECT_EQ(book.sheets[0]->sheetId, 4);
    EXPECT_TRUE(book.sheets[1]->rows().empty());
    EXPECT_EQ(book.sheets[2]->sheetId, 1);
    // Only the unreadable sheet id is reported; the sheets without a part add no issue.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].code, OfficeIssueCode::invalidAttribute);
}

TEST(SheetDeserializer, CellValues) {
    // The workbook's relationships do not mention this part, so it is found by its usual name.
    Members strings = {
        {"xl/sharedStrings.xml",
         std::string("<sst xmlns=\"") + kMain + "\"><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>"}};
    // One cell for each way of storing a value. For t="s" the <v> text is an index into the three
    // shared strings: 2 gives "two", while 9 is past the end and gives an empty string. I1 joins
    // its two text runs into "inline" and leaves out the phonetic text in <rPh>.
    auto book = readSheetBody(
        "<sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>2</v></c>"
        "<c r=\"B1\" t=\"s\"><v>9</v></c>"
        "<c r=\"C1\" t=\"str\"><v>42</v></c>"
        "<c r=\"D1\" t=\"str\"><v>abc</v></c>"
        "<c r=\"E1\" t=\"b\"><v>TRUE</v></c>"
        "<c r=\"F1\" t=\"b\"><v>0</v></c>"
        "<c r=\"G1\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"H1\"><v>1.5E3</v></c>"
        "<c r=\"I1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r><rPh><t>x</t></rPh></is></c>"
        "<c r=\"J1\"><f>SUM(A1:B1)</f><v>3</v></c>"
        "</row></sheetData>",
        strings);
    EXPECT_EQ(cellAt(book, "A1").value, SmlValue(std::u16string(u"two")));
    EXPECT_EQ(cellAt(book, "B1").value, SmlValue(std::u16string(u"")));
    // A formula string result that looks like a number is stored as a number, yet the cell type
    // stays string. Value and type can therefore disagree, and code that reads cells should not
    // derive one from the other.
    EXPECT_EQ(cellAt(book, "C1").value, SmlValue(42.0));
    EXPECT_EQ(cellAt(book, "C1").type, SmlCellType::string);
    EXPECT_EQ(cellAt(book, "D1").value, SmlValue(std::u16string(u"abc")));
    EXPECT_EQ(cellAt(book, "E1").value, SmlValue(true));
    EXPECT_EQ(cellAt(book, "F1").value, SmlValue(false));
    EXPECT_EQ(cellAt(book, "G1").type, SmlCellType::error);
    // The error code is kept as text in the value; the cell type alone tells it apart from an
    // ordinary string.
    EXPECT_EQ(cellAt(book, "G1").value, SmlValue(std::u16string(u"#N/A")));
    EXPECT_EQ(cellAt(book, "H1").value, SmlValue(1500.0));
    EXPECT_EQ(cellAt(book, "I1").value, SmlValue(std::u16string(u"inline")));
    EXPECT_EQ(cellAt(book, "J1").formula, u"SUM(A1:B1)");
    // A formula cell has the type formula, and the <v> next to it is kept as the value, here 3.
    EXPECT_EQ(cellAt(book, "J1").type, SmlCellType::formula);
    EXPECT_EQ(cellAt(book, "J1").value, SmlValue(3.0));

    // Cells without `r` land on A1, the later one winning.
    book = readSheetBody("<sheetData><row><c><v>1</v></c><c><v>2</v></c></row></sheetData>");
    EXPECT_EQ(cellAt(book, "A1").value, SmlValue(2.0));
}

TEST(SheetDeserializer, SharedFormulas) {
    // The cell that carries the text defines group `si`, and followers with an empty <f> get that
    // text moved by their distance from it. From D1 to E3 is one column right and two rows down,
    // so A1 becomes B3, $B1 becomes $B3 and C$1 becomes D$1. In both groups the defining cell
    // stands before its follower in the XML.
    auto book = readSheetBody(
        "<sheetData>"
        "<row r=\"1\"><c r=\"D1\"><f t=\"shared\" si=\"0\" ref=\"D1:E3\">A1+$B1+C$1</f><v>1</v></c>"
        "<c r=\"B1\"><f t=\"shared\" si=\"1\">A1+B1</f></c>"
        "<c r=\"A1\"><f t=\"shared\" si=\"1\"/></c></row>"
        "<row r=\"3\"><c r=\"E3\"><f t=\"shared\" si=\"0\"/><v>7</v></c>"
        "<c r=\"F3\"><f t=\"shared\" si=\"5\"/><v>8</v></c></row>"
        "</sheetData>");
    EXPECT_EQ(cellAt(book, "E3").formula, u"B3+$B3+D$1");
    EXPECT_EQ(cellAt(book, "E3").value, SmlValue(7.0));
    // The follower is one column to the left of its defining cell B1. A1 would leave the sheet and
    // turns into #REF!, while B1 still has room and becomes A1.
    EXPECT_EQ(cellAt(book, "A1").formula, u"#REF!+A1");
    // No cell defines group 5, so the follower has no formula but keeps its stored value.
    EXPECT_FALSE(cellAt(book, "F3").formula);
    EXPECT_EQ(cellAt(book, "F3").value, SmlValue(8.0));
}

TEST(SheetDeserializer, SharedFormulaFollowersMoveWholeColumns) {
    auto book = readSheetBody(
        "<sheetData><row r=\"1\">"
        "<c r=\"D1\"><f t=\"shared\" si=\"0\" ref=\"D1:E2\">CELL(\"width\",B:B)+SUM(3:3)</f></c>"
        "<c r=\"E1\"><f t=\"shared\" si=\"0\"/></c></row>"
        "<row r=\"2\"><c r=\"D2\"><f t=\"shared\" si=\"0\"/></c></row></sheetData>");
    // E1 is one column right of D1, so B:B becomes C:C. The quoted "width" is a string and stays
    // as it is, and a row range is not affected by a move across columns.
    EXPECT_EQ(cellAt(book, "E1").formula, u"CELL(\"width\",C:C)+SUM(3:3)");
    // A bare "3:3" is no reference the engine reads, so it is left alone.
    EXPECT_EQ(cellAt(book, "D2").formula, u"CELL(\"width\",B:B)+SUM(3:3)");
}

// Packages written by other programs may name their parts otherwise: the package relationship
// names the workbook, the workbook's relationships its sheets, strings and styles.
TEST(SheetDeserializer, FindsTheWorkbookThroughRelationships) {
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // No part here sits at its usual xl/ path, so a reader that relied on fixed names would find
    // nothing. The targets cover three forms: from the package root (excel/book.xml), absolute
    // with a leading slash (/excel/pages/one.xml), and relative to the folder of the workbook
    // (texts.xml, which means excel/texts.xml).
    Members members = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels", rels + "<Relationship Id=\"r1\" Type=\"" + type +
                            "officeDocument\" Target=\"excel/book.xml\"/>"
                            "</Relationships>"},
        {"excel/book.xml", workbookXml("<sheet name=\"Only\" sheetId=\"1\" r:id=\"s1\"/>")},
        {"excel/_rels/book.xml.rels",
         rels + "<Relationship Id=\"s1\" Type=\"" + type + "worksheet\" Target=\"/excel/pages/one.xml\"/>" +
             "<Relationship Id=\"s2\" Type=\"" + type + "sharedStrings\" Target=\"texts.xml\"/></Relationships>"},
        {"excel/pages/one.xml", worksheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                          "<c r=\"B1\"><v>5</v></c></row></sheetData>")},
        {"excel/texts.xml", std::string("<sst xmlns=\"") + kMain + "\"><si><t>found</t></si></sst>"},
    };
    auto book = readMembers(members);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0]->name, u"Only");
    EXPECT_EQ(cellAt(book, "A1").asString(), u"found");
    EXPECT_EQ(cellAt(book, "B1").value, SmlValue(5.0));

    // Without the package relationship the usual name still serves.
    Members plain = workbookPackage("<sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData>");
    // Entry 1 is the package's relationship part; it is replaced by an empty list, while the
    // workbook stays at xl/workbook.xml.
    plain[1].second = rels + "</Relationships>";
    EXPECT_EQ(cellAt(readMembers(plain), "A1").value, SmlValue(3.0));
    // A relationship to a part that is missing falls back to the usual name too.
    plain[1].second =
        rels + "<Relationship Id=\"r1\" Type=\"" + type + "officeDocument\" Target=\"nowhere.xml\"/></Relationships>";
    EXPECT_EQ(cellAt(readMembers(plain), "A1").value, SmlValue(3.0));
}

// Calls the shift without a package, so that each kind of reference can be checked by itself. A
// part marked with $ stays put, and one that would leave the sheet becomes #REF!.
TEST(FormulaRefShift, MovesRelativeReferences) {
    struct Case {
        const char16_t* formula;
        // Signed distance in columns, then in rows: with 1 and 2, A1 moves to B3.
        int dc, dr;
        // In LOG10(A2) only the argument moves, although LOG10 would also read as a cell address.
        // Moved references come out in upper case, so a1 becomes B2. In $B:C only the free end
        // moves, giving $B:D. When one end of a range falls off the sheet the whole range is
        // replaced: A:B moved left gives a single #REF!, although B alone could have become A. XFD
        // is the last column and 1048576 the last row, so a step beyond either gives #REF! too.
        const char16_t* moved;
    } cases[] = {
        {u"A1+$B1+C$1", 1, 2, u"B3+$B3+D$1"},
        {u"A1+B1", -1, 0, u"#REF!+A1"},
        {u"SUM(Sheet2!A1:B2)*LOG10(A2)", 0, 1, u"SUM(Sheet2!A2:B3)*LOG10(A3)"},
        // Whole columns and rows move like other relative references.
        {u"'It''s'!a1 & \"A1\" & Rate & A:A", 1, 1, u"'It''s'!B2 & \"A1\" & Rate & B:B"},
        {u"CELL(\"width\",B:B)", 1, 0, u"CELL(\"width\",C:C)"},
        {u"SUM($B:C)+SUM(Data!2:3)+COUNT('My data'!$4:5)", 1, 1, u"SUM($B:D)+SUM(Data!3:4)+COUNT('My data'!$4:6)"},
        {u"SUM(A:B)", -1, 0, u"SUM(#REF!)"},
        {u"SUM(1:1)+A:A", 0, -1, u"SUM(1:1)+A:A"},
        {u"XFD1+A1048576", 1, 1, u"#REF!+#REF!"},
        {u"A1", 0, 0, u"A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.formula, c.formula + std::char_traits<char16_t>::length(c.formula)).size());
        EXPECT_EQ(FormulaRefShift::shift(c.formula, c.dc, c.dr), c.moved);
    }
}

TEST(SheetDeserializer, SheetStructure) {
    // Puts the layout elements of a sheet into one body, with usable values next to unusable ones.
    // File positions count from 1 and the model's from 0, so most of the numbers expected below
    // are one lower than those in the XML.
    auto book = readSheetBody(
        "<sheetViews><sheetView rightToLeft=\"1\"><pane xSplit=\"1\" ySplit=\"2\"/></sheetView></sheetViews>"
        "<cols><col min=\"2\" max=\"4\" width=\"8.43\"/><col min=\"9\" width=\"x\"/></cols>"
        "<sheetData><row r=\"3\" ht=\"15\"/><row r=\"0\" ht=\"30\"/></sheetData>"
        "<sheetProtection sheet=\"0\"/><autoFilter ref=\"A1:C9\"/>"
        "<mergeCells><mergeCell ref=\"C3:A1\"/></mergeCells>"
        "<conditionalFormatting sqref=\"A1:A4 C1\"><cfRule><formula>1</formula></cfRule></conditionalFormatting>"
        "<dataValidations><dataValidation type=\"time\" sqref=\"B2 B4\"><formula1>10</formula1></dataValidation>"
        "<dataValidation type=\"list\" allowBlank=\"0\" sqref=\"C1\"/></dataValidations>"
        "<headerFooter><oddHeader>&amp;CPage</oddHeader></headerFooter>");
    const SmlWorksheet& s = book.firstSheet();
    EXPECT_TRUE(s.rightToLeft);
    EXPECT_EQ(s.frozenCols, 1);
    EXPECT_EQ(s.frozenRows, 2);
    // Columns 2 to 4 of the file are keys 1 to 3 here, with the width converted from 8.43
    // characters to 64. The second <col> has an unreadable width and adds no entry, which the size
    // check confirms.
    for (int32_t c : {1, 2, 3}) EXPECT_DOUBLE_EQ(*s.columnWidths.get(c), 64);
    EXPECT_EQ(s.columnWidths.size(), 3u);
    // Row 3 is key 2, and its height of 15 points becomes 20, a factor of 4/3. Row 0 does not
    // exist in a sheet that counts from 1, so its height is dropped.
    EXPECT_DOUBLE_EQ(*s.rowHeights.get(2), 20);
    EXPECT_EQ(s.rowHeights.size(), 1u);
    EXPECT_TRUE(s.protection);
    ASSERT_TRUE(s.autoFilter);
    EXPECT_EQ(s.autoFilter->range.maxCol(), 2);
    ASSERT_EQ(s.merges.size(), 1u);
    // The reference is written backwards as C3:A1; the merge still starts at its top left corner.
    EXPECT_EQ(s.merges[0], (SmlMerge{0, 0, 2, 2}));
    // The rule covers two areas, A1:A4 and C1, but counts as one rule.
    EXPECT_EQ(s.conditionalRules.size(), 1u);
    ASSERT_EQ(s.validations.size(), 2u);
    // The type "time" is read as custom, with its formula kept. A missing allowBlank means true
    // here, and only an explicit 0 turns it off. Of the two areas "B2 B4" the range takes the
    // first.
    EXPECT_EQ(s.validations[0].kind, SmlValidationKind::custom);
    EXPECT_TRUE(s.validations[0].allowBlank);
    EXPECT_EQ(s.validations[0].formula1, u"10");
    EXPECT_EQ(s.validations[0].range, SmlRange::parse(std::string_view("B2")));
    EXPECT_EQ(s.validations[1].kind, SmlValidationKind::list);
    EXPECT_FALSE(s.validations[1].allowBlank);
    EXPECT_TRUE(s.headerFooter);

    // Split counts outside the sheet are clamped, not rejected: 20000 becomes 16383, the highest
    // column index counted from 0, and -3 becomes 0.
    book = readSheetBody("<sheetViews><sheetView><pane xSplit=\"20000\" ySplit=\"-3\"/></sheetView></sheetViews>");
    EXPECT_EQ(book.firstSheet().frozenCols, 16383);
    EXPECT_EQ(book.firstSheet().frozenRows, 0);
}

// One attribute that does not parse skips its element and is reported; the rest of the sheet reads.
TEST(SheetDeserializer, BadAttributesAreSkipped) {
    std::vector<OfficeIssue> issues;
    // A bad cell address drops the cell, but a bad style index only falls back to style 0 and the
    // cell keeps its value. Filters, merges and validations need full cell references, so A:A is
    // refused there although formulas may use it.
    auto book = readSheetBody(
        "<sheetData><row r=\"1\"><c r=\"1A\"><v>1</v></c><c r=\"B1\" s=\"x\"><v>2</v></c></row></sheetData>"
        "<autoFilter ref=\"A:A\"/><mergeCells><mergeCell ref=\"A1:ZZZZ2\"/><mergeCell ref=\"A2:B2\"/></mergeCells>"
        "<dataValidations><dataValidation type=\"list\" sqref=\"A:A\"/></dataValidations>",
        {}, &issues);
    const SmlWorksheet& s = book.firstSheet();
    EXPECT_EQ(cellAt(book, "B1").value, SmlValue(2.0));
    EXPECT_EQ(cellAt(book, "B1").styleIndex, 0);
    EXPECT_FALSE(s.autoFilter);
    ASSERT_EQ(s.merges.size(), 1u);
    EXPECT_TRUE(s.validations.empty());
    std::vector<std::string> messages;
    for (const auto& i : issues) messages.push_back(i.message);
    // The messages follow the order of the elements in the sheet. For a range they quote just the
    // corner that failed, so A1:ZZZZ2 is reported as ZZZZ2.
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Invalid A1 reference: 1A", "Invalid style index: x", "Invalid A1 reference: A",
                                        "Invalid A1 reference: ZZZZ2", "Invalid A1 reference: A"}));
    for (const auto& i : issues) EXPECT_EQ(i.part, "/xl/worksheets/sheet1.xml");

    // Malformed XML still ends the read.
    EXPECT_THROW(readSheetBody("<sheetData><row></sheetData>"), XmlParseException);
}

TEST(SheetDeserializer, StylesNamesAndExtras) {
    // These parts have no relationships pointing to them and are found by name. Several hold a
    // second, incomplete entry, such as a comment without text or a sparkline without a source
    // range, to show that it is left out.
    Members extra = {
        {"xl/styles.xml",
         std::string("<styleSheet xmlns=\"") + kMain +
             "\"><fonts><font><b/><sz val=\"14\"/><color rgb=\"FFFF0000\"/></font></fonts>"
             "<fills><fill/></fills><cellXfs><xf numFmtId=\"14\" fontId=\"0\"><alignment horizontal=\"right\"/></xf></cellXfs></styleSheet>"},
        {"xl/comments1.xml",
         "<comments><commentList><comment ref=\"B2\" authorId=\"0\"><text><t>hi</t></text></comment>"
         "<comment ref=\"C3\"/></commentList></comments>"},
        {"xl/tables1.xml", "<table name=\"Sales\" ref=\"A1:C5\"/>"},
        {"xl/sparklines1.xml", "<x><sparkline ref=\"D1\" sqref=\"A1:C1\" type=\"column\"/><sparkline ref=\"D2\"/></x>"},
        {"xl/pivotCache/pivotCacheDefinition1.xml",
         "<pivotCacheDefinition><cacheSource><worksheetSource ref=\"A1:B4\" sheet=\"Data\"/></cacheSource></pivotCacheDefinition>"},
    };
    Members members = workbookPackage("<sheetData><row r=\"1\"><c r=\"A1\" s=\"0\"><v>45306</v></c></row></sheetData>",
                                      extra, "<workbookPr date1904=\"1\"/>");
    // Replaces the workbook part, which is entry 2, and writes the flag as "true", the other
    // spelling of an XML boolean besides "1".
    members[2].second =
        workbookXml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>", "<workbookPr date1904=\"true\"/>");
    // Inserts the names just before the closing tag, which puts them after <sheets>.
    members[2].second.insert(
        members[2].second.size() - std::string("</workbook>").size(),
        "<definedNames><definedName name=\"Total\">'My Sheet'!$A$1:$C$9</definedName>"
        "<definedName name=\"Rate\">0.05</definedName>"
        "<definedName name=\"_xlnm.Print_Titles\">Data!$1:$1</definedName>"
        "<definedName name=\"Two\">Data!A1,Data!B2</definedName>"
        "<definedName name=\"Total\" localSheetId=\"0\">'My Sheet'!$B$2</definedName>"
        "<definedName name=\"Far\" localSheetId=\"9\">'My Sheet'!$B$2</definedName></definedNames>");
    auto book = readMembers(members);
    ASSERT_TRUE(book.styles);
    EXPECT_TRUE(book.date1904);
    // The styles carry the date flag as well, because formatting a serial depends on it. With the
    // 1904 base 45306 is 16 January 2028; with the 1900 base it would be 15 January 2024.
    EXPECT_TRUE(book.styles->date1904);
    const SmlCell& a1 = cellAt(book, "A1");
    EXPECT_TRUE(a1.bold);
    EXPECT_EQ(a1.fontSize, 14);
    // The file's colour is FFFF0000 with the alpha byte first; the text form leaves alpha out.
    EXPECT_EQ(a1.fontColor.text(), "FF0000");
    EXPECT_EQ(a1.hAlign, SmlHAlign::right);
    // The 1904 system: the serial is not shifted by 1,462 days.
    EXPECT_EQ(book.styles->format(a1.value, a1.styleIndex), u"01-16-28");

    // Six names are defined and four remain. Rate is a constant, not a range, and the print titles
    // are left out as well. The same name may occur twice, once for the workbook and once for a
    // single sheet, so a lookup has to consider the scope too.
    ASSERT_EQ(book.namedRanges.size(), 4u);
    EXPECT_EQ(book.namedRanges[0].name, u"Total");
    EXPECT_EQ(book.namedRanges[0].sheetName, u"My Sheet");
    EXPECT_EQ(book.namedRanges[0].range, SmlRange::parse(std::string_view("A1:C9")));
    EXPECT_EQ(book.namedRanges[0].localSheet, std::nullopt);
    EXPECT_EQ(book.namedRanges[1].sheetName, u"Data!A1,Data");
    // A name of one sheet keeps its sheet's position; one naming a sheet that is not there
    // belongs to the workbook.
    EXPECT_EQ(book.namedRanges[2].localSheet, std::optional<size_t>(0));
    EXPECT_EQ(book.namedRanges[3].localSheet, std::nullopt);

    const SmlWorksheet& s = book.firstSheet();
    // Only the comment on B2 has text. The sparkline on D2 is dropped in the same way, as it names
    // no source cells.
    ASSERT_EQ(s.comments.size(), 1u);
    EXPECT_EQ(s.comments[0].anchor, SmlCellRef(1, 1));
    ASSERT_EQ(s.tables.size(), 1u);
    EXPECT_EQ(s.tables[0].name, u"Sales");
    ASSERT_EQ(s.sparklines.size(), 1u);
    EXPECT_EQ(s.sparklines[0].kind, SmlSparklineKind::column);
    EXPECT_EQ(s.pivotTables.size(), 1u);
}

TEST(SheetDeserializer, ElementText) {
    // The reader has to stand on the start tag before the call. Text from nested elements and
    // CDATA is joined in document order, and the call stops on the matching end tag, so the
    // following next() reaches <c/>. An empty element gives an empty string.
    XmlPullReader reader(u"<a>x<b>y<![CDATA[z]]></b>w</a><c/>");
    reader.next();
    EXPECT_EQ(SheetDeserializer::elementText(reader), u"xyzw");
    EXPECT_EQ(reader.eventType(), XmlEventType::endElement);
    reader.next();
    EXPECT_EQ(SheetDeserializer::elementText(reader), u"");
}
