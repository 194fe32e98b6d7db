#pragma once

#include "office_editor/core/office_strings.h"

#include <QVariant>
#include <Qt>

#include <cstdint>
#include <memory>
#include <string_view>

namespace kivo {

// What the user may do on an editor surface. Declaration order is the index order.
enum class OfficeInteractionMode {
    viewing,   // only shown: operations that select or change do nothing
    selecting, // caret moves, selections and select-all; nothing changes
    editing,   // every operation
};

// Carried by the configuration; nothing reads either setting.
enum class OfficeFormFactor { phone, tablet, desktop, automatic };
enum class OfficeDensity { compact, comfortable, spacious };

std::string_view toString(OfficeInteractionMode mode);
std::string_view toString(OfficeFormFactor formFactor);
std::string_view toString(OfficeDensity density);

// The colours of the editor chrome, 0xAARRGGBB. Only `background`, `panel` and `text` are read;
// the others are carried with their defaults.
struct OfficeTheme {
    uint32_t background = 0xFF5B5B5B;
    uint32_t color2 = 0xFFFFFFFF;
    uint32_t color3 = 0xFFB0B0B0;
    uint32_t color4 = 0xC8000000;
    uint32_t color5 = 0x332E75B6;
    uint32_t color6 = 0xFF2E75B6;
    uint32_t color7 = 0xFFD0D0D0;
    uint32_t color8 = 0xFFE8E8E8;
    uint32_t color9 = 0xFFF3F3F3;
    uint32_t color10 = 0xFF444444;
    uint32_t panel = 0xFFF7F7F7;
    uint32_t text = 0xFF222222;
    uint32_t color13 = 0xFF2E75B6;
    uint32_t color14 = 0xFFFFFFFF;
    uint32_t color15 = 0xFFFF4FA0;
    uint32_t color16 = 0xFFFFFFFF;
    uint32_t color17 = 0xFF2E75B6;
    QVariant extra; // none

    // The default theme with these three colours: the receiver's other colours are not consulted.
    OfficeTheme copyWith(uint32_t background, uint32_t panel, uint32_t text) const;

    friend bool operator==(const OfficeTheme&, const OfficeTheme&) = default;
};

// The one immutable record that drives an editor surface. Hosts compare configurations by
// identity, so they are shared as `std::shared_ptr<const OfficeSurfaceConfig>` and never changed.
struct OfficeSurfaceConfig {
    OfficeInteractionMode mode = OfficeInteractionMode::viewing;
    OfficeTheme theme;
    bool showRuler = false;
    bool showFormulaBar = false;
    bool option5 = true;
    bool option6 = true;
    bool showObjectHandles = false;
    bool undoEnabled = false;
    bool option9 = false;
    Qt::LayoutDirection textDirection = Qt::LeftToRight;
    std::shared_ptr<const OfficeStrings> strings = OfficeStrings::english();
    OfficeFormFactor formFactor = OfficeFormFactor::automatic;
    OfficeDensity density = OfficeDensity::comfortable;
    bool option14 = true;
    bool option15 = false;
    bool option16 = false;
    bool option17 = false;
    bool option18 = false;

    // The shared default: a read-only viewer with undo and redo off.
    static const std::shared_ptr<const OfficeSurfaceConfig>& defaults();

    // Selection operations accept editing and selecting.
    bool allowsSelection() const {
        return mode == OfficeInteractionMode::editing || mode == OfficeInteractionMode::selecting;
    }

    // A new configuration with `theme`, keeping the mode, the ruler, formula-bar and handle
    // switches, undo and option16; everything else takes its default (English texts,
    // left-to-right).
    std::shared_ptr<const OfficeSurfaceConfig> copyWith(const OfficeTheme& theme) const;
};

} // namespace kivo
