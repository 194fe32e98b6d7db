// The slide stage on a 1920 × 1080 stage, offscreen. A slide of 200 shapes (text boxes, 3 × 3
// tables and decoded pictures): the whole stage painted, whose 95th percentile must stay within
// 8 ms; one transition frame (a fade, through an opacity layer, and a dissolve, through a clip of
// cells) and one morph frame of 100 kept pairs, each within 16 ms. The peer paints the same
// frame with bare QPainter calls (fills, one drawText per box and cell, the pictures scaled into
// place): the floor any painter pays on this raster. Beside the repeated frame: the first paint of
// a slide never painted before (texts laid out, pictures copied to device size), the frame after
// a character typed into one shape, and the first frame of a transition (both slides rendered).
// The morph frames run through the transition's progress.
//
// Editing through the slide editor view at 1920 × 1080 (the view's key handler, the controller,
// the rebuild and the stage's paint, each 95th percentile within 16 ms): a character typed into a
// shape of a 500-slide deck to its repainted frame, beside a text document that takes the same
// character and paints its page; a nudge of 50 selected shapes to its repainted frame, beside a
// graphics scene that moves 50 rectangles and renders them; and a show frame (the clock tick and
// the paint) of every corpus deck played to its end.
//
// The memory case paints every slide of the largest corpus deck through one stage and reports the
// stage's decoded pictures, its device-size copies and kept texts, and the process's peak resident size.
#include "bench/editor_bench_support.h"
#include "bench/ratio_reporter.h"
#include "office_editor/editor_slide/render_slide_stage.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_slide/kivo_slide_editor.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/editor_slide/slide_editor_controller.h"
#include "office_engine/open/office_open.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kivo;
namespace fs = std::filesystem;
using slide::PmlShape;
using slide::PmlSlide;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int64_t kEmu = 12700;

using bench::runToEnd;

void settle(VisualImageCache& cache) {
    cache.waitForDecodes();
    QCoreApplication::sendPostedEvents();
}

std::shared_ptr<ByteBuffer> photo(int seed) {
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 320);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return std::make_shared<ByteBuffer>(data.begin(), data.end());
}

std::shared_ptr<PmlShape> box(int64_t id, double x, double y, double w, double h) {
    auto s = std::make_shared<PmlShape>(id, u"Shape " + std::u16string(1, char16_t(u'A' + id % 26)));
    s->transform = slide::PmlTransform{int64_t(x * kEmu), int64_t(y * kEmu), int64_t(w * kEmu), int64_t(h * kEmu), 0};
    return s;
}

// 200 shapes in a 20 × 10 grid over a 960 × 540 point slide: 120 text boxes, 40 tables, 40 pictures.
std::shared_ptr<PmlSlide> crowdedSlide(int variant) {
    auto slide = std::make_shared<PmlSlide>();
    const char16_t* fills[] = {u"4472C4", u"ED7D31", u"A5A5A5", u"FFC000", u"5B9BD5", u"70AD47"};
    for (int i = 0; i < 200; ++i) {
        const double w = 960.0 / 20, h = 540.0 / 10;
        auto s = box(i + 1, (i % 20) * w + 2 + variant * 3, (i / 20) * h + 2, w - 4, h - 4);
        s->name =
            u"Item " + std::u16string(1, char16_t(u'0' + i % 10)) + std::u16string(1, char16_t(u'0' + i / 10 % 10));
        if (i % 5 == 3) {
            s->table = std::make_shared<slide::PmlTable>();
            for (int r = 0; r < 3; ++r) {
                s->table->rows.emplace_back();
                for (int c = 0; c < 3; ++c) {
                    slide::PmlTableCell cell;
                    cell.text = std::u16string(1, char16_t(u'1' + r * 3 + c));
                    s->table->rows.back().push_back(cell);
                }
            }
        } else if (i % 5 == 4) {
            s->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
            s->visual->imageBytes = photo(i);
        } else {
            s->fillColor = fills[i % 6];
            s->text =
                u"Quarterly review " + std::u16string(1, char16_t(u'A' + i % 26)) + u" with a second line of text";
            s->fontSizePt = 10;
        }
        slide->shapes.push_back(s);
    }
    return slide;
}

struct Scene {
    VirtualViewport viewport;
    RenderSlideStage stage{bench::editorServices().runs, [] {}};
    SlideStageProps props;
    QImage target{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    std::shared_ptr<PmlSlide> slide = crowdedSlide(0);
    std::shared_ptr<PmlSlide> other = crowdedSlide(1);

    Scene() {
        props.slide = slide;
        props.slideSize = QSizeF(960, 540);
        props.viewport = &viewport;
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        config->showObjectHandles = true;
        props.config = config;
        props.selectedShape = slide->shapes[10];
        props.hasFocus = true;
        stage.update(props);
        stage.performLayout(QSizeF(kWidth, kHeight));
        // Decode every picture before timing: the timed frames draw decoded images.
        for (int pass = 0; pass < 2; ++pass) {
            paint();
            props.slide = other;
            stage.update(props);
            paint();
            props.slide = slide;
            stage.update(props);
            settle(stage.imageCache());
        }
    }

    void paint() {
        QPainter painter(&target);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        stage.paint(painter, QPointF(0, 0));
    }

    void show(std::optional<slide::PmlSlideTransition> transition, double progress) {
        props.showRunning = true;
        props.selectedShape = nullptr;
        props.outgoingSlide = transition ? other : nullptr;
        props.transition = transition;
        props.transitionProgress = progress;
        stage.update(props);
        stage.performLayout(QSizeF(kWidth, kHeight));
    }

    // The same stage with bare calls.
    void paintPeer() {
        QPainter painter(&target);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.fillRect(target.rect(), QColor(0x5B, 0x5B, 0x5B));
        const double s = stage.fitScale();
        painter.translate(stage.slideOrigin());
        painter.scale(s, s);
        painter.fillRect(QRectF(0, 0, 960, 540), Qt::white);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(10);
        painter.setFont(font);
        for (const auto& shape : slide->shapes) {
            const QRectF r = RenderSlideStage::shapeRect(*shape);
            if (shape->table) {
                painter.fillRect(r, Qt::white);
                const double cw = r.width() / 3, ch = r.height() / 3;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const QRectF cell(r.left() + j * cw, r.top() + i * ch, cw, ch);
                        painter.setPen(QColor(0x6B, 0x6B, 0x6B));
                        painter.drawRect(cell);
                        painter.drawText(cell.adjusted(4, 3, -4, 0), Qt::AlignLeft | Qt::TextWordWrap,
                                         QString::fromStdU16String(shape->table->rows[size_t(i)][size_t(j)].text));
                    }
            } else if (shape->visual) {
                painter.drawImage(r, stage.imageCache().get(shape->visual->imageBytes));
            } else {
                painter.fillRect(r, QColor::fromRgb(RenderSlideStage::hexColor(shape->fillColor, 0xFFFFFFFF)));
                painter.setPen(Qt::white);
                painter.drawText(r.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::TextWordWrap,
                                 QString::fromStdU16String(shape->text));
            }
        }
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

slide::PmlSlideTransition transition(slide::PmlTransitionKind kind) {
    slide::PmlSlideTransition t;
    t.kind = kind;
    return t;
}

double percentile95(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The 95th percentile of the frames' wall time, and of the painting thread's processor time: on a
// shared machine the wall time also counts the turns other processes take.
template <typename Paint, typename Prepare>
void timedFrames(benchmark::State& state, Paint paint, Prepare prepare) {
    std::vector<double> ms, cpu;
    for (auto _ : state) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuMs();
        paint();
        cpu.push_back(threadCpuMs() - c0);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(scene().target.constBits());
    }
    state.counters["p95_ms"] = percentile95(ms);
    state.counters["p95_cpu_ms"] = percentile95(cpu);
}

template <typename Paint>
void timedFrames(benchmark::State& state, Paint paint) {
    timedFrames(state, paint, [] {});
}

void BM_StageOurs(benchmark::State& state) {
    scene().props.showRunning = false;
    scene().props.outgoingSlide = nullptr;
    scene().props.selectedShape = scene().slide->shapes[10];
    scene().stage.update(scene().props);
    const int decodes = scene().stage.imageCache().decodesStarted();
    timedFrames(state, [] { scene().paint(); });
    // Every picture was decoded before timing: a decode here would be measured with the frame.
    state.counters["decodes"] = double(scene().stage.imageCache().decodesStarted() - decodes);
}

// The first paint of a slide the stage never painted: every text laid out and every picture
// copied to its device size for the first time (its decode done beforehand, as the view's
// neighbour prefetch does). Each frame gets a slide of its own, made before the clock starts.
void BM_StageFirstPaint(benchmark::State& state) {
    Scene& s = scene();
    s.props.showRunning = false;
    s.props.outgoingSlide = nullptr;
    int n = 0;
    std::shared_ptr<PmlSlide> fresh;
    const auto prepare = [&] {
        fresh = std::make_shared<PmlSlide>();
        const std::u16string tag = u" " + QString::number(++n).toStdU16String();
        for (const auto& shape : s.slide->shapes) {
            auto copy = shape->copy();
            if (copy->table)
                for (auto& row : copy->table->rows)
                    for (auto& cell : row) cell.text += tag;
            else if (copy->visual)
                copy->visual->imageBytes = std::make_shared<ByteBuffer>(*shape->visual->imageBytes);
            else
                copy->text += tag;
            if (copy->visual) s.stage.imageCache().load(copy->visual->imageBytes, {});
            fresh->shapes.push_back(copy);
        }
        settle(s.stage.imageCache());
        s.props.slide = fresh;
        s.props.selectedShape = fresh->shapes[10];
        s.stage.update(s.props);
    };
    timedFrames(
        state, [] { scene().paint(); }, prepare);
    s.props.slide = s.slide;
    s.props.selectedShape = s.slide->shapes[10];
    s.stage.update(s.props);
}

// The frame after an edit: one text box of the slide takes a character, the rest is as painted.
void BM_StageAfterEdit(benchmark::State& state) {
    Scene& s = scene();
    s.props.showRunning = false;
    s.props.outgoingSlide = nullptr;
    s.props.selectedShape = s.slide->shapes[10];
    s.stage.update(s.props);
    const std::u16string original = s.slide->shapes[10]->text;
    int n = 0;
    timedFrames(
        state, [] { scene().paint(); },
        [&] { s.slide->shapes[10]->text = original + std::u16string(size_t(1 + n++ % 20), u'x'); });
    s.slide->shapes[10]->text = original;
}

void BM_StagePeer(benchmark::State& state) {
    timedFrames(state, [] { scene().paintPeer(); });
}

void BM_TransitionFrame(benchmark::State& state) {
    const auto kind = slide::PmlTransitionKind(state.range(0));
    scene().show(transition(kind), 0.5);
    timedFrames(state, [] { scene().paint(); });
    state.SetLabel(slide::toString(kind));
}

// The first frame of a transition, after a frame of the slide being left: the two slides are
// rendered for the transition's frames before this one is drawn.
void BM_TransitionFirstFrame(benchmark::State& state) {
    const auto kind = slide::PmlTransitionKind(state.range(0));
    Scene& s = scene();
    const int before = s.stage.slidePicturesRendered();
    timedFrames(
        state, [] { scene().paint(); },
        [&] {
            s.show(std::nullopt, 1);
            s.paint();
            s.show(transition(kind), 0.5);
        });
    state.counters["pictures_per_frame"] =
        double(s.stage.slidePicturesRendered() - before) / double(state.iterations());
    state.SetLabel(slide::toString(kind));
}

// 100 kept pairs: the first 100 shapes of two slides share names and move between them.
void BM_MorphFrame(benchmark::State& state) {
    auto from = std::make_shared<PmlSlide>(), to = std::make_shared<PmlSlide>();
    for (int i = 0; i < 100; ++i) {
        from->shapes.push_back(scene().slide->shapes[size_t(i)]);
        auto moved = scene().slide->shapes[size_t(i)]->copy();
        moved->transform.x += 40 * kEmu;
        moved->transform.rot = 30 * 60000;
        to->shapes.push_back(moved);
    }
    for (int i = 100; i < 200; ++i) to->shapes.push_back(scene().slide->shapes[size_t(i)]);
    Scene& s = scene();
    s.props.showRunning = true;
    s.props.slide = to;
    s.props.outgoingSlide = from;
    s.props.transition = transition(slide::PmlTransitionKind::morph);
    s.props.transitionProgress = 0.5;
    s.stage.update(s.props);
    s.paint();
    settle(s.stage.imageCache());
    // Every frame at its own progress, as the show clock gives them.
    int n = 0;
    timedFrames(
        state, [] { scene().paint(); },
        [&] {
            s.props.transitionProgress = 0.05 + 0.9 * double(n++ % 90) / 90;
            s.stage.update(s.props);
        });
    s.props.slide = s.slide;
    s.stage.update(s.props);
}

// Every slide of the largest corpus deck through one stage, twice (decode, then draw).
void BM_LargestDeckMemory(benchmark::State& state) {
    kivo::SystemEngineEnvironment systemEnvironment;
    fs::path largest;
    uintmax_t size = 0;
    const fs::path root(VUDOZOR_CORPUS_DIR);
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".pptx" || ext == ".pptm") && entry.file_size() > size) {
                size = entry.file_size();
                largest = entry.path();
            }
        }
    if (largest.empty()) {
        state.SkipWithError("corpus missing");
        return;
    }
    std::ifstream in(largest, std::ios::binary);
    auto bytes = std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const OfficeOpenResult result = decodeOfficeOpen(bytes, std::nullopt, "slide", {}, systemEnvironment);
    const auto* deck = std::get_if<std::shared_ptr<slide::PmlPresentation>>(&result);
    if (!deck) {
        state.SkipWithError("the largest deck did not open");
        return;
    }
    int64_t held = 0, peak = 0, copies = 0;
    size_t slides = 0, texts = 0;
    for (auto _ : state) {
        VirtualViewport viewport;
        RenderSlideStage stage(bench::editorServices().runs, [] {});
        SlideStageProps props;
        props.viewport = &viewport;
        props.slideSize = QSizeF(double((*deck)->slideWidth) / kEmu, double((*deck)->slideHeight) / kEmu);
        QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& slide : (*deck)->slides) {
                props.slide = slide;
                stage.update(props);
                stage.performLayout(QSizeF(kWidth, kHeight));
                QPainter painter(&target);
                stage.paint(painter, QPointF(0, 0));
            }
            settle(stage.imageCache());
        }
        held = stage.imageCache().bytesHeld();
        peak = stage.imageCache().peakBytesHeld();
        slides = (*deck)->slides.size();
        copies = stage.paintCache().pictureBytes();
        texts = stage.paintCache().textCount();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.SetLabel(largest.filename().string());
    state.counters["slides"] = double(slides);
    state.counters["file_MiB"] = double(size) / (1 << 20);
    state.counters["pictures_MiB"] = double(held) / (1 << 20);
    state.counters["peak_pictures_MiB"] = double(peak) / (1 << 20);
    state.counters["picture_copies_MiB"] = double(copies) / (1 << 20);
    state.counters["texts_kept"] = double(texts);
    state.counters["max_rss_MiB"] = double(usage.ru_maxrss) / 1024;
}

// ---- Editing through the view -------------------------------------------------------------

struct EditorScene {
    OfficeIsolateOpen opener;
    OfficeTextInput textInput;
    QtOfficeClipboardPlatform platform;
    OfficeClipboard clipboard{platform};
    SlideEditorController controller{opener, textInput, clipboard};
    std::unique_ptr<KivoSlideEditor> view;
    QImage target{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

    EditorScene() {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        config->undoEnabled = true;
        config->showObjectHandles = true;
        view = std::make_unique<KivoSlideEditor>(controller, config, textInput, bench::editorServices().runs);
        view->resize(kWidth, kHeight + 72);
        view->stage().resize(kWidth, kHeight);
    }
    void key(int k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, k, mods, text);
        view->onEditorKey(event);
    }
    void paint() {
        QPainter painter(&target);
        view->stage().renderObject().paint(painter, QPointF(0, 0));
    }
};

// 500 slides of 12 shapes each: a title, ten text boxes and a 3 × 3 table.
std::shared_ptr<slide::PmlPresentation> bigDeck() {
    auto deck = std::make_shared<slide::PmlPresentation>();
    deck->slides.clear();
    deck->slideWidth = 960 * kEmu;
    deck->slideHeight = 540 * kEmu;
    for (int n = 0; n < 500; ++n) {
        auto slide = std::make_shared<PmlSlide>();
        auto title = box(1, 40, 20, 880, 80);
        title->text = u"Slide title of the quarterly review";
        title->fontSizePt = 32;
        slide->shapes.push_back(title);
        for (int i = 0; i < 10; ++i) {
            auto s = box(2 + i, 40 + (i % 5) * 176, 120 + (i / 5) * 150, 160, 130);
            s->text = u"Point " + std::u16string(1, char16_t(u'0' + i)) + u" with a longer sentence that wraps";
            slide->shapes.push_back(s);
        }
        auto table = box(20, 40, 430, 400, 90);
        table->table = std::make_shared<slide::PmlTable>();
        for (int r = 0; r < 3; ++r)
            table->table->rows.push_back({{u"a", u"", u""}, {u"b", u"", u""}, {u"c", u"", u""}});
        slide->shapes.push_back(table);
        deck->slides.push_back(slide);
    }
    return deck;
}

void BM_TypeInShapeOurs(benchmark::State& state) {
    EditorScene s;
    s.controller.acceptOpenedPresentation(bigDeck());
    s.controller.setActiveSlide(250);
    s.controller.selectShape(s.controller.slide()->shapes[3]);
    s.key(Qt::Key_F2);
    s.paint();
    const QString letters = QStringLiteral("abcdefghij");
    int n = 0;
    timedFrames(state, [&] {
        const QString ch = letters.mid(n++ % 10, 1);
        s.key(Qt::Key_A + (n % 10), ch);
        s.paint();
    });
    s.controller.commitTextEdit();
}

void BM_TypeInShapePeer(benchmark::State& state) {
    QTextDocument document;
    document.setTextWidth(144);
    document.setPlainText(QStringLiteral("Point 2 with a longer sentence that wraps"));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    timedFrames(state, [&] {
        cursor.insertText(QString(QChar(u'a' + n++ % 10)));
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::white);
        document.drawContents(&painter);
    });
}

void BM_Nudge50Ours(benchmark::State& state) {
    EditorScene s;
    auto deck = std::make_shared<slide::PmlPresentation>();
    deck->slideWidth = 960 * kEmu;
    deck->slideHeight = 540 * kEmu;
    auto slide = crowdedSlide(0);
    deck->slides = {slide};
    s.controller.acceptOpenedPresentation(deck);
    s.controller.selectShape(slide->shapes[0]);
    for (int i = 1; i < 50; ++i) s.controller.selectShape(slide->shapes[size_t(i)], true);
    s.paint();
    settle(s.view->stage().renderObject().imageCache());
    int n = 0;
    timedFrames(state, [&] {
        s.key(n++ % 2 ? Qt::Key_Left : Qt::Key_Right);
        s.paint();
    });
    state.counters["selected"] = double(s.controller.selectedShapes.size());
}

void BM_Nudge50Peer(benchmark::State& state) {
    QGraphicsScene graphics(0, 0, 960, 540);
    std::vector<QGraphicsRectItem*> items;
    for (int i = 0; i < 200; ++i) {
        auto* item =
            graphics.addRect(QRectF((i % 20) * 48 + 2, (i / 20) * 54 + 2, 44, 50), QPen(Qt::black), QBrush(Qt::blue));
        if (i < 50) items.push_back(item);
    }
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    timedFrames(state, [&] {
        const double dx = n++ % 2 ? -10 : 10;
        for (auto* item : items) item->moveBy(dx, 0);
        QPainter painter(&target);
        graphics.render(&painter);
    });
}

// Every corpus deck played with F5, a 16 ms tick per frame and Right after every 40 frames.
void BM_ShowFrameCorpus(benchmark::State& state) {
    kivo::SystemEngineEnvironment systemEnvironment;
    std::vector<std::shared_ptr<slide::PmlPresentation>> decks;
    std::vector<std::string> names;
    const fs::path root(VUDOZOR_CORPUS_DIR);
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".pptx" && ext != ".pptm")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            auto bytes =
                std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                const OfficeOpenResult result = decodeOfficeOpen(bytes, std::nullopt, "slide", {}, systemEnvironment);
                if (const auto* deck = std::get_if<std::shared_ptr<slide::PmlPresentation>>(&result)) {
                    decks.push_back(*deck);
                    names.push_back(entry.path().filename().string());
                }
            } catch (...) {}
        }
    if (decks.empty()) {
        state.SkipWithError("corpus missing");
        return;
    }
    std::vector<double> ms, cpu;
    double worstDeck = 0, worstDeckCpu = 0;
    std::string worstName;
    for (auto _ : state) {
        for (size_t d = 0; d < decks.size(); ++d) {
            const auto& deck = decks[d];
            EditorScene s;
            s.controller.acceptOpenedPresentation(deck);
            s.key(Qt::Key_F5);
            int64_t elapsed = 0;
            std::vector<double> deckMs, deckCpu;
            for (int frame = 0; s.controller.slideShow && frame < 4000; ++frame) {
                if (frame % 40 == 39) s.key(Qt::Key_Right);
                elapsed += 16;
                const auto t0 = std::chrono::steady_clock::now();
                const double c0 = threadCpuMs();
                s.view->onShowTick(elapsed);
                s.paint();
                deckCpu.push_back(threadCpuMs() - c0);
                deckMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
            worstDeck = std::max(worstDeck, percentile95(deckMs));
            if (percentile95(deckCpu) > worstDeckCpu) {
                worstDeckCpu = percentile95(deckCpu);
                worstName = names[d];
            }
            ms.insert(ms.end(), deckMs.begin(), deckMs.end());
            cpu.insert(cpu.end(), deckCpu.begin(), deckCpu.end());
            s.controller.endShow();
        }
    }
    state.counters["decks"] = double(decks.size());
    state.counters["frames"] = double(ms.size());
    state.counters["p95_ms"] = percentile95(ms);
    state.counters["p95_cpu_ms"] = percentile95(cpu);
    state.counters["worst_deck_p95_ms"] = worstDeck;
    state.counters["worst_deck_p95_cpu_ms"] = worstDeckCpu;
    state.SetLabel("most costly: " + worstName);
}

BENCHMARK(BM_StageOurs)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);
BENCHMARK(BM_StageFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StageAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_StagePeer)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);
BENCHMARK(BM_TransitionFrame)
    ->Arg(int(slide::PmlTransitionKind::fade))
    ->Arg(int(slide::PmlTransitionKind::dissolve))
    ->Arg(int(slide::PmlTransitionKind::push))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(BM_TransitionFirstFrame)
    ->Arg(int(slide::PmlTransitionKind::fade))
    ->Arg(int(slide::PmlTransitionKind::dissolve))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_MorphFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LargestDeckMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInShapeOurs)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_TypeInShapePeer)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_Nudge50Ours)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_Nudge50Peer)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_ShowFrameCorpus)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    runToEnd(bench::editorServices().fonts.ensureRegistered());
    return bench::runWithRatios(
        argc, argv,
        {{"stage of 200 shapes (1920 x 1080)", {"BM_StageOurs", "BM_StagePeer"}},
         {"a typed character to its frame", {"BM_TypeInShapeOurs/iterations:400", "BM_TypeInShapePeer/iterations:400"}},
         {"a nudge of 50 shapes to its frame", {"BM_Nudge50Ours/iterations:400", "BM_Nudge50Peer/iterations:400"}}});
}
