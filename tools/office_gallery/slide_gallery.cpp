// The slide mode of the gallery: every slide of the chosen decks on the stage with its notes bar,
// beside the page another program rendered of it; selections with one shape's handles and with
// union handles; a move drag with its snap guides; transitions half-way; morph frames.
#include "tools/office_gallery/slide_gallery.h"

#include "office_editor/core/office_isolate_open.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_slide/slide_stage.h"
#include "office_editor/editor_slide/kivo_slide_editor.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_direction_keys.h"
#include "office_editor/editor_slide/slide_editor_controller.h"
#include "office_editor/editor_slide/speaker_notes_bar.h"
#include "office_editor/core/paint_run_text.h"
#include "office_engine/open/office_open.h"
#include "office_engine/slide/anim/pml_slide_show.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace kivo;
namespace fs = std::filesystem;
using slide::PmlPresentation;
using slide::PmlSlide;
using slide::PmlTransitionKind;

namespace {

constexpr int kStageWidth = 800, kStageHeight = 450;
constexpr size_t kSlidesPerDeck = 12;

// The editor's surface as the slide editor view stacks it: the stage over its notes bar.
struct Editor {
    QWidget window;
    VirtualViewport viewport;
    SlideStage* stage;
    SpeakerNotesBar* notes;
    std::shared_ptr<const OfficeSurfaceConfig> config;
    std::shared_ptr<PmlPresentation> deck;

    explicit Editor(const PaintRunText& runs) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        stage = new SlideStage(runs, &window);
        notes = new SpeakerNotesBar(&window);
        layout->addWidget(stage, 1);
        layout->addWidget(notes);
        auto c = std::make_shared<OfficeSurfaceConfig>();
        c->mode = OfficeInteractionMode::editing;
        c->showObjectHandles = true;
        config = c;
        window.resize(kStageWidth, kStageHeight + int(RenderSpeakerNotesBar::kHeight));
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
    }

    SlideStageProps props(const std::shared_ptr<PmlSlide>& slide) {
        SlideStageProps p;
        p.slide = slide;
        p.slideSize = QSizeF(double(deck->slideWidth) / 12700, double(deck->slideHeight) / 12700);
        p.config = config;
        p.viewport = &viewport;
        p.hasFocus = true;
        return p;
    }

    // Paints until the slide's pictures have decoded, then grabs the window.
    QImage grab(SlideStageProps p, const QString& notesText) {
        notes->setVisible(!notesText.trimmed().isEmpty() && !p.showRunning);
        notes->update(QStringLiteral("Speaker notes"), notesText,
                      std::shared_ptr<const OfficeTheme>(config, &config->theme));
        stage->update(std::move(p));
        QCoreApplication::processEvents();
        stage->grab();
        stage->renderObject().imageCache().waitForDecodes();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return window.grab().toImage();
    }
};

std::shared_ptr<ByteBuffer> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

QString stemOf(const fs::path& relative) {
    QString stem = QString::fromStdString(relative.string());
    for (QChar& c : stem)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_') c = u'_';
    return stem;
}

// The page another program made of slide n (1-based), as pdftoppm numbers them.
QImage peerPage(const QString& peerDir, const QString& stem, size_t n) {
    if (peerDir.isEmpty()) return {};
    for (int width = 1; width <= 3; ++width) {
        const QString file =
            peerDir + u'/' + stem + QStringLiteral("-%1.png").arg(qulonglong(n), width, 10, QChar(u'0'));
        if (QFileInfo::exists(file)) return QImage(file);
    }
    return {};
}

bool save(const QImage& ours, const QImage& peer, const QString& caption, const QString& file) {
    const int w = ours.width() + (peer.isNull() ? 0 : kStageWidth + 10);
    const int h = std::max(ours.height(), peer.isNull() ? 0 : kStageHeight) + 28;
    QImage tile(w, h, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(0xF0, 0xF3, 0xF8));
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(QRect(8, 0, w - 16, 26), Qt::AlignVCenter | Qt::AlignLeft, caption);
    painter.drawImage(QPoint(0, 28), ours);
    if (!peer.isNull())
        painter.drawImage(QRect(ours.width() + 10, 28, kStageWidth, kStageHeight),
                          peer.scaled(kStageWidth, kStageHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.end();
    const bool ok = tile.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

slide::PmlSlideTransition transitionOf(PmlTransitionKind kind,
                                       slide::PmlTransitionDir direction = slide::PmlTransitionDir::left) {
    slide::PmlSlideTransition t;
    t.kind = kind;
    t.direction = direction;
    return t;
}

} // namespace

int runSlideGallery(const QString& out, const std::vector<fs::path>& decks, const fs::path& corpus,
                    const QString& peerDir, PaintRunText& runs) {
    kivo::SystemEngineEnvironment systemEnvironment;
    int failures = 0;
    bool extrasDone = false;
    for (const fs::path& path : decks) {
        const fs::path inCorpus = path.lexically_relative(corpus);
        const fs::path relative = inCorpus.empty() || *inCorpus.begin() == ".." ? path.filename() : inCorpus;
        std::shared_ptr<PmlPresentation> deck;
        try {
            const OfficeOpenResult result =
                decodeOfficeOpen(readBytes(path), std::nullopt, "slide", {}, systemEnvironment);
            if (const auto* opened = std::get_if<std::shared_ptr<PmlPresentation>>(&result)) deck = *opened;
        } catch (const std::exception& e) {
            std::printf("skipped %s: %s\n", path.string().c_str(), e.what());
        }
        if (!deck || deck->slides.empty()) continue;
        Editor editor(runs);
        editor.deck = deck;
        const QString stem = stemOf(relative);
        const QString peerStem = QString::fromStdString(path.stem().string());
        const QString source = QString::fromStdString(relative.string());

        // Every slide, beside the other program's page.
        for (size_t i = 0; i < std::min(deck->slides.size(), kSlidesPerDeck); ++i) {
            const auto& slide = deck->slides[i];
            const QImage ours = editor.grab(editor.props(slide), QString::fromStdU16String(slide->notes));
            const QString caption = source + QStringLiteral(" · slide %1 · ours, then LibreOffice").arg(i + 1);
            if (!save(ours, peerPage(peerDir, peerStem, i + 1), caption,
                      out + u'/' + stem + QStringLiteral("_slide%1.png").arg(i + 1, 2, 10, QChar(u'0'))))
                ++failures;
        }

        // The first deck with at least two shapes on a slide also shows selections, snapping,
        // transitions and a morph.
        if (extrasDone) continue;
        std::shared_ptr<PmlSlide> busy;
        for (const auto& slide : deck->slides)
            if (slide->shapes.size() >= 2) {
                busy = slide;
                break;
            }
        if (!busy) continue;
        extrasDone = true;
        const auto& shapes = busy->shapes;
        const QString notes = QString::fromStdU16String(busy->notes);

        SlideStageProps single = editor.props(busy);
        single.selectedShape = shapes.back();
        if (!save(editor.grab(single, notes), {}, source + QStringLiteral(" · one shape selected"),
                  out + QStringLiteral("/selection_single.png")))
            ++failures;

        SlideStageProps multi = editor.props(busy);
        multi.selectedShapes = {shapes.front(), shapes.back()};
        multi.selectedShape = shapes.back();
        if (!save(editor.grab(multi, notes), {}, source + QStringLiteral(" · two shapes: union handles"),
                  out + QStringLiteral("/selection_union.png")))
            ++failures;

        // A move drag of the last shape, brought within snapping reach of the first one's left edge.
        SlideStageProps moving = editor.props(busy);
        moving.selectedShape = shapes.back();
        editor.stage->update(moving);
        RenderSlideStage& stage = editor.stage->renderObject();
        stage.dragKind = SlideDrag::move;
        stage.dragShapes = {shapes.back()};
        stage.snapGuidelines.clear();
        stage.snapGuidelines.addSlide(moving.slideSize);
        for (const auto& s : shapes)
            if (s != shapes.back()) stage.snapGuidelines.addTarget(RenderSlideStage::shapeRect(*s));
        const QRectF target = RenderSlideStage::shapeRect(*shapes.front());
        QRectF frame = RenderSlideStage::shapeRect(*shapes.back());
        frame.moveTopLeft(QPointF(target.left() + 3, frame.top()));
        const QPointF snapped = stage.snapGuidelines.snap(frame);
        // The shape where the drag put it: onto the guide.
        const auto original = shapes.back();
        auto dragged = original->copy();
        dragged->transform.x = int64_t((frame.left() + snapped.x()) * 12700);
        busy->shapes.back() = dragged;
        moving.selectedShape = dragged;
        stage.dragShapes = {dragged};
        if (!save(editor.grab(moving, notes), {}, source + QStringLiteral(" · move drag with snap guides"),
                  out + QStringLiteral("/snap_guides.png")))
            ++failures;
        stage.dragKind = SlideDrag::none;
        stage.snapGuidelines.clear();
        busy->shapes.back() = original;

        // Transitions half-way into the busy slide from another one of the deck.
        const auto& all = deck->slides;
        const auto outgoing = all.front() != busy ? all.front() : all.size() > 1 ? all[1] : busy;
        const PmlTransitionKind kinds[] = {PmlTransitionKind::fade,
                                           PmlTransitionKind::push,
                                           PmlTransitionKind::wipe,
                                           PmlTransitionKind::split,
                                           PmlTransitionKind::dissolve,
                                           PmlTransitionKind::checkerboard,
                                           PmlTransitionKind::clock,
                                           PmlTransitionKind::shapeCircle,
                                           PmlTransitionKind::newsflash,
                                           PmlTransitionKind::randomBars,
                                           PmlTransitionKind::fadeThroughBlack,
                                           PmlTransitionKind::gallery};
        for (PmlTransitionKind kind : kinds) {
            SlideStageProps show = editor.props(busy);
            show.showRunning = true;
            show.outgoingSlide = outgoing;
            show.transition = transitionOf(kind);
            show.transitionProgress = 0.5;
            const QString name = QString::fromStdString(slide::toString(kind)).section(u'.', 1);
            if (!save(editor.grab(show, {}), {}, source + QStringLiteral(" · ") + name + QStringLiteral(" at 0.5"),
                      out + QStringLiteral("/transition_") + name + QStringLiteral(".png")))
                ++failures;
        }

        // Morph: the same shapes moved, turned and recoloured on a copy of the slide.
        auto moved = std::make_shared<PmlSlide>();
        moved->background = busy->background;
        for (size_t i = 0; i < shapes.size(); ++i) {
            auto copy = shapes[i]->copy();
            copy->transform.x += int64_t(i % 2 == 0 ? 60 : -60) * 12700;
            copy->transform.y += 30 * 12700;
            copy->transform.rot += 20 * 60000;
            if (!copy->fillColor.empty()) copy->fillColor = u"C00000";
            moved->shapes.push_back(copy);
        }
        for (double p : {0.25, 0.5, 0.75}) {
            SlideStageProps morph = editor.props(moved);
            morph.showRunning = true;
            morph.outgoingSlide = busy;
            morph.transition = transitionOf(PmlTransitionKind::morph);
            morph.transitionProgress = p;
            if (!save(editor.grab(morph, {}), {}, source + QStringLiteral(" · morph at %1").arg(p),
                      out + QStringLiteral("/morph_%1.png").arg(int(p * 100))))
                ++failures;
        }
    }
    return failures;
}

int runSlideEditorWindow(const fs::path& path, PaintRunText& runs) {
    kivo::SystemEngineEnvironment systemEnvironment;
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::shared_ptr<PmlPresentation> deck;
    try {
        const OfficeOpenResult result = decodeOfficeOpen(bytes, std::nullopt, "slide", {}, systemEnvironment);
        if (const auto* opened = std::get_if<std::shared_ptr<PmlPresentation>>(&result)) deck = *opened;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.string().c_str(), e.what());
    }
    if (!deck) return 1;

    OfficeIsolateOpen opener;
    OfficeTextInput textInput;
    OfficePressedKeys pressed;
    pressed.installOn(qApp);
    QtOfficeClipboardPlatform platform;
    OfficeClipboard clipboard(platform);
    SlideEditorController controller(opener, textInput, clipboard);
    controller.acceptOpenedPresentation(deck);
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->showObjectHandles = true;
    config->undoEnabled = true;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Slide editor"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new KivoSlideEditor(controller, config, textInput, runs, &pressed, &window);
    layout->addWidget(view);
    window.resize(1200, 800);
    window.move(0, 0);
    window.show();
    view->setFocus();
    QTimer::singleShot(300, &window, [&] {
        const RenderSlideStage& stage = view->stage().renderObject();
        std::shared_ptr<slide::PmlShape> chosen;
        for (const auto& shape : controller.slide()->shapes)
            if (!shape->visual && !shape->table && !chosen) chosen = shape;
        if (!chosen && !controller.slide()->shapes.empty()) chosen = controller.slide()->shapes.front();
        if (!chosen) return;
        const QRectF frame = RenderSlideStage::shapeRect(*chosen);
        const QPointF topLeft =
            view->stage().mapTo(&window, (stage.slideOrigin() + frame.topLeft() * stage.fitScale()).toPoint());
        std::printf("shape %d %d %d %d %d\n", int(topLeft.x()), int(topLeft.y()), int(frame.width() * stage.fitScale()),
                    int(frame.height() * stage.fitScale()), int(stage.fitScale() * 1000));
        std::fflush(stdout);
    });
    return QApplication::exec();
}
