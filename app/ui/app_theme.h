#pragma once

#include "app/ui/tone.h"

#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace vudozor {

// The type scale, in the order the theme lists it.
enum class TextRole {
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
inline constexpr int kTextRoleCount = 11;

// One style of the scale: size in logical pixels, CSS weight, line height as a multiple of the
// size (0 = the font's own), colour slot (none = inherit) and tabular figures.
struct TextStyle {
    double size;
    int weight = 400;
    double height = 0;
    std::optional<ToneSlot> color;
    bool tabularFigures = false;
};

// A built theme: the palette extension `Tone`, the type scale in the theme family, the widget
// palette and the style sheet for the toolkit's own widgets (tool tips, scroll bars, plain line
// edits). Exactly two exist, made once by appTheme().
class Theme {
public:
    explicit Theme(const Tone& tone);

    Brightness brightness() const { return tone_.brightness; }
    const Tone& tone() const { return tone_; }
    const TextStyle& text(TextRole role) const { return styles_[size_t(role)]; }
    // The role's font in the theme family (with the Chinese fallbacks).
    QFont font(TextRole role) const;
    // The role's colour, or `fallback` for styles that inherit theirs.
    QColor textColor(TextRole role, ToneSlot fallback = ToneSlot::ink) const;
    const QPalette& palette() const { return palette_; }
    const QString& styleSheet() const { return styleSheet_; }

    // Tool tips appear after this long a hover.
    static constexpr int kToolTipDelayMs = 500;

private:
    const Tone& tone_;
    std::array<TextStyle, kTextRoleCount> styles_;
    QPalette palette_;
    QString styleSheet_;
};

// The light or the dark theme (built on first use; nothing in them changes afterwards).
const Theme& appTheme(Brightness brightness);

// Makes `theme` the application's theme: palette, default font, style sheet and tool tips (whose
// text always shows as plain text, see PlainToolTips), and tells every widget. The appearance
// switch of the application view calls this.
void setApplicationTheme(const Theme& theme);
const Theme& applicationTheme();

// Puts a subtree under another theme than the application's (the design gallery shows both side
// by side). Views below `root` read this theme.
void applyTheme(QWidget* root, const Theme& theme);

// The theme and palette extension a view reads: the nearest theme set on it or an ancestor,
// else the application's theme. Every theme carries a Tone, so this never fails.
const Theme& themeOf(const QWidget* widget);
const Tone& toneOf(const QWidget* widget);

// The event sent to every widget of a subtree whose theme changed.
QEvent::Type themeChangeEvent();

// Calls `apply` now-ish and again whenever the widget's theme may have changed: on polish, on a
// new parent and on a theme change. For views that set fonts and colours from the theme.
void watchTheme(QWidget* widget, std::function<void()> apply);

} // namespace vudozor
