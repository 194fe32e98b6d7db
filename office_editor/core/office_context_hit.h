#pragma once

#include "office_engine/word/wml_block.h"

#include <QPoint>

#include <memory>
#include <optional>
#include <string_view>

namespace kivo {

class WmlTable;

// What a secondary press on an editor surface hit, in index order.
enum class OfficeContextKind {
    document,
    table,
    tableHandle,
    picture,
    comment,
    hyperlink,
    equation,
    sheetCell,
    sheetRowHeader,
    sheetColHeader,
    slideShape,
    slideCanvas,
};
std::string_view toString(OfficeContextKind kind);

// A secondary press described for the menu: its kind and global position (where the menu
// opens), and for the Word canvas what table cell, comment and link lie under it. The sheet grid
// and the slide stage fill only the kind and the position.
struct OfficeContextHit {
    OfficeContextKind kind = OfficeContextKind::document;
    QPoint position;
    // The Word table of the hit table handle, else of the hit cell.
    std::shared_ptr<WmlTable> table;
    std::optional<int> row;
    std::optional<int> column;
    // The comment under the pointer, else the one selected on the canvas.
    std::optional<int> commentId;
    std::shared_ptr<WmlHyperlink> hyperlink;
};

} // namespace kivo
