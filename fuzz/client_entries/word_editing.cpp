// The Word editor's editing under random keystrokes. The input is a document and a script: four
// bytes give the length of a docx package that follows (0: a small built-in document with a link,
// comment marks, a note reference, a table and text beyond the basic plane), and every byte after
// it is one step: typing, Enter, Backspace, Delete, caret moves and selections, bold, copy and
// paste, undo and redo. After every step no paragraph holds a lone surrogate and the caret stands
// inside its paragraph; undoing everything gives the original texts back.
#include "fuzz/client_entries/client_fuzz_entries.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/open/office_open.h"

#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vudozor::fuzz {

namespace {

using namespace kivo;

// The message goes out before the abort, because the abort alone would not tell which check
// failed.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "word editing: %s\n", what);
    std::abort();
}

// An in-memory clipboard, so that a copy step can feed a later paste step without touching the
// desktop's own. It owns the stored data: the pointer from mimeData() is null until something is
// set and dangles once the next setMimeData() replaces it.
class ScriptClipboard : public OfficeClipboardPlatform {
public:
    std::unique_ptr<QMimeData> data;
    const QMimeData* mimeData() const override { return data.get(); }
    void setMimeData(std::unique_ptr<QMimeData> next) override { data = std::move(next); }
};

std::shared_ptr<WmlParagraph> paragraphOf(std::vector<std::shared_ptr<WmlInline>> inlines) {
    return std::make_shared<WmlParagraph>(std::move(inlines));
}

// Every call makes a fresh properties object, so runs built here do not start out sharing one.
std::shared_ptr<WmlRun> runOf(std::u16string text, bool bold = false) {
    auto props = std::make_shared<WmlRunProps>();
    props->bold = bold;
    return std::make_shared<WmlRun>(std::move(text), props);
}

std::shared_ptr<WmlDocument> builtInDocument() {
    auto link = std::make_shared<WmlHyperlink>();
    link->url = u"https://example.org";
    auto linked = runOf(u"linked words", true);
    linked->hyperlink = link;
    // Only the ids are set on the runs; no comment or note bodies are added to this document.
    linked->commentIds = {1};
    auto note = runOf(u"1");
    note->noteId = 2;
    auto table = std::make_shared<WmlTable>();
    auto row = std::make_shared<WmlTableRow>();
    for (const char16_t* text : {u"cell one", u"cell two"})
        row->cells.push_back(std::make_shared<WmlTableCell>(WmlBlockList{paragraphOf({runOf(text)})}));
    table->rows.push_back(row);
    // Two grid columns of 120, one for each cell in the row.
    table->grid.assign(2, 120);
    auto section = std::make_shared<WmlSection>(WmlBlockList({
        paragraphOf({runOf(u"Plain text "), linked, note}),
        paragraphOf({runOf(u"e\u0301\u0301 \U00020000 \U0001F600 end")}),
        table,
        paragraphOf({runOf(u"")}),
        paragraphOf({runOf(u"last paragraph of the body")}),
    }));
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
    document->placeParagraphs();
    return document;
}

// Falls back to the built-in document when there are no bytes, when decoding throws an
// EngineException, when the result is not a Word payload, or when its document is null. A damaged
// package therefore still gets its script run.
std::shared_ptr<WmlDocument> documentOf(const uint8_t* data, size_t size) {
    kivo::SystemEngineEnvironment systemEnvironment;
    if (size == 0) return builtInDocument();
    try {
        auto bytes = std::make_shared<ByteBuffer>(data, data + size);
        OfficeOpenResult result = decodeOfficeOpen(bytes, std::nullopt, "word", {}, systemEnvironment);
        if (auto* payload = std::get_if<WordOpenPayload>(&result); payload && payload->document)
            return payload->document;
    } catch (const EngineException&) {}
    return builtInDocument();
}

// A high surrogate must be followed at once by a low one, and the extra increment then skips that
// low half so it is not reported by itself. D83D DE00 passes; D83D followed by "a", D83D at the
// end, or DE00 with no high half before it returns true.
bool hasLoneSurrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Members are initialised in declaration order, so platform has to stay above clipboard, which is
// constructed from it.
struct Services {
    OfficeTextInput textInput;
    OfficeIsolateOpen opener{[](QThread&) { return false; }};
    PaintRunText runs{[](const QString& family) { return family; }};
    ScriptClipboard platform;
    OfficeClipboard clipboard{platform};
};

} // namespace

void wordEditing(const uint8_t* data, size_t size) {
    // Qt requires argc and argv to stay valid as long as the application object, hence the static
    // storage.
    static int argc = 1;
    static char name[] = "word_editing_fuzz";
    static char* argv[] = {name, nullptr};
    // A host program may already have created the application, and Qt allows only one. The
    // platform variable is set first because Qt reads it while constructing the application.
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
    // Built on the first call, after the application exists, and reused for later inputs.
    static Services services;

    size_t length = 0;
    // Little-endian length; widening each byte before the shift keeps a top byte of 0x80 or more
    // from overflowing int. Inputs shorter than four bytes leave the length at 0, so they open the
    // built-in document and run no steps.
    if (size >= 4) length = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    const size_t header = size >= 4 ? 4 : size;
    // A length beyond the input is cut to what remains. With size 10, a stored 2 leaves four
    // script bytes, while a stored 100 becomes 6 and leaves none.
    length = std::min(length, size - header);
    const uint8_t* script = data + header + length;
    // Fewer steps than the history keeps, so that everything can be undone.
    const size_t steps = std::min<size_t>(size - header - length, 150);

    WordEditorController controller(WordEditorServices{services.textInput, services.opener, services.runs,
                                                       MonotonicClock::steady(), &services.clipboard});
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->undoEnabled = true;
    controller.syncConfig(config);
    controller.acceptOpenedWord(documentOf(data + header, length));
    controller.document()->trackRevisions = false;

    // A body without paragraphs gets its empty one on first use, outside the history.
    controller.activeParagraph();
    // Taken before the first step, as the state that the final undo must return to.
    std::vector<std::u16string> original;
    for (const auto& p : controller.document()->paragraphs()) original.push_back(p->text());

    // Includes a combining accent, a character of two UTF-16 units and a right-to-left letter,
    // which put caret and deletion boundaries to the test.
    static const char16_t* const kTyped[] = {u"a", u" ", u"word ", u"\u0301", u"\U00020000", u"\u05D0", u"\t", u"1"};
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t step = script[i];
        // Steps that use the argument also advance i, so that byte is not run as a step; the
        // others leave it to be the next step. Bytes 12, 10 type kTyped[2], "word ", and consume
        // both. The last step gets 0.
        const uint8_t arg = i + 1 < steps ? script[i + 1] : 0;
        const auto list = controller.document()->paragraphs().toVector();
        switch (step % 12) {
        case 0:
            controller.insertText(kTyped[arg % 8]);
            ++i;
            break;
        case 1: controller.insertParagraphBreak(); break;
        case 2: controller.deleteSelectionOr(true); break;
        case 3: controller.deleteSelectionOr(false); break;
        case 4:
            // Bit 0 picks the direction and bit 1 the flag: arg 3 passes (1, true), arg 2 passes
            // (-1, true).
            controller.moveCaret(arg % 2 ? 1 : -1, arg & 2);
            ++i;
            break;
        case 5:
            if (!list.empty()) {
                // The emptiness check above keeps the modulo from dividing by zero. Offset 0 fits
                // a paragraph of any length, even an empty one.
                controller.bodyCaret().paragraph = int(arg % list.size());
                controller.bodyCaret().offset = 0;
                controller.bodyCaret().collapseSelection();
            }
            ++i;
            break;
        case 6:
            controller.moveParagraph(arg % 2 ? 1 : -1, true);
            ++i;
            break;
        case 7: controller.applyRunFormat([](WmlRunProps& p) { p.bold = !p.bold; }); break;
        case 8: controller.copyToClipboard(); break;
        case 9:
            controller.pasteFromClipboard(arg % 3 == 0 ? OfficePasteMode::keepTextOnly : OfficePasteMode::keepSource);
            ++i;
            break;
        case 10: controller.undo(); break;
        default: controller.redo(); break;
        }
        // Read again because the step may have added, removed or replaced paragraphs, which leaves
        // the earlier list out of date.
        const auto now = controller.document()->paragraphs().toVector();
        for (const auto& p : now)
            if (hasLoneSurrogate(p->text())) broken("a lone surrogate in a paragraph");
        const CaretEngine& c = controller.bodyCaret();
        // An offset equal to the text length is the valid end position: in a paragraph of four
        // units, 4 passes and 5 aborts. A paragraph index outside the list is not judged here.
        if (!now.empty() && c.paragraph >= 0 && c.paragraph < int(now.size()) &&
            c.offset > int(now[size_t(c.paragraph)]->text().size()))
            broken("the caret stands past its paragraph");
    }
    // The guard ends the loop even if canUndo() never turns false; the comparison below then
    // judges whatever state was reached.
    for (int guard = 0; controller.pipeline().canUndo() && guard < 10000; ++guard) controller.undo();
    std::vector<std::u16string> back;
    for (const auto& p : controller.document()->paragraphs()) back.push_back(p->text());
    // Compares the number and order of paragraphs as well as their texts, but not their
    // formatting.
    if (back != original) broken("undoing everything did not give the original texts");
}

} // namespace vudozor::fuzz
