// Every docx of the shared corpus that the reader reads loads into a Word editor controller through
// `loadBytesAsync`, on the worker and on the calling thread (no worker can be started), lays out
// and fits to painted glyphs; a password-protected package fails with OfficePasswordException and
// the document loaded before stays.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"
#include "tests/office_editor/editor_word/word_layout_expectations.h"
#include "tests/office_editor/support/corpus_visuals.h"

#include "office_engine/crypto/office_crypto.h"

#include <algorithm>
#include <filesystem>
#include <map>

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

struct CorpusShard {
    bool worker;
    int shard;
    int shards;
};

void PrintTo(const CorpusShard& s, std::ostream* out) {
    *out << (s.worker ? "worker " : "calling thread ") << s.shard << " of " << s.shards;
}

class WordEditorCorpusTest : public ::testing::TestWithParam<CorpusShard> {};

} // namespace

TEST_P(WordEditorCorpusTest, EveryReadableDocxLoadsLaysOutAndFits) {
    const CorpusShard shard = GetParam();
    OfficeTextInput textInput;
    OfficeIsolateOpen worker;
    OfficeIsolateOpen noWorker([](QThread&) { return false; });
    PaintRunText runs(editorFamilyMap());
    const auto files = corpusFiles("word");
    ASSERT_GT(files.size(), 400u);
    std::map<std::string, int> outcomes;
    for (size_t i = size_t(shard.shard); i < files.size(); i += size_t(shard.shards)) {
        const auto& path = files[i];
        SCOPED_TRACE(path.string());
        WordEditorController controller(WordEditorServices{textInput, shard.worker ? worker : noWorker, runs});
        const auto blank = controller.document();
        try {
            vudozor::test::runTask(controller.loadBytesAsync(readBytes(path)), 120000);
        } catch (const OfficePasswordException& e) {
            EXPECT_EQ(controller.document(), blank); // the previous document stays
            ++outcomes["password"];
            continue;
        } catch (const EngineException& e) {
            // Not read by the reader: no part of this test.
            ++outcomes[std::string("unread ") + e.className()];
            EXPECT_EQ(controller.document(), blank);
            continue;
        }
        ASSERT_NE(controller.document(), blank);
        ASSERT_TRUE(controller.documentLaidOut());
        EXPECT_FALSE(controller.documentLaidOut()->pages.empty());
        controller.fitPaintMetrics();
        for (const auto& page : controller.documentLaidOut()->pages)
            for (const auto& line : page->lines)
                for (const auto& g : line.glyphs) ASSERT_TRUE(std::isfinite(g.x) && g.advance >= 0);
        ++outcomes["loaded"];
    }
    std::string summary;
    for (const auto& [what, count] : outcomes) summary += what + " " + std::to_string(count) + ", ";
    RecordProperty("outcomes", summary);
    std::cout << "[ " << summary << "]\n";
    EXPECT_GT(outcomes["loaded"], 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, WordEditorCorpusTest,
                         ::testing::Values(CorpusShard{true, 0, 4}, CorpusShard{true, 1, 4}, CorpusShard{true, 2, 4},
                                           CorpusShard{true, 3, 4}, CorpusShard{false, 0, 4}, CorpusShard{false, 1, 4},
                                           CorpusShard{false, 2, 4}, CorpusShard{false, 3, 4}));

namespace {

// What an edit elsewhere must leave alone in a paragraph: its text and, run by run, the text, the
// link, the comment marks, the note reference and the main formatting.
struct RunMark {
    std::u16string text;
    std::optional<std::u16string> link; // what it leads to: a field update may make the object anew
    std::vector<int> comments;
    std::optional<int> note;
    bool bold, italic;
    int halfPoints;
    friend bool operator==(const RunMark&, const RunMark&) = default;
};

void PrintTo(const RunMark& m, std::ostream* out) {
    *out << "\"" << QString::fromStdU16String(m.text).toStdString() << "\"" << (m.link ? " link" : "")
         << (m.comments.empty() ? "" : " comments") << (m.note ? " note" : "") << (m.bold ? " bold" : "")
         << (m.italic ? " italic" : "") << " " << m.halfPoints;
}

std::vector<RunMark> marksOf(const WmlParagraph& paragraph) {
    std::vector<RunMark> marks;
    for (const auto& item : paragraph.inlines)
        if (auto run = wmlAs<WmlRun>(item))
            marks.push_back({run->text,
                             run->hyperlink ? std::optional(run->hyperlink->url.value_or(u"") + u"#" +
                                                            run->hyperlink->anchor.value_or(u""))
                                            : std::nullopt,
                             run->commentIds, run->noteId, run->properties->bold, run->properties->italic,
                             run->properties->halfPoints});
    return marks;
}

// The first word of three or more ASCII letters in a paragraph standing directly in a section.
std::optional<std::tuple<int, int, int>> firstWord(const WmlDocument& document,
                                                   const std::vector<std::shared_ptr<WmlParagraph>>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        bool topLevel = false;
        for (const auto& section : document.sections)
            for (const auto& block : section->blocks) topLevel = topLevel || block == list[i];
        if (!topLevel) continue;
        const std::u16string text = list[i]->text();
        auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
        for (size_t s = 0; s < text.size();) {
            size_t e = s;
            while (e < text.size() && letter(text[e])) ++e;
            if (e - s >= 3) return std::tuple{int(i), int(s), int(e)};
            s = e + 1;
        }
    }
    return std::nullopt;
}

} // namespace

namespace {

// What the editing corpus tests share: the services and the editing mode with undo.
struct CorpusEditing {
    OfficeTextInput textInput;
    OfficeIsolateOpen worker;
    PaintRunText runs{editorFamilyMap()};
    std::shared_ptr<OfficeSurfaceConfig> config = [] {
        auto made = std::make_shared<OfficeSurfaceConfig>();
        made->mode = OfficeInteractionMode::editing;
        made->undoEnabled = true;
        return made;
    }();

    // The file loaded for editing with tracked changes off (an edit would otherwise be kept as a
    // revision record), or null when the reader does not read it.
    std::unique_ptr<WordEditorController> open(const fs::path& path) {
        auto controller = std::make_unique<WordEditorController>(WordEditorServices{textInput, worker, runs});
        controller->syncConfig(config);
        try {
            vudozor::test::runTask(controller->loadBytesAsync(readBytes(path)), 120000);
        } catch (const EngineException&) {
            return nullptr;
        }
        controller->document()->trackRevisions = false;
        return controller;
    }
};

} // namespace

// Every readable corpus docx, in the editing mode: one word typed over changes that word alone;
// undo gives every paragraph its text and runs back, redo repeats the edit.
TEST_P(WordEditorCorpusTest, TypingOverAWordChangesOnlyThatWordAndUndoesExactly) {
    const CorpusShard shard = GetParam();
    if (!shard.worker) GTEST_SKIP() << "one pass over the corpus is enough";
    CorpusEditing editing;
    const auto files = corpusFiles("word");
    int edited = 0;
    for (size_t i = size_t(shard.shard); i < files.size(); i += size_t(shard.shards)) {
        SCOPED_TRACE(files[i].string());
        const std::unique_ptr<WordEditorController> opened = editing.open(files[i]);
        if (!opened) continue; // not read: no part of this test
        WordEditorController& controller = *opened;
        const auto list = controller.document()->paragraphs().toVector();
        const auto word = firstWord(*controller.document(), list);
        if (!word) continue;
        const auto [index, start, end] = *word;
        std::vector<std::u16string> texts;
        std::vector<std::vector<RunMark>> marks;
        for (const auto& p : list) {
            texts.push_back(p->text());
            marks.push_back(marksOf(*p));
        }
        controller.bodyCaret().paragraph = index;
        controller.bodyCaret().offset = start;
        controller.bodyCaret().collapseSelection();
        controller.bodyCaret().offset = end;
        controller.insertText(u"Kivo");
        std::u16string expected = texts[size_t(index)];
        expected.replace(size_t(start), size_t(end - start), u"Kivo");

        const auto after = controller.document()->paragraphs().toVector();
        ASSERT_EQ(after.size(), list.size());
        for (size_t p = 0; p < after.size(); ++p) {
            if (int(p) == index) {
                EXPECT_EQ(after[p]->text(), expected);
                continue;
            }
            ASSERT_EQ(after[p]->text(), texts[p]) << "paragraph " << p;
            ASSERT_EQ(marksOf(*after[p]), marks[p]) << "paragraph " << p;
        }
        controller.undo();
        // Contents are made anew by every full layout: paragraphs are compared by place.
        const auto undone = controller.document()->paragraphs().toVector();
        ASSERT_EQ(undone.size(), list.size());
        for (size_t p = 0; p < undone.size(); ++p) {
            ASSERT_EQ(undone[p]->text(), texts[p]) << "paragraph " << p;
            ASSERT_EQ(marksOf(*undone[p]), marks[p]) << "paragraph " << p;
        }
        controller.redo();
        EXPECT_EQ(controller.document()->paragraphs().toVector()[size_t(index)]->text(), expected);
        ++edited;
    }
    std::cout << "[ edited " << edited << " ]\n";
    EXPECT_GT(edited, 0);
}

// Every readable corpus docx, in the editing mode: Enter in the first paragraph with a word, then
// Backspace joining the two halves again; after each the layout the controller made from the
// changed blocks (taking the rest over where the flow agrees) equals a full layout.
TEST_P(WordEditorCorpusTest, EnterAndJoinLayOutAsAFullLayoutDoes) {
    const CorpusShard shard = GetParam();
    if (!shard.worker) GTEST_SKIP() << "one pass over the corpus is enough";
    CorpusEditing editing;
    PaintRunText& runs = editing.runs;
    WordLayoutEngine reference(0.5, [&runs](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    WordLayoutEngine::Options full;
    full.updateFields = false;
    const auto files = corpusFiles("word");
    int edited = 0;
    for (size_t i = size_t(shard.shard); i < files.size(); i += size_t(shard.shards)) {
        SCOPED_TRACE(files[i].string());
        const std::unique_ptr<WordEditorController> opened = editing.open(files[i]);
        if (!opened) continue; // not read: no part of this test
        WordEditorController& controller = *opened;
        const auto word = firstWord(*controller.document(), controller.document()->paragraphs().toVector());
        if (!word) continue;
        const auto [index, start, end] = *word;
        controller.bodyCaret().paragraph = index;
        controller.bodyCaret().offset = end;
        controller.bodyCaret().collapseSelection();
        controller.insertParagraphBreak();
        expectSameLayout(*controller.documentLaidOut(), *reference.layout(controller.document(), full));
        if (HasFatalFailure()) return;
        controller.deleteSelectionOr(true);
        expectSameLayout(*controller.documentLaidOut(), *reference.layout(controller.document(), full));
        if (HasFatalFailure()) return;
        ++edited;
    }
    std::cout << "[ edited " << edited << " ]\n";
    EXPECT_GT(edited, 0);
}
