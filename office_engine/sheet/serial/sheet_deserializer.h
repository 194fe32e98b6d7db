#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/opc/office_issue.h"
#include "office_engine/sheet/model/sml_workbook.h"

#include <string>
#include <string_view>
#include <vector>

namespace kivo {
class OpcPackage;
class XmlPullReader;
} // namespace kivo

namespace kivo::sheet {

class SharedStringTable;
class SmlStyleSheet;

// Reads an opened spreadsheet package into a workbook: cells with values, formulas (shared ones
// expanded) and basic style, sizes, panes, merges, validations, the auto-filter, protection,
// defined names, comments, tables, sparklines and pivot placeholders. Nothing is computed.
//
// An attribute that does not parse (an A1 reference, a style or sheet index) skips what it
// belongs to and is reported as an issue; malformed XML and text that is not UTF-8 end the read.
class SheetDeserializer {
public:
    static SmlWorkbook read(OpcPackage& package, std::vector<OfficeIssue>* issues = nullptr);

    // The concatenated character data of the element the reader stands on, its subtree included;
    // leaves the reader on the element's end.
    static std::u16string elementText(XmlPullReader& reader);
    // The text of an inline string (`is`): plain and rich-text runs, phonetic runs left out.
    static std::u16string readInlineString(XmlPullReader& reader);

private:
    struct Context;
    static void readDefinedNames(std::string_view workbookXml, SmlWorkbook& book);
    static void readSheet(const ByteView& bytes, const std::string& partName, SmlWorksheet& sheet,
                          const SharedStringTable& strings, const SmlStyleSheet* styles, Context& context);
    static void readLinkedTables(OpcPackage& package, const std::string& sheetPart, SmlWorksheet& sheet,
                                 Context& context);
    static void readSheetExtras(OpcPackage& package, SmlWorksheet& sheet, Context& context);
};

} // namespace kivo::sheet
