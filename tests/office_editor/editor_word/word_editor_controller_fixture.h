/*
 * Builds small Word documents in memory and gives each test a controller that runs on a manual
 * clock and an in-memory clipboard. Blocks are assembled bottom-up, from run to paragraph or table
 * to a one-section document, and handed to the controller through the same entry an opened file
 * takes. Tests then act on the controller directly or send whole editing values through its text
 * input, and read the result back from its document. Controllers made within one test share the
 * fixture's services.
 */
#pragma once

#include "office_editor/core/office_text_input.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_engine/word/wml_document.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <initializer_list>
#include <memory>

namespace kivo::test {

inline std::shared_ptr<WmlRun> runOf(std::u16string text, bool bold = false) {
    auto props = std::make_shared<WmlRunProps>();
    props->bold = bold;
    return std::make_shared<WmlRun>(std::move(text), props);
}

inline std::shared_ptr<WmlParagraph> paragraphOf(std::u16string text) {
    return std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{runOf(std::move(text))});
}

// Needs at least one row, because the grid takes its column count from the first one: {{u"x",
// u"y"}} gives one row of two cells and a grid of two columns, each 120. Later rows are not
// checked against that count.
inline std::shared_ptr<WmlTable> tableOf(std::initializer_list<std::initializer_list<std::u16string>> rows) {
    auto table = std::make_shared<WmlTable>();
    for (const auto& row : rows) {
        auto r = std::make_shared<WmlTableRow>();
        for (const auto& text : row)
            r->cells.push_back(std::make_shared<WmlTableCell>(WmlBlockList{paragraphOf(text)}));
        table->rows.push_back(r);
    }
    table->grid.assign(rows.begin()->size(), 120);
    return table;
}

inline std::shared_ptr<WmlDocument> documentOf(std::initializer_list<std::shared_ptr<WmlBlock>> blocks) {
    auto section = std::make_shared<WmlSection>(WmlBlockList(std::vector<std::shared_ptr<WmlBlock>>(blocks)));
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
    document->placeParagraphs();
    return document;
}

// The platform clipboard of a test: what the last writer (this process or "another program") put
// there.
class FakeClipboardPlatform : public OfficeClipboardPlatform {
public:
    std::unique_ptr<QMimeData> data;
    int writes = 0;
    const QMimeData* mimeData() const override { return data.get(); }
    void setMimeData(std::unique_ptr<QMimeData> next) override {
        data = std::move(next);
        ++writes;
    }
    // Another program writes plain text.
    void otherProgramWrites(const QString& text) {
        // Replaces the data without touching `writes`, so that the counter shows only what went
        // through setMimeData. A pointer obtained earlier from mimeData() dangles after either
        // kind of write.
        data = std::make_unique<QMimeData>();
        data->setText(text);
    }
};

// A controller with its services, in a stand-still clock.
class WordEditorControllerTest : public ::testing::Test {
protected:
    OfficeTextInput textInput;
    OfficeIsolateOpen opener;
    PaintRunText runs{editorFamilyMap()};
    ManualMonotonicClock clock;
    FakeClipboardPlatform platformClipboard;
    OfficeClipboard clipboard{platformClipboard};
    // The wall clock new comments are dated by: 2026-03-08T20:00:00.123Z.
    int64_t utcNowMillis = 1'773'000'000'123;
    // Must stay the last data member: make() uses the services above, which are initialized in
    // declaration order, and the reverse order of destruction ends the controller before them.
    std::unique_ptr<WordEditorController> controller = make();

    std::unique_ptr<WordEditorController> make() {
        // The lambda reads utcNowMillis at each call, so a test can change the time after the
        // controller is made.
        return std::make_unique<WordEditorController>(
            WordEditorServices{textInput, opener, runs, clock, &clipboard, [this] { return utcNowMillis; }});
    }

    void setMode(OfficeInteractionMode mode) {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        config->undoEnabled = true;
        controller->syncConfig(config);
    }

    void install(std::shared_ptr<WmlDocument> document) { controller->acceptOpenedWord(std::move(document)); }

    std::u16string textAt(int index) { return controller->document()->paragraphs().toVector()[size_t(index)]->text(); }

    // What the platform's text input sends: a whole editing value.
    void platformSends(std::u16string text, int base, int extent) {
        OfficeEditingValue value;
        value.text = QString::fromStdU16String(text);
        value.selectionBase = base;
        value.selectionExtent = extent;
        controller->input().updateEditingValue(value);
    }
};

} // namespace kivo::test
