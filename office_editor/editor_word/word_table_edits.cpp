// Tables in the Word editor: the selected table or band, structure edits as one undo step each,
// border drags, and the step from cell to cell.
#include "office_editor/editor_word/word_table_edits.h"

#include "office_editor/core/office_command.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"
#include "office_editor/editor_word/word_table_shape.h"
#include "office_engine/word/word_table.h"

#include <algorithm>

namespace kivo {

using word_editor::indexIn;

WordTableEdits::WordTableEdits(WordEditContext context) : context_(std::move(context)) {}

WordTableEdits::~WordTableEdits() = default;

void WordTableEdits::structureChanged() const {
    if (context_.structureChanged) context_.structureChanged();
}

void WordTableEdits::select(std::shared_ptr<WmlTable> table) {
    selected_ = std::move(table);
    band_.reset();
}

void WordTableEdits::selectBand(WordTableBand band) {
    selected_ = nullptr;
    band_ = std::move(band);
}

void WordTableEdits::dropTable(const std::shared_ptr<WmlBlock>& table) {
    if (!table || selected_ == table) selected_ = nullptr;
}

void WordTableEdits::clear() {
    selected_ = nullptr;
    band_.reset();
}

void WordTableEdits::mutate(const std::shared_ptr<WmlTable>& table, std::function<void()> mutation,
                            std::function<void(WmlTable&)> after) {
    if (!table) return;
    // Undo puts back the table's own rows, cells and paragraphs as they were, each time from the
    // same record, so a later redo and undo cannot change what the next undo restores.
    auto shape = std::make_shared<const WordTableShape>(*table);
    context_.pipeline.commit(std::make_shared<CallbackCommand>(
        [this, table, mutation, after] {
            structureChanged();
            mutation();
            structureChanged();
            after(*table);
        },
        [this, table, shape] {
            structureChanged();
            shape->restore(*table);
        }));
}

bool WordTableEdits::deleteBand(const std::function<void(WmlTable&, int first)>& after) {
    if (!band_ || !band_->table) return false;
    const WordTableBand band = *band_;
    auto table = band.table;
    const int lo = band.first;
    const int hi = band.last;
    if (band.column) {
        const int count = WordTable::columnCount(*table);
        if (count <= 0 || (lo <= 0 && hi >= count - 1)) return false;
        mutate(
            table,
            [this, table, lo, hi] {
                for (int c = hi; c >= lo; --c) WordTable::deleteColumn(*table, c);
                band_.reset();
            },
            [after, lo](WmlTable& done) { after(done, lo); });
        return true;
    }
    const int rows = int(table->rows.size());
    if (rows <= 0 || (lo <= 0 && hi >= rows - 1)) return false;
    mutate(
        table,
        [this, table, lo, hi] {
            for (int r = hi; r >= lo && table->rows.size() > 1; --r)
                if (r < int(table->rows.size())) table->rows.erase(size_t(r));
            band_.reset();
        },
        [after, lo](WmlTable& done) { after(done, lo); });
    return true;
}

void WordTableEdits::remove(const std::shared_ptr<WmlTable>& table, WmlBlockList& list, size_t index,
                            std::function<void()> removed) {
    const std::shared_ptr<WmlBlock> block = table;
    WmlBlockList* from = &list;
    // Out of the document nothing changes the table, so undo puts back the very table with its
    // own rows, cells and paragraphs: earlier steps that hold those paragraphs still find them.
    context_.pipeline.commit(std::make_shared<CallbackCommand>(
        [this, from, block, removed] {
            structureChanged();
            if (auto i = indexIn(*from, block)) from->erase(*i);
            selected_ = nullptr;
            band_.reset();
            if (removed) removed();
        },
        [this, from, block, at = index] {
            structureChanged();
            if (!indexIn(*from, block)) from->insert(std::min(at, from->size()), block);
        }));
}

void WordTableEdits::beginResize(const std::shared_ptr<WmlTable>& table) {
    resizeStart_ = table ? std::make_shared<const WordTableShape>(*table) : nullptr;
}

bool WordTableEdits::previewColumnWidth(const std::shared_ptr<WmlTable>& table, int column, double width) {
    if (!table || column < 0) return false;
    // A column far past the grid would make the grid grow without bound.
    if (column >= WordTable::kMaxSpan * 16) return false;
    while (int(table->grid.size()) <= column) table->grid.push_back(120);
    const double value = std::clamp(width, 24.0, 900.0);
    table->grid[size_t(column)] = value;
    for (const auto& row : table->rows) {
        if (auto cell = WordTable::cellIndexAtGrid(*row, column)) {
            WmlTableCell& c = *row->cells[size_t(*cell)];
            if (c.gridSpan <= 1) c.width = value;
        }
    }
    return true;
}

bool WordTableEdits::previewRowHeight(const std::shared_ptr<WmlTable>& table, int row, double height) {
    if (!table || row < 0 || row >= int(table->rows.size())) return false;
    table->rows[size_t(row)]->height = std::clamp(height, 16.0, 480.0);
    return true;
}

bool WordTableEdits::commitResize(const std::shared_ptr<WmlTable>& table) {
    std::shared_ptr<const WordTableShape> before = std::exchange(resizeStart_, nullptr);
    if (!before || !table) return false;
    auto after = std::make_shared<const WordTableShape>(*table);
    context_.pipeline.commit(std::make_shared<CallbackCommand>(
        [this, table, after] {
            structureChanged();
            after->restore(*table);
        },
        [this, table, before] {
            structureChanged();
            before->restore(*table);
        }));
    return true;
}

std::optional<std::pair<int, int>> WordTableEdits::stepCell(const WmlTable& table, int row, int cell, int delta) {
    const int rows = int(table.rows.size());
    // Each step moves at least one cell forward or back, so the walk ends within the table's cells;
    // a row without cells is passed over.
    while (row >= 0 && row < rows) {
        cell += delta;
        const int count = int(table.rows[size_t(row)]->cells.size());
        if (cell >= count) {
            do {
                if (++row >= rows) return std::nullopt;
            } while (table.rows[size_t(row)]->cells.empty());
            cell = 0;
        } else if (cell < 0) {
            do {
                if (--row < 0) return std::nullopt;
            } while (table.rows[size_t(row)]->cells.empty());
            cell = int(table.rows[size_t(row)]->cells.size()) - 1;
        }
        if (table.rows[size_t(row)]->cells[size_t(cell)]->vMerge != WmlVMerge::cont) return std::pair{cell, row};
    }
    return std::nullopt;
}

double WordTableEdits::contentWidth(const WmlDocument* document) {
    if (!document || document->sections.empty()) return 451;
    const WmlSection& section = *document->sections.front();
    return section.pageSize.width - section.margins.left - section.margins.right;
}

} // namespace kivo
