/*
 * Builds a small two-slide deck in memory and a controller over it, so tests can edit without
 * opening a document. The tests hold the same shape objects as the deck, so a change made through
 * the controller shows directly in a, b, c, d and e. SetUp puts the deck in place first and then
 * applies the configuration through setMode, which tests call again to switch modes.
 */
#pragma once

#include "office_editor/editor_slide/slide_editor_controller.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kivo::test {

// English Metric Units in one point; the transforms are stored in this unit.
inline constexpr int64_t kPt = 12700;

// A rectangle shape with its frame in points.
inline std::shared_ptr<slide::PmlShape> slideShape(int64_t id, double x, double y, double w, double h,
                                                   std::optional<int64_t> group = std::nullopt,
                                                   std::u16string text = u"") {
    // The name ends in the last digit of the id, so ids 2 and 12 would both give "Shape 2". Tell
    // shapes apart by id or pointer.
    auto s = std::make_shared<slide::PmlShape>(id, u"Shape " + std::u16string(1, char16_t(u'0' + id % 10)));
    // Fractions of a unit are cut off, not rounded: 100 points give 1270000.
    s->transform = slide::PmlTransform{int64_t(x * kPt), int64_t(y * kPt), int64_t(w * kPt), int64_t(h * kPt), 0};
    s->groupId = group;
    s->text = std::move(text);
    return s;
}

// Rows are built one by one and are not padded, so callers must pass lists of equal length to get
// a rectangular table.
inline std::shared_ptr<slide::PmlTable> tableOfTexts(
    std::initializer_list<std::initializer_list<std::u16string>> rows) {
    auto table = std::make_shared<slide::PmlTable>();
    for (const auto& row : rows) {
        std::vector<slide::PmlTableCell> cells;
        for (const auto& text : row) cells.push_back({text, u"", u""});
        table->rows.push_back(std::move(cells));
    }
    return table;
}

// A controller in the editing mode with history on, over a two-slide deck: slide 1 holds a (alone,
// "Alpha"), b and c (group 7), d (a 2 × 2 table); slide 2 holds e.
class SlideEditFixture : public ::testing::Test {
protected:
    // Members are initialised in the order declared. The clipboard is built on platformClipboard
    // and the controller on opener, textInput and clipboard, so these must stay above it.
    OfficeIsolateOpen opener;
    OfficeTextInput textInput;
    FakeClipboardPlatform platformClipboard;
    OfficeClipboard clipboard{platformClipboard};
    std::unique_ptr<SlideEditorController> controller =
        std::make_unique<SlideEditorController>(opener, textInput, clipboard);
    std::shared_ptr<slide::PmlShape> a = slideShape(1, 100, 100, 200, 100, std::nullopt, u"Alpha"),
                                     b = slideShape(2, 400, 50, 100, 50, 7), c = slideShape(3, 400, 150, 100, 50, 7),
                                     d = slideShape(4, 50, 250, 200, 100), e = slideShape(5, 10, 10, 50, 50);

    void SetUp() override {
        d->table = tableOfTexts({{u"A1", u"B1"}, {u"A2", u"B2"}});
        auto deck = std::make_shared<slide::PmlPresentation>(std::vector<std::shared_ptr<slide::PmlSlide>>{
            std::make_shared<slide::PmlSlide>(std::vector<std::shared_ptr<slide::PmlShape>>{a, b, c, d}),
            std::make_shared<slide::PmlSlide>(std::vector<std::shared_ptr<slide::PmlShape>>{e})});
        controller->presentation = deck;
        setMode(OfficeInteractionMode::editing);
    }

    // A new configuration object is made on each call, so settings from an earlier call do not
    // carry over; undo and handles return to on unless passed.
    void setMode(OfficeInteractionMode mode, bool undo = true, bool handles = true) {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        config->undoEnabled = undo;
        config->showObjectHandles = handles;
        controller->syncConfig(config);
    }

    // Counts the steps that can be undone now, so the number drops after an undo.
    size_t steps() const { return controller->pipeline().undoStack().size(); }
    slide::PmlSlide& slide1() { return *controller->presentation->slides[0]; }
    // The platform's text input replaces the whole editing value, as an input method does.
    void typeInEdit(const std::u16string& text) {
        // The range covers the whole current text, so typing replaces it and does not append. An
        // edit must already be open for the text to reach a shape or cell.
        controller->textEditor.replaceRange(0, int(controller->textEditor.text().size()),
                                            QString::fromStdU16String(text));
    }
};

} // namespace kivo::test
