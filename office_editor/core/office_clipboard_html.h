#pragma once

#include "office_engine/word/wml_block.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kivo {

struct OfficeClipboardCell;

// HTML as desktop programs exchange it on the clipboard: written for Word blocks and cells, read
// into Word blocks. Reading goes through Qt's HTML reader with every outside resource refused: an
// image comes only from a data: address; files and network addresses are never read.
class OfficeClipboardHtml {
public:
    static QString fromBlocks(const std::vector<std::shared_ptr<WmlBlock>>& blocks);
    static QString fromCells(const std::vector<std::vector<OfficeClipboardCell>>& cells);

    // The blocks of the HTML (paragraphs with their run formatting, tables, pictures); none when it
    // is larger than `maxBytes` or nests deeper than `maxDepth` elements.
    static std::optional<std::vector<std::shared_ptr<WmlBlock>>> toBlocks(const QString& html, qsizetype maxBytes,
                                                                          int maxDepth);
    // The part between the <!--StartFragment--> and <!--EndFragment--> markers, or all of it.
    static QString fragmentOf(const QString& html);
    // How deep elements nest, counted up to `cap` + 1 (void elements and comments do not nest).
    static int nestingDepth(const QString& html, int cap);
};

} // namespace kivo
