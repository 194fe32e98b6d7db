/*
 * Turns Word files into PNG pictures of the painted canvas, or opens one in a live window. A
 * decoded document goes into a controller, propsOf gathers that controller's state into props, and
 * the canvas lays out and paints from them. The props are a snapshot, so a scene changes the
 * controller first, then pushes, then scrolls, then paints. The page pictures share one scene,
 * while each editing scene builds a fresh one over the same document, so selections and modes do
 * not carry over. Failed saves are counted on the way up and decide the exit status.
 */
#include "tools/office_gallery/word_gallery.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_word/render_word_canvas.h"
#include "office_editor/editor_word/word_canvas.h"
#include "office_editor/editor_word/kivo_word_editor.h"
#include "office_editor/core/office_direction_keys.h"
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_engine/open/office_open.h"
#include "office_engine/word/wml_block_cursor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kivo {

namespace {

namespace fs = std::filesystem;

// Takes the argument after the first occurrence of the name. A name that stands last has no value
// and gives the fallback, just as a missing one does.
QString optionValue(const QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// An unknown name gives editing. The caller passes "viewing" when the option is absent, so leaving
// it out and misspelling it lead to different modes.
OfficeInteractionMode modeNamed(const QString& name) {
    if (name == QLatin1String("viewing")) return OfficeInteractionMode::viewing;
    if (name == QLatin1String("selecting")) return OfficeInteractionMode::selecting;
    return OfficeInteractionMode::editing;
}

// The props the Word editor view would push, from the controller's state.
WordCanvasProps propsOf(WordEditorController& c) {
    WordCanvasProps p;
    p.document = c.document();
    p.layout = c.documentLaidOut();
    // The caret and the viewport are passed by address and the ruler callbacks hold a reference to
    // the controller, so the controller must outlive whatever keeps these props. Caret moves and
    // scrolling reach the canvas through the pointers, while the values copied here need a new
    // push.
    p.caret = &c.caret();
    p.viewport = &c.viewport();
    p.config = c.config();
    p.focused = true;
    p.semanticsLabel = c.semanticsLabel();
    p.semanticsValue = c.semanticsValue();
    p.selectedVisual = c.pictures().visual();
    p.pictureCropMode = c.pictures().cropMode();
    p.selectedTable = c.tables().selected();
    p.selectedTableBand = c.tables().band();
    // The story fields are filled only during a header or footer edit; at other times they keep
    // their defaults. Exactly one of editingHeader and editingFooter is then true.
    if (c.headerFooter().editing()) {
        p.storyParagraphs = c.ensureHeaderFooterParagraphs();
        p.editingFooter = c.headerFooter().footer();
        p.editingHeader = !c.headerFooter().footer();
    }
    p.onBeginRulerEdit = [&c] { c.beginRulerEdit(); };
    p.onPreviewRulerEdit = [&c](const WordRulerEdit& edit) { c.previewRulerEdit(edit); };
    p.onCommitRulerEdit = [&c] { c.commitRulerEdit(); };
    return p;
}

// One Word file in a controller and a canvas of 1280 × 800.
class WordScene {
public:
    // The config with the mode is synced before the document is accepted, so the document arrives
    // in a controller that already knows its mode. The canvas gets nothing here: the first push
    // must come before its page tops or scale are used.
    WordScene(PaintRunText& runs, std::shared_ptr<WmlDocument> document, OfficeInteractionMode mode)
        : controller_(WordEditorServices{textInput_, opener_, runs}), canvas_(runs, [] {}) {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        controller_.syncConfig(config);
        controller_.acceptOpenedWord(std::move(document));
        controller_.fitPaintMetrics();
    }

    WordEditorController& controller() { return controller_; }
    RenderWordCanvas& canvas() { return canvas_; }
    // Dereferences the controller's layout unchecked, so a layout must exist. The reference
    // belongs to the controller and should not be kept across a change that may lay the document
    // out again.
    const LaidOutDocument& laid() const { return *controller_.documentLaidOut(); }

    // Pushes the controller's state and lays the canvas out at that size.
    void push(QSize size = QSize(1280, 800)) {
        canvas_.update(propsOf(controller_));
        canvas_.layout(QSizeF(size));
    }

    // Scrolls so that the page point stands `above` pixels below the canvas top.
    void scrollTo(int page, double pageY, double above = 160) {
        const auto tops = canvas_.pageTops();
        if (page < 0 || size_t(page) >= tops.size()) return;
        // Page points become canvas pixels through the page scale. With a page top at 1000, pageY
        // 100, scale 1.25 and 160 above, the offset is 1000 + 125 - 160 = 965. The clamp that
        // follows may move it near the ends of the document, so callers ask canvasPoint where a
        // point really landed.
        controller_.viewport().offset = QPointF(0, tops[size_t(page)] + pageY * canvas_.pageScale() - above);
        canvas_.clampViewport();
    }

    // The way back from scrollTo: with the offset 965 of that example, the same point gives 1000 +
    // 125 - 965 = 160. The result holds for the current scroll position only, so call it after
    // scrolling. The page must be a valid index, as it is not checked here.
    QPointF canvasPoint(int page, QPointF p) {
        const auto tops = canvas_.pageTops();
        const double s = canvas_.pageScale();
        return QPointF(canvas_.pageLeftPx() + p.x() * s, tops[size_t(page)] + p.y() * s) -
               controller_.viewport().offset;
    }

    QImage paint() {
        QImage image(canvas_.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Pictures decode on pool threads: paint, let them arrive, paint again.
        for (int pass = 0; pass < 2; ++pass) {
            QPainter painter(&image);
            canvas_.paint(painter);
            painter.end();
            canvas_.imageCache().waitForDecodes();
            // No event loop runs while the scenes are painted, so events posted to this thread
            // have to be delivered by hand before the second pass.
            QCoreApplication::sendPostedEvents();
        }
        return image;
    }

private:
    // The order of the members matters: the controller is built from the text input and the
    // opener, and the canvas is given pointers into the controller. Destruction runs backwards, so
    // the canvas goes first and the services last.
    OfficeTextInput textInput_;
    OfficeIsolateOpen opener_;
    WordEditorController controller_;
    RenderWordCanvas canvas_;
};

// Reports each file on standard output and hands the result back for the failure count.
// QImage::save does not create folders, so the output folder must exist.
bool save(const QImage& image, const QString& file) {
    const bool ok = image.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Our page beside the peer's rendering of it, each under a caption.
QImage beside(const QImage& ours, const QImage& peer) {
    const int caption = 28;
    // A null peer adds neither its width nor the gap of 24, and the sheet then shows our page
    // alone. Two pages 816 wide give 816 + 24 + 816 = 1656. Both are aligned at the top, and the
    // taller one sets the height.
    const int width = ours.width() + (peer.isNull() ? 0 : peer.width() + 24);
    const int height = caption + std::max(ours.height(), peer.height());
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF0, 0xF3, 0xF8));
    QPainter painter(&sheet);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, ours.width(), caption), Qt::AlignCenter, QStringLiteral("Kivo Word canvas"));
    painter.drawImage(QPointF(0, caption), ours);
    if (!peer.isNull()) {
        painter.drawText(QRectF(ours.width() + 24, 0, peer.width(), caption), Qt::AlignCenter,
                         QStringLiteral("LibreOffice"));
        painter.drawImage(QPointF(ours.width() + 24, caption), peer);
    }
    return sheet;
}

QImage peerPage(const QString& dir, const QString& stem, int page) {
    // pdftoppm pads page numbers to the width of the last one.
    for (int width = 1; width <= 4; ++width) {
        // Page 3 is looked for as "-3", "-03", "-003" and "-0003", and the first file that exists
        // wins. If none does, or the file cannot be decoded, the image is null and the page is
        // shown without a peer.
        const QString file = dir + u'/' + stem + QStringLiteral("-%1.png").arg(page, width, 10, QChar(u'0'));
        if (QFileInfo::exists(file)) return QImage(file);
    }
    return {};
}

// The box points into a laid-out page and is valid only as long as that layout lives. A null box
// means nothing was found, so callers test it before they use the page.
struct Found {
    int page = -1;
    const LaidOutBox* box = nullptr;
};

// Searches in page order and, within a page, in the order the boxes are stored, which need not be
// their order from top to bottom.
Found firstBox(const LaidOutDocument& laid, const std::function<bool(const LaidOutBox&)>& accept) {
    for (size_t p = 0; p < laid.pages.size(); ++p)
        for (const LaidOutBox& box : laid.pages[p]->boxes)
            if (accept(box)) return {int(p), &box};
    return {};
}

int pagesScene(WordScene& scene, const QString& out, const QString& stem, int pages, const QString& peerDir) {
    int failures = 0;
    scene.controller().viewport().setScale(1);
    // This push at the default size is there to get the page scale, which the size of the real
    // canvas depends on.
    scene.push();
    const double s = scene.canvas().pageScale();
    double widest = 0, tallest = 0;
    for (const auto& page : scene.laid().pages) {
        widest = std::max(widest, page->width);
        tallest = std::max(tallest, page->height);
    }
    // A canvas that holds one page whole; each page is cut out of it.
    scene.push(QSize(int(widest * s + 2 * 16 + 14 + 2), int(tallest * s + 48)));
    const auto tops = scene.canvas().pageTops();
    for (int p = 0; p < pages && size_t(p) < tops.size(); ++p) {
        const LaidOutPage& page = *scene.laid().pages[size_t(p)];
        scene.scrollTo(p, 0, 24);
        const QImage canvas = scene.paint();
        // The corner is read back after scrolling instead of assumed, because clamping can shift
        // the first or last page.
        const QPointF corner = scene.canvasPoint(p, {0, 0});
        const QImage ours =
            canvas.copy(QRect(int(corner.x()), int(corner.y()), int(page.width * s), int(page.height * s)));
        const QImage peer = peerDir.isEmpty() ? QImage() : peerPage(peerDir, stem, p + 1);
        if (!save(beside(ours, peer), out + u'/' + stem + QStringLiteral("_page%1.png").arg(p + 1))) ++failures;
    }
    return failures;
}

// These scenes do not use the interaction mode from the command line; each sets its own. A scene
// whose table, picture or ruler marker is not found writes no picture and does not count as a
// failure.
int editingScenes(PaintRunText& runs, const std::shared_ptr<WmlDocument>& document, const QString& out,
                  const QString& stem) {
    int failures = 0;
    auto file = [&](const char* scene) {
        return out + u'/' + stem + u'_' + QString::fromLatin1(scene) + QStringLiteral(".png");
    };
    // The paragraph index is required because the scenes dereference it to place the caret.
    auto isCell = [](const LaidOutBox& b) {
        return b.kind == LaidOutBoxKind::tableCell && b.table && b.paragraphIndex;
    };

    { // A selection from the paragraph before the first table to the one after it.
        WordScene scene(runs, document, OfficeInteractionMode::editing);
        scene.push();
        const Found cell = firstBox(scene.laid(), isCell);
        if (cell.box) {
            // Finds the table's paragraph range from its cells on this page; a cell without an end
            // counts with its start. If the first cell starts at paragraph 5 and the highest end
            // is 9, the selection runs from the start of paragraph 4 to offset 4 in paragraph 10.
            // A table that opens the document has no paragraph before it, so the anchor stays at
            // 0.
            int first = *cell.box->paragraphIndex, last = first;
            for (const LaidOutBox& b : scene.laid().pages[size_t(cell.page)]->boxes)
                if (b.table == cell.box->table && b.paragraphIndex)
                    last = std::max(last, b.paragraphEnd.value_or(*b.paragraphIndex));
            CaretEngine& caret = scene.controller().caret();
            caret.anchorParagraph = std::max(0, first - 1);
            caret.anchorOffset = 0;
            caret.paragraph = last + 1;
            caret.offset = 4;
            scene.push();
            scene.scrollTo(cell.page, cell.box->y);
            if (!save(scene.paint(), file("selection_across_table"))) ++failures;
        }
    }
    { // The footer of the first page being edited, the caret in it.
        WordScene scene(runs, document, OfficeInteractionMode::editing);
        WordEditorController& c = scene.controller();
        c.beginHeaderFooterEdit(0, true);
        scene.push();
        // Puts the bottom edge of the page 600 pixels below the canvas top, so the footer is in
        // view with 200 of the 800 pixels left under it.
        if (!scene.laid().pages.empty()) scene.scrollTo(0, scene.laid().pages[0]->height, 600);
        if (!save(scene.paint(), file("footer_editing"))) ++failures;
    }
    { // A table's second row selected as a band, and the insert button under the pointer.
        WordScene scene(runs, document, OfficeInteractionMode::editing);
        scene.push();
        const Found cell = firstBox(scene.laid(), isCell);
        if (cell.box) {
            WordEditorController& c = scene.controller();
            c.selectTableBand(cell.box->table, false, 1, 1);
            scene.push();
            scene.scrollTo(cell.page, cell.box->y);
            const auto tables = WordTableGeom::tablesOn(*scene.laid().pages[size_t(cell.page)]);
            const WordTableGeom& geom = tables.front();
            // The pointer is set after the scroll because canvasPoint depends on the offset. It
            // stands 12 page units left of the table, level with row boundary 1. It is a field of
            // the canvas itself, so it needs no push.
            scene.canvas().pointer = scene.canvasPoint(cell.page, {geom.bounds.left() - 12, geom.rowBoundary(1)});
            if (!save(scene.paint(), file("table_band_insert"))) ++failures;
        }
    }
    { // A picture with its handles, then in crop mode.
        WordScene scene(runs, document, OfficeInteractionMode::editing);
        scene.push();
        const Found picture = firstBox(scene.laid(), [](const LaidOutBox& b) {
            return b.kind == LaidOutBoxKind::picture && b.visual && b.visual->kind == OfficeVisualKind::picture;
        });
        // The layout knows only the visual, while the controller selects the document's block that
        // holds it, so the block is looked up by its visual. Without a match both picture scenes
        // are left out.
        std::shared_ptr<WmlVisual> block;
        if (picture.box)
            for (const auto& v : document->visuals())
                if (v->visual == picture.box->visual) block = v;
        if (block) {
            WordEditorController& c = scene.controller();
            c.selectVisual(block);
            scene.push();
            scene.scrollTo(picture.page, picture.box->y);
            if (!save(scene.paint(), file("picture_handles"))) ++failures;
            c.togglePictureCropMode();
            // Crop mode is copied into the props, so the toggle shows only after another push. The
            // picture is still selected from the shot before.
            scene.push();
            scene.scrollTo(picture.page, picture.box->y);
            if (!save(scene.paint(), file("picture_crop"))) ++failures;
        }
    }
    {   // The rulers: a hovered marker, a dragged left indent, a tab stop dragged with its guide
        // and readout, and the caret in a table cell, where the ruler measures from the cell.
        WordScene scene(runs, document, OfficeInteractionMode::editing);
        // Copies the scene's current config, so the editing mode is kept and only the ruler
        // setting changes.
        auto config = std::make_shared<OfficeSurfaceConfig>(*scene.controller().config());
        config->showRuler = true;
        scene.controller().syncConfig(config);
        scene.push();
        RenderWordCanvas& canvas = scene.canvas();
        // Turns page points into canvas pixels with the ruler frame of the moment, read anew on
        // each call. With the page's left edge at 200 and a scale of 1.25, 72 points land at 290.
        auto markerX = [&](double pagePoints) {
            const WordRulerFrame f = canvas.rulerView().frame;
            return f.pageLeft + pagePoints * f.scale;
        };
        // A copy taken before any drag, so the marker positions computed from it stay those of the
        // undragged paragraph.
        const WordRulerView view = canvas.rulerView();
        const double hanging =
            WordRuler::hangingPageX(view.indent, view.rtl, view.frame.contentLeft, view.frame.contentRight);
        canvas.pointer = QPointF(markerX(hanging), 20);
        canvas.hoverRuler(canvas.pointer);
        if (!save(scene.paint(), file("ruler_hover"))) ++failures;
        // Ends the hover so that the highlight does not carry over into the drag pictures.
        canvas.hoverRuler(std::nullopt);
        // tryRuler tells whether the press took hold of something; if not, the drag and its
        // picture are skipped. The marker moves 36 points, which is 45 pixels at a scale of 1.25.
        if (canvas.tryRuler(QPointF(markerX(hanging), 20), false)) {
            canvas.dragRuler(QPointF(markerX(hanging + 36), 20), false);
            // The picture is taken between the drag and finishRuler, since it has to show the drag
            // still under way. The push brings the previewed layout to the canvas.
            scene.push();
            if (!save(scene.paint(), file("ruler_indent_drag"))) ++failures;
            canvas.finishRuler();
        }
        scene.controller().undo();
        scene.push();
        const QPointF track(markerX(view.frame.contentLeft + 144), 12);
        if (canvas.tryRuler(track, false)) {
            // Here the distance is in pixels, not points: 30 pixels are 24 points at a scale of
            // 1.25.
            canvas.dragRuler(track + QPointF(30, 0), false);
            scene.push();
            if (!save(scene.paint(), file("ruler_tab_drag"))) ++failures;
            canvas.finishRuler();
        }
        const Found cell = firstBox(scene.laid(), isCell);
        if (cell.box) {
            WordEditorController& c = scene.controller();
            c.bodyCaret().paragraph = *cell.box->paragraphIndex;
            c.bodyCaret().offset = 0;
            // The caret is placed first and collapsed afterwards, so that no selection is left
            // stretching from its former position.
            c.bodyCaret().collapseSelection();
            scene.push();
            scene.scrollTo(cell.page, cell.box->y);
            if (!save(scene.paint(), file("ruler_table_cell"))) ++failures;
        }
    }
    { // The page readout beside the thumb and the hint of the first link.
        WordScene scene(runs, document, OfficeInteractionMode::viewing);
        scene.push();
        const LaidOutDocument& laid = scene.laid();
        int linkPage = -1;
        QPointF linkPoint;
        // Looks for the first glyph with a link and aims at its middle: a glyph at x 100 with
        // advance 6, on a line at y 200 with height 14, gives (103, 207). The checks on linkPage
        // leave the outer loops once it is set.
        for (size_t p = 0; p < laid.pages.size() && linkPage < 0; ++p)
            for (const LaidOutLine& line : laid.pages[p]->lines) {
                for (const LaidOutGlyph& g : line.glyphs)
                    if (g.hyperlink) {
                        linkPage = int(p);
                        linkPoint = QPointF(g.x + g.advance / 2, line.y + line.height / 2);
                        break;
                    }
                if (linkPage >= 0) break;
            }
        if (linkPage >= 0) {
            scene.scrollTo(linkPage, linkPoint.y(), 300);
            scene.canvas().pointer = scene.canvasPoint(linkPage, linkPoint);
        }
        // Without a link the readout shows the first page and the picture is still written, only
        // without the hint. The index counts from 0.
        scene.canvas().scrollPageHint = std::max(0, linkPage);
        if (!save(scene.paint(), file("readout_link_hint"))) ++failures;
    }
    return failures;
}

// Drops only the last suffix and replaces everything but letters, digits, "-" and "_": "Plan
// v1.2.docx" becomes "Plan_v1_2". Peer pages are looked up under this changed stem too, so their
// files must be named after it.
QString stemOf(const QString& path) {
    QString stem = QFileInfo(path).completeBaseName();
    for (QChar& ch : stem)
        if (!ch.isLetterOrNumber() && ch != u'-' && ch != u'_') ch = u'_';
    return stem;
}

} // namespace

namespace {

// The first file in a window of its own: the Word editor view in the editing mode with the rulers
// shown and undo on, for a script to drive with the platform's pointer and keys (typing, mouse
// selection, drags, the context menu, Ctrl+Z and Ctrl+Y). The window closes after `seconds`.
int runWordWindow(PaintRunText& runs, const std::shared_ptr<WmlDocument>& document, int seconds) {
    // The services and the controller are declared before the editor that uses them, so they are
    // destroyed after it.
    OfficeTextInput textInput;
    OfficeIsolateOpen opener;
    OfficePressedKeys pressed;
    pressed.installOn(QCoreApplication::instance());
    WordEditorController controller(WordEditorServices{textInput, opener, runs});
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->undoEnabled = true;
    config->showRuler = true;
    controller.syncConfig(config);
    controller.acceptOpenedWord(document);
    controller.fitPaintMetrics();
    KivoWordEditor editor(controller, config, KivoWordEditorServices{textInput, &pressed});
    editor.setWindowTitle(QStringLiteral("Kivo Word editor"));
    editor.resize(1200, 860);
    editor.show();
    editor.move(0, 0);
    editor.activateWindow();
    editor.setFocus();
    // Where the script finds things on screen: the middle of the first body line and the first
    // picture of the first page, in window pixels.
    QCoreApplication::processEvents();
    const RenderWordCanvas& render = editor.canvas()->render();
    const double z = render.pageScale();
    if (const LaidOutPage* page = render.pageAt(0)) {
        // The first body line of the page, else the corner of its text area.
        QPointF text = render.windowForPagePoint(0, QPointF(90, 80));
        for (const LaidOutLine& line : page->lines)
            if (line.paragraphIndex >= 0) {
                // Aims at most 40 page units into the line and at half its height, so a short line
                // is hit at its right end at the furthest. A line at (90, 72), 400 wide and 14
                // high, gives (130, 79).
                text = render.windowForPagePoint(
                    0, QPointF(line.x + std::min(line.width, 40.0), line.y + line.height / 2));
                break;
            }
        std::printf("text %d %d\n", int(text.x()), int(text.y()));
        for (const LaidOutBox& box : page->boxes) {
            // Any kind of visual counts here, not just pictures; cells are passed over even if
            // they carry one. Only the first match is printed, as its corner and its size in
            // window pixels.
            if (!box.visual || box.kind == LaidOutBoxKind::tableCell) continue;
            const QPointF at = render.windowForPagePoint(0, QPointF(box.x, box.y));
            std::printf("picture %d %d %d %d\n", int(at.x()), int(at.y()), int(box.width * z), int(box.height * z));
            break;
        }
    }
    // Output to a pipe is buffered, so without the flush the script would not see the positions
    // until the program ends.
    std::fflush(stdout);
    // Closing the last window ends QApplication::exec, which is how the timer ends the run. The
    // time is at least one second.
    QTimer::singleShot(std::max(1, seconds) * 1000, &editor, &QWidget::close);
    const int status = QApplication::exec();
    controller.dispose();
    return status;
}

} // namespace

int runWordGallery(const QStringList& args, const QString& out, PaintRunText& runs) {
    kivo::SystemEngineEnvironment systemEnvironment;
    // Text that is not a number becomes 0: no window for this option, and no page pictures for the
    // next one.
    const int windowSeconds = optionValue(args, QStringLiteral("--window"), QStringLiteral("0")).toInt();
    const int pages = optionValue(args, QStringLiteral("--pages"), QStringLiteral("3")).toInt();
    const QString peerDir = optionValue(args, QStringLiteral("--peer"), QString());
    const OfficeInteractionMode mode =
        modeNamed(optionValue(args, QStringLiteral("--interaction"), QStringLiteral("viewing")));
    QStringList files;
    // Starts at 1 to pass over the program name. What is neither an option nor an option's value
    // is taken as a file.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            ++i; // every option takes a value
            continue;
        }
        files << a;
    }
    int failures = 0;
    for (const QString& path : files) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        auto bytes =
            std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::shared_ptr<WmlDocument> document;
        try {
            const OfficeOpenResult result = decodeOfficeOpen(bytes, std::nullopt, "word", {}, systemEnvironment);
            // A result that is not a Word payload leaves the document null, and the file is then
            // passed over without a message.
            if (const auto* word = std::get_if<WordOpenPayload>(&result)) document = word->document;
        } catch (const std::exception& e) {
            // A file that cannot be decoded is reported but not counted as a failure, so it does
            // not change the exit status.
            std::printf("skipped %s: %s\n", qPrintable(path), e.what());
            continue;
        }
        if (!document) continue;
        // Window mode ends the loop with the first file that gives a Word document; later files
        // are not read, and the window's status becomes the result.
        if (windowSeconds > 0) return runWordWindow(runs, document, windowSeconds);
        const QString stem = stemOf(path);
        WordScene scene(runs, document, mode);
        failures += pagesScene(scene, out, stem, pages, peerDir);
        failures += editingScenes(runs, document, out, stem);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace kivo
