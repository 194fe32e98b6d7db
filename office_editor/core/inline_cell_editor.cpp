/*
 * Holds the text of an edit with its caret and anchor, and turns keys, calls from the owner and
 * platform input into changes of those three. Editing and movement keys end in `replaceRange` or
 * `setSelection`, which hand the new state to the bridge before they tell the owner. A value
 * coming from the bridge takes the opposite path: it is stored and reported, but not sent back.
 * `begin` opens the edit that keys and text changes need, and `end` or `cancel` closes it.
 */
#include "office_editor/core/inline_cell_editor.h"

#include "office_editor/core/caret_engine.h"

#include <QKeyEvent>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

// Moves an offset that sits between the halves of a surrogate pair to the pair's start.
int snapDown(const QString& text, int offset) {
    if (offset > 0 && offset < text.size() && text.at(offset).isLowSurrogate() && text.at(offset - 1).isHighSurrogate())
        return offset - 1;
    return offset;
}

// The counterpart for the end of a range: with one surrogate pair as the whole text, offset 1
// becomes 2 here and 0 in `snapDown`, so a range using both covers the pair.
int snapUp(const QString& text, int offset) {
    if (offset > 0 && offset < text.size() && text.at(offset).isLowSurrogate() && text.at(offset - 1).isHighSurrogate())
        return offset + 1;
    return offset;
}

// The grapheme-cluster boundary after (or before) `offset`; the text's end (or 0) when none.
int nextCluster(const QString& text, int offset) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? int(text.size()) : int(next);
}

int previousCluster(const QString& text, int offset) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 0 : int(previous);
}

} // namespace

InlineCellEditor::InlineCellEditor(OfficeTextInput& textInput, CommitCallback onCommit, ChangedCallback onChanged,
                                   bool commitOnNewline)
    : textInput_(textInput),
      onCommit_(std::move(onCommit)),
      onChanged_(std::move(onChanged)),
      commitOnNewline_(commitOnNewline) {}

InlineCellEditor::~InlineCellEditor() = default;

OfficeInputBridge& InlineCellEditor::ensureBridge() {
    // The callbacks hold `this`, which stays valid because the editor can be neither copied nor
    // moved and owns the bridge.
    if (!bridge_) {
        bridge_ = std::make_unique<OfficeInputBridge>(
            textInput_, [this](const OfficeEditingValue& value) { onValue(value); },
            [this](OfficeInputAction action) { onAction(action); });
    }
    return *bridge_;
}

int InlineCellEditor::clampOffset(int offset) const {
    return snapDown(text_, std::clamp(offset, 0, int(text_.size())));
}

void InlineCellEditor::begin(const QString& text, std::optional<int> caret, bool multiline) {
    active_ = true;
    multiline_ = multiline;
    text_ = text;
    // The new text has to be stored by now, because the clamp measures the offset against `text_`.
    caret_ = anchor_ = clampOffset(caret.value_or(int(text_.size())));
    ensureBridge().setValue({text_, caret_, caret_, -1, -1});
    ensureBridge().attach(multiline, multiline ? OfficeInputAction::newline : OfficeInputAction::done);
    if (onChanged_) onChanged_();
}

void InlineCellEditor::end() {
    if (!active_) return;
    // Cleared before the callback, so an `end` or `cancel` called from inside `onCommit` stops at
    // the guard and the text is not committed twice.
    active_ = false;
    if (onCommit_) onCommit_(text_);
    if (bridge_) bridge_->detach();
}

void InlineCellEditor::cancel() {
    if (!active_) return;
    active_ = false;
    if (bridge_) bridge_->detach();
}

void InlineCellEditor::syncBridge() {
    ensureBridge().setValue({text_, clampOffset(anchor_), clampOffset(caret_), -1, -1});
}

void InlineCellEditor::setSelection(int anchor, int caret) {
    anchor_ = anchor;
    caret_ = caret;
    syncBridge();
    if (onChanged_) onChanged_();
}

void InlineCellEditor::setCaret(int index, bool extend) {
    const int caret = clampOffset(index);
    // When extending, the anchor stays where it was and the caret alone moves; otherwise both land
    // on the same offset and the selection is gone.
    setSelection(extend ? anchor_ : caret, caret);
}

void InlineCellEditor::moveCaret(int delta, bool extend) {
    int caret = caret_;
    // Each step moves at least one unit, so the walk ends within the text's length.
    for (int n = std::abs(delta); n > 0; --n) {
        const int next = delta > 0 ? nextCluster(text_, caret) : previousCluster(text_, caret);
        // At either end of the text the helpers give back the offset they were given, so a large
        // delta stops here instead of repeating the same lookup.
        if (next == caret) break;
        caret = next;
    }
    setCaret(caret, extend);
}

void InlineCellEditor::replaceRange(int start, int end, const QString& replacement) {
    if (!active_) return;
    // A range that cuts a surrogate pair widens to the whole pair; an insertion inside one goes
    // before it.
    const int s0 = std::clamp(start, 0, int(text_.size()));
    // The lower bound is the start, so a reversed range turns into an insertion: start 5 and end 2
    // in a text of ten units insert at 5 and remove nothing.
    const int e0 = std::clamp(end, s0, int(text_.size()));
    const int s = snapDown(text_, s0);
    // An insertion must not widen. At offset 1 inside a pair that fills 0 to 2, both ends become
    // 0; snapping the end up would give 2 and delete the pair.
    const int e = e0 == s0 ? s : snapUp(text_, e0);
    text_ = text_.left(s) + replacement + text_.mid(e);
    caret_ = anchor_ = s + int(replacement.size());
    syncBridge();
    if (onChanged_) onChanged_();
}

void InlineCellEditor::selectWord(int index) {
    if (!active_) return;
    const CaretSpan span = CaretEngine::wordBounds(text_, index);
    // The start snaps down and the end up, so a pair at either edge is selected whole. The anchor
    // goes to the start and the caret to the end, ready for extending forwards.
    setSelection(clampOffset(span.start), snapUp(text_, std::clamp(span.end, 0, int(text_.size()))));
}

void InlineCellEditor::selectParagraph(int index) {
    if (!active_) return;
    const CaretSpan span = CaretEngine::paragraphBounds(text_, index);
    setSelection(clampOffset(span.start), snapUp(text_, std::clamp(span.end, 0, int(text_.size()))));
}

void InlineCellEditor::selectAll() {
    if (!active_) return;
    setSelection(0, int(text_.size()));
}

void InlineCellEditor::deleteForward() {
    if (!active_) return;
    if (hasSelection()) return replaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), {});
    if (caret_ >= text_.size()) return;
    // For an "e" followed by a combining accent, Delete at 0 removes both units, while Backspace
    // at 2 removes the accent alone.
    replaceRange(caret_, nextCluster(text_, caret_), {});
}

void InlineCellEditor::deleteBackward() {
    if (!active_) return;
    if (hasSelection()) return replaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), {});
    if (caret_ <= 0) return;
    // One code point: a character and its accent typed as two keys go one key at a time.
    replaceRange(snapDown(text_, caret_ - 1), caret_, {});
}

void InlineCellEditor::onValue(const OfficeEditingValue& value) {
    // The text comes first because both offsets are clamped against it. The bridge is not updated
    // here, as the value came from there.
    text_ = value.text;
    caret_ = clampOffset(value.selectionExtent);
    anchor_ = clampOffset(value.selectionBase);
    if (onChanged_) onChanged_();
}

void InlineCellEditor::onAction(OfficeInputAction action) {
    switch (action) {
    case OfficeInputAction::done: end(); return;
    case OfficeInputAction::newline:
        if (commitOnNewline_) end();
        return;
    }
}

bool InlineCellEditor::handleKey(const QKeyEvent& event) {
    if (!active_ || event.type() != QEvent::KeyPress) return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const int selStart = std::min(anchor_, caret_), selEnd = std::max(anchor_, caret_);
    switch (event.key()) {
    case Qt::Key_Backspace: deleteBackward(); return true;
    case Qt::Key_Delete: deleteForward(); return true;
    case Qt::Key_Left: moveCaret(-1, shift); return true;
    case Qt::Key_Right: moveCaret(1, shift); return true;
    // In a multiline text Home and End stop at the bounds of the caret's paragraph; a single line
    // uses the whole text.
    case Qt::Key_Home: setCaret(multiline_ ? CaretEngine::paragraphBounds(text_, caret_).start : 0, shift); return true;
    case Qt::Key_End:
        setCaret(multiline_ ? CaretEngine::paragraphBounds(text_, caret_).end : int(text_.size()), shift);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (multiline_)
            replaceRange(selStart, selEnd, QStringLiteral("\n"));
        else
            onAction(OfficeInputAction::done);
        return true;
    default: break;
    }
    const QString typed = event.text();
    if (typed.isEmpty()) return false;
    // One control character turns down the whole input. Tab and Escape arrive with the texts 0x09
    // and 0x1B, so they go back to the caller unused instead of entering the buffer.
    for (const QChar ch : typed)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return false;
    replaceRange(selStart, selEnd, typed);
    return true;
}

} // namespace kivo
