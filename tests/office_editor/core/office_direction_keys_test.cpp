// The paragraph-direction gesture from hand-built key events with native scan codes, passed
// through the application event filter that keeps the pressed keys.
#include "office_editor/core/office_direction_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

using namespace kivo;

namespace {

// Qt gives both Ctrl keys the same key value, and both Shifts likewise, so the native scan code
// has to travel along to tell left from right.
struct Key {
    Qt::Key key;
    quint32 scanCode;
};

#if defined(Q_OS_WIN)
// The right Ctrl is the left one's code plus 0x100, while the two Shifts have separate codes, so
// the side cannot be read from one bit for all keys.
const Key kCtrlLeft{Qt::Key_Control, 0x01D}, kCtrlRight{Qt::Key_Control, 0x11D};
const Key kShiftLeft{Qt::Key_Shift, 0x02A}, kShiftRight{Qt::Key_Shift, 0x036};
const Key kAltLeft{Qt::Key_Alt, 0x038}, kMetaLeft{Qt::Key_Meta, 0x15B};
const Key kLetterA{Qt::Key_A, 0x01E};
#else
// Used on every platform other than Windows; these values must agree with what the tested code
// expects there.
const Key kCtrlLeft{Qt::Key_Control, 37}, kCtrlRight{Qt::Key_Control, 105};
const Key kShiftLeft{Qt::Key_Shift, 50}, kShiftRight{Qt::Key_Shift, 62};
const Key kAltLeft{Qt::Key_Alt, 64}, kMetaLeft{Qt::Key_Meta, 133};
const Key kLetterA{Qt::Key_A, 38};
#endif

// Modifiers are left empty even while Ctrl or Shift is held, so a gesture can only be recognised
// from the tracked keys and the scan codes, not from the event's modifier flags.
QKeyEvent event(QEvent::Type type, const Key& key, bool autoRepeat = false) {
    return QKeyEvent(type, key.key, Qt::NoModifier, key.scanCode, 0, 0, QString(), autoRepeat);
}

// Presses `held` in order, then reads the gesture from pressing `last`, all through the filter.
std::optional<bool> gesture(const std::vector<Key>& held, const Key& last, bool autoRepeat = false) {
    // A new set for each call, because the held keys are never released here and would otherwise
    // leak into the next case.
    OfficePressedKeys pressed;
    pressed.installOn(QApplication::instance());
    // The widget need not be shown or focused: sendEvent delivers at once and passes the
    // application's event filters on the way.
    QWidget target;
    target.setObjectName(QStringLiteral("office-direction-target"));
    for (const Key& key : held) {
        QKeyEvent press = event(QEvent::KeyPress, key);
        QApplication::sendEvent(&target, &press);
    }
    // The last key goes through the filter as well, so the set already contains it when the
    // gesture is read.
    QKeyEvent press = event(QEvent::KeyPress, last, autoRepeat);
    QApplication::sendEvent(&target, &press);
    return officeDirectionFromKeyEvent(press, pressed);
}

} // namespace

TEST(OfficeDirectionKeysTest, CtrlWithTheShiftOfOneSideSetsTheDirection) {
    struct Case {
        const char* name;
        std::vector<Key> held;
        Key last;
        // True for the right Shift, false for the left, and no value when the keys make no
        // gesture.
        std::optional<bool> expected;
        bool autoRepeat = false;
    };
    // The side of the Shift decides and the side of the Ctrl does not: right Shift gives true with
    // either Ctrl. The order of pressing is free, but both Shifts, an Alt or a letter in the set
    // cancel the gesture, while Meta does not.
    const std::vector<Case> cases = {
        {"left Ctrl + right Shift", {kCtrlLeft}, kShiftRight, true},
        {"right Ctrl + left Shift", {kCtrlRight}, kShiftLeft, false},
        {"right Ctrl + right Shift", {kCtrlRight}, kShiftRight, true},
        {"left Shift then left Ctrl", {kShiftLeft}, kCtrlLeft, false},
        {"both Shifts", {kCtrlLeft, kShiftLeft}, kShiftRight, std::nullopt},
        {"with Alt", {kAltLeft, kCtrlLeft}, kShiftRight, std::nullopt},
        {"with a letter", {kLetterA, kCtrlLeft}, kShiftRight, std::nullopt},
        {"Meta is no hindrance", {kMetaLeft, kCtrlLeft}, kShiftRight, true},
        {"a repeat", {kCtrlLeft}, kShiftRight, std::nullopt, true},
        {"Shift alone", {}, kShiftRight, std::nullopt},
        {"a letter pressed last", {kCtrlLeft, kShiftRight}, kLetterA, std::nullopt},
        {"both Ctrls and one Shift", {kCtrlLeft, kCtrlRight}, kShiftRight, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so an absent gesture is not mistaken for the left direction, which
        // is false.
        EXPECT_EQ(gesture(c.held, c.last, c.autoRepeat), c.expected);
    }
}

TEST(OfficeDirectionKeysTest, ReleasesRemoveKeysAndLosingTheFocusClearsTheSet) {
    OfficePressedKeys pressed;
    pressed.installOn(QApplication::instance());
    QWidget target;
    auto send = [&](QEvent::Type type, const Key& key, bool autoRepeat = false) {
        QKeyEvent e = event(type, key, autoRepeat);
        QApplication::sendEvent(&target, &e);
    };
    send(QEvent::KeyPress, kCtrlLeft);
    send(QEvent::KeyPress, kLetterA);
    send(QEvent::KeyRelease, kLetterA);
    // The left Ctrl is still down, so this also shows that a Ctrl does not count as another key.
    EXPECT_FALSE(pressed.holdsOtherKey());
    send(QEvent::KeyRelease, kCtrlLeft, true); // an auto-repeat release changes nothing
    EXPECT_TRUE(pressed.contains(OfficeKey::controlLeft));
    // The left Ctrl is still in the set, as just checked, so an empty set afterwards can only come
    // from the focus loss. Without that clearing, a key released in another window would seem held
    // forever.
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(&target, &focusOut);
    EXPECT_TRUE(pressed.empty());
}

TEST(OfficeDirectionKeysTest, KeysReadTheirSideFromTheScanCode) {
    EXPECT_EQ(officeKeyOf(event(QEvent::KeyPress, kCtrlRight)), OfficeKey::controlRight);
    EXPECT_EQ(officeKeyOf(event(QEvent::KeyPress, kShiftLeft)), OfficeKey::shiftLeft);
    // A scan code of 0 matches neither side, so the key is still known as Ctrl but without a side.
    EXPECT_EQ(officeKeyOf(event(QEvent::KeyPress, Key{Qt::Key_Control, 0})), OfficeKey::control);
    EXPECT_EQ(officeKeyOf(event(QEvent::KeyPress, kLetterA)), OfficeKey::other);
}
