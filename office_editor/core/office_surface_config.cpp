/*
 * Names the surface enums as text and builds the immutable configurations that surfaces share. The
 * default record exists once per process; a themed one is assembled in a fresh mutable object,
 * then handed out as a pointer to const.
 */
#include "office_editor/core/office_surface_config.h"

namespace kivo {

std::string_view toString(OfficeInteractionMode mode) {
    switch (mode) {
    case OfficeInteractionMode::viewing: return "OfficeInteractionMode.viewing";
    case OfficeInteractionMode::selecting: return "OfficeInteractionMode.selecting";
    case OfficeInteractionMode::editing: return "OfficeInteractionMode.editing";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it reads
    // as the default mode.
    return "OfficeInteractionMode.viewing";
}

std::string_view toString(OfficeFormFactor formFactor) {
    switch (formFactor) {
    case OfficeFormFactor::phone: return "OfficeFormFactor.phone";
    case OfficeFormFactor::tablet: return "OfficeFormFactor.tablet";
    case OfficeFormFactor::desktop: return "OfficeFormFactor.desktop";
    case OfficeFormFactor::automatic: return "OfficeFormFactor.automatic";
    }
    return "OfficeFormFactor.automatic";
}

std::string_view toString(OfficeDensity density) {
    switch (density) {
    case OfficeDensity::compact: return "OfficeDensity.compact";
    case OfficeDensity::comfortable: return "OfficeDensity.comfortable";
    case OfficeDensity::spacious: return "OfficeDensity.spacious";
    }
    return "OfficeDensity.comfortable";
}

OfficeTheme OfficeTheme::copyWith(uint32_t newBackground, uint32_t newPanel, uint32_t newText) const {
    OfficeTheme theme;
    theme.background = newBackground;
    theme.panel = newPanel;
    theme.text = newText;
    return theme;
}

const std::shared_ptr<const OfficeSurfaceConfig>& OfficeSurfaceConfig::defaults() {
    // A function-local static is built once, even under concurrent first calls, so the same
    // pointer comes back every time and identity comparison holds.
    static const auto instance = std::make_shared<const OfficeSurfaceConfig>();
    return instance;
}

std::shared_ptr<const OfficeSurfaceConfig> OfficeSurfaceConfig::copyWith(const OfficeTheme& newTheme) const {
    // A new object on each call: two copies with the same theme still differ by identity.
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = mode;
    config->theme = newTheme;
    config->showRuler = showRuler;
    config->showFormulaBar = showFormulaBar;
    config->showObjectHandles = showObjectHandles;
    config->undoEnabled = undoEnabled;
    config->option16 = option16;
    return config;
}

} // namespace kivo
