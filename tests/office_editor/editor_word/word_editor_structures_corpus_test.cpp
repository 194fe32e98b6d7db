// Every readable corpus docx, in the editing mode: tables get rows and columns inserted and
// deleted, cells merged and split where they can be and a column resized; pictures are moved,
// resized, rotated and cropped; equations get a character typed and deleted; comments get a
// reply, are resolved and deleted. Undoing every step gives back each paragraph's text and
// comment marks, each table's grid, spans and widths, each picture's geometry and each comment,
// as read.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"
#include "tests/office_editor/support/corpus_visuals.h"

#include "office_engine/word/omml_edit.h"
#include "office_engine/word/wml_block_cursor.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

// Objects of each kind edited per document: enough to reach every code path on every kind of
// file while the sanitizer run stays within its time.
constexpr size_t kPerKind = 2;

std::string utf8(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

// Writes a table as text and calls itself for tables nested in cells, down to the block cursor's
// depth limit. Blocks that are neither paragraphs nor tables leave no trace in the text.
void dumpTableTo(std::ostream& out, const WmlTable& table, int depth) {
    out << "table grid";
    // A streamed double keeps six significant digits, so 123.4567891 is written as 123.457.
    // Differences smaller than that, such as rounding in the last places, do not count.
    for (double w : table.grid) out << ' ' << w;
    for (const auto& row : table.rows) {
        // The dash marks a row without a height of its own, so that losing or gaining a height
        // shows up even when the value is 0.
        out << "\n row h=" << (row->height ? std::to_string(*row->height) : "-");
        for (const auto& cell : row->cells) {
            out << " [" << cell->gridSpan << ' ' << toString(cell->vMerge) << ' '
                << (cell->width ? std::to_string(*cell->width) : "-");
            for (const auto& block : cell->blocks) {
                if (auto p = wmlAs<WmlParagraph>(block))
                    out << " '" << utf8(p->text()) << "'";
                else if (auto t = wmlAs<WmlTable>(block); t && depth < WmlBlockCursor::kMaxDepth) {
                    out << " {";
                    dumpTableTo(out, *t, depth + 1);
                    out << "}";
                }
            }
            out << "]";
        }
    }
    out << '\n';
}

// Gathers the tables and block equations of a document, an outer table before those nested in it.
// The shared pointers keep each object alive and reachable while later edits change the document
// around it.
struct Objects {
    std::vector<std::shared_ptr<WmlTable>> tables;
    std::vector<std::shared_ptr<WmlEquation>> equations;

    void walk(const WmlBlockList& blocks, int depth) {
        for (const auto& block : blocks) {
            if (auto t = wmlAs<WmlTable>(block)) {
                tables.push_back(t);
                // A table at the depth limit is still listed, but its cells are not entered.
                if (depth < WmlBlockCursor::kMaxDepth)
                    for (const auto& row : t->rows)
                        for (const auto& cell : row->cells) walk(cell->blocks, depth + 1);
            } else if (auto e = wmlAs<WmlEquation>(block)) {
                equations.push_back(e);
            }
        }
    }
};

Objects objectsOf(const WmlDocument& document) {
    Objects objects;
    // Only the sections' own blocks are walked, so tables in headers and footers are not among the
    // objects.
    for (const auto& section : document.sections) objects.walk(section->blocks, 0);
    return objects;
}

// What the edits may change and undo must give back, as text.
std::string stateOf(const WmlDocument& document) {
    // Each kind of object is written in its own group and in document order, so the first
    // differing line of a failed comparison tells what did not come back.
    std::ostringstream out;
    for (const auto& paragraph : document.paragraphs()) {
        out << "p '" << utf8(paragraph->text()) << "'";
        for (const auto& item : paragraph->inlines)
            if (auto run = wmlAs<WmlRun>(item); run && !run->commentIds.empty()) {
                // Only runs with comment ids are written, each with its own text, so the extent of
                // a mark is compared too. Plain runs count only through the paragraph's text:
                // splitting one in two makes no difference.
                out << " <" << utf8(run->text);
                for (int id : run->commentIds) out << ' ' << id;
                out << '>';
            }
        out << '\n';
    }
    // The list holds nested tables as well, so these appear twice, once inside their outer table
    // and once by themselves.
    for (const auto& table : objectsOf(document).tables) dumpTableTo(out, *table, 0);
    for (const auto& visual : document.visuals()) {
        // A visual is compared by its kind, size, offset, rotation and crop, which covers what the
        // move, resize, rotate and crop edits set.
        const OfficeVisual& v = *visual->visual;
        out << "visual " << toString(v.kind) << ' ' << v.width << ' ' << v.height << ' ' << v.offsetX << ' '
            << v.offsetY << ' ' << v.picture.rotation << ' ' << v.picture.cropLeft << ' ' << v.picture.cropTop << ' '
            << v.picture.cropRight << ' ' << v.picture.cropBottom << '\n';
    }
    for (const auto& e : objectsOf(document).equations) {
        OmmlSeq& root = e->equation->root;
        out << "equation";
        // The equation is compared by the plain text of each of its cells, so a character left in
        // the wrong cell is noticed as well.
        for (OmmlSeq* cell : OmmlEdit::cells(root)) out << " '" << utf8(OmmlEdit::cellPlain(root, *cell)) << "'";
        out << '\n';
    }
    for (const auto& c : document.comments)
        out << "comment " << c->id << ' ' << (c->parentId ? std::to_string(*c->parentId) : "-") << ' ' << c->resolved
            << ' ' << utf8(c->author) << " '" << utf8(c->text()) << "'\n";
    return out.str();
}

// One part of the corpus: shard counts from 0 and must be less than shards.
struct Shard {
    int shard;
    int shards;
};

// GoogleTest finds this function by its argument's namespace, so it has to stay beside Shard.
// Without it a parameter would be printed as raw bytes instead of, say, "2 of 6".
void PrintTo(const Shard& s, std::ostream* out) {
    *out << s.shard << " of " << s.shards;
}

class WordStructuresCorpusTest : public ::testing::TestWithParam<Shard> {};

} // namespace

TEST_P(WordStructuresCorpusTest, EditsOfEveryKindUndoToTheDocumentAsRead) {
    const Shard shard = GetParam();
    // These services are declared before the loop so that they outlive every controller that is
    // given them.
    OfficeTextInput textInput;
    OfficeIsolateOpen opener([](QThread&) { return false; });
    PaintRunText runs(editorFamilyMap());
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    // The whole test rests on undo, so it is switched on explicitly.
    config->undoEnabled = true;
    const auto files = corpusFiles("word");
    // A missing or thinned-out corpus must fail here. Otherwise the loop would run over little or
    // nothing and the test would pass.
    ASSERT_GT(files.size(), 400u);
    int documents = 0, tables = 0, pictures = 0, equations = 0, comments = 0, steps = 0;
    // Each shard takes every sixth file: shard 1 of 6 takes files 1, 7, 13 and so on. Together the
    // shards cover each file exactly once.
    for (size_t i = size_t(shard.shard); i < files.size(); i += size_t(shard.shards)) {
        SCOPED_TRACE(files[i].string());
        // A new controller for each file starts with no undo steps, so the stack counted below
        // belongs to this file alone.
        WordEditorController controller(WordEditorServices{textInput, opener, runs});
        controller.syncConfig(config);
        // Only an EngineException counts as a file that cannot be read. An exception of another
        // type leaves the test body and fails the test.
        try {
            vudozor::test::runTask(controller.loadBytesAsync(readBytes(files[i])), 120000);
        } catch (const EngineException&) {
            continue; // not read: no part of this test
        }
        // A document may come with revision tracking on. It is turned off so that the edits change
        // the content itself and are not recorded as tracked changes.
        controller.document()->trackRevisions = false;
        // The state after a first full layout: a layout brings fields and contents up to date. A
        // body without any paragraph gets the caret's empty paragraph at the first operation.
        controller.activeParagraph();
        const std::string before = stateOf(*controller.document());
        // The objects are collected once, before the first edit. The loops below work on these
        // same pointers, whatever the edits do to the lists they came from.
        const Objects objects = objectsOf(*controller.document());
        CaretEngine& caret = controller.bodyCaret();

        for (size_t t = 0; t < std::min(objects.tables.size(), kPerKind); ++t) {
            const auto& table = objects.tables[t];
            // The calls below use row 0, which such a table does not have.
            if (table->rows.empty()) continue;
            // Inserting after row 0 puts the new row at index 1, so deleting row 1 takes away just
            // that row. The column pair below works the same way. Each pair leaves steps on the
            // stack without wearing the table down.
            controller.insertTableRow(true, 0, table);
            controller.deleteTableRow(1, table);
            controller.insertTableColumn(true, 0, table);
            controller.deleteTableColumn(1, table);
            // A merge of the first row's first two cells, where the grid allows it, and its split.
            if (table->rows[0]->cells.size() >= 2) {
                controller.placeCaretInTable(*table, 0, 0);
                // Placing the caret is used here to learn the paragraph index of the first cell.
                // The second call moves the caret on, and the anchor is then set back to this
                // index, which selects from cell to cell.
                const int from = caret.paragraph;
                controller.placeCaretInTable(*table, 0, 1);
                caret.anchorParagraph = from;
                caret.anchorOffset = 0;
                if (controller.canMergeTableCells()) {
                    controller.mergeTableCells();
                    // A successful merge does not promise a cell that can be split, so this is
                    // asked again before splitting.
                    if (controller.canUnmergeTableCells()) controller.unmergeTableCells();
                }
                // This is done even when the merge was not allowed, so that the two-cell selection
                // does not carry over into the edits that follow.
                caret.collapseSelection();
            }
            controller.beginTableResize(table);
            // The table may have no grid. The width then starts from 100 and becomes 120; a first
            // column of 75 would become 95.
            controller.previewTableColumnWidth(table, 0, (table->grid.empty() ? 100 : table->grid[0]) + 20);
            controller.commitTableResize(table);
            ++tables;
        }
        const auto visuals = controller.visuals();
        for (size_t v = 0; v < std::min(visuals.size(), kPerKind); ++v) {
            // The nudge and the transforms below name no picture. They act on the selected one, so
            // this has to come first.
            controller.selectVisual(visuals[v]);
            const OfficeVisual& visual = *visuals[v]->visual;
            controller.nudgeSelectedVisual(false, false, 12, 8);
            // Resize, rotation and crop each have their own begin and commit, so each can be
            // undone as a separate step.
            controller.beginVisualTransform();
            controller.previewVisualResize(visual.width + 10, visual.height + 10);
            controller.commitVisualTransform();
            controller.beginVisualTransform();
            controller.previewVisualRotate(visual.picture.rotation + 15);
            controller.commitVisualTransform();
            controller.beginVisualTransform();
            controller.previewVisualCrop(0.1, 0.1, 0.1, 0.1);
            controller.commitVisualTransform();
            // The selection is cleared so that the next edits do not act on this picture.
            controller.selectVisual(nullptr);
            ++pictures;
        }
        for (size_t e = 0; e < std::min(objects.equations.size(), kPerKind); ++e) {
            controller.selectEquation(objects.equations[e]);
            // The character typed here is the one the backward delete removes, so the equation
            // reads as before while the edits stay on the undo stack.
            controller.insertEquationText(u"x");
            controller.deleteEquationContent(true);
            controller.selectEquation(nullptr);
            ++equations;
        }
        std::vector<int> ids;
        // The ids are copied because the loop below adds and removes comments in the very list
        // they come from.
        for (const auto& c : controller.document()->comments) ids.push_back(c->id);
        for (size_t c = 0; c < std::min(ids.size(), kPerKind); ++c) {
            controller.insertComment(ids[c]);
            controller.setCommentResolved(ids[c], true);
            // Deleting a root takes its replies too. With ids 0 and 1, where 1 replies to 0, the
            // second turn works with an id that is no longer in the document, and the calls must
            // cope with that.
            controller.deleteComment(ids[c]);
            ++comments;
        }
        // The steps are counted from the stack and not from the calls above, since a call that
        // changes nothing need not add one.
        const size_t made = controller.pipeline().undoStack().size();
        steps += int(made);
        for (size_t s = 0; s < made; ++s) controller.undo();
        // The comparison is made once, after the last undo. A mismatch ends this shard at the file
        // named in the trace.
        ASSERT_EQ(stateOf(*controller.document()), before);
        ++documents;
    }
    // The totals show how much of each kind was really edited. Only the number of documents is
    // asserted, since a shard may lack some kinds.
    std::cout << "[ documents " << documents << ", tables " << tables << ", pictures " << pictures << ", equations "
              << equations << ", comments " << comments << ", steps " << steps << " ]\n";
    EXPECT_GT(documents, 0);
}

// The second number of each Shard must equal the number of shards listed, and the first numbers
// must run from 0 without a gap. Otherwise some files would be skipped or tested twice.
INSTANTIATE_TEST_SUITE_P(Shards, WordStructuresCorpusTest,
                         ::testing::Values(Shard{0, 6}, Shard{1, 6}, Shard{2, 6}, Shard{3, 6}, Shard{4, 6},
                                           Shard{5, 6}));
