#pragma once

#include "office_engine/word/word_read_context.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// One table style of the styles part, as far as the model keeps it: outer borders and the fills of
// the first row and of banded rows.
struct WordTableStyle {
    std::optional<std::u16string> basedOn;
    bool hasBorders = false;
    std::optional<std::u16string> borderColor; // of the first drawn border
    double borderWidth = 0.5;
    std::optional<std::u16string> firstRowFill;
    std::optional<std::u16string> bandFill;
};

using WordTableStyles = std::map<std::u16string, WordTableStyle>;

// Tables of the body, of cells and of content controls, and the table styles applied to them
// after the paragraph styles are baked.
class WordTableReader {
public:
    // The table of the `w:tbl` the reader stands on; null when it nests too deep (then skipped).
    static std::shared_ptr<WmlTable> readTable(WordReadContext& context, XmlPullReader& reader, std::string_view part);
    static std::shared_ptr<WmlTableRow> readRow(WordReadContext& context, XmlPullReader& reader, std::string_view part);
    static std::shared_ptr<WmlTableCell> readCell(WordReadContext& context, XmlPullReader& reader,
                                                  std::string_view part);
    static void readTblBorders(XmlPullReader& reader, WmlTableProps& props);
    static void readTcBorders(XmlPullReader& reader, WmlTableCell& cell);
    static WordTableLook readLook(const XmlPullReader& reader);

    // Style ids of grid-like styles (and no style at all), whose cells carry no paragraph spacing.
    static bool tableStyleLooksGrid(const std::optional<std::u16string>& id);
    // Cell paragraphs of a grid-like table lose the space after and the extra line spacing they
    // did not set themselves.
    static void applyTableStyleToCells(WmlTable& table);

    // Every table style of the styles part by id (the later of two with one id).
    static WordTableStyles readAll(XmlPullReader& reader);
    // The style merged along its basedOn chain (walked without recursion, stopping at a repeated
    // id); none for an unknown id.
    static std::optional<WordTableStyle> resolve(std::u16string_view id, const WordTableStyles& styles);
    // Borders and row fills from the table styles, for every table of the document.
    static void applyTableStyles(WordReadContext& context);
    // Each table of the list, then the tables in its cells, and the tables in frames.
    static void walkTables(const WmlBlockList& blocks, const std::function<void(WmlTable&)>& action, int depth = 0);
};

} // namespace kivo
