/*
 * Applies one row or column insertion or deletion to a workbook and can take it back. The four
 * public edits build a shift for apply, which checks it, copies what undo will need into the
 * record, moves the cells, and then passes formulas, validations, drawings, names and the edited
 * sheet's own lists through that same shift. The copies must come before the move, since the move
 * already changes the sheet. undo restores formula texts first, then reverses the move, then puts
 * back deleted cells and the saved lists.
 */
#include "office_engine/sheet/edit/sheet_line_edit.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/sheet/formula/formula_ref_shift.h"

#include <exception>

namespace kivo::sheet {

namespace {

// Undo passes forward as false, which swaps the operation: for an insertion true == false gives
// false, so the line is deleted; for a deletion false == false gives true, so a line is inserted
// at the same index.
void structuralEdit(SmlWorksheet& sheet, const SmlLineShift& shift, bool forward) {
    const bool insert = shift.insert == forward;
    if (shift.axis == SmlLineAxis::rows)
        insert ? sheet.insertRows(shift.index) : sheet.deleteRows(shift.index);
    else
        insert ? sheet.insertCols(shift.index) : sheet.deleteCols(shift.index);
}

// A chart series on the edited sheet follows its cells; a series whose cells were all deleted
// keeps the points it has and no longer follows any cells.
void shiftSeries(std::optional<std::u16string>& from, std::optional<std::u16string>& to, const SmlLineShift& shift) {
    if (!from || !to) return;
    try {
        // Both corners are parsed before either is written, so an unreadable one leaves the pair
        // unchanged. With a row inserted at index 2, corners A1 and A5 become A1 and A6.
        auto moved = shift.range(SmlRange(SmlCellRef::parse(*from), SmlCellRef::parse(*to)));
        if (!moved) {
            from.reset();
            to.reset();
            return;
        }
        from = ascii16(moved->start.a1());
        to = ascii16(moved->end.a1());
    } catch (const std::exception&) {
        // A corner that is no reference names no cells to follow.
    }
}

} // namespace

std::optional<SheetLineEditRecord> SheetLineEdit::insertRows(SmlWorkbook& workbook, SmlWorksheet& sheet,
                                                             int32_t index) {
    return apply(workbook, sheet, {SmlLineAxis::rows, true, index});
}
std::optional<SheetLineEditRecord> SheetLineEdit::deleteRows(SmlWorkbook& workbook, SmlWorksheet& sheet,
                                                             int32_t index) {
    return apply(workbook, sheet, {SmlLineAxis::rows, false, index});
}
std::optional<SheetLineEditRecord> SheetLineEdit::insertCols(SmlWorkbook& workbook, SmlWorksheet& sheet,
                                                             int32_t index) {
    return apply(workbook, sheet, {SmlLineAxis::cols, true, index});
}
std::optional<SheetLineEditRecord> SheetLineEdit::deleteCols(SmlWorkbook& workbook, SmlWorksheet& sheet,
                                                             int32_t index) {
    return apply(workbook, sheet, {SmlLineAxis::cols, false, index});
}

std::optional<SheetLineEditRecord> SheetLineEdit::apply(SmlWorkbook& workbook, SmlWorksheet& sheet,
                                                        const SmlLineShift& shift) {
    // Both 0 and limit() are accepted. This check and the sheet lookup below come before the first
    // change, so a refused edit leaves the workbook untouched.
    if (shift.index < 0 || shift.index > shift.limit()) return std::nullopt;
    std::optional<size_t> sheetIndex;
    for (size_t i = 0; i < workbook.sheets.size(); ++i)
        if (workbook.sheets[i].get() == &sheet) sheetIndex = i;
    if (!sheetIndex) return std::nullopt;

    SheetLineEditRecord record;
    record.sheetIndex = *sheetIndex;
    record.shift = shift;
    const bool rows = shift.axis == SmlLineAxis::rows;

    // What a deletion destroys is kept whole for undo.
    if (!shift.insert) {
        // These copies keep their formulas and their refs from before the edit. The deleted line's
        // cells are gone by the time formulas are rewritten below, so record.formulas does not
        // cover them.
        if (rows) {
            if (const SmlRow* r = sheet.findRow(shift.index))
                for (const auto& [col, c] : r->cells()) record.deletedCells.push_back(*c);
            record.deletedSize = sheet.rowHeights.get(shift.index);
        } else {
            for (const auto& [key, r] : sheet.rows())
                if (const SmlCell* c = r->find(shift.index)) record.deletedCells.push_back(*c);
            record.deletedSize = sheet.columnWidths.get(shift.index);
        }
    }
    record.namedRanges = workbook.namedRanges;
    record.sheets.reserve(workbook.sheets.size());
    // Every sheet is saved, not just the edited one, because validations and charts elsewhere may
    // refer to the edited sheet. One entry per sheet, in order, lets undo match them by index.
    for (const auto& s : workbook.sheets) record.sheets.push_back({s->validations, s->drawings});
    record.merges = sheet.merges;
    record.tables = sheet.tables;
    record.autoFilter = sheet.autoFilter;
    record.sparklines = sheet.sparklines;
    record.comments = sheet.comments;
    record.spillAreas = sheet.spillAreas;

    structuralEdit(sheet, shift, true);

    const std::u16string& edited = sheet.name;
    for (size_t i = 0; i < workbook.sheets.size(); ++i) {
        SmlWorksheet& s = *workbook.sheets[i];
        const bool here = &s == &sheet;
        s.forEachCell([&](const SmlCell& c) {
            if (!c.formula) return;
            auto moved = FormulaRefShift::applyLineShift(*c.formula, shift, edited, here);
            if (!moved) return;
            // The old text must be moved into the record before the next line overwrites it. c.ref
            // is already the position after the edit, which is where undo looks for the cell.
            record.formulas.push_back({i, c.ref, std::move(*const_cast<SmlCell&>(c).formula)});
            const_cast<SmlCell&>(c).formula = std::move(*moved);
        });
        // Validation lists and rules read through formulas of their own.
        std::vector<SmlDataValidation> kept;
        kept.reserve(s.validations.size());
        for (SmlDataValidation v : s.validations) {
            if (here) {
                auto range = shift.range(v.range);
                if (!range) continue; // every cell it governed is gone
                v.range = *range;
            }
            // This runs for every sheet, whereas the governed range above moves only on the edited
            // one.
            if (auto moved = FormulaRefShift::applyLineShift(v.formula1, shift, edited, here))
                v.formula1 = std::move(*moved);
            kept.push_back(std::move(v));
        }
        s.validations = std::move(kept);
        for (SmlDrawing& d : s.drawings) {
            if (here) {
                int32_t& anchor = rows ? d.anchorRow : d.anchorCol;
                // A drawing anchored in a deleted line moves to the line that takes its place.
                anchor = shift.line(anchor).value_or(anchor);
            }
            // A drawing without a sourceSheet takes its series from the sheet it sits on. So a
            // chart elsewhere is shifted when it names the edited sheet, and a chart on the edited
            // sheet keeps its series when it names another, though its anchor has moved.
            const bool seriesHere = d.sourceSheet ? equalsIgnoringAsciiCase(*d.sourceSheet, edited) : here;
            if (!seriesHere) continue;
            shiftSeries(d.valuesFrom, d.valuesTo, shift);
            shiftSeries(d.categoriesFrom, d.categoriesTo, shift);
        }
    }

    std::vector<SmlNamedRange> names;
    names.reserve(workbook.namedRanges.size());
    // Names on other sheets pass through unchanged, and a name whose cells are gone stays in the
    // list, so order and count are kept.
    for (SmlNamedRange n : workbook.namedRanges) {
        if (equalsIgnoringAsciiCase(n.sheetName, edited)) {
            if (auto range = shift.range(n.range)) {
                n.range = *range;
            } else {
                n.sheetName.clear(); // its cells are gone: formulas using it read "#REF!"
            }
        }
        names.push_back(std::move(n));
    }
    workbook.namedRanges = std::move(names);

    std::vector<SmlTable> tables;
    for (SmlTable t : sheet.tables)
        if (auto range = shift.range(t.range)) t.range = *range, tables.push_back(std::move(t));
    sheet.tables = std::move(tables);
    if (sheet.autoFilter) {
        if (auto range = shift.range(sheet.autoFilter->range))
            sheet.autoFilter->range = *range;
        else
            sheet.autoFilter.reset();
    }
    std::vector<SmlSparkline> sparklines;
    // A sparkline needs both its source range and its target cell; losing either one drops it.
    for (SmlSparkline s : sheet.sparklines) {
        auto source = shift.range(s.source);
        auto target = shift.cell(s.target);
        if (!source || !target) continue;
        s.source = *source;
        s.target = *target;
        sparklines.push_back(s);
    }
    sheet.sparklines = std::move(sparklines);
    std::vector<SmlComment> comments;
    for (SmlComment c : sheet.comments)
        if (auto anchor = shift.cell(c.anchor)) c.anchor = *anchor, comments.push_back(c);
    sheet.comments = std::move(comments);
    std::map<std::pair<int32_t, int32_t>, SmlRange> spills;
    for (const auto& [origin, area] : sheet.spillAreas) {
        // The map key is row first while a cell reference is built column first, hence the swap:
        // key {4, 1} becomes column 1, row 4.
        auto at = shift.cell({origin.second, origin.first});
        auto range = shift.range(area);
        if (at && range) spills.emplace(std::pair{at->row, at->col}, *range);
    }
    sheet.spillAreas = std::move(spills);
    return record;
}

void SheetLineEdit::undo(SmlWorkbook& workbook, const SheetLineEditRecord& record) {
    if (record.sheetIndex >= workbook.sheets.size()) return;
    SmlWorksheet& sheet = *workbook.sheets[record.sheetIndex];
    // The texts go back where the edit left their cells, before the cells move back.
    for (const auto& f : record.formulas) {
        if (f.sheetIndex >= workbook.sheets.size()) continue;
        if (SmlCell* c = workbook.sheets[f.sheetIndex]->findCell(f.ref)) c->formula = f.text;
    }
    structuralEdit(sheet, record.shift, false);
    if (!record.shift.insert) {
        // The line exists again at its old index, so each saved ref fits once more. Done before
        // the reverse move, this would overwrite the cells that had taken the line's place.
        for (const SmlCell& saved : record.deletedCells) sheet.cell(saved.ref) = saved;
        if (record.deletedSize) {
            if (record.shift.axis == SmlLineAxis::rows)
                sheet.rowHeights.set(record.shift.index, *record.deletedSize);
            else
                sheet.columnWidths.set(record.shift.index, *record.deletedSize);
        }
    }
    // Whole lists are put back instead of being shifted in reverse, because a shift cannot bring
    // back an entry it dropped or the extent of a range it cut.
    workbook.namedRanges = record.namedRanges;
    for (size_t i = 0; i < record.sheets.size() && i < workbook.sheets.size(); ++i) {
        workbook.sheets[i]->validations = record.sheets[i].validations;
        workbook.sheets[i]->drawings = record.sheets[i].drawings;
    }
    // These follow structuralEdit, which moves merges itself and would shift restored ones a
    // second time.
    sheet.merges = record.merges;
    sheet.tables = record.tables;
    sheet.autoFilter = record.autoFilter;
    sheet.sparklines = record.sparklines;
    sheet.comments = record.comments;
    sheet.spillAreas = record.spillAreas;
}

} // namespace kivo::sheet
