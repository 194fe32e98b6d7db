// Text input and accessibility of the Word editor controller: the active paragraph published to
// the platform's text input, values coming back from it as undoable edits, its actions and
// editing selectors, and the semantics label and value.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

#include "office_editor/core/office_command.h"
#include "office_engine/word/omml_edit.h"
#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_comment.h"

#include <QGuiApplication>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

using word_editor::clampToText;
using word_editor::view16;

// The differing middle of two texts: the common prefix length and the common suffix length,
// never cutting a surrogate pair.
std::pair<size_t, size_t> differingMiddle(std::u16string_view before, std::u16string_view after) {
    const size_t shorter = std::min(before.size(), after.size());
    size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    // Two different characters can share their first surrogate half, so the plain comparison may
    // stop in the middle of a pair; the prefix then steps back to the start of that character.
    prefix = WmlRunEdit::snapDown(before, prefix);
    size_t suffix = 0;
    // The suffix may use only what the prefix left over. For "aa" and "aaa" the prefix is 2 and
    // the suffix 0, which leaves one "a" added at 2. Without the limit the same letters would
    // count twice and the lengths taken from these numbers would wrap below zero.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // The kept tail must start on a whole character in both texts.
    while (suffix > 0 && (WmlRunEdit::snapUp(before, before.size() - suffix) != before.size() - suffix ||
                          WmlRunEdit::snapUp(after, after.size() - suffix) != after.size() - suffix))
        --suffix;
    return {prefix, suffix};
}

} // namespace

std::string_view toString(WordSelectorOperation operation) {
    switch (operation) {
    case WordSelectorOperation::moveCaretVisual: return "WordSelectorOperation.moveCaretVisual";
    case WordSelectorOperation::moveCaretLine: return "WordSelectorOperation.moveCaretLine";
    case WordSelectorOperation::moveCaret: return "WordSelectorOperation.moveCaret";
    case WordSelectorOperation::selectAll: return "WordSelectorOperation.selectAll";
    case WordSelectorOperation::deleteSelectionOr: return "WordSelectorOperation.deleteSelectionOr";
    case WordSelectorOperation::insertParagraphBreak: return "WordSelectorOperation.insertParagraphBreak";
    case WordSelectorOperation::undo: return "WordSelectorOperation.undo";
    case WordSelectorOperation::redo: return "WordSelectorOperation.redo";
    case WordSelectorOperation::copyToClipboard: return "WordSelectorOperation.copyToClipboard";
    case WordSelectorOperation::cutToClipboard: return "WordSelectorOperation.cutToClipboard";
    case WordSelectorOperation::pasteFromClipboard: return "WordSelectorOperation.pasteFromClipboard";
    }
    return "WordSelectorOperation.unknown";
}

// Input is opened only while editing; selecting text does not open it. The newline action asked
// for here comes back through onImeAction().
void WordEditorController::attachInput() {
    if (config()->mode != OfficeInteractionMode::editing) return;
    input_->attach(true, OfficeInputAction::newline);
    writeImeValue();
}

void WordEditorController::detachInput() {
    input_->detach();
}

// Publishes again only to an input that is already attached, so moving the caret never opens one.
void WordEditorController::syncImeSelection() {
    if (input_ && input_->isAttached()) writeImeValue();
}

// Publishes one text at a time: the active cell while an equation is selected, otherwise the
// active paragraph. Offsets are clamped to that text before they leave.
void WordEditorController::writeImeValue() {
    WordOperationScope scope(walk_);
    OfficeEditingValue value;
    std::u16string text;
    if (equation_.equation()) {
        text = equation_.cellText();
        value.selectionBase = value.selectionExtent = clampToText(equation_.caret(), text);
    } else {
        text = activeParagraph()->text();
        const CaretEngine& c = caret();
        value.selectionExtent = clampToText(c.offset, text);
        // A selection reaching into other paragraphs is published collapsed.
        value.selectionBase =
            c.anchorParagraph == c.paragraph ? clampToText(c.anchorOffset, text) : value.selectionExtent;
    }
    value.text = QString::fromStdU16String(text);
    // setValue() may report back at once, and onIme() must not take the controller's own value for
    // typing. The flag makes it return, and the guard clears it on each way out.
    writingIme_ = true;
    const auto reset = qScopeGuard([this] { writingIme_ = false; });
    input_->setValue(value);
}

// A value counts as an echo only if it equals the remembered text and arrives less than 200 ms
// after the last local edit. At 150,000 microseconds it is dropped; at exactly 200,000 it is
// handled as input.
bool WordEditorController::isImeEcho(std::u16string_view text) const {
    return clock_.nowMicros() - lastLocalEditMicros_ < 200'000 && previousText_ && text == *previousText_;
}

// Only the differing middle is replaced, so the runs around it are left alone. From "one two" to
// "one 2" the prefix is 4 and the suffix 0, and the range 4 to 7 becomes "2".
void WordEditorController::setParagraphText(WmlParagraph& paragraph, std::u16string_view text) {
    const std::u16string old = paragraph.text();
    if (old == text) return;
    const auto [prefix, suffix] = differingMiddle(old, text);
    WmlRunEdit::replaceRange(paragraph, int(prefix), int(old.size() - suffix),
                             text.substr(prefix, text.size() - suffix - prefix));
}

// Takes the platform's whole text and selection for the active paragraph, turns a changed text
// into one undo step and then adopts the selection. Values are ignored while the controller is
// writing its own, outside editing, and while a picture or table is selected.
void WordEditorController::onIme(const OfficeEditingValue& value) {
    if (writingIme_ || config()->mode != OfficeInteractionMode::editing || pictures_.visual() || tables_.selected())
        return;
    const std::u16string_view incoming = view16(value.text);
    if (isImeEcho(incoming)) return;
    // Equation cells take their text through the equation editing of the selected equation.
    if (equation_.equation()) {
        onEquationIme(incoming);
        return;
    }
    WordOperationScope scope(walk_);
    const std::shared_ptr<WmlParagraph> paragraph = activeParagraph();
    const std::u16string old = paragraph->text();
    CaretEngine& c = caret();
    if (incoming == old) {
        // A selection across paragraphs was published collapsed. Adopting that value when the text
        // is unchanged would destroy the real selection, so it is kept.
        if (c.anchorParagraph != c.paragraph) {
            c.resetBlink();
            notifyListeners();
            return;
        }
    } else {
        // The flag stays up through the commit and the layout, so a value that comes back in the
        // meantime is not handled as a second edit.
        writingIme_ = true;
        const auto reset = qScopeGuard([this] { writingIme_ = false; });
        typedDirection_.sync(paragraph, incoming);
        // The command needs a string of its own: the incoming view points into the platform's
        // value, which does not live as long as the undo step.
        const std::u16string next(incoming);
        // Tracked like typing and deletion, inside this one step, so undo takes the record back.
        const bool body = !comments_.editing() && !headerFooter_.editing();
        // The inner max keeps the upper bound at 0 for an empty list, where size minus one would
        // be -1 and the clamp would have no valid range.
        const int paragraphIndex = std::clamp(c.paragraph, 0, std::max(int(paragraphs().size()) - 1, 0));
        auto doc = document_;
        // Filled each time the step is applied, redo included, with the revisions and the tracking
        // flag from just before it. Undo puts both back as they were instead of searching for the
        // records to remove.
        auto saved = std::make_shared<std::pair<std::vector<WmlRevision>, bool>>();
        pipeline().commit(std::make_shared<CallbackCommand>(
            [paragraph, next, old, doc, saved, body, paragraphIndex] {
                *saved = {doc->revisions, doc->trackRevisions};
                setParagraphText(*paragraph, next);
                if (!body || !doc->trackRevisions) return;
                // The difference is taken from the two saved strings, as the paragraph already
                // holds the new text. From "cat" to "cut" the prefix and suffix are 1, so "a" is
                // recorded as deleted and "u" as inserted, both at 1 to 2.
                const auto [prefix, suffix] = differingMiddle(old, next);
                const std::u16string removed = old.substr(prefix, old.size() - suffix - prefix);
                const std::u16string added = next.substr(prefix, next.size() - suffix - prefix);
                if (!removed.empty())
                    WordRevisions::record(*doc, WmlRevisionKind::delete_, paragraphIndex, int(prefix),
                                          int(prefix + removed.size()), removed);
                if (!added.empty())
                    WordRevisions::record(*doc, WmlRevisionKind::insert, paragraphIndex, int(prefix),
                                          int(prefix + added.size()), added);
            },
            [paragraph, old, doc, saved] {
                setParagraphText(*paragraph, old);
                doc->revisions = saved->first;
                doc->trackRevisions = saved->second;
            }));
        relayout(true);
    }
    // The text is read again because the offsets have to fit what the paragraph holds after the
    // edit.
    const std::u16string now = paragraph->text();
    c.offset = clampToText(value.selectionExtent, now);
    c.anchorOffset = clampToText(value.selectionBase, now);
    // The platform's selection lies within the one published paragraph, so the anchor moves there
    // too.
    c.anchorParagraph = c.paragraph;
    c.resetBlink();
    notifyListeners();
}

void WordEditorController::onImeAction(OfficeInputAction action) {
    if (action == OfficeInputAction::newline || action == OfficeInputAction::done)
        performSelector({WordSelectorOperation::insertParagraphBreak});
}

// Maps a platform selector name to a call without touching the controller's state. Unknown names,
// and names the mode does not allow, give no call.
std::optional<WordSelectorCall> WordEditorController::imeSelectorCall(QString name, OfficeInteractionMode mode,
                                                                      bool shift) {
    using Op = WordSelectorOperation;
    if (mode != OfficeInteractionMode::editing && mode != OfficeInteractionMode::selecting) return std::nullopt;
    // Selector names may carry a trailing colon, so "moveLeft:" is looked up as "moveLeft".
    if (name.endsWith(u':')) name.chop(1);
    // shiftExtends tells whether the shift key decides the extend flag. Rows without it keep the
    // flag they were written with.
    struct Row {
        const char16_t* name;
        WordSelectorCall call;
        bool shiftExtends;
    };
    static const Row moving[] = {
        {u"moveLeft", {Op::moveCaretVisual, -1}, true},
        {u"moveRight", {Op::moveCaretVisual, 1}, true},
        {u"moveUp", {Op::moveCaretLine, -1}, true},
        {u"moveDown", {Op::moveCaretLine, 1}, true},
        {u"moveBackward", {Op::moveCaret, -1}, true},
        {u"moveForward", {Op::moveCaret, 1}, true},
        {u"moveLeftAndModifySelection", {Op::moveCaretVisual, -1, true}, false},
        {u"moveRightAndModifySelection", {Op::moveCaretVisual, 1, true}, false},
        {u"moveUpAndModifySelection", {Op::moveCaretLine, -1, true}, false},
        {u"moveDownAndModifySelection", {Op::moveCaretLine, 1, true}, false},
        {u"moveWordLeft", {Op::moveCaret, -1}, false},
        {u"moveWordBackward", {Op::moveCaret, -1}, false},
        {u"moveWordRight", {Op::moveCaret, 1}, false},
        {u"moveWordForward", {Op::moveCaret, 1}, false},
        {u"moveToLeftEndOfLine", {Op::moveCaretVisual, -1}, false},
        {u"moveToBeginningOfLine", {Op::moveCaretVisual, -1}, false},
        {u"moveToRightEndOfLine", {Op::moveCaretVisual, 1}, false},
        {u"moveToEndOfLine", {Op::moveCaretVisual, 1}, false},
        {u"selectAll", {Op::selectAll}, false},
    };
    // These rows are reached only while editing, copy included. For deleteSelectionOr the third
    // value means backward deletion, not extending a selection.
    static const Row editing[] = {
        {u"deleteBackward", {Op::deleteSelectionOr, 0, true}, false},
        {u"deleteForward", {Op::deleteSelectionOr, 0, false}, false},
        {u"insertNewline", {Op::insertParagraphBreak}, false},
        {u"undo", {Op::undo}, false},
        {u"redo", {Op::redo}, false},
        {u"copy", {Op::copyToClipboard}, false},
        {u"cut", {Op::cutToClipboard}, false},
        {u"paste", {Op::pasteFromClipboard}, false},
    };
    for (const Row& row : moving) {
        if (name != QStringView(row.name)) continue;
        // The row is copied because the table is static and shared by all calls; shift must not
        // stick to it. "moveLeft" with shift gives a visual step of -1 that extends.
        WordSelectorCall call = row.call;
        if (row.shiftExtends) call.extend = shift;
        return call;
    }
    if (mode != OfficeInteractionMode::editing) return std::nullopt;
    for (const Row& row : editing)
        if (name == QStringView(row.name)) return row.call;
    return std::nullopt;
}

void WordEditorController::onImeSelector(const QString& name) {
    // The hook answers when one is set; otherwise the keyboard is asked for its present state,
    // since the selector name alone does not tell about shift.
    const bool shift =
        shiftPressed_ ? shiftPressed_() : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    if (auto call = imeSelectorCall(name, config()->mode, shift)) performSelector(*call);
}

void WordEditorController::performSelector(const WordSelectorCall& call) {
    switch (call.operation) {
    case WordSelectorOperation::moveCaret: moveCaret(call.delta, call.extend); break;
    case WordSelectorOperation::selectAll: selectAll(); break;
    case WordSelectorOperation::undo: undo(); break;
    case WordSelectorOperation::redo: redo(); break;
    // Here the extend flag carries the direction, true for backward, as set in the table of
    // editing selectors.
    case WordSelectorOperation::deleteSelectionOr: deleteSelectionOr(call.extend); break;
    case WordSelectorOperation::insertParagraphBreak: insertParagraphBreak(); break;
    case WordSelectorOperation::moveCaretVisual: moveCaretVisual(call.delta > 0, call.extend); break;
    case WordSelectorOperation::moveCaretLine: moveCaretLine(call.delta, call.extend); break;
    case WordSelectorOperation::copyToClipboard: copyToClipboard(); break;
    case WordSelectorOperation::cutToClipboard: cutToClipboard(); break;
    case WordSelectorOperation::pasteFromClipboard: pasteFromClipboard(); break;
    }
}

// Moves by UTF-16 units through the active paragraphs, counting the step over a paragraph break as
// one. A selected picture is left first, and at the edge of the text a neighbouring picture or
// equation is selected instead of moving on.
void WordEditorController::moveCaret(int delta, bool extend) {
    if (!config()->allowsSelection()) return;
    if (pictures_.visual() && !extend) {
        leaveSelectedVisual(delta > 0);
        return;
    }
    WordOperationScope scope(walk_);
    const auto& list = paragraphs();
    if (list.empty()) return;
    if (!extend && selectNeighborVisual(delta, true)) return;
    CaretEngine& c = caret();
    const int last = int(list.size()) - 1;
    c.paragraph = std::clamp(c.paragraph, 0, last);
    std::u16string text = list[size_t(c.paragraph)]->text();
    c.offset = std::clamp(c.offset, 0, int(text.size()));
    const bool forward = delta > 0;
    while (delta != 0) {
        if (delta < 0) {
            if (c.offset + delta < 0 && c.paragraph > 0) {
                // The units up to the paragraph's start and one for the break are used up. From
                // offset 2 with -5, -2 remains, and in a previous paragraph of 10 units the caret
                // ends at 8.
                delta += c.offset + 1;
                --c.paragraph;
                text = list[size_t(c.paragraph)]->text();
                c.offset = int(text.size());
                continue;
            }
            c.offset = std::max(c.offset + delta, 0);
        } else {
            // The same count forward: at offset 4 of 5 with a delta of 3, the room is 1, the break
            // takes one more, and the caret ends at offset 1 of the next paragraph. In the last
            // paragraph it stops at the end of the text.
            const int room = int(text.size()) - c.offset;
            if (room < delta && c.paragraph < last) {
                delta -= room + 1;
                ++c.paragraph;
                text = list[size_t(c.paragraph)]->text();
                c.offset = 0;
                continue;
            }
            c.offset = std::min(c.offset + delta, int(text.size()));
        }
        delta = 0;
    }
    // A step never ends inside a surrogate pair: it crosses the whole character.
    c.offset = int(forward ? WmlRunEdit::snapUp(text, size_t(c.offset)) : WmlRunEdit::snapDown(text, size_t(c.offset)));
    if (!extend) c.collapseSelection();
    c.resetBlink();
    pictures_.dropVisual();
    // A sideways move gives up the remembered x, so the next line move measures it again from the
    // new place.
    stickyCaretX_.reset();
    syncImeSelection();
    notifyListeners();
}

void WordEditorController::selectAll() {
    if (!config()->allowsSelection()) return;
    WordOperationScope scope(walk_);
    const auto& list = paragraphs();
    if (list.empty()) return;
    pictures_.dropVisual();
    CaretEngine& c = caret();
    // The anchor sits at the very start and the caret at the end, so extending afterwards moves
    // the end of the selection.
    c.anchorParagraph = 0;
    c.anchorOffset = 0;
    c.paragraph = int(list.size()) - 1;
    c.offset = int(list.back()->text().size());
    c.resetBlink();
    syncImeSelection();
    notifyListeners();
}

QString WordEditorController::semanticsLabel() {
    const auto& strings = *config()->strings;
    // Without a selected picture that has content the label is just the document's name; otherwise
    // the picture's title follows, or a general word when it has none.
    if (!pictures_.visual() || !pictures_.visual()->visual) return strings.wordDocument;
    const QString title = QString::fromStdU16String(pictures_.visual()->visual->title);
    QString label = strings.wordDocument + u", "_qs + (title.isEmpty() ? strings.picture : title);
    if (pictures_.cropMode()) label += u", "_qs + strings.cropMode;
    return label;
}

QString WordEditorController::semanticsValue() {
    const auto& strings = *config()->strings;
    if (!pictures_.visual() || !pictures_.visual()->visual) {
        WordOperationScope scope(walk_);
        const std::u16string text = activeParagraph()->text();
        if (text.empty()) return {};
        // The value is the active paragraph's text up to the caret, not the whole paragraph.
        return QString::fromStdU16String(text.substr(0, size_t(clampToText(caret().offset, text))));
    }
    // Halves away from zero; a picture is never wider than a 64-bit integer of points.
    auto whole = [](double v) { return QString::number(std::isfinite(v) ? qint64(std::round(v)) : 0); };
    // A picture of 120.5 by 80 points is read as 121×80; a size that is not finite is read as 0.
    const OfficeVisual& visual = *pictures_.visual()->visual;
    return strings.picture + u" "_qs + whole(visual.width) + QChar(0x00D7) + whole(visual.height) + u". "_qs +
           strings.pictureHelp;
}

} // namespace kivo
