#pragma once

#include <QObject>
#include <optional>

namespace vudozor {

// What the platform says about presentation: reduced motion, high contrast, the system colour
// scheme and whether translucent windows are composited. Qt 6.4 has no query for these, so one service reads them (Windows system parameters and
// personalisation settings; on Linux the GTK settings and the environment) and tells views when
// they change. Tests force values; a forced value wins over the platform's. Its owner hands it to
// the views by constructor (tests and galleries make their own).
class PlatformLook : public QObject {
    Q_OBJECT
public:
    // Reads the platform, and follows the application object's theme events when there is one.
    PlatformLook();

    bool reducedMotion() const;
    bool highContrast() const;
    // The system prefers a dark colour scheme (for the "system" appearance).
    bool prefersDark() const;
    // Translucent windows show what lies behind them. On an X11 display without a compositing
    // manager they do not: their transparent pixels come out black. Asked when a popup is built,
    // since a compositing manager may start or stop at any time and the toolkit does not say so.
    bool composites() const;

    // Test seams; std::nullopt returns to the platform's value. Each change notifies.
    void forceReducedMotion(std::optional<bool> value);
    void forceHighContrast(std::optional<bool> value);
    void forcePrefersDark(std::optional<bool> value);
    void forceComposites(std::optional<bool> value);

    // Reads the platform again (called on the toolkit's theme and palette change events).
    void refresh();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool& field, bool value, bool& any);

    bool reducedMotion_ = false;
    bool highContrast_ = false;
    bool prefersDark_ = false;
    std::optional<bool> forcedReducedMotion_;
    std::optional<bool> forcedHighContrast_;
    std::optional<bool> forcedPrefersDark_;
    std::optional<bool> forcedComposites_;
};

// Shorthand used by every animating view, over the look its owner handed it.
inline bool animationsDisabled(const PlatformLook& look) {
    return look.reducedMotion();
}

} // namespace vudozor
