/*
 * Tracks which keys are held, with the side of each modifier, and turns Ctrl plus Shift into a
 * paragraph direction. The event filter feeds key events to `apply`, which files each key by what
 * `officeKeyOf` returns. `officeDirectionFromKeyEvent` then reads that held set, so the press it
 * is asked about must already have been applied.
 */
#include "office_editor/core/office_direction_keys.h"

#include <QEvent>
#include <QKeyEvent>

namespace kivo {

namespace {

// Native scan codes of the modifiers with sides. Windows gives set-1 scan codes with 0x100 for the
// extended (right-hand) keys; X11 and Wayland give XKB key codes (evdev + 8).
struct SidedCode {
    quint32 code;
    OfficeKey key;
};

#if defined(Q_OS_WIN)
constexpr SidedCode kSided[] = {
    {0x01D, OfficeKey::controlLeft}, {0x11D, OfficeKey::controlRight}, {0x02A, OfficeKey::shiftLeft},
    {0x036, OfficeKey::shiftRight},  {0x038, OfficeKey::altLeft},      {0x138, OfficeKey::altRight},
    {0x15B, OfficeKey::metaLeft},    {0x15C, OfficeKey::metaRight},
};
#else
constexpr SidedCode kSided[] = {
    {37, OfficeKey::controlLeft}, {105, OfficeKey::controlRight}, {50, OfficeKey::shiftLeft},
    {62, OfficeKey::shiftRight},  {64, OfficeKey::altLeft},       {108, OfficeKey::altRight},
    {133, OfficeKey::metaLeft},   {134, OfficeKey::metaRight},
};
#endif

bool isModifier(OfficeKey key) {
    return key != OfficeKey::other;
}

} // namespace

// The Qt key code is checked first, so keys that are no modifiers never reach the scan code table.
// A modifier whose scan code is not listed keeps its sideless value. On Windows, Key_Shift with
// scan code 0x036 gives `shiftRight`.
OfficeKey officeKeyOf(const QKeyEvent& event) {
    OfficeKey generic = OfficeKey::other;
    switch (event.key()) {
    case Qt::Key_Control: generic = OfficeKey::control; break;
    case Qt::Key_Shift: generic = OfficeKey::shift; break;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: generic = OfficeKey::alt; break;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: generic = OfficeKey::meta; break;
    default: return OfficeKey::other;
    }
    for (const auto& sided : kSided)
        if (sided.code == event.nativeScanCode()) return sided.key;
    return generic;
}

OfficePressedKeys::OfficePressedKeys(QObject* parent) : QObject(parent) {}

void OfficePressedKeys::installOn(QObject* application) {
    application->installEventFilter(this);
}

bool OfficePressedKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key event reaches the filter once per object on its way (the window, the focus
        // widget, its parents when ignored); adding and removing are idempotent, so that is fine.
        apply(*static_cast<QKeyEvent*>(event));
        break;
    }
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate: clear(); break;
    case QEvent::FocusOut:
        // Objects that are not widgets, such as windows, can get FocusOut too; they leave the set
        // as it is.
        if (watched->isWidgetType()) clear();
        break;
    default: break;
    }
    // The filter only observes: false lets the event go on to its target.
    return false;
}

void OfficePressedKeys::apply(const QKeyEvent& event) {
    if (event.isAutoRepeat()) return;
    const OfficeKey key = officeKeyOf(event);
    if (event.type() == QEvent::KeyPress) {
        // Each side is its own entry, so releasing left Shift keeps a held right Shift. Other keys
        // are told apart by Qt key code, since `officeKeyOf` gives `other` for them all.
        if (isModifier(key))
            keys_.insert(key);
        else
            others_.insert(event.key());
    } else if (event.type() == QEvent::KeyRelease) {
        if (isModifier(key))
            keys_.erase(key);
        else
            others_.erase(event.key());
    }
}

void OfficePressedKeys::clear() {
    keys_.clear();
    others_.clear();
}

std::optional<bool> officeDirectionFromKeyEvent(const QKeyEvent& event, const OfficePressedKeys& pressed) {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return std::nullopt;
    if (event.key() != Qt::Key_Control && event.key() != Qt::Key_Shift) return std::nullopt;
    // A sideless Ctrl or Shift matches none of these four and so cannot give a direction by
    // itself, while a sideless Alt still cancels.
    const bool leftCtrl = pressed.contains(OfficeKey::controlLeft);
    const bool rightCtrl = pressed.contains(OfficeKey::controlRight);
    const bool leftShift = pressed.contains(OfficeKey::shiftLeft);
    const bool rightShift = pressed.contains(OfficeKey::shiftRight);
    const bool alt = pressed.contains(OfficeKey::alt) || pressed.contains(OfficeKey::altLeft) ||
                     pressed.contains(OfficeKey::altRight);
    if (pressed.holdsOtherKey() || alt) return std::nullopt;
    if (!leftCtrl && !rightCtrl) return std::nullopt;
    // The side of Shift decides, whichever Ctrl is held: left Ctrl with right Shift passes both
    // matched pairs and gives true further down. Both Shifts, or neither, give no direction.
    if (rightCtrl && rightShift && !leftCtrl && !leftShift) return true;
    if (leftCtrl && leftShift && !rightCtrl && !rightShift) return false;
    if (rightShift && !leftShift) return true;
    if (leftShift && !rightShift) return false;
    return std::nullopt;
}

} // namespace kivo
