#pragma once

#include "office_engine/base/tolerated_failures.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {
class OpcPackage;
class XmlPullReader;
} // namespace kivo

namespace kivo::sheet {

// Reads the drawing part of a worksheet: each anchored picture or chart becomes an SmlDrawing with
// its visual, and a chart keeps the cell ranges of its first series so that its points can be
// rebuilt from cells. Shapes, text boxes, connectors and diagrams are passed over.
class SheetDrawingIo {
public:
    // Replaces the sheet's drawings with those of the drawing part the worksheet part links to;
    // nothing changes when it links to none. Malformed XML raises XmlParseException. Chart parts
    // that are not UTF-8 or break off are counted in `failures` when one is given.
    static void readSheet(SmlWorksheet& sheet, OpcPackage& package, const std::string& worksheetPart,
                          ToleratedFailures* failures = nullptr);

    // The drawings of one drawing part, in document order.
    static std::vector<SmlDrawing> parse(std::string_view drawingXml, OpcPackage& package,
                                         const std::string& drawingPart, ToleratedFailures* failures = nullptr);

    // The range of a series formula ("Sheet1!$B$2:$B$5") with the sheet name written before it;
    // none for an empty formula, several areas, or text that is no range.
    using SeriesRange = std::pair<SmlRange, std::optional<std::u16string>>;
    static std::optional<SeriesRange> seriesRange(std::u16string_view formula);
};

} // namespace kivo::sheet
