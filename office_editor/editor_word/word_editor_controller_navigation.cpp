// Caret movement of the Word editor controller: visual steps along laid-out lines, line moves
// with a remembered x, paragraph moves, stepping onto and off pictures and onto equations
// between paragraphs, and jumps that bring a paragraph into view.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_link.h"

#include <algorithm>

namespace kivo {

using word_editor::indexIn;

bool WordEditorController::allowsCaretMoves() const {
    const auto mode = config()->mode;
    return mode == OfficeInteractionMode::editing || mode == OfficeInteractionMode::selecting;
}

// Finds the block before or after a paragraph or picture in its own parent list. Other kinds of
// block, and a block at the end of its list, give null. The block passed in must not be null.
std::shared_ptr<WmlBlock> WordEditorController::siblingBlock(const std::shared_ptr<WmlBlock>& block,
                                                             bool forward) const {
    WmlBlockList* list = block->blockKind == WmlBlockKind::paragraph ? parentBlocksOf(block)
                         : block->blockKind == WmlBlockKind::visual  ? parentBlocksOfBlock(block)
                                                                     : nullptr;
    if (!list) return nullptr;
    const auto i = indexIn(*list, block);
    if (!i) return nullptr;
    if (forward) return *i + 1 < list->size() ? (*list)[*i + 1] : nullptr;
    // The index is unsigned, so 0 has to be ruled out before one is taken off.
    return *i > 0 ? (*list)[*i - 1] : nullptr;
}

// Selects the picture or equation next to the active paragraph and returns true, in which case the
// caller must not move the caret as well. With edgeOnly the caret has to stand at the end of the
// text for a forward move or at its start for a backward one; paragraph moves pass false and look
// from any offset.
bool WordEditorController::selectNeighborVisual(int delta, bool edgeOnly) {
    // Only the body holds pictures and equations between paragraphs.
    if (comments_.editing() || headerFooter_.editing()) return false;
    const std::shared_ptr<WmlParagraph> paragraph = activeParagraph();
    const int length = int(paragraph->text().size());
    // A picture becomes the selected one; an equation is selected for editing.
    auto select = [&](const std::shared_ptr<WmlBlock>& block) {
        if (!block) return false;
        if (auto visual = wmlAs<WmlVisual>(block)) {
            pictures_.selectVisual(visual);
            notifyListeners();
            return true;
        }
        if (auto equation = wmlAs<WmlEquation>(block)) {
            selectEquation(equation);
            return true;
        }
        return false;
    };
    if (delta > 0 && (!edgeOnly || caret().offset >= length)) return select(siblingBlock(paragraph, true));
    if (delta >= 0) return false;
    if (edgeOnly && caret().offset > 0) return false;
    return select(siblingBlock(paragraph, false));
}

void WordEditorController::leaveSelectedVisual(bool forward) {
    // The picture is held here because dropVisual() clears the selection, and its neighbour is
    // still to be looked up.
    const std::shared_ptr<WmlVisual> was = pictures_.visual();
    pictures_.dropVisual();
    bool pictureSelected = false;
    if (was) {
        const std::shared_ptr<WmlBlock> next = siblingBlock(was, forward);
        if (auto visual = next ? wmlAs<WmlVisual>(next) : nullptr) {
            pictures_.selectVisual(visual);
            pictureSelected = true;
        } else if (auto paragraph = next ? wmlAs<WmlParagraph>(next) : nullptr) {
            const auto& list = paragraphs();
            if (auto i = indexIn(list, paragraph)) {
                CaretEngine& c = caret();
                c.paragraph = int(*i);
                // The caret enters the paragraph from the picture's side: at the start going
                // forward, at the end going back. If the neighbour is neither picture nor
                // paragraph, the caret stays where it was.
                c.offset = forward ? 0 : int(paragraph->text().size());
                c.collapseSelection();
            }
        }
    }
    if (!pictureSelected) caret().resetBlink();
    notifyListeners();
}

// Joins the lines of all pages into one list, so the last line of a page and the first of the next
// are neighbours. The pointers lead into the current layout and must not be kept beyond a new one.
std::vector<const LaidOutLine*> WordEditorController::contentLines() const {
    std::vector<const LaidOutLine*> lines;
    const LaidOutDocument& laid = laidOut();
    for (const auto& page : laid.pages)
        for (const auto& line : page->lines) lines.push_back(&line);
    return lines;
}

// Finds the line that shows the caret, or -1 when the caret's paragraph has no line.
int WordEditorController::lineIndexOfCaret(const std::vector<const LaidOutLine*>& lines) {
    const CaretEngine& c = caret();
    int lastOfParagraph = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i]->paragraphIndex == c.paragraph) lastOfParagraph = int(i);
    for (size_t i = 0; i < lines.size(); ++i) {
        const LaidOutLine& line = *lines[i];
        if (line.paragraphIndex != c.paragraph) continue;
        const bool last = int(i) == lastOfParagraph;
        if (line.glyphs.empty()) {
            if (last) return int(i);
            continue;
        }
        const CaretSpan span = CaretEngine::logicalSpan(line);
        if ((span.start <= c.offset && c.offset < span.end) || (c.offset == span.end && last)) return int(i);
    }
    // An offset that no line covers falls back to the paragraph's last line.
    return lastOfParagraph;
}

std::shared_ptr<WmlVisual> WordEditorController::visualBetweenLines(const LaidOutLine& a, const LaidOutLine& b) {
    const int lo = std::min(a.paragraphIndex, b.paragraphIndex);
    const int hi = std::max(a.paragraphIndex, b.paragraphIndex);
    if (lo == hi || comments_.editing() || headerFooter_.editing()) return nullptr;
    // Neighbouring blocks of one list have nothing between them: the common step from one
    // paragraph to the next needs no walk over every picture of the document.
    if (hi == lo + 1) {
        const auto& list = paragraphs();
        if (lo >= 0 && size_t(hi) < list.size()) {
            const std::shared_ptr<WmlBlock> first = list[size_t(lo)], second = list[size_t(hi)];
            if (WmlBlockList* blocks = parentBlocksOf(first); blocks && blocks == parentBlocksOf(second)) {
                const auto a = indexIn(*blocks, first), b = indexIn(*blocks, second);
                if (a && b && *b == *a + 1) return nullptr;
            }
        }
    }
    for (const auto& visual : document_->visuals()) {
        const auto before = paragraphIndexBefore(visual);
        // A picture counts by the paragraph before it. Between paragraphs 3 and 5, one that
        // follows 3 or 4 lies in between, while one that follows 5 does not.
        if (before && *before >= lo && *before < hi) return visual;
    }
    return nullptr;
}

double WordEditorController::caretXOnLine(const LaidOutLine& line) {
    const auto& list = paragraphs();
    std::shared_ptr<WmlParagraph> paragraph =
        list.empty() ? nullptr : list[size_t(std::clamp(line.paragraphIndex, 0, int(list.size()) - 1))];
    // The line's own source text goes first, as it is the text the line was laid out from; the
    // paragraph's text serves only when there is none.
    std::u16string text = line.sourceText ? *line.sourceText : paragraph ? paragraph->text() : std::u16string();
    const bool rightToLeft = paragraph && (paragraph->properties->rightToLeft.value_or(false) ||
                                           paragraph->properties->justification == WmlJustification::right);
    const double pageWidth =
        documentLaidOut_ && !documentLaidOut_->pages.empty() ? documentLaidOut_->pages.front()->width : 612;
    return runText_.caretXOnLine(line, caret().offset, text, rightToLeft, pageWidth - 72);
}

// Common end of the visual and line moves. It leaves the remembered x alone, because
// moveCaretLine() sets that just before calling this.
void WordEditorController::placeCaretOnLine(const LaidOutLine& line, int offset, bool extend) {
    CaretEngine& c = caret();
    c.paragraph = line.paragraphIndex;
    c.offset = offset;
    if (!extend) c.collapseSelection();
    c.resetBlink();
    pictures_.dropVisual();
    syncImeSelection();
    notifyListeners();
}

// Steps left or right as seen on the page. Equation, header or footer and selected picture are
// handled first, since the laid-out lines do not describe their caret; without a line for the
// caret the step goes by characters.
void WordEditorController::moveCaretVisual(bool forward, bool extend) {
    if (!allowsCaretMoves()) return;
    // Equation cells move through the equation's own editing.
    if (equation_.equation()) {
        moveEquationArrow(forward ? 1 : -1, 0);
        return;
    }
    stickyCaretX_.reset();
    // Header and footer lines are not among the body's laid-out lines: the caret steps by
    // characters there, never by the geometry of an unrelated body line.
    if (headerFooter_.editing() && !comments_.editing()) {
        moveCaret(forward ? 1 : -1, extend);
        return;
    }
    if (pictures_.visual() && !extend) {
        leaveSelectedVisual(forward);
        return;
    }
    WordOperationScope scope(walk_);
    const auto lines = contentLines();
    const int i = lineIndexOfCaret(lines);
    if (i < 0) {
        moveCaret(forward ? 1 : -1, extend);
        return;
    }
    if (!extend && selectNeighborVisual(forward ? 1 : -1, true)) return;
    const LaidOutLine& line = *lines[size_t(i)];
    if (!line.glyphs.empty()) {
        if (auto next = CaretEngine::visualNeighbor(line, caret().offset, forward)) {
            // A stop inside a surrogate pair is never kept: the step crosses the whole character.
            const std::u16string text = activeParagraph()->text();
            const size_t clamped = size_t(std::clamp(*next, 0, int(text.size())));
            // Snapping follows the change of the offset, not the forward flag: in right-to-left
            // text a step to the right can lower the offset.
            const int snapped =
                int(*next > caret().offset ? WmlRunEdit::snapUp(text, clamped) : WmlRunEdit::snapDown(text, clamped));
            placeCaretOnLine(line, snapped, extend);
            return;
        }
    }
    crossLaidOutLine(lines, i, extend, forward);
}

// Goes on where a visual step has run out of line. Beyond the first or last line only a
// neighbouring picture or equation can still be selected.
void WordEditorController::crossLaidOutLine(const std::vector<const LaidOutLine*>& lines, int i, bool extend,
                                            bool forward) {
    const int j = forward ? i + 1 : i - 1;
    if (j < 0 || j >= int(lines.size())) {
        if (!extend) selectNeighborVisual(forward ? 1 : -1, true);
        return;
    }
    // While extending, pictures are passed over, since selecting one would end the text selection.
    if (!extend) {
        if (auto visual = visualBetweenLines(*lines[size_t(i)], *lines[size_t(j)])) {
            pictures_.selectVisual(visual);
            notifyListeners();
            return;
        }
    }
    const LaidOutLine& target = *lines[size_t(j)];
    // The caret enters the next line at its left edge and the previous one at its right edge.
    // hitLogicalIndex() turns that x into an offset, whichever way the text runs.
    const double x = forward ? target.x : target.x + target.width;
    placeCaretOnLine(target, CaretEngine::hitLogicalIndex(target, x), extend);
}

void WordEditorController::moveCaretLine(int delta, bool extend) {
    if (!allowsCaretMoves() || delta == 0) return;
    if (equation_.equation()) {
        moveEquationArrow(0, delta);
        return;
    }
    // As for visual steps: a header or footer moves by its own paragraphs.
    if (headerFooter_.editing() && !comments_.editing()) {
        moveParagraph(delta, extend);
        return;
    }
    if (pictures_.visual() && !extend) {
        leaveSelectedVisual(delta > 0);
        return;
    }
    WordOperationScope scope(walk_);
    const auto lines = contentLines();
    const int i = lineIndexOfCaret(lines);
    if (i < 0) {
        moveParagraph(delta, extend);
        return;
    }
    const int j = i + delta;
    // A move beyond the first or last line does nothing.
    if (j < 0 || j >= int(lines.size())) return;
    if (!extend) {
        if (auto visual = visualBetweenLines(*lines[size_t(i)], *lines[size_t(j)])) {
            pictures_.selectVisual(visual);
            notifyListeners();
            return;
        }
    }
    // The x is measured once and kept for the following line moves. A caret at 200 that passes a
    // line only 50 wide returns to 200 on the next long one.
    const double x = stickyCaretX_ ? *stickyCaretX_ : caretXOnLine(*lines[size_t(i)]);
    stickyCaretX_ = x;
    const LaidOutLine& target = *lines[size_t(j)];
    placeCaretOnLine(target, CaretEngine::hitLogicalIndex(target, x), extend);
}

void WordEditorController::moveParagraph(int delta, bool extend) {
    if (!allowsCaretMoves()) return;
    if (pictures_.visual() && !extend) {
        leaveSelectedVisual(delta > 0);
        return;
    }
    WordOperationScope scope(walk_);
    const auto& list = paragraphs();
    if (list.empty()) return;
    // Not limited to the text's edge: a paragraph move meets the neighbouring picture from any
    // offset.
    if (!extend && selectNeighborVisual(delta, false)) return;
    pictures_.dropVisual();
    CaretEngine& c = caret();
    c.paragraph = std::clamp(c.paragraph + delta, 0, int(list.size()) - 1);
    const std::u16string text = list[size_t(c.paragraph)]->text();
    // The offset is carried over and cut to the new text, so 20 becomes 8 in a paragraph of 8
    // units, then moved back off the middle of a surrogate pair.
    c.offset = int(WmlRunEdit::snapDown(text, size_t(std::clamp(c.offset, 0, int(text.size())))));
    if (!extend) c.collapseSelection();
    c.resetBlink();
    stickyCaretX_.reset();
    attachInput();
    notifyListeners();
}

void WordEditorController::jumpToParagraph(int index) {
    // Ends the edit on the comments directly, not through endCommentEdit(), so the listeners are
    // not told before the caret has moved.
    comments_.endEdit();
    pictures_.dropVisual();
    equation_.drop();
    WordOperationScope scope(walk_);
    const auto& body = bodyParagraphs();
    if (body.empty()) return;
    bodyCaret_.paragraph = std::clamp(index, 0, int(body.size()) - 1);
    bodyCaret_.offset = 0;
    bodyCaret_.collapseSelection();
    revealParagraph(bodyCaret_.paragraph);
    notifyListeners();
}

void WordEditorController::followLink(const WmlHyperlink& link) {
    if (!link.isInternal()) return;
    // An anchor that is not found leaves the caret and the view alone.
    if (auto index = WordLink::paragraphIndexForAnchor(*document_, *link.anchor)) jumpToParagraph(*index);
}

void WordEditorController::revealParagraph(int index) {
    const double zoom = viewport().scale * 4.0 / 3.0;
    const LaidOutDocument& laid = laidOut();
    for (size_t p = 0; p < laid.pages.size(); ++p) {
        for (const auto& line : laid.pages[p]->lines) {
            if (line.paragraphIndex != index) continue;
            // Scrolls to the paragraph's first line with 48 left above it. At a scale of 1, a line
            // at 30 on the first page lies at 40 in the view if that page starts at 0, and the
            // result of -8 is raised to 0.
            const double y = laid.pageStackTop(int(p), zoom) + line.y * zoom - 48;
            viewport().offset = QPointF(viewport().offset.x(), std::max(y, 0.0));
            return;
        }
    }
}

void WordEditorController::revealPage(int pageIndex) {
    if (!documentLaidOut_ || documentLaidOut_->pages.empty()) return;
    const double zoom = viewport().scale * 4.0 / 3.0;
    // A page index beyond the layout shows the last page.
    const int page = std::clamp(pageIndex, 0, int(documentLaidOut_->pages.size()) - 1);
    viewport().offset = QPointF(viewport().offset.x(), std::max(documentLaidOut_->pageStackTop(page, zoom), 0.0));
}

} // namespace kivo
