/*
 * Builds the XML of two worksheets as strings and zips them with the parts a workbook needs. The
 * Calc formulas read column A of Data row by row and Data!$Z$1 through a defined name, so both
 * sheets should be generated with the same number of rows. The packaging step takes any worksheet
 * XML, which lets a caller put another sheet in the place of Calc.
 */
#pragma once

// The recalculation benchmarks' workbook: 25,000 rows of four formulas each (arithmetic, a
// reference chain, another sheet, a defined name) without cached values, over a data sheet.
// Shared by the recalculation and the opening benchmarks and the opening worker's tests.

#include "office_engine/io/zip_writer.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

namespace bench::formulas {

// Formula cells carry no value element, so a reader has to calculate them to have a result.
inline std::string calcSheet(int rows) {
    std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        // For row 1 the previous row would be 0; it is not used there, because C1 starts the chain
        // from B1.
        const std::string n = std::to_string(r), p = std::to_string(r - 1);
        // Inputs cycle through 0 to 96: row 96 holds 96, row 97 holds 0.
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r % 97) + "</v></c>";
        xml += "<c r=\"B" + n + "\"><f>A" + n + "*2+1</f></c>";
        // A running total of column B in which each cell needs the one above: C1 = 3, C2 = 3 + 5 =
        // 8, C3 = 8 + 7 = 15. The chain is as long as the sheet, so its last cell depends on every
        // row.
        xml += "<c r=\"C" + n + "\"><f>" + (r == 1 ? "B1" : "C" + p + "+B" + n) + "</f></c>";
        xml += "<c r=\"D" + n + "\"><f>Data!A" + n + "*3</f></c>";
        // Reads the defined name, column A and the D cell beside it. In row 5, D is 2.5 * 3 = 7.5
        // and E is 1.05 * 5 + 7.5 = 12.75.
        xml += "<c r=\"E" + n + "\"><f>Rate*A" + n + "+D" + n + "</f></c></row>";
    }
    return xml + "</sheetData></worksheet>";
}

inline std::string dataSheet(int rows) {
    std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        // Half the row number, written with six decimals: row 5 gives 2.500000.
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 0.5) + "</v></c>";
        // The target of Rate, placed after A1 because cells stand in column order within a row.
        // With zero rows it is not written.
        if (r == 1) xml += "<c r=\"Z1\"><v>1.05</v></c>";
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// The package of a workbook whose sheet "Calc" is `calc` and whose sheet "Data" is `data`, with the
// defined name Rate = Data!$Z$1.
inline kivo::ByteBuffer workbookPackage(const std::string& calc, const std::string& data) {
    const std::string ws = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    // The relationship ids tie the parts together: rId1 leads to sheet1.xml and the name Calc,
    // rId2 to sheet2.xml and Data. Calc is listed first, and callers that pick sheets by index
    // rely on that order.
    const std::pair<std::string, std::string> members[] = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ws + "\"/>"
         "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ws + "\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Calc\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Data\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                            "<definedNames><definedName name=\"Rate\">Data!$Z$1</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", calc},
        {"xl/worksheets/sheet2.xml", data},
    };
    kivo::ZipWriter writer;
    // The spans point into the strings of `members`, which stay alive until after the archive is
    // closed.
    for (const auto& [member, text] : members)
        writer.addEntry(member, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return writer.close();
}

// 4 × `rows` formulas (100,000 at the default).
inline std::shared_ptr<kivo::ByteBuffer> formulaWorkbook(int rows = 25000) {
    return std::make_shared<kivo::ByteBuffer>(workbookPackage(calcSheet(rows), dataSheet(rows)));
}

} // namespace bench::formulas
