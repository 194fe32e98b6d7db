#pragma once

#include "office_editor/editor_word/word_table_geom.h"
#include "office_editor/editor_word/word_edit_context.h"
#include "office_engine/word/wml_document.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kivo {

class WordTableShape;

// The tables of the open document as the editor works on them: the selected table or band of rows
// or columns, structure edits as one undo step each that put the table's own rows, cells and
// paragraphs back on undo, border drags previewed at once and committed as one step, and the walk
// from cell to cell. Where the caret goes is the editor's.
class WordTableEdits {
public:
    explicit WordTableEdits(WordEditContext context);
    ~WordTableEdits();

    const std::shared_ptr<WmlTable>& selected() const { return selected_; }
    const std::optional<WordTableBand>& band() const { return band_; }
    // Selects the whole table (none: no table), or a band of one; either ends the other.
    void select(std::shared_ptr<WmlTable> table);
    void selectBand(WordTableBand band);
    // Forgets the selected table (only `table`, when one is named); a selected band stays.
    void dropTable(const std::shared_ptr<WmlBlock>& table = nullptr);
    // Forgets the selected table and band.
    void clear();

    // One undo step that runs the mutation and then `after`, both again on redo; undo puts back the
    // table's own rows, cells and paragraphs as they were.
    void mutate(const std::shared_ptr<WmlTable>& table, std::function<void()> mutation,
                std::function<void(WmlTable&)> after);
    // Deletes the rows or columns of the selected band as one step; false (nothing done) when the
    // band covers the whole table, whose deletion is the caller's. `after` places the caret.
    bool deleteBand(const std::function<void(WmlTable&, int first)>& after);
    // Takes the table out of `list` as one step that leaves no selection on it; `removed` runs after
    // the removal and each redo. Undo puts the very table back at its index.
    void remove(const std::shared_ptr<WmlTable>& table, WmlBlockList& list, size_t index,
                std::function<void()> removed);

    // A border drag: the previews change the table at once (false: nothing changed), the commit makes
    // the whole drag one step (false: no drag was open or the table is gone).
    void beginResize(const std::shared_ptr<WmlTable>& table);
    bool previewColumnWidth(const std::shared_ptr<WmlTable>& table, int column, double width);
    bool previewRowHeight(const std::shared_ptr<WmlTable>& table, int row, double height);
    bool commitResize(const std::shared_ptr<WmlTable>& table);

    // (cell, row) of the next cell in reading order that does not continue a vertical merge.
    static std::optional<std::pair<int, int>> stepCell(const WmlTable& table, int row, int cell, int delta);
    // The width a table may take: the first section's text width.
    static double contentWidth(const WmlDocument* document);

private:
    void structureChanged() const;

    WordEditContext context_;
    std::shared_ptr<WmlTable> selected_;
    // Rows (`column` false) or grid columns `first`..`last` of one table, lowest first.
    std::optional<WordTableBand> band_;
    std::shared_ptr<const WordTableShape> resizeStart_;
};

} // namespace kivo
