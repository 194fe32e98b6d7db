// Every slide of every corpus presentation the reader opens, painted offscreen on the stage: in
// the editor with every shape selected, in a show, and mid-transition with every transition kind
// (the slides' own transitions, morph included) at 0.25, 0.5 and 0.75.
#include "office_engine/slide/anim/pml_slide_show.h"
#include "tests/office_editor/editor_slide/slide_stage_fixture.h"
#include "tests/office_editor/support/corpus_visuals.h"
#include "tests/office_editor/support/visual_fixtures.h"

#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>

using namespace kivo;
using namespace kivo::test;
using slide::PmlPresentation;
using slide::PmlSlide;
using slide::PmlSlideTransition;
using slide::PmlTransitionDir;
using slide::PmlTransitionKind;

namespace {

constexpr int kKinds = int(PmlTransitionKind::doors) + 1;
constexpr double kProgresses[] = {0.25, 0.5, 0.75};

PmlSlideTransition transition(PmlTransitionKind kind, PmlTransitionDir dir) {
    PmlSlideTransition t;
    t.kind = kind;
    t.direction = dir;
    return t;
}

struct Painter {
    StageScene scene{QSizeF(320, 180)};
    QImage image{320, 180, QImage::Format_ARGB32_Premultiplied};
    int frames = 0;

    void paint() {
        scene.apply();
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        scene.stage.paint(painter, QPointF(0, 0));
        ++frames;
    }
};

} // namespace

TEST(SlideStageCorpus, EverySlidePaintsInTheEditorInAShowAndMidTransition) {
    kivo::SystemEngineEnvironment systemEnvironment;
    const auto files = corpusFiles("slide");
    if (files.empty()) GTEST_SKIP() << "corpus missing";
    int decks = 0, slides = 0, unopened = 0;
    Painter p;
    QElapsedTimer timer;
    timer.start();
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        std::shared_ptr<PmlPresentation> deck;
        try {
            const OfficeOpenResult result =
                decodeOfficeOpen(readFileBytes(path), std::nullopt, "slide", {}, systemEnvironment);
            if (const auto* opened = std::get_if<std::shared_ptr<PmlPresentation>>(&result)) deck = *opened;
        } catch (...) {
        }
        if (!deck) {
            ++unopened; // damaged or protected files the reader refuses
            continue;
        }
        ++decks;
        SlideStageProps& props = p.scene.props;
        props.slideSize = QSizeF(double(deck->slideWidth) / 12700, double(deck->slideHeight) / 12700);
        const auto& list = deck->slides;
        int kind = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& slide = list[i];
            ++slides;
            // The editor, every shape selected.
            props.slide = slide;
            props.showRunning = false;
            props.outgoingSlide = nullptr;
            props.transition.reset();
            props.selectedShapes = slide->shapes;
            props.selectedShape = slide->shapes.empty() ? nullptr : slide->shapes.back();
            props.hasFocus = true;
            p.paint();
            // A show on this slide, then entering it from the slide before with its own transition.
            props.selectedShapes.clear();
            props.selectedShape = nullptr;
            props.showRunning = true;
            slide::PmlSlideShow show(deck);
            show.start(int64_t(i), false);
            props.showSamples = SlideSampleMap();
            for (const auto& shape : slide->shapes) (*props.showSamples)[shape->id] = show.sample(shape->id);
            p.paint();
            props.outgoingSlide = list[(i + list.size() - 1) % list.size()];
            props.transition = slide->transition;
            for (double progress : kProgresses) {
                props.transitionProgress = progress;
                p.paint();
            }
            // Two more kinds per slide in turn, so a deck of a dozen slides meets every kind.
            for (int n = 0; n < 2; ++n, ++kind) {
                props.transition = transition(PmlTransitionKind(kind % kKinds), PmlTransitionDir((kind / kKinds) % 8));
                for (double progress : kProgresses) {
                    props.transitionProgress = progress;
                    p.paint();
                }
            }
        }
        // Small decks meet every kind on their last pair.
        if (!list.empty())
            for (; kind < kKinds; ++kind) {
                props.transition = transition(PmlTransitionKind(kind), PmlTransitionDir::left);
                for (double progress : kProgresses) {
                    props.transitionProgress = progress;
                    p.paint();
                }
            }
        props.showSamples.reset();
        settleDecodes(p.scene.stage.imageCache());
    }
    const double ms = double(timer.elapsed());
    std::printf("[ corpus   ] %d decks, %d slides, %d frames, %d files not opened; %.2f ms per slide, %.3f ms per frame\n",
                decks, slides, p.frames, unopened, slides ? ms / slides : 0.0, p.frames ? ms / p.frames : 0.0);
    EXPECT_GT(decks, 200);
    EXPECT_GT(slides, decks);
}
