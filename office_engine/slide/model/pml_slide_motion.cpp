/*
 * Turns the motion enumerations into text and sorts animation presets into classes. Each
 * `toString` uses the enumerator's value as an index into a list of names, so a list and its
 * enumeration have to change together. The class of an animation is not stored but worked out from
 * its preset on each call, so it cannot fall out of step when the preset is edited.
 */
#include "office_engine/slide/model/pml_slide_motion.h"

namespace kivo::slide {

std::string toString(PmlTransitionKind kind) {
    // A kind inserted in the enumeration needs its name at the same position, or every later kind
    // prints its neighbour's name. For example, `fade` has value 2 and picks the third entry.
    static constexpr const char* names[] = {
        "none",        "morph",        "fade",      "fadeThroughBlack", "cut",          "push",   "wipe",
        "split",       "uncover",      "cover",     "dissolve",         "checkerboard", "blinds", "clock",
        "shapeCircle", "shapeDiamond", "shapePlus", "newsflash",        "zoom",         "flash",  "comb",
        "strips",      "randomBars",   "reveal",    "gallery",          "doors"};
    return std::string("PmlTransitionKind.") + names[static_cast<int>(kind)];
}

std::string toString(PmlTransitionDir direction) {
    static constexpr const char* names[] = {"left",       "right",    "up",     "down",
                                            "horizontal", "vertical", "inward", "outward"};
    return std::string("PmlTransitionDir.") + names[static_cast<int>(direction)];
}

std::string toString(PmlAnimPreset preset) {
    static constexpr const char* names[] = {"appear",  "fade",   "flyIn",  "floatIn",  "peekIn",     "riseUp",
                                            "split",   "wipe",   "grow",   "growTurn", "zoom",       "swivel",
                                            "bounce",  "pulse",  "spin",   "teeter",   "growShrink", "disappear",
                                            "fadeOut", "flyOut", "shrink", "pathLine", "pathArc"};
    return std::string("PmlAnimPreset.") + names[static_cast<int>(preset)];
}

std::string toString(PmlAnimClass category) {
    static constexpr const char* names[] = {"entrance", "emphasis", "exit", "motion"};
    return std::string("PmlAnimClass.") + names[static_cast<int>(category)];
}

std::string toString(PmlAnimTrigger trigger) {
    static constexpr const char* names[] = {"onClick", "withPrevious", "afterPrevious"};
    return std::string("PmlAnimTrigger.") + names[static_cast<int>(trigger)];
}

PmlAnimClass PmlShapeAnimation::category() const {
    // Only the preset decides; trigger, direction and duration play no part.
    switch (preset) {
    case PmlAnimPreset::pulse:
    case PmlAnimPreset::spin:
    case PmlAnimPreset::teeter:
    case PmlAnimPreset::growShrink: return PmlAnimClass::emphasis;
    case PmlAnimPreset::disappear:
    case PmlAnimPreset::fadeOut:
    case PmlAnimPreset::flyOut:
    case PmlAnimPreset::shrink: return PmlAnimClass::exit;
    case PmlAnimPreset::pathLine:
    case PmlAnimPreset::pathArc: return PmlAnimClass::motion;
    // Covers the 13 presets from `appear` to `bounce`. A new preset without a case of its own also
    // lands here and counts as an entrance.
    default: return PmlAnimClass::entrance;
    }
}

} // namespace kivo::slide
