#include "tools/office_gallery/sheet_gallery.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_sheet/sheet_grid.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_sheet/kivo_sheet_editor.h"
#include "office_editor/editor_sheet/sheet_grid_props.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/base/engine_environment.h"
#include "office_engine/open/office_open.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace kivo;
namespace fs = std::filesystem;

namespace {

constexpr int kSheetsPerBook = 4;

std::shared_ptr<ByteBuffer> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

QString stemOf(const fs::path& relative) {
    QString stem = QString::fromStdString(relative.string());
    for (QChar& c : stem)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_') c = u'_';
    return stem;
}

// One frame of the grid as the sheet view shows it, pictures decoded.
QImage gridFrame(SheetEditorController& controller, PaintRunText& runs) {
    VisualImageCache images;
    SheetGrid grid(runs, images);
    grid.resize(grid.sizeHint().width(), 720);
    grid.setProps(sheetGridProps(controller, true));
    QImage frame(grid.size(), QImage::Format_ARGB32_Premultiplied);
    grid.render(&frame);
    images.waitForDecodes();
    QCoreApplication::sendPostedEvents();
    grid.render(&frame);
    return frame;
}

// Our frame with its title, and beside it the peer's page when there is one.
bool writeTile(const QImage& ours, const QString& title, const QString& peerPage, const QString& file) {
    const QImage peer = peerPage.isEmpty() ? QImage() : QImage(peerPage);
    const int peerWidth = peer.isNull() ? 0 : std::min(peer.width(), 900);
    const QImage peerScaled = peer.isNull() ? QImage() : peer.scaledToWidth(peerWidth, Qt::SmoothTransformation);
    const int height = 30 + std::max(ours.height(), peerScaled.isNull() ? 0 : peerScaled.height());
    QImage tile(ours.width() + (peerWidth ? peerWidth + 20 : 0), height, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::white);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(0, 0, tile.width(), 30), QColor(0xF0, 0xF3, 0xF8));
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.setFont(QFont(QStringLiteral("Liberation Sans"), 10));
    painter.drawText(QRect(8, 0, tile.width() - 16, 30), Qt::AlignVCenter, title);
    painter.drawImage(0, 30, ours);
    if (!peerScaled.isNull()) painter.drawImage(ours.width() + 20, 30, peerScaled);
    painter.end();
    const bool ok = tile.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

} // namespace

int runSheetGallery(const QString& out, const std::vector<fs::path>& books, const fs::path& corpus,
                    const QString& peerDir, PaintRunText& runs) {
    kivo::SystemEngineEnvironment systemEnvironment;
    FixedEngineEnvironment environment;
    OfficeTextInput textInput;
    int failures = 0;
    bool formulaShown = false, mirroredShown = false;
    for (const fs::path& path : books) {
        std::string ext = path.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".xlsx" && ext != ".xlsm") continue;
        const fs::path inCorpus = path.lexically_relative(corpus);
        const fs::path relative = inCorpus.empty() || *inCorpus.begin() == ".." ? path.filename() : inCorpus;
        std::shared_ptr<sheet::SmlWorkbook> book;
        try {
            const OfficeOpenResult result =
                decodeOfficeOpen(bytesOf(path), std::nullopt, "sheet", {}, systemEnvironment);
            if (const auto* b = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result)) book = *b;
        } catch (const std::exception& e) {
            std::printf("skipped %s: %s\n", path.string().c_str(), e.what());
            continue;
        }
        if (!book) continue;
        SheetEditorController controller(environment, textInput);
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        config->showFormulaBar = true;
        controller.syncConfig(config);
        controller.workbook = book;
        controller.recalculateWorkbook();
        const QString stem = stemOf(relative);
        const QString peerStem = QFileInfo(QString::fromStdString(path.filename().string())).completeBaseName();
        const int sheets = std::min<int>(int(book->sheets.size()), kSheetsPerBook);
        for (int s = 0; s < sheets; ++s) {
            controller.setActiveSheet(s);
            const QString title = QStringLiteral("%1 · sheet %2 \"%3\"")
                                      .arg(QString::fromStdString(relative.string()))
                                      .arg(s + 1)
                                      .arg(QString::fromStdU16String(controller.sheet().name));
            // LibreOffice prints a workbook's sheets one after another; page n is close to sheet n
            // for the small corpus sheets.
            QString peerPage;
            if (!peerDir.isEmpty()) {
                for (const QString& candidate :
                     {QStringLiteral("%1/%2-%3.png").arg(peerDir, peerStem).arg(s + 1),
                      QStringLiteral("%1/%2-%3.png").arg(peerDir, peerStem).arg(s + 1, 2, 10, QChar(u'0'))})
                    if (QFileInfo::exists(candidate)) peerPage = candidate;
            }
            const QString file = out + u'/' + stem + QStringLiteral("_sheet%1.png").arg(s + 1);
            if (!writeTile(gridFrame(controller, runs), title, peerPage, file)) ++failures;
        }

        // A formula being typed: its references coloured in the cell, the bar and the grid, and
        // the functions whose names start with what is typed at the caret.
        if (!formulaShown) {
            formulaShown = true;
            controller.setActiveSheet(0);
            controller.moveSelectionTo({3, 5}, false);
            controller.cellEditor.begin(QStringLiteral("=SUM(A1:B3)+C2*A1:B3+Sheet9!A1+co"));
            controller.functionSuggestions = sheet::FormulaFunctionGuide::search(u"co");
            controller.highlightedSuggestion = 1;
            if (!writeTile(gridFrame(controller, runs),
                           QStringLiteral("formula edit with coloured references and suggestions · ") +
                               QString::fromStdString(relative.string()),
                           {}, out + QStringLiteral("/formula_edit.png")))
                ++failures;
            controller.cancelCellEdit();
        }
        if (!mirroredShown) {
            mirroredShown = true;
            controller.setActiveSheet(0);
            controller.setSheetRightToLeft(!controller.sheet().rightToLeft);
            controller.moveSelectionTo({2, 3}, false);
            if (!writeTile(gridFrame(controller, runs),
                           QStringLiteral("right to left · ") + QString::fromStdString(relative.string()), {},
                           out + QStringLiteral("/right_to_left.png")))
                ++failures;
            controller.setSheetRightToLeft(!controller.sheet().rightToLeft);
        }
    }
    return failures;
}

int runSheetEditorWindow(const fs::path& path, PaintRunText& runs) {
    kivo::SystemEngineEnvironment systemEnvironment;
    FixedEngineEnvironment environment(1'700'000'000'000);
    OfficeTextInput textInput;
    QtOfficeClipboardPlatform platform;
    OfficeClipboard clipboard(platform);
    VisualImageCache images;
    SheetEditorController controller(environment, textInput, &clipboard);
    try {
        const OfficeOpenResult result = decodeOfficeOpen(bytesOf(path), std::nullopt, "sheet", {}, systemEnvironment);
        if (const auto* b = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result)) controller.workbook = *b;
    } catch (const std::exception& e) {
        std::printf("cannot open %s: %s\n", path.string().c_str(), e.what());
        return 1;
    }
    controller.recalculateWorkbook();
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->showFormulaBar = true;
    config->undoEnabled = true;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Sheet editor · ") + QString::fromStdString(path.filename().string()));
    auto* editor = new KivoSheetEditor(controller, config, KivoSheetEditorServices{runs, images, textInput}, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    window.resize(1100, 760);
    window.show();
    editor->setFocus();
    return QApplication::exec();
}
