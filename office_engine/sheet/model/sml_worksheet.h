#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"
#include "office_engine/sheet/model/sml_color.h"
#include "office_engine/sheet/model/sml_size_map.h"
#include "office_engine/sheet/model/sml_value.h"
#include "office_engine/sheet/model/sparse_index_map.h"
#include "office_engine/visual/office_visual.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

// Declaration order is the members' index order.
enum class SmlCellType { number, string, boolean, error, formula };
enum class SmlHAlign { general, left, center, right };
enum class SmlValidationKind { list, whole, decimal, date, textLength, custom };
enum class SmlSparklineKind { line, column };

inline constexpr double kDefaultRowHeight = 20;
inline constexpr double kDefaultColumnWidth = 64;

struct SmlCell {
    SmlCellRef ref;
    SmlCellType type = SmlCellType::number;
    SmlValue value;
    // The formula text: with "=" when typed, without when read from a package.
    std::optional<std::u16string> formula;
    int32_t styleIndex = 0;
    SmlHAlign hAlign = SmlHAlign::general;
    SmlColor fillColor;
    SmlColor fontColor;
    bool bold = false;
    double fontSize = 11;

    std::u16string asString() const { return valueText(value); }
    std::optional<double> asNumber() const { return valueNumber(value); }
    // A formula, or a value whose text form is not empty.
    bool hasContent() const { return (formula && !formula->empty()) || valueHasText(value); }
};

// A sparse row: its cells by column in the order they were created. Cells live at stable
// addresses, so a reference to one stays valid while others are added.
class SmlRow {
public:
    explicit SmlRow(int32_t index) : index_(index) {}

    int32_t index() const { return index_; }
    // The cell at `col`, created with the defaults when missing.
    SmlCell& cell(int32_t col);
    // The existing cell at `col`, or null; never creates.
    const SmlCell* find(int32_t col) const;
    SmlCell* find(int32_t col);

    const SparseIndexMap<std::unique_ptr<SmlCell>>& cells() const { return cells_; }

private:
    friend class SmlWorksheet;
    int32_t index_;
    SparseIndexMap<std::unique_ptr<SmlCell>> cells_;
};

class SmlWorksheet;

struct SmlAutoFilter {
    SmlRange range; // its first row is the header row
    // Per column offset from the range's first column: the texts whose rows are hidden.
    std::map<int32_t, std::set<std::u16string>> hiddenValues;

    bool hidesAnything() const;
    // Data rows whose text in a filtered column is one of that column's hidden texts. Looks cells
    // up without creating them (a missing cell reads as "").
    bool isRowHidden(const SmlWorksheet& sheet, int32_t row) const;
    // The distinct non-empty texts of one filter column's data rows, in code-unit order.
    std::vector<std::u16string> uniqueValues(const SmlWorksheet& sheet, int32_t offset) const;
};

struct SmlSparkline {
    SmlRange source;
    SmlCellRef target;
    SmlSparklineKind kind = SmlSparklineKind::line;

    // The numbers of the source range in row-major order: numbers, number-like texts and
    // booleans; other cells are skipped. Missing cells are not created.
    std::vector<double> samples(const SmlWorksheet& sheet) const;
};

struct SmlTable {
    std::u16string name = u"Table";
    SmlRange range; // header row included
};

struct SmlNamedRange {
    std::u16string name;
    std::u16string sheetName;
    SmlRange range;
    // The position of the sheet the name belongs to among the workbook's sheets; none for a name
    // of the whole workbook.
    std::optional<size_t> localSheet;
};

struct SmlDataValidation {
    SmlRange range;
    SmlValidationKind kind = SmlValidationKind::list;
    std::u16string formula1;
    bool allowBlank = false;

    // Whether the rule lets the typed text in; the items of a list rule (none for other kinds).
    bool accepts(std::u16string_view text) const;
    std::vector<std::u16string> listItems() const;
};

struct SmlComment {
    SmlCellRef anchor;
};

// An anchored picture or chart: the cell of its top-left corner and the offset inside it in px.
// A chart also names the corners of its first series' values and categories, from which its
// points are rebuilt.
struct SmlDrawing {
    std::shared_ptr<OfficeVisual> visual;
    int32_t anchorCol = 0;
    int32_t anchorRow = 0;
    double colOffset = 0;
    double rowOffset = 0;
    std::optional<std::u16string> valuesFrom;
    std::optional<std::u16string> valuesTo;
    std::optional<std::u16string> sourceSheet;
    std::optional<std::u16string> categoriesFrom;
    std::optional<std::u16string> categoriesTo;
};

struct SmlConditionalRule {};
struct SmlPivotTable {};
struct SmlHeaderFooter {};
struct SmlSheetProtection {
    bool isProtected = true;
};

class SmlWorksheet {
public:
    SmlWorksheet(std::u16string name, int64_t sheetId) : name(std::move(name)), sheetId(sheetId) {}

    std::u16string name;
    int64_t sheetId;
    bool rightToLeft = false;
    int32_t frozenRows = 0;
    int32_t frozenCols = 0;
    SmlSizeMap columnWidths{kDefaultColumnWidth};
    SmlSizeMap rowHeights{kDefaultRowHeight};
    std::vector<SmlMerge> merges;
    std::vector<SmlDrawing> drawings;
    std::vector<SmlDataValidation> validations;
    std::vector<SmlConditionalRule> conditionalRules;
    std::optional<SmlAutoFilter> autoFilter;
    std::optional<SmlHeaderFooter> headerFooter;
    std::optional<SmlSheetProtection> protection;
    std::vector<SmlComment> comments;
    std::vector<SmlTable> tables;
    std::vector<SmlPivotTable> pivotTables;
    std::vector<SmlSparkline> sparklines;
    // The areas that array formulas typed into a cell spilled into, by origin (row, column).
    std::map<std::pair<int32_t, int32_t>, SmlRange> spillAreas;

    // --- Rows and cells. `row` and `cell` create what is missing; `findRow` and `findCell` never
    // do, and every read of a range goes through them.
    const SparseIndexMap<std::shared_ptr<SmlRow>>& rows() const { return rows_; }
    SmlRow& row(int32_t index);
    SmlCell& cell(SmlCellRef ref) { return row(ref.row).cell(ref.col); }
    const SmlRow* findRow(int32_t index) const;
    // Removes every row and cell (an editor restoring a snapshot of the grid).
    void clearRows() { rows_.clear(); }
    const SmlCell* findCell(SmlCellRef ref) const;
    SmlCell* findCell(SmlCellRef ref);

    // Every cell: rows in map order, each row's cells in map order. Nothing may be created or
    // removed during the walk.
    template <typename F>
    void forEachCell(F&& visit) const {
        for (const auto& [index, r] : rows_)
            for (const auto& [col, c] : r->cells()) visit(*c);
    }

    // The existing cells inside a range, row by row and left to right in each row, at a cost
    // bounded by the cells that exist rather than by the size of the range.
    template <typename F>
    void forEachCellIn(const SmlRange& range, F&& visit) const {
        visitCellsIn(range, [&](SmlCell& c) { visit(static_cast<const SmlCell&>(c)); });
    }
    template <typename F>
    void forEachCellIn(const SmlRange& range, F&& visit) {
        visitCellsIn(range, visit);
    }

    // --- Geometry in px.
    double rowTop(int64_t row) const;
    double columnLeft(int64_t col) const;
    double rowHeightAt(int32_t row) const;
    double columnWidth(int32_t col) const;
    int32_t rowAt(double y) const;
    int32_t columnAt(double x) const;

    // --- Merges and one-line edits.
    const SmlMerge* mergeAt(int32_t col, int32_t row) const;
    const SmlMerge* mergeAtRef(SmlCellRef ref) const { return mergeAt(ref.col, ref.row); }
    bool canUnmerge(const SmlRange& range) const;
    void unmerge(const SmlRange& range);
    void mergeAndCenter(const SmlRange& range);
    void toggleMergeAndCenter(const SmlRange& range);
    void insertRows(int32_t index);
    void deleteRows(int32_t index);
    void insertCols(int32_t index);
    void deleteCols(int32_t index);

    // --- Occupancy navigation (the Ctrl+arrow jumps). Nothing here creates rows or cells.
    bool hasContentAt(SmlCellRef ref) const;
    std::optional<int32_t> firstContentColOnRow(int32_t row) const;
    std::optional<int32_t> lastContentColOnRow(int32_t row) const;
    std::optional<int32_t> firstContentRowOnCol(int32_t col) const;
    std::optional<int32_t> lastContentRowOnCol(int32_t col) const;
    SmlCellRef sameOccupancy(SmlCellRef ref, int dCol, int dRow) const;

private:
    int32_t walkRowAt(double y, int32_t start) const;
    template <typename F>
    void visitCellsIn(const SmlRange& range, F&& visit) const {
        rows_.visitRange(range.minRow(), range.maxRow(), [&](const std::shared_ptr<SmlRow>& r) {
            r->cells().visitRange(range.minCol(), range.maxCol(),
                                  [&](const std::unique_ptr<SmlCell>& c) { visit(*c); });
        });
    }
    void rebuildRows(int32_t index, bool insert);
    void rebuildCols(int32_t index, bool insert);
    void shiftMerges(int32_t index, bool insert, bool rowAxis);

    SparseIndexMap<std::shared_ptr<SmlRow>> rows_;
};

} // namespace kivo::sheet
