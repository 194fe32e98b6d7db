/*
 * Holds the values of the light and dark palettes and finds a colour or a name by slot. Each
 * palette is built at the first call of its accessor and shared from then on, so references to it
 * and its colours stay valid while the program runs. A new slot needs a value in both makers, a
 * case in color() and a name in toneSlotName().
 */
#include "app/ui/tone.h"

namespace vudozor {

namespace {

// Takes 0xAARRGGBB with its alpha byte: 0xFFC22F2F is opaque, with red 194, green 47 and blue 47.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

Tone makeLight() {
    Tone t;
    t.brightness = Brightness::light;
    t.base = argb(0xFFFFFFFF);
    t.sidebar = argb(0xFFF7F7F7);
    t.surface = argb(0xFFFFFFFF);
    t.ink = argb(0xFF000000);
    t.secondary = argb(0xFF5C5C5C);
    t.muted = argb(0xFF767676);
    t.hairline = argb(0xFFE6E6E6);
    t.quiet = argb(0xFFF2F2F2);
    t.selected = argb(0xFFEAEAEA);
    t.hover = argb(0xFFF0F0F0);
    t.raised = argb(0xFFFFFFFF);
    t.danger = argb(0xFFC22F2F);
    t.page = argb(0xFFF4F4F5);
    t.indicator = argb(0xFFFFFFFF);
    // In the order alpha, dx, dy, blur: {15, 0, 1, 3} is black at 15/255, about 6%, moved down by
    // 1 and blurred by 3.
    t.softShadow = {{15, 0, 1, 3}, {13, 0, 4, 14}};
    t.panelShadow = {{20, 0, 1, 4}, {31, 0, 8, 24}};
    return t;
}

Tone makeDark() {
    Tone t;
    t.brightness = Brightness::dark;
    t.base = argb(0xFF000000);
    t.sidebar = argb(0xFF101010);
    t.surface = argb(0xFF161616);
    t.ink = argb(0xFFFFFFFF);
    t.secondary = argb(0xFFB0B0B0);
    t.muted = argb(0xFF8C8C8C);
    t.hairline = argb(0xFF2A2A2A);
    t.quiet = argb(0xFF1C1C1C);
    t.selected = argb(0xFF2A2A2A);
    t.hover = argb(0xFF1E1E1E);
    t.raised = argb(0xFF1C1C1C);
    t.danger = argb(0xFFFF8A80);
    t.page = argb(0xFF000000);
    t.indicator = argb(0xFF3A3A3A);
    t.softShadow = {{102, 0, 4, 14}};
    t.panelShadow = {{153, 0, 10, 28}};
    return t;
}

} // namespace

const Tone& Tone::light() {
    static const Tone tone = makeLight();
    return tone;
}

const Tone& Tone::dark() {
    static const Tone tone = makeDark();
    return tone;
}

const QColor& Tone::color(ToneSlot slot) const {
    switch (slot) {
    case ToneSlot::base: return base;
    case ToneSlot::sidebar: return sidebar;
    case ToneSlot::surface: return surface;
    case ToneSlot::ink: return ink;
    case ToneSlot::secondary: return secondary;
    case ToneSlot::muted: return muted;
    case ToneSlot::hairline: return hairline;
    case ToneSlot::quiet: return quiet;
    case ToneSlot::selected: return selected;
    case ToneSlot::hover: return hover;
    case ToneSlot::raised: return raised;
    case ToneSlot::danger: return danger;
    case ToneSlot::page: return page;
    case ToneSlot::indicator: return indicator;
    }
    // Reached only by a value outside the enum.
    return ink;
}

const char* toneSlotName(ToneSlot slot) {
    // Looked up by position, so the order must match ToneSlot; a name left out would leave a null
    // pointer at the end.
    static constexpr std::array<const char*, kToneSlotCount> names = {
        "base",  "sidebar",  "surface", "ink",    "secondary", "muted", "hairline",
        "quiet", "selected", "hover",   "raised", "danger",    "page",  "indicator"};
    return names[static_cast<size_t>(slot)];
}

} // namespace vudozor
