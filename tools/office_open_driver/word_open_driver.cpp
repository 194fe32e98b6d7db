// Opens one Word file as the preview does, in a process of its own: the opening worker reads it and
// runs the opening layout, the editor lays it out with painted glyph advances, and the canvas paints
// the first page into a 1280 × 800 image. The benchmark bench/word_first_open_bench.cpp compares
// the first pass of a fresh process with the passes that repeat it.
//
//   word_open_driver [--passes N] FILE
//
// Prints the fonts' registration time and each pass's wall and processor time in milliseconds (to
// the first painted page), with the pages laid out. Exits 0 when every pass painted, 1 otherwise.

#include "office_editor/editor_word/render_word_canvas.h"
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_engine/word/laid_out_document.h"
#include "tools/office_open_driver/editor_services.h"
#include "tools/office_open_driver/open_driver_support.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

using namespace kivo;
using namespace office_open_driver;

// One preview: open, lay out, paint the first page. The pages laid out.
size_t preview(EditorServices& services, const std::shared_ptr<ByteBuffer>& bytes, QImage& image) {
    WordEditorController controller(WordEditorServices{services.textInput, services.opener, services.runs});
    runToEnd(controller.loadBytesAsync(std::make_shared<ByteBuffer>(*bytes)));
    controller.viewport().setScale(1);
    RenderWordCanvas canvas(services.runs, [] {});
    WordCanvasProps props;
    props.document = controller.document();
    props.layout = controller.documentLaidOut();
    props.caret = &controller.caret();
    props.viewport = &controller.viewport();
    props.config = controller.config();
    canvas.update(props);
    canvas.layout(QSizeF(image.size()));
    {
        QPainter painter(&image);
        canvas.paint(painter);
    }
    const size_t pages = controller.documentLaidOut() ? controller.documentLaidOut()->pages.size() : 0;
    controller.dispose();
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int passes = 1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--passes") && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: word_open_driver [--passes N] FILE\n");
        return 2;
    }
    const auto bytes = readFile(path);
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    try {
        EditorServices services;
        auto start = std::chrono::steady_clock::now();
        runToEnd(services.fonts.ensureRegistered());
        std::printf("fonts: %.2f ms\n", msSince(start));
        QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
        for (int p = 0; p < passes; ++p) {
            start = std::chrono::steady_clock::now();
            const double cpuStart = cpuMs();
            const size_t pages = preview(services, bytes, image);
            std::printf("pass %d: %.2f ms (%.2f ms processor, %zu pages)\n", p + 1, msSince(start), cpuMs() - cpuStart,
                        pages);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path, e.what());
        return 1;
    }
    return 0;
}
