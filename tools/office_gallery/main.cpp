// Writes what the office painters draw to PNG files, each beside its title and source, for review:
// every picture, chart and diagram that the readers give for chosen corpus files (spreadsheet
// drawings, Word drawings, slide shapes), and every equation of the corpus's Word files laid out
// by the equation layout, plain and selected with its active cell and caret.
//
//   office_gallery --out DIR [FILE ...]   the chosen corpus files, or the files given
//   office_gallery --mode slide --out DIR [--peer DIR] [FILE ...]
//                                          decks in the slide editor's stage (slide_gallery.cpp)
//   office_gallery --mode slide-edit DECK  the slide editor in a window, for scripted sessions
//   office_gallery --mode word --out DIR [--peer DIR] [--pages N] [--interaction MODE] FILE ...
//                                          Word files on the Word canvas (word_gallery.cpp)
//   office_gallery --mode sheet --out DIR [--peer DIR] [FILE ...]
//                                          workbooks in the sheet grid (sheet_gallery.cpp)
//   office_gallery --mode sheet-editor FILE
//                                          one workbook in the sheet editor, a window left open
#include "office_editor/editor_word/paint_equation.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/transform_handles.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/open/office_open.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/sheet/model/sml_worksheet.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/word/omml_layout.h"
#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_document.h"
#include "tools/office_gallery/slide_gallery.h"
#include "tools/office_gallery/word_gallery.h"
#include "tools/office_gallery/sheet_gallery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Charts of every kind, diagrams, pictures with crops and outlines, and equations.
const char* const kChosen[] = {
    "xlsx/xlsxwriter/chart_order01.xlsx",
    "xlsx/poi/spreadsheet/123233_charts.xlsx",
    "xlsx/poi/spreadsheet/WithThreeCharts.xlsx",
    "xlsx/xlsxwriter/chart_bar14.xlsx",
    "docx/openxml-sdk/TestDataStorage/v2FxTestFiles/wordprocessing/chart/chart.docx",
    "docx/openxml-sdk/TestFiles/Complex01.docx",
    "docx/python-docx/features/shp-inline-shape-access.docx",
    "pptx/python-pptx/features/cht-chart-type.pptx",
    "pptx/python-pptx/features/cht-datalabels.pptx",
    "pptx/openxml-sdk/TestDataStorage/v2FxTestFiles/bvt/O12Typical.pptx",
    "pptx/openxml-sdk/TestDataStorage/v2FxTestFiles/ForTestCase/typical.pptx",
    "pptx/openxml-sdk/TestDataStorage/v2FxTestFiles/ForTestCase/Bug571679_Brownbag.pptx",
};

// The family the visual painter gets for every tile; the header bands name their own.
const QString kFamily = QStringLiteral("Noto Naskh Arabic");

// The extension alone decides, in any letter case: "Report.DOCX" gives "word". An unknown
// extension gives an empty string. The character is taken as unsigned because tolower is undefined
// for negative values.
std::string kindOf(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".docx" || ext == ".docm") return "word";
    if (ext == ".xlsx" || ext == ".xlsm") return "sheet";
    if (ext == ".pptx" || ext == ".pptm") return "slide";
    return "";
}

// A file that cannot be opened gives an empty buffer and no exception, so a wrong path shows up
// only when the bytes are decoded.
std::shared_ptr<ByteBuffer> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shared pointers keep the visuals and equations alive after read has let go of the document
// they came from.
struct Found {
    std::vector<std::pair<std::shared_ptr<OfficeVisual>, QString>> visuals; // with where it stands
    std::vector<std::shared_ptr<OmmlEquation>> equations;
};

// Decodes the file as the kind its extension names and collects what can be drawn. Equations are
// taken from Word files only. A result of none of the three types gives an empty Found. Decoding
// may throw, so both callers catch and go on to the next file.
Found read(const fs::path& path) {
    kivo::SystemEngineEnvironment systemEnvironment;
    Found found;
    const std::string kind = kindOf(path);
    const OfficeOpenResult result = decodeOfficeOpen(readBytes(path), std::nullopt, kind, {}, systemEnvironment);
    if (const auto* word = std::get_if<WordOpenPayload>(&result)) {
        // Counts only blocks that hold a visual, so the numbers in the titles run without gaps.
        int n = 0;
        for (const auto& block : word->document->visuals())
            if (block->visual) found.visuals.emplace_back(block->visual, QStringLiteral("body picture %1").arg(++n));
        for (const auto& block : WmlWalkRange<WmlEquation>(WmlBlockCursor(*word->document)))
            if (block->equation) found.equations.push_back(block->equation);
    } else if (const auto* book = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result)) {
        // Anchors count from zero and the label from one: a drawing anchored at row 0, column 2 is
        // labelled "row 1 column 3".
        for (const auto& sheet : (*book)->sheets)
            for (const auto& drawing : sheet->drawings)
                if (drawing.visual)
                    found.visuals.emplace_back(drawing.visual, QStringLiteral("sheet %1, at row %2 column %3")
                                                                   .arg(QString::fromStdU16String(sheet->name))
                                                                   .arg(drawing.anchorRow + 1)
                                                                   .arg(drawing.anchorCol + 1));
    } else if (const auto* deck = std::get_if<std::shared_ptr<slide::PmlPresentation>>(&result)) {
        for (size_t s = 0; s < (*deck)->slides.size(); ++s)
            for (const auto& shape : (*deck)->slides[s]->shapes)
                if (shape->visual) found.visuals.emplace_back(shape->visual, QStringLiteral("slide %1").arg(s + 1));
    }
    return found;
}

// The header band of a tile: the title in bold, then the kind and the source.
void header(QPainter& painter, int width, const QString& title, const QString& source) {
    // The band is 44 pixels high, with the title from y 2 to 24 and the source from y 22 to 40.
    // Both kinds of tile start their drawing at y 60, so a taller band needs a change there too.
    painter.fillRect(QRect(0, 0, width, 44), QColor(0xF0, 0xF3, 0xF8));
    PaintOfficeVisual::LabelStyle bold;
    bold.align = VisualLabelAlign::left;
    bold.bold = true;
    bold.fontSize = 13;
    bold.fontFamily = QStringLiteral("Liberation Sans");
    PaintOfficeVisual::_label(painter, QRectF(10, 2, width - 20, 22), title, bold);
    PaintOfficeVisual::LabelStyle small = bold;
    small.bold = false;
    small.fontSize = 10;
    small.color = 0xFF555555;
    PaintOfficeVisual::_label(painter, QRectF(10, 22, width - 20, 18), source, small);
}

// Keeps what follows the first dot of the kind's text: "a.b" would give "b", and a text without a
// dot gives an empty name. The result also goes into the diagram file names.
QString kindName(OfficeVisualKind kind) {
    return QString::fromStdString(toString(kind)).section(u'.', 1);
}

// Paints until every picture of the tile has decoded (or could not), then saves it.
bool visualTile(const OfficeVisual& visual, const QString& title, const QString& source, VisualImageCache& cache,
                const QString& file) {
    // The size fits the drawing area below: 20 + 520 + 20 wide, and 60 + 340 + 20 high.
    QImage tile(560, 420, QImage::Format_ARGB32_Premultiplied);
    // Each pass starts by filling the tile white, so the second one replaces the first instead of
    // drawing over it. The painter lives inside the lambda and has therefore finished with the
    // image before the tile is saved.
    const auto paint = [&] {
        tile.fill(Qt::white);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::TextAntialiasing);
        header(painter, tile.width(), title, source);
        const QRectF rect(20, 60, 520, 340);
        // The callback is empty because there is no view to refresh; the second pass below takes
        // its place.
        PaintOfficeVisual::paint(painter, rect, visual, kFamily, cache, [] {});
        // Only pictures get the editor's handles drawn around them.
        if (visual.kind == OfficeVisualKind::picture) TransformHandles(rect).paint(painter, 0xFF2E75B6);
    };
    // The first pass makes the cache start decoding the pictures it meets. After the wait, the
    // posted events are delivered by hand, since no event loop runs here, and the second pass
    // draws the decoded pictures.
    paint();
    cache.waitForDecodes();
    QCoreApplication::sendPostedEvents();
    paint();
    const bool ok = tile.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Draws the equation twice, one row above the other: first plain, then selected with its active
// cell and caret, both at double size.
bool equationTile(const OmmlEquation& equation, const QString& source, const QString& file) {
    const LaidOutOmml layout = OmmlLayout::layout(equation, 14);
    constexpr double kZoom = 2;
    // At least 560 pixels wide, like the other tiles. A layout 200 wide needs 2 * 200 + 40 = 440
    // and gets 560; one 300 wide gets 640.
    const int width = std::max(560, int(layout.width * kZoom) + 40);
    // Room for the header and two rows. For a layout 40 high each row takes 80 + 30 = 110 pixels,
    // so the tile is 60 + 220 = 280 high.
    const int height = 60 + 2 * (int(layout.height * kZoom) + 30);
    QImage tile(width, height, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::white);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::TextAntialiasing);
    header(painter, width, QStringLiteral("Equation"), source);
    const QPointF centre(layout.width / 2, layout.height / 2);
    // The active cell is the one that a click in the middle of the equation would hit. Where the
    // middle hits none, no cell is marked and the caret stays at 0.
    const std::optional<int> slot = PaintEquation::hitSlot(layout, centre, &equation.root);
    const int caret = slot ? PaintEquation::hitCaret(layout, centre, &equation.root, *slot) : 0;
    for (int row = 0; row < 2; ++row) {
        painter.save();
        // Moved before scaling, so the offsets count in tile pixels. With a layout 40 high the
        // rows start at y 60 and y 170.
        painter.translate(20, 60 + row * (layout.height * kZoom + 30));
        painter.scale(kZoom, kZoom);
        const QRectF box(0, 0, layout.width, layout.height);
        if (row == 0)
            PaintEquation::paint(painter, box, layout, 0, false, std::nullopt, &equation.root, false);
        else
            PaintEquation::paint(painter, box, layout, caret, true, slot, &equation.root, true);
        // Puts the transform back, or the second row would be moved and scaled on top of the
        // first.
        painter.restore();
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    const bool ok = tile.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Makes one flat file name from a path: "docx/a b.docx" becomes "docx_a_b_docx". Folder separators
// are replaced too, so all tiles land in the output folder itself. Letters of any script are kept.
QString safeStem(const fs::path& relative) {
    QString stem = QString::fromStdString(relative.string());
    for (QChar& c : stem)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_') c = u'_';
    return stem;
}

} // namespace

// Reads the options, registers the fonts, then either hands over to the gallery or editor that the
// mode names or goes on to write the tiles: the visuals of the chosen files, one chart as each
// diagram kind, and the equations. Fonts come first because every mode draws with them.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const qsizetype outAt = args.indexOf(QStringLiteral("--out"));
    const QString out =
        outAt >= 0 && outAt + 1 < args.size() ? args[outAt + 1] : QStringLiteral("build/screenshots/visuals");
    QDir().mkpath(out);
    const qsizetype modeAt = args.indexOf(QStringLiteral("--mode"));
    const QString mode = modeAt >= 0 && modeAt + 1 < args.size() ? args[modeAt + 1] : QString();
    const qsizetype peerAt = args.indexOf(QStringLiteral("--peer"));
    const QString peer = peerAt >= 0 && peerAt + 1 < args.size() ? args[peerAt + 1] : QString();
    QStringList files;
    for (qsizetype i = 1; i < args.size(); ++i) {
        // What is neither an option nor its value counts as a file. An option that is absent has
        // index -1, so its two tests compare with -1 and 0, which i never takes as it starts at 1.
        if (i == outAt || i == outAt + 1 || i == modeAt || i == modeAt + 1 || i == peerAt || i == peerAt + 1) continue;
        files << args[i];
    }

    // The bundled document fonts, as the editors draw with them.
    OfficeHostFonts fonts;
    // Registration finishes while events are processed, so the loop below runs them in slices of
    // up to 50 ms. After 10 seconds it stops waiting and the gallery draws with the fonts it has.
    auto registering = fonts.ensureRegistered();
    QElapsedTimer waited;
    waited.start();
    while (!fonts.registered() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // Word mode gets the whole argument list, because it has options of its own, such as
    // "--pages", that the loop above would take for files.
    if (mode == QStringLiteral("word")) {
        // The lambda refers to the fonts object, which lives until main ends and so outlasts the
        // painter, here and in the modes below.
        PaintRunText runs([&fonts](const QString& family) { return fonts.drawingFamily(family); });
        return runWordGallery(args, out, runs);
    }

    // The corpus folder and the files given are both brought to canonical form, because the
    // comparison further down works on the path text alone. A link or a ".." in one of them would
    // make a corpus file look like one from outside.
    const fs::path corpus = fs::weakly_canonical(fs::path(VUDOZOR_CORPUS_DIR));
    std::vector<fs::path> chosen;
    if (files.isEmpty()) {
        for (const char* name : kChosen) chosen.push_back(corpus / name);
    } else {
        for (const QString& f : files) chosen.push_back(fs::weakly_canonical(fs::path(f.toStdString())));
    }

    if (mode == QStringLiteral("slide")) {
        PaintRunText runs([&fonts](const QString& family) { return fonts.drawingFamily(family); });
        return runSlideGallery(out, chosen, corpus, peer, runs) == 0 ? 0 : 1;
    }
    // With no file given, the first of the built-in list opens, which is a workbook.
    if (mode == QStringLiteral("sheet-editor") && !chosen.empty()) {
        PaintRunText runs([&fonts](const QString& family) { return fonts.drawingFamily(family); });
        return runSheetEditorWindow(chosen.front(), runs);
    }
    if (mode == QStringLiteral("slide-edit")) {
        PaintRunText runs([&fonts](const QString& family) { return fonts.drawingFamily(family); });
        return chosen.empty() ? 1 : runSlideEditorWindow(chosen.front(), runs);
    }
    if (mode == QStringLiteral("sheet")) {
        PaintRunText runs([&fonts](const QString& family) { return fonts.drawingFamily(family); });
        return runSheetGallery(out, chosen, corpus, peer, runs) == 0 ? 0 : 1;
    }

    // Counts tiles that could not be saved. A file that cannot be read is skipped and leaves the
    // exit code alone.
    int failures = 0;
    std::shared_ptr<OfficeVisual> firstChart; // its points also shown as each diagram kind
    for (const fs::path& path : chosen) {
        // Named from the corpus folder down, or by the file's own name outside it.
        const fs::path inCorpus = path.lexically_relative(corpus);
        // With the corpus at /c, the file /c/docx/a.docx is named docx/a.docx, while /tmp/a.docx
        // gives ../tmp/a.docx, which starts with "..", and so is named a.docx. The test for an
        // empty path must come first, since an empty path has no first part to look at.
        const fs::path relative = inCorpus.empty() || *inCorpus.begin() == ".." ? path.filename() : inCorpus;
        Found found;
        try {
            found = read(path);
        } catch (const std::exception& e) {
            std::printf("skipped %s: %s\n", path.string().c_str(), e.what());
            continue;
        }
        // One cache per file, so its decoded pictures are released before the next file is read.
        VisualImageCache cache;
        for (size_t i = 0; i < found.visuals.size(); ++i) {
            const auto& [visual, where] = found.visuals[i];
            const QString title =
                visual->title.empty() ? QStringLiteral("(untitled)") : QString::fromStdU16String(visual->title);
            const QString source = kindName(visual->kind) + QStringLiteral(" · ") +
                                   QString::fromStdString(relative.string()) + QStringLiteral(" · ") + where;
            // The number has two digits, from 01: the first visual of docx/a.docx goes to
            // docx_a_docx_01.png.
            const QString file =
                out + u'/' + safeStem(relative) + QStringLiteral("_%1.png").arg(i + 1, 2, 10, QChar(u'0'));
            if (!visualTile(*visual, title, source, cache, file)) ++failures;
            // Takes the first visual that is no picture and has points. The shared pointer keeps
            // it after this file's results are gone.
            if (!firstChart && visual->kind != OfficeVisualKind::picture && !visual->points.empty())
                firstChart = visual;
        }
    }

    // The readers make no diagrams (the editors do, by turning a visual's kind): the first chart's
    // points as each diagram kind.
    if (firstChart) {
        VisualImageCache cache;
        for (OfficeVisualKind kind :
             {OfficeVisualKind::diagramProcess, OfficeVisualKind::diagramCycle, OfficeVisualKind::diagramHierarchy}) {
            // The kind is changed on a copy, so each round starts from the chart as it was read.
            const auto diagram = firstChart->copy();
            diagram->kind = kind;
            const QString title =
                diagram->title.empty() ? QStringLiteral("(untitled)") : QString::fromStdU16String(diagram->title);
            const QString file = out + QStringLiteral("/diagram_") + kindName(kind) + QStringLiteral(".png");
            if (!visualTile(*diagram, title, kindName(kind) + QStringLiteral(" · the first chart's points"), cache,
                            file))
                ++failures;
        }
    }

    // Every equation of the corpus's Word files.
    std::vector<fs::path> wordFiles;
    // Runs only when no files were given. The folder is tested first because the directory
    // iterator throws when it does not exist.
    if (files.isEmpty() && fs::exists(corpus / "docx")) {
        for (const auto& entry : fs::recursive_directory_iterator(corpus / "docx"))
            if (entry.is_regular_file() && kindOf(entry.path()) == "word") wordFiles.push_back(entry.path());
        // A directory is walked in no fixed order; sorting gives each equation the same number in
        // every run over the same corpus.
        std::sort(wordFiles.begin(), wordFiles.end());
    }
    // Counts on across all files, so the number alone already keeps the file names apart.
    int equations = 0;
    for (const fs::path& path : wordFiles) {
        Found found;
        try {
            found = read(path);
        } catch (...) {
            // This pass tries every Word file of the corpus, and those that cannot be read are
            // left out without a message.
            continue;
        }
        const fs::path relative = path.lexically_relative(corpus);
        for (size_t i = 0; i < found.equations.size(); ++i) {
            const QString source =
                QString::fromStdString(relative.string()) + QStringLiteral(" · equation %1").arg(i + 1);
            // The seventh equation of the run, found in docx/a.docx, goes to
            // equation_007_docx_a_docx.png.
            const QString file = out + QStringLiteral("/equation_%1_").arg(++equations, 3, 10, QChar(u'0')) +
                                 safeStem(relative) + QStringLiteral(".png");
            if (!equationTile(*found.equations[i], source, file)) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
