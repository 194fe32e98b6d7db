#pragma once

#include "office_editor/core/office_input_bridge.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace kivo {

// The in-place text buffer of a cell edit (single line) or of the text of a slide shape or table
// cell (multiline): the text, a caret and a selection anchor, kept in step with the platform's
// text input through an `OfficeInputBridge` created on first use. It paints nothing and notifies
// nobody itself: every change of text, caret or anchor goes to `onChanged`, the end of an edit to
// `onCommit`. UI thread only.
//
// Offsets count UTF-16 code units, but the editor never cuts a character in two: the caret never
// rests inside a surrogate pair, arrows step whole grapheme clusters, Backspace removes one code
// point and Delete one cluster, so no lone surrogate reaches a cell or a shape.
class InlineCellEditor {
public:
    using CommitCallback = std::function<void(const QString&)>;
    using ChangedCallback = std::function<void()>;

    // `commitOnNewline`: a newline from the platform ends the edit (sheet cells); otherwise the
    // newline reaches the buffer as text (slide text).
    InlineCellEditor(OfficeTextInput& textInput, CommitCallback onCommit, ChangedCallback onChanged,
                     bool commitOnNewline);
    ~InlineCellEditor();
    InlineCellEditor(const InlineCellEditor&) = delete;
    InlineCellEditor& operator=(const InlineCellEditor&) = delete;

    const QString& text() const { return text_; }
    bool active() const { return active_; }
    int caret() const { return caret_; }
    int anchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != caret_; }
    bool commitOnNewline() const { return commitOnNewline_; }
    bool multiline() const { return multiline_; }
    // Null until the first edit takes text input.
    const OfficeInputBridge* bridge() const { return bridge_.get(); }

    // Starts an edit (a second begin restarts with the new text, committing nothing); the caret
    // defaults to the end of the text.
    void begin(const QString& text, std::optional<int> caret = std::nullopt, bool multiline = false);
    // Finishes an open edit: inactive first, then `onCommit`, then the text input is let go.
    void end();
    // Abandons an open edit without committing and lets the text input go; reports nothing.
    void cancel();

    // Caret and selection work whether or not an edit is open (owners call them only during one).
    void setCaret(int index, bool extend);
    // Moves by `delta` grapheme clusters, forwards for a positive delta.
    void moveCaret(int delta, bool extend);

    // The rest need an open edit and do nothing without one.
    void replaceRange(int start, int end, const QString& replacement);
    void selectWord(int index);
    void selectParagraph(int index);
    void selectAll();
    // Without a selection: Delete removes the cluster after the caret, Backspace the code point
    // before it; at the ends nothing happens and nothing is reported.
    void deleteForward();
    void deleteBackward();

    // The edits Qt leaves to the editor while it has text input: typed characters, Backspace and
    // Delete, Left and Right (Shift extends), Home and End (of the line), Enter (a line break when
    // multiline, else the done action). Answers whether the key was used; Control or Meta keys
    // and keys without an edit are not.
    bool handleKey(const QKeyEvent& event);

private:
    OfficeInputBridge& ensureBridge();
    void syncBridge();
    void setSelection(int anchor, int caret);
    void onValue(const OfficeEditingValue& value);
    void onAction(OfficeInputAction action);
    int clampOffset(int offset) const;

    OfficeTextInput& textInput_;
    CommitCallback onCommit_;
    ChangedCallback onChanged_;
    bool commitOnNewline_;
    std::unique_ptr<OfficeInputBridge> bridge_;
    QString text_;
    bool active_ = false;
    int caret_ = 0;
    int anchor_ = 0;
    bool multiline_ = false;
};

} // namespace kivo
