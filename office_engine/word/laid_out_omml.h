#pragma once

#include "office_engine/word/omml_node.h"

#include <string>
#include <variant>
#include <vector>

namespace kivo {

// A rectangle in points, relative to the top-left corner of the equation box; y grows downwards.
struct LaidOutOmmlItem {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Text to draw in its rectangle, vertically centred.
struct LaidOutOmmlText : LaidOutOmmlItem {
    std::u16string text;
    double fontSize = 0;
    bool italic = false;
};

// A horizontal line from (x, y) to (x + width, y); `height` is its thickness.
struct LaidOutOmmlRule : LaidOutOmmlItem {};

// A radical sign, parenthesis or brace stretched to fill its rectangle.
struct LaidOutOmmlStroke : LaidOutOmmlItem {
    OmmlStrokeKind kind = OmmlStrokeKind::radical;
};

// The rectangle of one slot, named by its index in the slot walk of the root; `empty` marks the
// placeholder of an empty sequence, which is also painted.
struct LaidOutOmmlSlot : LaidOutOmmlItem {
    int slotIndex = 0;
    bool empty = false;
};

using LaidOutOmmlAnyItem = std::variant<LaidOutOmmlText, LaidOutOmmlRule, LaidOutOmmlStroke, LaidOutOmmlSlot>;

// The rectangle shared by every kind of item.
inline const LaidOutOmmlItem& itemRect(const LaidOutOmmlAnyItem& item) {
    return std::visit([](const auto& i) -> const LaidOutOmmlItem& { return i; }, item);
}

// A laid-out equation: its box and its items in painting order, plus the rectangle of every slot
// (not in slot order: look them up by `slotIndex`).
struct LaidOutOmml {
    double width = 0;
    double height = 0;
    std::vector<LaidOutOmmlAnyItem> items;
    std::vector<LaidOutOmmlSlot> slots;
};

} // namespace kivo
