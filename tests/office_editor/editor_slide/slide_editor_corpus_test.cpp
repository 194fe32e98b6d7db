// Every corpus presentation the reader opens, edited in memory through the controller: a shape's
// text edited and undone, each group deleted and undone, and the whole show played with F5 and
// Right to its end through the view, painting every frame.
#include "office_editor/editor_slide/kivo_slide_editor.h"
#include "tests/office_editor/editor_slide/slide_stage_fixture.h"
#include "tests/office_editor/editor_slide/slide_editor_fixture.h"
#include "tests/office_editor/support/corpus_visuals.h"

#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>

#include <cstdio>
#include <set>

using namespace kivo;
using namespace kivo::test;
using slide::PmlPresentation;
using slide::PmlShape;

namespace {

std::vector<std::u16string> textsOf(const slide::PmlSlide& slide) {
    std::vector<std::u16string> out;
    for (const auto& s : slide.shapes) out.push_back(s->text);
    return out;
}

std::vector<const PmlShape*> orderOf(const slide::PmlSlide& slide) {
    std::vector<const PmlShape*> out;
    for (const auto& s : slide.shapes) out.push_back(s.get());
    return out;
}

class SlideEditorCorpus : public SlideEditFixture {
protected:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
};

} // namespace

TEST_F(SlideEditorCorpus, EditsUndoAndTheShowRunThroughEveryDeck) {
    kivo::SystemEngineEnvironment systemEnvironment;
    const auto files = corpusFiles("slide");
    if (files.empty()) GTEST_SKIP() << "corpus missing";
    int decks = 0, edits = 0, groups = 0, frames = 0;
    // A show's frames per slide are bounded: transitions and animations run for seconds at most,
    // and Right steps through every click.
    constexpr int kFramesPerStep = 40;
    QImage image(480, 270, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        std::shared_ptr<PmlPresentation> deck;
        try {
            const OfficeOpenResult result =
                decodeOfficeOpen(readFileBytes(path), std::nullopt, "slide", {}, systemEnvironment);
            if (const auto* opened = std::get_if<std::shared_ptr<PmlPresentation>>(&result)) deck = *opened;
        } catch (...) {}
        if (!deck) continue;
        ++decks;
        controller->acceptOpenedPresentation(deck);
        for (size_t i = 0; i < deck->slides.size(); ++i) {
            controller->setActiveSlide(int64_t(i));
            auto& slide = *deck->slides[i];
            // One shape's text: the others stay as they were, undo brings it back.
            for (const auto& shape : slide.shapes) {
                if (shape->visual || shape->table) continue;
                const auto before = textsOf(slide);
                controller->selectShape(shape);
                controller->beginTextEdit();
                controller->textEditor.replaceRange(0, 0, QStringLiteral("Edit "));
                controller->commitTextEdit();
                auto after = textsOf(slide);
                size_t changed = 0;
                for (size_t k = 0; k < after.size(); ++k) changed += after[k] != before[k];
                EXPECT_EQ(changed, 1u);
                controller->undo();
                EXPECT_EQ(textsOf(slide), before);
                ++edits;
                break;
            }
            // Each group deleted and undone: the order of shapes is the same.
            const auto order = orderOf(slide);
            std::set<int64_t> seen;
            for (const auto& shape : std::vector(slide.shapes)) {
                if (shape->groupId && !seen.insert(*shape->groupId).second) continue;
                controller->selectShape(shape);
                controller->deleteSelectedShape();
                controller->undo();
                EXPECT_EQ(orderOf(slide), order);
                ++groups;
            }
        }
        controller->pipeline().clear();

        // The show through the view, every frame painted.
        KivoSlideEditor view(*controller, controller->config(), textInput, slideRunText());
        view.resize(480, 330);
        view.stage().resize(480, 270);
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        view.onEditorKey(f5);
        int steps = 0, elapsed = 0;
        const int bound = kFramesPerStep * 8 * int(deck->slides.size() + 1) + 100;
        int deckFrames = 0;
        while (controller->slideShow && deckFrames < bound) {
            for (int f = 0; f < kFramesPerStep && controller->slideShow; ++f) {
                elapsed += 16;
                view.onShowTick(elapsed);
                QPainter painter(&image);
                view.stage().renderObject().paint(painter, QPointF(0, 0));
                ++deckFrames;
            }
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            view.onEditorKey(right);
            ++steps;
        }
        EXPECT_FALSE(controller->slideShow) << "the show did not end within " << bound << " frames";
        controller->endShow();
        frames += deckFrames;
    }
    std::printf("[ corpus ] %d decks, %d text edits, %d group deletions, %d show frames, %.1f ms per deck\n", decks,
                edits, groups, frames, decks ? double(timer.elapsed()) / decks : 0.0);
}
