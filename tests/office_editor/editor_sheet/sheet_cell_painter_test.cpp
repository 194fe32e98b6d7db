// Cells on the recording device: fills, bands, tints, texts, marks and merges.
#include "office_editor/editor_sheet/sheet_cell_painter.h"

#include "office_editor/core/paint_run_text.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kivo;
using namespace kivo::test;
using sheet::SmlCellRef;
using sheet::SmlWorksheet;
using Kind = RecordedOp::Kind;

namespace {

// Created on first use and shared, so every paint in these tests measures text with the same
// fonts.
PaintRunText& runs() {
    static PaintRunText instance{editorFamilyMap()};
    return instance;
}

// Supplies the text the painter shows for a cell: the stored value as a string.
std::u16string plainText(const sheet::SmlCell& cell) {
    return cell.asString();
}

// The recorded drawing operations, and the number of cells that paintRange reports as painted.
struct Painted {
    std::vector<RecordedOp> ops;
    int count = 0;
};

// Paints columns c0 up to but not including c1, and rows r0 up to but not including r1, in an 800
// x 600 frame. A range of 0 to 12 is therefore twelve columns.
Painted paint(const SmlWorksheet& sheet, const SheetCellPaintState& state, int c0, int c1, int r0, int r1,
              QPointF pan = {}) {
    SheetGridGeometry::Frame f;
    f.size = {800, 600};
    f.pan = pan;
    const SheetGridGeometry g(sheet, f);
    RecordingPaintDevice device;
    Painted out;
    {
        // The inner block ends the painter before the operations are read from the device.
        QPainter painter(&device);
        out.count = SheetCellPainter(g, state, runs()).paintRange(painter, c0, c1, r0, r1);
    }
    out.ops = device.ops();
    return out;
}

SheetCellPaintState baseState(const SelectionMatrix& sel, OfficeInteractionMode mode = OfficeInteractionMode::viewing) {
    SheetCellPaintState s;
    // Only the address is kept, so the selection has to outlive the state.
    s.selection = &sel;
    s.mode = mode;
    s.cellText = plainText;
    return s;
}

// Keeps plain rectangle fills that match the given rectangle exactly in device pixels; anything
// with an outline is left out.
std::vector<RecordedOp> filledAt(const std::vector<RecordedOp>& ops, const QRectF& rect) {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops)
        if (op.filled() && !op.stroked() && op.kind == Kind::rect && op.deviceBounds() == rect) out.push_back(op);
    return out;
}

std::vector<RecordedOp> texts(const std::vector<RecordedOp>& ops) {
    std::vector<RecordedOp> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
                 [](const RecordedOp& op) { return op.kind == Kind::text; });
    return out;
}

size_t storedCells(const SmlWorksheet& sheet) {
    size_t n = 0;
    sheet.forEachCell([&](const sheet::SmlCell&) { ++n; });
    return n;
}

} // namespace

TEST(SheetCellPainter, PaintingCreatesNoCells) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.cell({2, 2}).value = std::u16string(u"x");
    const SelectionMatrix sel;
    const Painted p = paint(sheet, baseState(sel), 0, 12, 0, 30);
    EXPECT_EQ(p.count, 12 * 30);
    // Empty cells have to be looked up without being created, so the sheet still holds just the
    // one it began with.
    EXPECT_EQ(storedCells(sheet), 1u);
    EXPECT_EQ(sheet.rows().size(), 1u);
    ASSERT_EQ(texts(p.ops).size(), 1u);
    EXPECT_EQ(texts(p.ops)[0].text, "x");
    // Every cell keeps its grid line.
    const auto lines = std::count_if(p.ops.begin(), p.ops.end(), [](const RecordedOp& op) {
        return op.stroked() && op.strokeColor() == SheetCellPainter::kGridLine;
    });
    // One fewer than the cells: A1 is selected from the start, and its border is drawn in the
    // active colour instead.
    EXPECT_EQ(lines, 12 * 30 - 1);
}

TEST(SheetCellPainter, MergePartlyScrolledOutIsPaintedOnceCentredInItsFullRectangle) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.merges.push_back({0, 0, 3, 1}); // A1:D2
    auto& c = sheet.cell({0, 0});
    c.value = std::u16string(u"Title");
    c.hAlign = sheet::SmlHAlign::center;
    const SelectionMatrix sel;
    // The pane starts at column B: the merge is painted at its first cell inside the range.
    const Painted p = paint(sheet, baseState(sel), 1, 6, 0, 4, {64, 0});
    // Four columns of 64 and two rows of 20 make 256 x 40. The left edge is the 28 px row header
    // less the 64 px pan, so it lies at -36, outside the pane.
    const QRectF full(28 - 64, 20, 256, 40);
    const auto strokes = std::count_if(p.ops.begin(), p.ops.end(),
                                       [&](const RecordedOp& op) { return op.stroked() && op.rect == full; });
    EXPECT_EQ(strokes, 1);
    ASSERT_EQ(texts(p.ops).size(), 1u);
    // The centre is -36 + 128 = 92. Centring in the part left visible, from 28 to 220, would give
    // 124 and make the title drift while scrolling.
    EXPECT_NEAR(texts(p.ops)[0].rect.center().x(), full.center().x(), 1.0);
    EXPECT_EQ(p.count, 1 + 2 * 5 + 2 * 2); // the merge, rows 3–4 of B..F, and E..F of rows 1–2
}

TEST(SheetCellPainter, FillsBandsAndBlockCharacters) {
    SmlWorksheet sheet(u"Sheet1", 1);
    // The table covers A1:B5. Its first row gets the header band, the first row below it stays
    // plain, and the next one is striped.
    sheet.tables.push_back({u"T", sheet::SmlRange({0, 0}, {1, 4})});
    auto& filled = sheet.cell({1, 2});
    // This cell lies in the striped row, so its own fill has to replace the band; the check below
    // wants exactly one fill there.
    filled.fillColor = sheet::SmlColor::fromRgb(0x00FF00);
    auto& bar = sheet.cell({3, 0});
    bar.fillColor = sheet::SmlColor::fromRgb(0x0000FF);
    // A text made up of full blocks is shown as a solid bar instead of glyphs. The comment added
    // next would normally bring a marker, which the bar must leave out as well.
    bar.value = std::u16string(u"\u2588\u2588\u2588\u2588");
    sheet.comments.push_back({{3, 0}});
    const SelectionMatrix sel;
    const Painted p = paint(sheet, baseState(sel), 0, 5, 0, 5);
    struct Case {
        SmlCellRef cell;
        std::optional<QRgb> fill;
    };
    const QRgb green = 0xFF00FF00;
    for (const Case c : {Case{{0, 0}, SheetCellPainter::kHeaderBand}, Case{{0, 1}, std::nullopt},
                         Case{{0, 2}, SheetCellPainter::kStripeBand}, Case{{1, 2}, green}, Case{{2, 2}, std::nullopt},
                         Case{{3, 0}, 0xFF0000FF}}) {
        SCOPED_TRACE(c.cell.a1());
        // Cells start after the 28 px row header and the 20 px column header, at the default size
        // of 64 x 20.
        const auto fills = filledAt(p.ops, QRectF(28 + 64 * c.cell.col, 20 + 20 * c.cell.row, 64, 20));
        ASSERT_EQ(fills.size(), c.fill ? 1u : 0u);
        if (c.fill) {
            EXPECT_EQ(fills[0].fillColor(), *c.fill);
        }
    }
    // The bar cell shows only its fill: no text and no comment marker.
    EXPECT_TRUE(texts(p.ops).empty());
    EXPECT_TRUE(std::none_of(p.ops.begin(), p.ops.end(), [](const RecordedOp& op) {
        return op.filled() && op.fillColor() == SheetCellPainter::kCommentMarker;
    }));
    EXPECT_TRUE(SheetCellPainter::isFillMark(u'\u25A0'));
    EXPECT_FALSE(SheetCellPainter::isFillMark(u'\u2587'));
}

TEST(SheetCellPainter, TextPlacement) {
    SmlWorksheet sheet(u"Sheet1", 1);
    // So narrow that its text is left out entirely. It also moves column B, whose text then starts
    // at 28 + 4 + 2 = 34.
    sheet.columnWidths.set(0, 4);
    sheet.cell({0, 0}).value = std::u16string(u"hidden");
    sheet.cell({1, 0}).value = std::u16string(u"left");
    const SelectionMatrix sel;
    Painted p = paint(sheet, baseState(sel), 0, 2, 0, 1);
    ASSERT_EQ(texts(p.ops).size(), 1u); // a 4 px column shows no text
    EXPECT_NEAR(texts(p.ops)[0].rect.left(), 28 + 4 + 2, 0.5);

    // Mirrored, the row header takes the right 28 px of the 800, column A the next 4, and B ends
    // at 768. The text is set in by 2 px from that right edge.
    sheet.rightToLeft = true;
    p = paint(sheet, baseState(sel), 0, 2, 0, 1);
    ASSERT_EQ(texts(p.ops).size(), 1u);
    const double cellRight = 800 - 28 - 4; // column B sits left of the 4 px column A
    EXPECT_NEAR(texts(p.ops)[0].rect.right(), cellRight - 2, 0.5);
}

TEST(SheetCellPainter, SelectionEditAndFindTints) {
    SmlWorksheet sheet(u"Sheet1", 1);
    SelectionMatrix sel;
    sel.selectCell({1, 1});
    // Two cells, B2 and C2, with the focus on C2. Viewing mode paints no tint for them, while
    // selecting mode tints both.
    sel.extendTo({2, 1});
    auto count = [](const Painted& p, QRgb color) {
        return std::count_if(p.ops.begin(), p.ops.end(),
                             [&](const RecordedOp& op) { return op.filled() && op.fillColor() == color; });
    };
    EXPECT_EQ(count(paint(sheet, baseState(sel), 0, 4, 0, 3), SheetCellPainter::kSelectionTint), 0);
    Painted p = paint(sheet, baseState(sel, OfficeInteractionMode::selecting), 0, 4, 0, 3);
    EXPECT_EQ(count(p, SheetCellPainter::kSelectionTint), 2);
    // The active border shows in every mode.
    const auto active = [](const Painted& p) {
        return std::count_if(p.ops.begin(), p.ops.end(), [](const RecordedOp& op) {
            // The width is part of the test because the outline of an edited cell uses the same
            // colour at another width.
            return op.stroked() && op.strokeColor() == SheetCellPainter::kActiveBorder && op.pen.widthF() == 1.8;
        });
    };
    EXPECT_EQ(active(p), 1);
    EXPECT_EQ(active(paint(sheet, baseState(sel), 0, 4, 0, 3)), 1);

    SheetCellPaintState edit = baseState(sel, OfficeInteractionMode::editing);
    edit.editing = true;
    edit.editText = std::u16string(u"=A1");
    edit.editCaret = 3;
    edit.editAnchor = 3;
    edit.hasFocus = true;
    // The hits are A1 and D3. Index 1 makes D3 the current one, so each find tint is expected
    // once.
    edit.findHits = {{0, 0}, {3, 2}};
    edit.findIndex = 1;
    p = paint(sheet, edit, 0, 4, 0, 3);
    // The focus is the edited cell.
    EXPECT_EQ(filledAt(p.ops, QRectF(28 + 128, 40, 64, 20)).front().fillColor(), SheetCellPainter::kEditFill);
    EXPECT_EQ(count(p, SheetCellPainter::kSelectionTint), 1); // the other selected cell
    EXPECT_EQ(count(p, SheetCellPainter::kFindTint), 1);
    EXPECT_EQ(count(p, SheetCellPainter::kCurrentFindTint), 1);
    // The formula's reference is coloured, so the text comes in runs.
    QString shown;
    // The pieces are joined because the formula may be drawn in several runs; together they have
    // to give the text unchanged.
    for (const RecordedOp& op : texts(p.ops)) shown += op.text;
    EXPECT_EQ(shown, u"=A1"_qs);
    // The caret stands after the text.
    const auto caret = std::find_if(p.ops.begin(), p.ops.end(), [](const RecordedOp& op) {
        // The caret is recorded as a filled path, and the mask ignores alpha so that any black
        // counts.
        return op.kind == Kind::path && op.filled() && (op.fillColor() & 0xFFFFFF) == 0;
    });
    ASSERT_NE(caret, p.ops.end());
    EXPECT_NEAR(caret->deviceBounds().left(), texts(p.ops).back().rect.right(), 1.5);

    // A selection inside the edit is tinted under the text.
    edit.editAnchor = 1;
    // One tint is the other selected cell, B2; the second lies behind "A1", the characters between
    // anchor 1 and caret 3.
    EXPECT_EQ(count(paint(sheet, edit, 0, 4, 0, 3), SheetCellPainter::kSelectionTint), 2);
}

TEST(SheetCellPainter, Sparklines) {
    auto sparkOps = [](std::vector<double> values, sheet::SmlSparklineKind kind) {
        SmlWorksheet sheet(u"Sheet1", 1);
        // The values go along row 6, outside the painted range, so the only thing drawn in green
        // is the sparkline in A1.
        for (size_t i = 0; i < values.size(); ++i) sheet.cell({int(i), 5}).value = values[i];
        sheet::SmlSparkline s;
        s.source = sheet::SmlRange({0, 5}, {int(values.size()) - 1, 5});
        s.target = {0, 0};
        s.kind = kind;
        sheet.sparklines.push_back(s);
        const SelectionMatrix sel;
        std::vector<RecordedOp> out;
        for (const RecordedOp& op : paint(sheet, baseState(sel), 0, 1, 0, 1).ops)
            if ((op.filled() && op.fillColor() == SheetCellPainter::kAccentGreen) ||
                (op.stroked() && op.strokeColor() == SheetCellPainter::kAccentGreen))
                out.push_back(op);
        return out;
    };
    const QRectF cell(28, 20, 64, 20);
    auto flat = sparkOps({2, 2, 2}, sheet::SmlSparklineKind::line);
    ASSERT_EQ(flat.size(), 1u);
    // Equal values leave no spread to scale by, so the line lies flat on the lower edge of the
    // plot, 3 px above the cell's bottom.
    EXPECT_DOUBLE_EQ(flat[0].deviceBounds().top(), cell.bottom() - 3);
    EXPECT_DOUBLE_EQ(flat[0].deviceBounds().height(), 0);
    // A line needs two points, so a single value draws nothing, whereas a column chart still shows
    // it.
    EXPECT_TRUE(sparkOps({5}, sheet::SmlSparklineKind::line).empty());
    auto one = sparkOps({5}, sheet::SmlSparklineKind::column);
    ASSERT_EQ(one.size(), 1u);
    // The 64 px cell less 3 px on each side gives 58 to one column, of which 1 px is left as a
    // gap.
    EXPECT_DOUBLE_EQ(one[0].rect.width(), cell.width() - 6 - 1);
    auto rising = sparkOps({1, 3}, sheet::SmlSparklineKind::column);
    ASSERT_EQ(rising.size(), 2u);
    // Heights run from the smallest value at 0 to the largest at the full 20 - 6 = 14 px, so the
    // smallest column has no height.
    EXPECT_DOUBLE_EQ(rising[0].rect.height(), 0);
    EXPECT_DOUBLE_EQ(rising[1].rect.height(), cell.height() - 6);
}

TEST(SheetCellPainter, FormulaReferencesInTheTextAndOnTheGrid) {
    SmlWorksheet sheet(u"Data", 1);
    SelectionMatrix sel;
    sel.selectCell({0, 0}); // editing A1, which the formula's A1:B2 covers
    SheetCellPaintState edit = baseState(sel, OfficeInteractionMode::editing);
    edit.editing = true;
    edit.hasFocus = true;
    edit.editText = u"=A1:B2+C3+a1:b2+other!D1+DATA!D2";
    edit.editCaret = edit.editAnchor = int(edit.editText.size());
    // The references are worked out from the same text that is being edited, because their
    // positions index into it.
    edit.refs = FormulaRefStyle::colored(edit.editText);
    const Painted p = paint(sheet, edit, 0, 6, 0, 6);

    // The same range written twice has one colour; each reference is drawn in its colour at weight 600.
    std::vector<std::pair<QString, QRgb>> coloured;
    // Operators and the equals sign keep the plain text colour, so what remains are the references
    // in the order they are drawn.
    for (const RecordedOp& op : texts(p.ops))
        if (op.pen.color().rgba() != edit.textColor) coloured.push_back({op.text, op.pen.color().rgba()});
    // The reference to the other sheet still takes the third colour although it gets no box here,
    // so the next range has the fourth.
    const std::vector<std::pair<QString, QRgb>> expected = {{u"A1:B2"_qs, 0xFF0070C0},
                                                            {u"C3"_qs, 0xFFE03636},
                                                            {u"a1:b2"_qs, 0xFF0070C0},
                                                            {u"other!D1"_qs, 0xFF7030A0},
                                                            {u"DATA!D2"_qs, 0xFF548235}};
    EXPECT_EQ(coloured, expected);
    for (const RecordedOp& op : texts(p.ops)) {
        if (op.text == u"C3"_qs) {
            EXPECT_EQ(op.font.weight(), QFont::DemiBold);
        }
    }

    // Boxes for this sheet's ranges only (names compared without case): a tint under the
    // contents, an outline over them; the edited cell is shown white on top of the tints.
    const QRectF a1b2(28, 20, 128, 40), c3(28 + 128, 60, 64, 20), d2(28 + 192, 40, 64, 20), d1(28 + 192, 20, 64, 20);
    auto tintAt = [&](const QRectF& r) {
        return std::count_if(p.ops.begin(), p.ops.end(), [&](const RecordedOp& op) {
            return op.kind == Kind::rect && op.filled() && op.deviceBounds() == r && qAlpha(op.fillColor()) == 41;
        });
    };
    auto outlineAt = [&](const QRectF& r) {
        return std::count_if(p.ops.begin(), p.ops.end(), [&](const RecordedOp& op) {
            // The outline is drawn 0.6 px inside the range on every side, so its recorded bounds
            // are smaller than the rectangle.
            return op.stroked() && op.pen.widthF() == 2.0 && op.deviceBounds() == r.adjusted(0.6, 0.6, -0.6, -0.6);
        });
    };
    EXPECT_EQ(tintAt(a1b2), 2); // written twice
    EXPECT_EQ(tintAt(c3), 1);
    EXPECT_EQ(tintAt(d2), 1);
    // The name matches no range on this sheet, so neither a tint nor an outline may appear at D1.
    EXPECT_EQ(tintAt(d1), 0);
    EXPECT_EQ(outlineAt(a1b2), 2);
    EXPECT_EQ(outlineAt(d1), 0);
    const QRectF editCell(28, 20, 64, 20);
    // Both searches run from the end of the recording, so a smaller distance from rbegin means
    // painted later.
    const auto lastTint = std::find_if(p.ops.rbegin(), p.ops.rend(), [&](const RecordedOp& op) {
        return op.kind == Kind::rect && op.filled() && qAlpha(op.fillColor()) == 41;
    });
    const auto repaint = std::find_if(p.ops.rbegin(), p.ops.rend(), [&](const RecordedOp& op) {
        return op.stroked() && op.pen.widthF() == 1.6 && op.strokeColor() == SheetCellPainter::kActiveBorder &&
               op.deviceBounds() == editCell;
    });
    ASSERT_NE(repaint, p.ops.rend());
    EXPECT_LT(repaint - p.ops.rbegin(), lastTint - p.ops.rbegin()); // painted after the last tint

    // Without a formula there are no references, no boxes and one plain text.
    SheetCellPaintState plain = edit;
    // Without an equals sign the same kind of names are ordinary text, even after a leading space.
    plain.editText = u" A1+B2";
    plain.refs = FormulaRefStyle::colored(plain.editText);
    EXPECT_TRUE(plain.refs.empty());
    const Painted q = paint(sheet, plain, 0, 6, 0, 6);
    ASSERT_EQ(texts(q.ops).size(), 1u);
    EXPECT_EQ(texts(q.ops)[0].pen.color().rgba(), plain.textColor);
}

TEST(SheetCellPainter, EditIndexUnderAPointUsesTheDefaultStyle) {
    struct Case {
        bool rightToLeft;
        double x; // local px
        int index;
    };
    // A1 spans x 28..92; text starts 2 px in from the left (from the right when mirrored).
    for (const Case k : {Case{false, 0, 0}, Case{false, 31, 0}, Case{false, 91, 4}, Case{false, 500, 4},
                         Case{true, 799, 0}, Case{true, 700, 4}}) {
        SmlWorksheet sheet(u"Sheet1", 1);
        sheet.rightToLeft = k.rightToLeft;
        // The hit measures the text in the default style, so a bold cell must give the same index.
        sheet.cell({0, 0}).bold = true; // not used by the hit
        SelectionMatrix sel;
        SheetCellPaintState state = baseState(sel, OfficeInteractionMode::editing);
        state.editing = true;
        state.editText = u"abcd";
        SheetGridGeometry::Frame f;
        f.size = {800, 600};
        const SheetGridGeometry g(sheet, f);
        const SheetCellPainter painter(g, state, runs());
        // The y of 30 is the middle of row 1. Points outside the cell give the nearest end of the
        // text: 0 gives index 0 and 500 gives 4. Mirrored, A1 spans 708 to 772 and the order turns
        // round, so 799 gives 0 and 700 gives 4.
        EXPECT_EQ(painter.hitEditIndex(QPointF(k.x, 30), {0, 0}), k.index) << k.rightToLeft << " " << k.x;
    }
}

TEST(SheetCellPainter, KeptTextsMatchFreshOnesAndStayBounded) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.cell({0, 0}).value = std::u16string(u"alpha");
    sheet.cell({1, 0}).value = std::u16string(u"alpha");
    sheet.cell({1, 0}).bold = true;
    sheet.columnWidths.set(2, 30);
    sheet.cell({2, 0}).value = std::u16string(u"alpha");
    SelectionMatrix sel;
    sel.selectCell({5, 5});
    SheetCellPaintState state = baseState(sel);
    // Painted without a cache, as the reference for the cached result.
    const Painted fresh = paint(sheet, state, 0, 3, 0, 1);
    SheetCellTextCache cache;
    state.textCache = &cache;
    // This pass fills the cache and the next one can draw from it, so the comparison below covers
    // reused texts.
    paint(sheet, state, 0, 3, 0, 1);
    // The same text in another weight or width is another entry.
    EXPECT_EQ(cache.size(), 3u);
    const Painted kept = paint(sheet, state, 0, 3, 0, 1);
    ASSERT_EQ(texts(kept.ops).size(), texts(fresh.ops).size());
    for (size_t i = 0; i < texts(kept.ops).size(); ++i) {
        EXPECT_EQ(texts(kept.ops)[i].text, texts(fresh.ops)[i].text);
        EXPECT_EQ(texts(kept.ops)[i].position, texts(fresh.ops)[i].position);
        EXPECT_EQ(texts(kept.ops)[i].font.weight(), texts(fresh.ops)[i].font.weight());
    }
    // Inserts three times the generation limit in distinct keys: the letter changes with each step
    // and the run of x grows after every 26, so 0 gives "ax" and 27 gives "bxx". Null entries are
    // enough since only the number kept matters.
    for (int i = 0; i < int(SheetCellTextCache::kGenerationLimit) * 3; ++i) {
        SheetCellTextCache::Key key;
        key.text = std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(size_t(i / 26 + 1), u'x');
        cache.insert(key, nullptr);
    }
    // Older entries have to be dropped on the way, because at most two generations may be held at
    // once.
    EXPECT_LE(cache.size(), 2 * SheetCellTextCache::kGenerationLimit);
}
