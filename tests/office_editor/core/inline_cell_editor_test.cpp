// The inline cell editor: clamped carets, ranges and selections, the ends of an edit, the platform's
// values and actions, whole characters under deletion and caret moves, and the keys Qt leaves to it.
#include "office_editor/core/inline_cell_editor.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kivo;

namespace {

// The editor's callbacks capture this, so a Fixture must not be copied or moved. Commits are kept
// as texts and change reports as a count, which lets a test tell one from the other.
struct Fixture {
    explicit Fixture(bool commitOnNewline = true)
        : editor(
              input, [this](const QString& text) { commits.push_back(text); }, [this] { ++changes; }, commitOnNewline) {
    }

    // The editor must stay the last member. Members are built in order and destroyed in reverse,
    // and the editor takes input in its constructor while its callbacks write to commits and
    // changes.
    OfficeTextInput input;
    std::vector<QString> commits;
    int changes = 0;
    InlineCellEditor editor;
};

// A key press as Qt delivers it (events cannot be copied, so cases hold this and make the event).
struct Key {
    int code;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
    // Returning the event as a temporary needs no copy, since it is built directly where the
    // caller uses it.
    QKeyEvent event() const { return QKeyEvent(QEvent::KeyPress, code, modifiers, text); }
};

Key key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    return {code, modifiers, text};
}

// U+1F600, two code units.
const QString kFace = QString::fromUcs4(U"\U0001F600");

} // namespace

TEST(InlineCellEditor, BeginClampsTheCaretAndTakesSingleLineInput) {
    struct Case {
        std::optional<int> caret;
        int expected;
    };
    // In "abc" a missing caret means the end, 3. A caret of 10 is lowered to 3 and one of -2
    // raised to 0, while 1 is in range and stays.
    for (const Case k : {Case{std::nullopt, 3}, Case{10, 3}, Case{-2, 0}, Case{1, 1}}) {
        Fixture f;
        f.editor.begin(u"abc"_qs, k.caret);
        SCOPED_TRACE(k.expected);
        EXPECT_TRUE(f.editor.active());
        EXPECT_EQ(f.editor.caret(), k.expected);
        EXPECT_EQ(f.editor.anchor(), k.expected);
        // Starting an edit reports exactly one change; the counts in the other tests build on
        // this.
        EXPECT_EQ(f.changes, 1);
        // The bridge does not exist until an edit begins, so it is checked before it is used.
        ASSERT_NE(f.editor.bridge(), nullptr);
        EXPECT_TRUE(f.editor.bridge()->isAttached());
        EXPECT_EQ(f.input.editingState().text, u"abc"_qs);
        EXPECT_EQ(f.input.editingState().selectionExtent, k.expected);
        // begin without its third argument is a single-line edit. The platform must learn this
        // twice, by the missing multi-line hint and by the Done label on its Enter key.
        EXPECT_FALSE(f.input.inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
        EXPECT_EQ(f.input.inputMethodQuery(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyDone));
    }
}

TEST(InlineCellEditor, ReplaceRangeRaisesTheEndToTheStart) {
    Fixture f;
    f.editor.begin(u"abcdef"_qs);
    // The start wins when the ends are crossed: 2 is raised to 5, so nothing is removed and X goes
    // in before the f. The caret lands after it, at 5 + 1 = 6.
    f.editor.replaceRange(5, 2, u"X"_qs);
    EXPECT_EQ(f.editor.text(), u"abcdeXf"_qs);
    EXPECT_EQ(f.editor.caret(), 6);
    EXPECT_EQ(f.editor.anchor(), 6);
    EXPECT_EQ(f.input.editingState().text, u"abcdeXf"_qs);
    // The range is clamped to 0 and 7, the whole text, so only the z remains.
    f.editor.replaceRange(-4, 99, u"z"_qs);
    EXPECT_EQ(f.editor.text(), u"z"_qs);
}

TEST(InlineCellEditor, SelectionsSetTheAnchorAndTheCaret) {
    struct Case {
        const char16_t* text;
        std::function<void(InlineCellEditor&)> act;
        int anchor, caret;
    };
    // Each case starts with anchor and caret at 3. Extending moves only the caret, so setCaret(1,
    // true) gives 3 and 1. In "abc def" offset 5 lies in the word from 4 to 7. In the three-line
    // text offset 5 lies in the paragraph from 4 to 7, which leaves out its line break.
    const std::vector<Case> cases = {
        {u"abcd", [](InlineCellEditor& e) { e.setCaret(1, true); }, 3, 1},
        {u"abcd", [](InlineCellEditor& e) { e.setCaret(1, false); }, 1, 1},
        {u"abc def", [](InlineCellEditor& e) { e.selectWord(5); }, 4, 7},
        {u"one\ntwo\nsix", [](InlineCellEditor& e) { e.selectParagraph(5); }, 4, 7},
        {u"abcd", [](InlineCellEditor& e) { e.selectAll(); }, 0, 4},
        {u"abcd", [](InlineCellEditor& e) { e.moveCaret(-2, true); }, 3, 1},
    };
    for (const Case& k : cases) {
        Fixture f;
        const QString text = QString::fromUtf16(k.text);
        SCOPED_TRACE(text.toStdString());
        f.editor.begin(text, 3);
        k.act(f.editor);
        EXPECT_EQ(f.editor.anchor(), k.anchor);
        EXPECT_EQ(f.editor.caret(), k.caret);
        EXPECT_EQ(f.editor.hasSelection(), k.anchor != k.caret);
        // The anchor goes out as the base and the caret as the extent, unsorted, so a selection
        // made backwards, such as 3 to 1, keeps its direction on the platform side.
        EXPECT_EQ(f.input.editingState().selectionBase, k.anchor);
        EXPECT_EQ(f.input.editingState().selectionExtent, k.caret);
        // One report from begin and one from the action, even where the action moves both ends.
        EXPECT_EQ(f.changes, 2);
    }
}

TEST(InlineCellEditor, DeletionAtTheEndsReportsNothing) {
    Fixture f;
    f.editor.begin(u"ab"_qs, 0);
    // Nothing lies before offset 0, just as nothing lies after offset 2 further down. Neither call
    // may report a change.
    f.editor.deleteBackward();
    f.editor.setCaret(2, false);
    f.editor.deleteForward();
    EXPECT_EQ(f.editor.text(), u"ab"_qs);
    EXPECT_EQ(f.changes, 2); // begin and setCaret
    f.editor.setCaret(0, false);
    // Extends from 0 to 2. With a selection, backspace removes all of it and not just one
    // character.
    f.editor.setCaret(2, true);
    f.editor.deleteBackward();
    EXPECT_EQ(f.editor.text(), u""_qs);
}

TEST(InlineCellEditor, DeletionAndMovesTakeWholeCharacters) {
    const QString accented = u"e\u0301"_qs; // e and a combining acute accent
    struct Case {
        const char* name;
        QString text;
        int caret;
        std::function<void(InlineCellEditor&)> act;
        QString expectedText;
        int expectedCaret;
    };
    // "a" followed by the face is three code units, with the pair at 1 and 2, so offset 2 splits
    // it. A caret or insertion there moves back to 1, while a range ending there grows to 3, and
    // no half pair is left. Backspace and delete differ on a cluster: backspace at 2 takes only
    // the accent, delete at 0 takes the letter and its accent. A step of INT_MAX stops at 3, the
    // length of "abc".
    const std::vector<Case> cases = {
        {"backspace removes a surrogate pair at once", u"a"_qs + kFace, 3, [](auto& e) { e.deleteBackward(); }, u"a"_qs,
         1},
        {"delete removes a surrogate pair", u"a"_qs + kFace + u"b"_qs, 1, [](auto& e) { e.deleteForward(); }, u"ab"_qs,
         1},
        {"backspace removes the accent only", accented, 2, [](auto& e) { e.deleteBackward(); }, u"e"_qs, 1},
        {"delete removes the whole cluster", accented + u"x"_qs, 0, [](auto& e) { e.deleteForward(); }, u"x"_qs, 0},
        {"left steps over a pair", u"a"_qs + kFace, 3, [](auto& e) { e.moveCaret(-1, false); }, u"a"_qs + kFace, 1},
        {"right steps over a cluster", accented + u"x"_qs, 0, [](auto& e) { e.moveCaret(1, false); },
         accented + u"x"_qs, 2},
        {"a huge step stops at the end", u"abc"_qs, 0, [](auto& e) { e.moveCaret(INT_MAX, false); }, u"abc"_qs, 3},
        {"a caret inside a pair goes before it", u"a"_qs + kFace, 3, [](auto& e) { e.setCaret(2, false); },
         u"a"_qs + kFace, 1},
        {"an insertion inside a pair goes before it", u"a"_qs + kFace, 3,
         [](auto& e) { e.replaceRange(2, 2, u"x"_qs); }, u"ax"_qs + kFace, 2},
        {"a range ending inside a pair takes the pair", u"a"_qs + kFace + u"b"_qs, 0,
         [](auto& e) { e.replaceRange(0, 2, {}); }, u"b"_qs, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.editor.begin(k.text, k.caret);
        k.act(f.editor);
        EXPECT_EQ(f.editor.text(), k.expectedText);
        EXPECT_EQ(f.editor.caret(), k.expectedCaret);
    }
}

TEST(InlineCellEditor, OperationsThatNeedAnEditDoNothingWhenIdle) {
    Fixture f;
    // Offsets 0 and 0 would be a valid range even in an empty buffer, so it is the missing edit,
    // not the clamping, that must stop this insertion.
    f.editor.replaceRange(0, 0, u"x"_qs);
    f.editor.selectWord(0);
    f.editor.selectParagraph(0);
    f.editor.selectAll();
    f.editor.deleteForward();
    f.editor.deleteBackward();
    f.editor.end();
    EXPECT_EQ(f.editor.text(), u""_qs);
    EXPECT_TRUE(f.commits.empty());
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.editor.bridge(), nullptr); // made on first use
}

TEST(InlineCellEditor, EndCommitsOnceAndLetsInputGo) {
    Fixture f;
    f.editor.begin(u"=A1"_qs);
    f.editor.end();
    // The second call finds no open edit and must not commit the text again.
    f.editor.end();
    EXPECT_EQ(f.commits, std::vector<QString>{u"=A1"_qs});
    EXPECT_FALSE(f.editor.active());
    // Ending detaches the bridge but keeps the object, which is why the pointer can still be
    // followed here.
    EXPECT_FALSE(f.editor.bridge()->isAttached());
    EXPECT_EQ(f.changes, 1); // ending reports through the commit only

    // Cancelling commits nothing; a later edit reuses the bridge.
    const OfficeInputBridge* bridge = f.editor.bridge();
    f.editor.begin(u"x"_qs);
    f.editor.cancel();
    // The one commit is still that of "=A1"; the cancelled "x" did not reach the owner.
    EXPECT_EQ(f.commits.size(), 1u);
    EXPECT_FALSE(f.editor.bridge()->isAttached());
    f.editor.begin(u"y"_qs);
    EXPECT_EQ(f.editor.bridge(), bridge);
}

TEST(InlineCellEditor, PlatformActionsEndTheEditAsTheOwnerAsked) {
    struct Case {
        bool commitOnNewline;
        OfficeInputAction action;
        bool ends;
    };
    // A newline ends the edit only if the owner asked for that in the constructor. Done ends it
    // even when newlines do not.
    for (const Case k : {Case{true, OfficeInputAction::newline, true}, Case{false, OfficeInputAction::newline, false},
                         Case{false, OfficeInputAction::done, true}}) {
        Fixture f(k.commitOnNewline);
        // The edit is multiline exactly when a newline does not commit, so the newline that must
        // not end the edit meets one that can hold it.
        f.editor.begin(u"abc"_qs, std::nullopt, !k.commitOnNewline);
        f.input.performAction(k.action);
        EXPECT_EQ(f.editor.active(), !k.ends);
        // An edit ended by the platform goes through the same commit callback as end(), and one
        // that goes on commits nothing.
        EXPECT_EQ(f.commits.size(), k.ends ? 1u : 0u);
    }
}

TEST(InlineCellEditor, PlatformValuesReplaceTheBufferClamped) {
    Fixture f;
    f.editor.begin(u"ab"_qs);
    // An input-method commit reaches the text as a whole new editing value.
    QInputMethodEvent commit;
    commit.setCommitString(u"\u00E9"_qs);
    // The caret is at 2, the end of "ab", so the accented letter is added there and the caret
    // moves on to 3.
    f.input.inputMethodEvent(&commit);
    EXPECT_EQ(f.editor.text(), u"ab\u00E9"_qs);
    EXPECT_EQ(f.editor.caret(), 3);
    EXPECT_EQ(f.changes, 2);
    // Taken after the commit above, so that the later comparison covers only the value passed
    // straight to the bridge. The bridge is handed out as const, hence the cast there.
    const int sent = f.input.sentCount();

    // A value with an invalid selection: −1 becomes 0, past the end the end; nothing is sent back.
    const_cast<OfficeInputBridge*>(f.editor.bridge())->updateEditingValue({u"xyz"_qs, -1, 9, -1, -1});
    EXPECT_EQ(f.editor.text(), u"xyz"_qs);
    EXPECT_EQ(f.editor.anchor(), 0);
    EXPECT_EQ(f.editor.caret(), 3);
    EXPECT_EQ(f.input.sentCount(), sent);
}

TEST(InlineCellEditor, KeysQtLeavesToTheEditor) {
    struct Case {
        const char* name;
        bool multiline;
        QString text;
        int anchor, caret;
        Key press;
        bool handled;
        QString expectedText;
        int expectedAnchor, expectedCaret;
        // How often the commit callback ran, which tells an Enter that ended the edit from one
        // that was merely handled.
        size_t commits;
    };
    // In "abcd" the selection from 1 to 3 is "bc"; typing x gives "axd" with the caret at 2. Home
    // and End stay within the line: "cd" in the multiline text runs from 3 to 5, so from 4 they go
    // to 3 and 5. The last two cases carry a text that is a control character, and it must not be
    // inserted.
    const std::vector<Case> cases = {
        {"a typed character replaces the selection", false, u"abcd"_qs, 1, 3, key(Qt::Key_X, Qt::NoModifier, u"x"_qs),
         true, u"axd"_qs, 2, 2, 0},
        {"backspace", false, u"abc"_qs, 2, 2, key(Qt::Key_Backspace), true, u"ac"_qs, 1, 1, 0},
        {"delete", false, u"abc"_qs, 0, 0, key(Qt::Key_Delete), true, u"bc"_qs, 0, 0, 0},
        {"shift left extends", false, u"abc"_qs, 2, 2, key(Qt::Key_Left, Qt::ShiftModifier), true, u"abc"_qs, 2, 1, 0},
        {"right moves", false, u"abc"_qs, 2, 2, key(Qt::Key_Right), true, u"abc"_qs, 3, 3, 0},
        {"home goes to the start", false, u"abc"_qs, 2, 2, key(Qt::Key_Home), true, u"abc"_qs, 0, 0, 0},
        {"end of a line", true, u"ab\ncd\nef"_qs, 4, 4, key(Qt::Key_End), true, u"ab\ncd\nef"_qs, 5, 5, 0},
        {"home of a line", true, u"ab\ncd"_qs, 4, 4, key(Qt::Key_Home), true, u"ab\ncd"_qs, 3, 3, 0},
        {"enter ends a single-line edit", false, u"abc"_qs, 1, 1, key(Qt::Key_Return), true, u"abc"_qs, 1, 1, 1},
        {"enter breaks a multiline one", true, u"abc"_qs, 1, 1, key(Qt::Key_Enter), true, u"a\nbc"_qs, 2, 2, 0},
        {"control keys are the owner's", false, u"abc"_qs, 1, 1, key(Qt::Key_A, Qt::ControlModifier, u"\x01"_qs), false,
         u"abc"_qs, 1, 1, 0},
        {"control characters are not typed", false, u"abc"_qs, 1, 1, key(Qt::Key_Escape, Qt::NoModifier, u"\x1b"_qs),
         false, u"abc"_qs, 1, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Enter commits in the single-line cases and inserts a line break in the multiline ones,
        // so both settings come from the same flag.
        Fixture f(!k.multiline);
        f.editor.begin(k.text, k.anchor, k.multiline);
        // begin puts both ends at the anchor, and extending then moves only the caret. Where the
        // two are equal the selection stays empty.
        f.editor.setCaret(k.caret, true);
        // False tells the owner that the key is still unused, so it can act on shortcuts such as
        // Ctrl+A itself.
        EXPECT_EQ(f.editor.handleKey(k.press.event()), k.handled);
        EXPECT_EQ(f.editor.text(), k.expectedText);
        EXPECT_EQ(f.editor.anchor(), k.expectedAnchor);
        EXPECT_EQ(f.editor.caret(), k.expectedCaret);
        EXPECT_EQ(f.commits.size(), k.commits);
    }
    // Without an open edit even a plain character is refused and the buffer stays empty.
    Fixture idle;
    EXPECT_FALSE(idle.editor.handleKey(key(Qt::Key_X, Qt::NoModifier, u"x"_qs).event()));
    EXPECT_EQ(idle.editor.text(), u""_qs);
}
