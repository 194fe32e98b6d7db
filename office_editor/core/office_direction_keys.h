#pragma once

#include <QObject>

#include <optional>
#include <set>

class QKeyEvent;

namespace kivo {

// A key as the direction gesture sees it: the modifiers with their side, or any other key.
enum class OfficeKey {
    controlLeft,
    controlRight,
    shiftLeft,
    shiftRight,
    altLeft,
    altRight,
    metaLeft,
    metaRight,
    control,
    shift,
    alt,
    meta,
    other
};

// The key of an event with its side, read from the native scan code (Qt's key code has no side).
OfficeKey officeKeyOf(const QKeyEvent& event);

// The keys held down in the application, with sides, kept by an application event filter: a press
// adds, a release removes (auto-repeats change nothing), and losing the focus or the active
// window clears the set, since the releases then go elsewhere.
class OfficePressedKeys : public QObject {
    Q_OBJECT
public:
    explicit OfficePressedKeys(QObject* parent = nullptr);

    // Follows every key event of the application.
    void installOn(QObject* application);
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool contains(OfficeKey key) const { return keys_.count(key) > 0; }
    // Whether a key that is no modifier is held.
    bool holdsOtherKey() const { return !others_.empty(); }
    bool empty() const { return keys_.empty() && others_.empty(); }
    void clear();

    // Applies one key event to the set (what the filter does).
    void apply(const QKeyEvent& event);

private:
    std::set<OfficeKey> keys_;
    std::set<int> others_; // Qt key codes of the keys that are no modifiers
};

// The paragraph-direction gesture, Ctrl with the Shift key of one side: true (right-to-left),
// false (left-to-right) or none. Only a first press of Ctrl or Shift counts; Alt or any other key
// held besides the modifiers cancels it; Meta does not.
std::optional<bool> officeDirectionFromKeyEvent(const QKeyEvent& event, const OfficePressedKeys& pressed);

} // namespace kivo
