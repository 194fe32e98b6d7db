/*
 * Builds Word page layouts by hand and paints them into a recording device, so that tests can
 * check canvas geometry and drawing without running a layout engine. The free builders make pages,
 * boxes, lines and a small document; a test adds them to the fixture's layout, then calls lay(),
 * which hands the props to the canvas and sizes it. Only after that do canvasPoint() and
 * paintOps() have a laid-out canvas to work on. The query helpers at the end search the recorded
 * operations by colour, pen width or text.
 */
#pragma once

#include "office_editor/editor_word/render_word_canvas.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/editor_word/laid_out_line_fixture.h"
#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kivo::test {

inline std::shared_ptr<LaidOutPage> pageOf(int index, double width = 600, double height = 800) {
    auto page = std::make_shared<LaidOutPage>();
    page->index = index;
    page->width = width;
    page->height = height;
    return page;
}

inline LaidOutBox boxOf(LaidOutBoxKind kind, double x, double y, double w, double h) {
    LaidOutBox box;
    box.kind = kind;
    box.x = x;
    box.y = y;
    box.width = w;
    box.height = h;
    return box;
}

// A table-cell box of a table at (row, grid column).
inline LaidOutBox cellOf(const std::shared_ptr<WmlTable>& table, int row, int col, QRectF r,
                         std::optional<int> paragraph = std::nullopt) {
    LaidOutBox box = boxOf(LaidOutBoxKind::tableCell, r.x(), r.y(), r.width(), r.height());
    box.table = table;
    box.tableRow = row;
    box.tableGridCol = col;
    // Stays empty unless the caller names a paragraph, so a cell box can exist without pointing at
    // any body text.
    box.paragraphIndex = paragraph;
    box.borderColor = u"000000";
    return box;
}

// A body line of paragraph `paragraph` at (x, y), `width` wide and `height` tall, without glyphs.
inline LaidOutLine emptyLine(int paragraph, double x, double y, double width = 100, double height = 14) {
    LaidOutLine line;
    line.paragraphIndex = paragraph;
    line.x = x;
    line.y = y;
    line.width = width;
    line.height = height;
    return line;
}

inline std::shared_ptr<WmlParagraph> textParagraph(std::u16string text) {
    return std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(std::move(text))});
}

inline std::shared_ptr<WmlDocument> documentWith(std::vector<std::shared_ptr<WmlParagraph>> paragraphs) {
    WmlBlockList blocks;
    for (auto& p : paragraphs) blocks.push_back(p);
    auto section = std::make_shared<WmlSection>(std::move(blocks));
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
    // Runs last, once the section and its blocks are in the document.
    document->placeParagraphs();
    return document;
}

// A render object over a hand-made layout, with its own viewport and caret.
class WordCanvasTest : public ::testing::Test {
protected:
    // Declaration order matters from here on: the caret takes the clock, and the canvas takes the
    // runs and a callback that counts into repaints, so each is declared before its user and
    // outlives it.
    ManualMonotonicClock clock;
    PaintRunText runs{editorFamilyMap()};
    VirtualViewport viewport;
    CaretEngine caret{clock};
    int repaints = 0;
    std::unique_ptr<RenderWordCanvas> canvas = std::make_unique<RenderWordCanvas>(runs, [this] { ++repaints; });
    WordCanvasProps props;
    std::shared_ptr<LaidOutDocument> layout = std::make_shared<LaidOutDocument>();

    void SetUp() override {
        // The body holds paragraphs 0 and 1, but the layout starts without pages and is not
        // derived from them; a test links lines and boxes to the text through paragraphIndex.
        props.document = documentWith({textParagraph(u"Hello world"), textParagraph(u"Second")});
        props.layout = layout;
    }

    void setMode(OfficeInteractionMode mode, bool showRuler = false) {
        // Changes the props alone; the canvas gets the new config at the next push() or lay().
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        config->showRuler = showRuler;
        props.config = config;
    }

    // Pushes the props as the view does on a rebuild.
    void push() {
        props.viewport = &viewport;
        props.caret = &caret;
        // Set again on each push, so a test may replace the whole layout object and not just add
        // to it.
        props.layout = layout;
        canvas->update(props);
    }

    void lay(double width, double height) {
        push();
        canvas->layout(QSizeF(width, height));
    }

    LaidOutPage& addPage(double width = 600, double height = 800) {
        // The index is the page count before the addition, so the first page gets 0. The returned
        // reference stays valid when more pages are added, because the list holds shared pointers.
        layout->pages.push_back(pageOf(int(layout->pages.size()), width, height));
        return *layout->pages.back();
    }

    // A canvas point for a page point, at the current scroll and zoom.
    QPointF canvasPoint(int page, QPointF pagePoint) const {
        // Scales the page point, adds the page's origin, then subtracts the scroll. With scale 2,
        // page left 10, page top 24 and offset (0, 40), page point (50, 100) gives (110, 184). The
        // page must exist, as the index is not checked.
        const double s = canvas->pageScale();
        const auto tops = canvas->pageTops();
        return QPointF(canvas->pageLeftPx() + pagePoint.x() * s, tops[size_t(page)] + pagePoint.y() * s) -
               viewport.offset;
    }

    std::vector<RecordedOp> paintOps() {
        RecordingPaintDevice device(QSize(int(canvas->size().width()), int(canvas->size().height())));
        {
            // The inner scope ends the painter before the recorded operations are read.
            QPainter painter(&device);
            canvas->paint(painter);
        }
        return device.ops();
    }
};

inline bool hasFill(const std::vector<RecordedOp>& ops, QRgb color) {
    return std::any_of(ops.begin(), ops.end(),
                       [&](const RecordedOp& op) { return op.filled() && op.fillColor() == color; });
}

inline int countFills(const std::vector<RecordedOp>& ops, QRgb color) {
    // Counts operations, not areas: two fills of one colour on the same spot count as 2.
    return int(std::count_if(ops.begin(), ops.end(),
                             [&](const RecordedOp& op) { return op.filled() && op.fillColor() == color; }));
}

inline bool hasStroke(const std::vector<RecordedOp>& ops, QRgb color, double width) {
    return std::any_of(ops.begin(), ops.end(), [&](const RecordedOp& op) {
        return op.stroked() && op.strokeColor() == color && std::abs(op.pen.widthF() - width) < 1e-6;
    });
}

inline QString allText(const std::vector<RecordedOp>& ops) {
    QString text;
    for (const auto& op : ops)
        if (op.kind == RecordedOp::Kind::text) text += op.text;
    return text;
}

} // namespace kivo::test
