#pragma once

#include <QColor>

#include <array>
#include <vector>

namespace vudozor {

// One drop shadow: black at `alpha` (out of 255), offset (dx, dy), blur radius; no spread.
struct Shadow {
    int alpha;
    double dx;
    double dy;
    double blur;
};

enum class Brightness { light, dark };

// The colour slots of the palette, in declaration order.
enum class ToneSlot {
    base,
    sidebar,
    surface,
    ink,
    secondary,
    muted,
    hairline,
    quiet,
    selected,
    hover,
    raised,
    danger,
    page,
    indicator,
};
inline constexpr int kToneSlotCount = 14;

// The app's palette: monochrome greys plus one red. Exactly two instances exist, Tone::light()
// and Tone::dark(); views never make their own.
struct Tone {
    Brightness brightness = Brightness::light;
    QColor base;
    QColor sidebar;
    QColor surface;
    QColor ink;
    QColor secondary;
    QColor muted;
    QColor hairline;
    QColor quiet;
    QColor selected;
    QColor hover;
    QColor raised;
    QColor danger;
    QColor page;
    QColor indicator;

    double controlHeight = 32;
    double fieldRadius = 8;
    double iconSize = 18;
    double iconButtonSize = 28;

    std::vector<Shadow> softShadow;
    std::vector<Shadow> panelShadow;

    const QColor& color(ToneSlot slot) const;

    static const Tone& light();
    static const Tone& dark();
    static const Tone& of(Brightness brightness) { return brightness == Brightness::light ? light() : dark(); }
};

const char* toneSlotName(ToneSlot slot);

} // namespace vudozor
