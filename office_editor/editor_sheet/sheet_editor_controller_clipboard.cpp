// The sheet controller's copy, cut and paste: blocks of cells as tab-separated text for other
// programs and as cell records for the editor, and plain text in and out of an open cell edit.
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include "office_engine/sheet/formula/formula_evaluator.h"

#include <algorithm>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlCell;
using sheet::SmlCellRef;

namespace {

// Blocks taller or wider than this are cut to the used area, so that copying whole rows or
// columns stays bounded.
constexpr int32_t kMaxCopyRowSpan = 1000, kMaxCopyColSpan = 256;

// A missing cell gives a default record rather than none, so later cells in the row keep their
// column. For a formula cell, `text` is the formula and not its result, which is what the
// tab-separated text carries and what a paste without source enters into the target.
OfficeClipboardCell clipboardCell(const SmlCell* c) {
    OfficeClipboardCell out;
    if (!c) return out;
    out.value = c->value;
    out.type = c->type;
    if (c->formula && !c->formula->empty()) {
        const std::u16string& f = *c->formula;
        // Formulas may be stored with or without the leading sign: "SUM(A1:A3)" becomes
        // "=SUM(A1:A3)", while "=B2" is taken as it is.
        out.formula = f.front() == u'=' ? f : u"=" + f;
        out.text = *out.formula;
    } else {
        out.text = c->asString();
    }
    return out;
}

} // namespace

OfficeClipboardPayload SheetEditorController::captureSheetClipboard() {
    // An open edit takes precedence over the grid selection and yields plain text only. The anchor
    // may lie after the caret, so the ends are ordered first: anchor 5 and caret 2 copy the three
    // characters from index 2. With nothing selected the whole edit text is taken.
    if (cellEditor.active()) {
        const QString& t = cellEditor.text();
        const int a = std::min(cellEditor.anchor(), cellEditor.caret()),
                  b = std::max(cellEditor.anchor(), cellEditor.caret());
        return OfficeClipboardPayload::fromPlain((a == b ? t : t.mid(a, b - a)).toStdU16String());
    }
    const sheet::SmlRange r = selection.range();
    int32_t r0 = r.minRow(), r1 = r.maxRow(), c0 = r.minCol(), c1 = r.maxCol();
    const sheet::SmlWorksheet& ws = sheet();
    // The spans are differences, so 1001 rows still pass uncut. Once either limit is exceeded,
    // both directions are cut to the used area.
    if (r1 - r0 > kMaxCopyRowSpan || c1 - c0 > kMaxCopyColSpan) {
        // The scan starts at the focus, so an empty sheet still gives a block reaching the focus
        // cell. With all rows selected from row 0, the focus at row 4 and the last stored row 20,
        // `r1` becomes 20.
        int32_t usedRow = selection.focus.row, usedCol = selection.focus.col;
        for (const auto& [index, row] : ws.rows()) {
            usedRow = std::max(usedRow, index);
            for (const auto& [col, cell] : row->cells()) usedCol = std::max(usedCol, col);
        }
        r1 = std::min(r1, usedRow);
        c1 = std::min(c1, usedCol);
    }
    // Cells are read without being created: copying never grows the sheet.
    OfficeClipboardPayload payload;
    payload.kind = OfficeClipboardKind::cells;
    for (int32_t row = r0; row <= r1; ++row) {
        std::vector<OfficeClipboardCell>& out = payload.cells.emplace_back();
        // Separators go before every row and column except the first, so the text has none at its
        // end: a two by two block reads a, tab, b, newline, c, tab, d.
        if (row > r0) payload.plainText += u'\n';
        for (int32_t col = c0; col <= c1; ++col) {
            out.push_back(clipboardCell(ws.findCell({col, row})));
            if (col > c0) payload.plainText += u'\t';
            payload.plainText += out.back().text;
        }
    }
    return payload;
}

void SheetEditorController::copyToClipboard() {
    clipboard_->write(captureSheetClipboard());
}

void SheetEditorController::cutToClipboard() {
    if (!canCut()) return;
    // The copy has to come first, because either branch below removes the content that the capture
    // reads.
    copyToClipboard();
    if (cellEditor.active())
        replaceCellEditorSelection({});
    else
        clearSelectedCells();
}

void SheetEditorController::pasteFromClipboard(OfficePasteMode mode) {
    if (!editingMode()) return;
    std::shared_ptr<const OfficeClipboardPayload> payload = clipboard_->read();
    if (!payload || payload->isEmpty()) return;
    // The cell editor holds a single text, so an open edit takes the plain text whatever the mode
    // and whether or not the payload has cell records.
    if (cellEditor.active()) return replaceCellEditorSelection(QString::fromStdU16String(payload->plainText));
    const bool keep = mode == OfficePasteMode::keepSource;
    // Cell records are used in every mode except text only; `keep` then decides whether their
    // formulas are stored directly or their text is entered anew. A payload without records falls
    // through to the parsed text.
    if (mode != OfficePasteMode::keepTextOnly && payload->hasCells()) return pasteSheetCells(payload->cells, keep);
    std::vector<std::vector<OfficeClipboardCell>> rows;
    for (const auto& line : OfficeClipboardPayload::parseTsv(payload->plainText)) {
        std::vector<OfficeClipboardCell>& out = rows.emplace_back();
        for (const std::u16string& field : line) {
            // No formula is set on these records, so each field goes through `applyCellText` on
            // pasting, even when `keep` is true.
            OfficeClipboardCell cell;
            cell.value = field;
            cell.text = field;
            out.push_back(std::move(cell));
        }
    }
    pasteSheetCells(rows, keep);
}

void SheetEditorController::pasteSheetCells(const std::vector<std::vector<OfficeClipboardCell>>& rows,
                                            bool keepSource) {
    if (rows.empty()) return;
    // Held in 64 bits so that adding a row or column offset cannot overflow before it is compared
    // with the sheet's limits.
    const int64_t top = selection.range().minRow(), left = selection.range().minCol();
    // Cells that would fall past the sheet's last row or column are dropped, which also bounds
    // what a huge paste can write.
    std::vector<std::pair<SmlCellRef, const OfficeClipboardCell*>> targets;
    // Pasting five rows with `top` one above the last row keeps only the first two; the loop ends
    // at the third.
    for (size_t i = 0; i < rows.size() && top + int64_t(i) <= kMaxRow; ++i)
        for (size_t j = 0; j < rows[i].size() && left + int64_t(j) <= kMaxCol; ++j)
            targets.push_back({{int32_t(left + int64_t(j)), int32_t(top + int64_t(i))}, &rows[i][j]});
    if (targets.empty()) return;
    std::vector<SmlCellRef> refs;
    refs.reserve(targets.size());
    // `targets` points into the caller's rows, which may be gone when the command runs again on
    // redo. The command therefore shares its own copy of the records.
    auto copied = std::make_shared<std::vector<std::pair<SmlCellRef, OfficeClipboardCell>>>();
    for (const auto& [ref, cell] : targets) {
        refs.push_back(ref);
        copied->push_back({ref, *cell});
    }
    commitCellChange(refs, [this, copied, keepSource](sheet::SmlWorksheet& ws) {
        for (const auto& [ref, cell] : *copied) {
            SmlCell& target = ws.cell(ref);
            // A kept formula is stored together with the type and value it had when copied.
            // Everything else is entered as text through `applyCellText`, including blank source
            // cells, whose text is empty.
            if (keepSource && cell.formula) {
                target.formula = cell.formula;
                target.type = cell.type;
                target.value = cell.value;
            } else {
                applyCellText(ws, target, cell.text);
            }
        }
    });
    notifyListeners();
}

// Serves both cut, with an empty text, and paste. When anchor and caret coincide, the text is
// inserted there and nothing is replaced.
void SheetEditorController::replaceCellEditorSelection(const QString& text) {
    const int a = std::min(cellEditor.anchor(), cellEditor.caret()),
              b = std::max(cellEditor.anchor(), cellEditor.caret());
    // Not a typed change: the point range and the suggestions stay as they are.
    const bool wasPointing = pointing_;
    // The flag stays raised during the replacement, and the point range and anchor are written
    // back afterwards, whatever the edit's change did to them. The flag returns to its earlier
    // value rather than to false, so a pointing operation already under way is not ended.
    pointing_ = true;
    const std::optional<int> start = pointStart_, end = pointEnd_;
    const std::optional<SmlCellRef> anchor = pointAnchor_;
    cellEditor.replaceRange(a, b, text);
    pointStart_ = start;
    pointEnd_ = end;
    pointAnchor_ = anchor;
    pointing_ = wasPointing;
    notifyListeners();
}

} // namespace kivo
