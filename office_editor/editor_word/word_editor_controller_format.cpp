// Run and paragraph formatting of the Word editor controller: a change of run or paragraph
// properties applied to the selection, or at a collapsed caret to the run or paragraph under it,
// as one undo step.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_inline_copy.h"

#include "office_editor/core/office_command.h"
#include "office_engine/word/wml_run_edit.h"

#include <algorithm>

namespace kivo {

// Gives the start and end of the run under an offset, in UTF-16 units of the paragraph's text.
// With runs "abc" and "de", offset 3 gives 3 to 5. Offset 5, the end of the text, finds no run
// ending beyond it and falls back to the last run, again 3 to 5.
std::pair<int, int> WordEditorController::runSpanAt(const WmlParagraph& paragraph, int offset) {
    const int length = int(paragraph.text().size());
    if (length == 0) return {0, 0};
    const int o = std::clamp(offset, 0, length);
    int position = 0;
    int lastStart = 0;
    for (const auto& item : paragraph.inlines) {
        auto run = wmlAs<WmlRun>(item);
        if (!run || run->text.empty()) continue;
        const int end = position + int(run->text.size());
        if (end > o) return {position, end};
        lastStart = position;
        position = end;
    }
    return {lastStart, length};
}

void WordEditorController::applyRunFormat(std::function<void(WmlRunProps&)> change) {
    if (config()->mode != OfficeInteractionMode::editing || !change) return;
    WordOperationScope scope(walk_);
    const auto list = paragraphs();
    if (list.empty()) return;
    CaretEngine& c = caret();
    CaretRange range;
    // With nothing selected the whole run under the caret takes the change. In an empty paragraph
    // the span is 0 to 0.
    if (c.anchorParagraph == c.paragraph && c.anchorOffset == c.offset) {
        const int index = std::clamp(c.paragraph, 0, int(list.size()) - 1);
        const auto [start, end] = runSpanAt(*list[size_t(index)], c.offset);
        range = {index, start, index, end};
    } else {
        range = c.normalizedRange();
    }
    // The collapsed case is clamped above, so this only stops a selection that points outside the
    // current paragraphs; nothing is changed then.
    if (range.startParagraph < 0 || range.endParagraph >= int(list.size())) return;
    struct Touched {
        std::shared_ptr<WmlParagraph> paragraph;
        std::vector<std::shared_ptr<WmlInline>> snapshot;
        int from;
        int to;
    };
    // Both callbacks share this list, and it must outlive this call because undo and redo come
    // later.
    auto touched = std::make_shared<std::vector<Touched>>();
    for (int i = range.startParagraph; i <= range.endParagraph; ++i) {
        const auto& paragraph = list[size_t(i)];
        const int length = int(paragraph->text().size());
        // Only the first and last paragraphs are cut. For a selection from offset 4 in paragraph 1
        // to offset 2 in paragraph 3, paragraph 1 is changed from 4 to its end, paragraph 2 in
        // full and paragraph 3 from 0 to 2.
        const int from = i == range.startParagraph ? std::clamp(range.startOffset, 0, length) : 0;
        const int to = i == range.endParagraph ? std::clamp(range.endOffset, 0, length) : length;
        touched->push_back({paragraph, word_editor::cloneInlines(*paragraph), from, to});
    }
    pipeline().commit(std::make_shared<CallbackCommand>(
        [touched, change] {
            // Every run starts from the snapshot, so a flip applied again on redo flips the same way.
            for (const Touched& t : *touched) {
                // The paragraph gets clones, never the snapshot's own inlines: applyRange() edits
                // what it is given, and a changed snapshot would leave undo nothing to go back to.
                t.paragraph->inlines = word_editor::cloneInlinesFrom(t.snapshot);
                WmlRunEdit::applyRange(*t.paragraph, t.from, t.to, change);
            }
        },
        [touched] {
            for (const Touched& t : *touched) t.paragraph->inlines = word_editor::cloneInlinesFrom(t.snapshot);
        }));
    // Bold and size change advances: the lines are laid out again, then fitted to the glyphs.
    fitPaintMetrics();
    syncImeSelection();
    notifyListeners();
}

// Returns the first and last paragraph, both included. The count must be at least 1, since
// clamping to a last index of -1 has no valid range; the caller leaves on an empty list before
// this.
std::pair<int, int> WordEditorController::selectedParagraphs(int count) {
    CaretEngine& c = caret();
    const int last = count - 1;
    if (c.anchorParagraph == c.paragraph && c.anchorOffset == c.offset) {
        const int at = std::clamp(c.paragraph, 0, last);
        return {at, at};
    }
    const CaretRange range = c.normalizedRange();
    return {std::clamp(range.startParagraph, 0, last), std::clamp(range.endParagraph, 0, last)};
}

void WordEditorController::applyParagraphFormat(std::function<void(WmlParagraphProps&)> change) {
    if (config()->mode != OfficeInteractionMode::editing || !change) return;
    WordOperationScope scope(walk_);
    const auto list = paragraphs();
    if (list.empty()) return;
    const auto [first, end] = selectedParagraphs(int(list.size()));
    using Snapshot = std::vector<std::pair<std::shared_ptr<WmlParagraph>, std::shared_ptr<WmlParagraphProps>>>;
    auto snapshot = std::make_shared<Snapshot>();
    // The properties are copied before the commit runs, so each saved copy holds the state undo
    // has to bring back.
    for (int i = first; i <= end; ++i) snapshot->emplace_back(list[size_t(i)], list[size_t(i)]->properties->copy());
    pipeline().commit(std::make_shared<CallbackCommand>(
        [snapshot, change] {
            // The change works on the live properties. Undo has put the saved ones back by the
            // time redo runs, so redo starts from the same state as the first run.
            for (const auto& [paragraph, saved] : *snapshot) change(*paragraph->properties);
        },
        [snapshot] {
            // A copy of its own for each paragraph: no two paragraphs may come to share one.
            for (const auto& [paragraph, saved] : *snapshot) paragraph->properties = saved->copy();
        }));
    relayout();
    notifyListeners();
}

// Left and right swap with the direction, while other justifications stay. A left paragraph turned
// right to left becomes right, and turning it back makes it left again. One that was already right
// when turned right to left stays right, and becomes left on the way back.
void WordEditorController::setParagraphDirection(bool rightToLeft) {
    applyParagraphFormat([rightToLeft](WmlParagraphProps& props) {
        props.rightToLeft = rightToLeft;
        if (rightToLeft && props.justification == WmlJustification::left)
            props.justification = WmlJustification::right;
        else if (!rightToLeft && props.justification == WmlJustification::right)
            props.justification = WmlJustification::left;
    });
}

} // namespace kivo
