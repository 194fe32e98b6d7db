// The text-input bridge over Qt's input method, offscreen: values stored while detached go with the
// next attach, one connection per bridge, another client's connection left alone, and a commit from
// the input method reaching the editor as a whole new editing value.
#include "office_editor/core/office_input_bridge.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// An editor view as the editors have it: draws its own text and forwards the input method to the
// application's text input.
class EditorView : public QWidget {
public:
    explicit EditorView(OfficeTextInput& input) : input_(input) {
        setObjectName(QStringLiteral("office-editor-view"));
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override { input_.inputMethodEvent(event); }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override { return input_.inputMethodQuery(query); }

private:
    OfficeTextInput& input_;
};

struct Fixture {
    OfficeTextInput input;
    std::vector<OfficeEditingValue> values;
    std::vector<OfficeInputAction> actions;
    std::vector<QString> selectors;
    OfficeInputBridge bridge{input, [this](const OfficeEditingValue& v) { values.push_back(v); },
                             [this](OfficeInputAction a) { actions.push_back(a); },
                             [this](const QString& s) { selectors.push_back(s); }};
};

OfficeEditingValue valueOf(const QString& text, int caret) { return {text, caret, caret, -1, -1}; }

} // namespace

TEST(OfficeInputBridgeTest, AValueSetWhileDetachedIsSentByTheNextAttach) {
    Fixture f;
    f.bridge.setValue(valueOf(u"abc"_qs, 3));
    EXPECT_EQ(f.input.sentCount(), 0);
    EXPECT_EQ(f.bridge.value().text, u"abc"_qs);
    f.bridge.attach(true);
    EXPECT_TRUE(f.bridge.isAttached());
    EXPECT_EQ(f.input.sentCount(), 1);
    EXPECT_EQ(f.input.editingState(), valueOf(u"abc"_qs, 3));
    EXPECT_EQ(f.input.inputMethodQuery(Qt::ImSurroundingText).toString(), u"abc"_qs);
    EXPECT_EQ(f.input.inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    f.bridge.setValue(valueOf(u"abcd"_qs, 4));
    EXPECT_EQ(f.input.sentCount(), 2);
}

TEST(OfficeInputBridgeTest, TwoAttachesKeepOneConnection) {
    Fixture f;
    f.bridge.attach(true);
    const auto first = f.input.current();
    f.bridge.attach(true);
    EXPECT_EQ(f.input.current(), first);
    EXPECT_EQ(f.input.openedCount(), 1);
    EXPECT_EQ(f.input.sentCount(), 2); // shown and sent again
    EXPECT_TRUE(f.input.inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
}

TEST(OfficeInputBridgeTest, DetachAfterAnotherClientTookInputLeavesItsConnection) {
    Fixture f;
    f.bridge.attach(true);
    std::vector<OfficeEditingValue> otherValues;
    OfficeInputBridge other(f.input, [&](const OfficeEditingValue& v) { otherValues.push_back(v); }, {});
    other.attach(false, OfficeInputAction::done);
    EXPECT_FALSE(f.bridge.isAttached()); // replaced without being told
    f.bridge.detach();
    EXPECT_TRUE(other.isAttached());
    EXPECT_EQ(f.input.inputMethodQuery(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyDone));
    // The replaced bridge no longer sends.
    const int sent = f.input.sentCount();
    f.bridge.setValue(valueOf(u"x"_qs, 1));
    EXPECT_EQ(f.input.sentCount(), sent);
    other.detach();
    EXPECT_FALSE(f.input.current());
}

TEST(OfficeInputBridgeTest, ACommitFromTheInputMethodReachesOnValueWithTheCaretAfterIt) {
    Fixture f;
    EditorView view(f.input);
    view.show();
    view.activateWindow();
    view.setFocus();
    QApplication::processEvents();
    f.bridge.setValue(valueOf(u"ab"_qs, 1));
    f.bridge.attach(true);

    QInputMethodEvent preedit(u"ni"_qs, {});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_EQ(f.input.preedit(), u"ni"_qs);
    EXPECT_TRUE(f.values.empty()); // composition stays outside the model

    QInputMethodEvent commit;
    commit.setCommitString(u"你好"_qs);
    QApplication::sendEvent(&view, &commit);
    ASSERT_EQ(f.values.size(), 1u);
    EXPECT_EQ(f.values[0], valueOf(u"a你好b"_qs, 3));
    EXPECT_EQ(f.bridge.value(), f.values[0]);
    EXPECT_TRUE(f.input.preedit().isEmpty());

    // A replacement relative to the caret (the input method correcting the word before it).
    QInputMethodEvent replace;
    replace.setCommitString(u"X"_qs, -2, 2);
    QApplication::sendEvent(&view, &replace);
    ASSERT_EQ(f.values.size(), 2u);
    EXPECT_EQ(f.values[1], valueOf(u"aXb"_qs, 2));
}

TEST(OfficeInputBridgeTest, ActionsSelectorsAndAPlatformCloseReachTheCurrentClient) {
    Fixture f;
    f.bridge.attach(true);
    f.input.performAction(OfficeInputAction::newline);
    EXPECT_EQ(f.actions, (std::vector<OfficeInputAction>{OfficeInputAction::newline}));
    f.bridge.performSelector(u"moveWordLeft:"_qs);
    EXPECT_EQ(f.selectors, (std::vector<QString>{u"moveWordLeft:"_qs}));
    f.input.platformClosed();
    EXPECT_FALSE(f.bridge.isAttached());
    // A bridge without a selector callback ignores selectors.
    OfficeInputBridge plain(f.input, {}, {});
    plain.performSelector(u"x"_qs);
}

TEST(OfficeInputBridgeTest, ABridgeDestroyedWhileAttachedIsNeverCalledBack) {
    OfficeTextInput input;
    {
        OfficeInputBridge bridge(input, [](const OfficeEditingValue&) { FAIL(); }, {});
        bridge.attach(true);
    }
    EXPECT_FALSE(input.current());
    QInputMethodEvent commit;
    commit.setCommitString(u"x"_qs);
    input.inputMethodEvent(&commit);
}
