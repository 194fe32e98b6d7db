/*
 * Turns the visual enums into qualified names for text output, makes deep copies of a visual and
 * steps through its kinds.
 */
#include "office_engine/visual/office_visual.h"

namespace kivo {

std::string toString(OfficeVisualKind kind) {
    // Indexed by the enum's numeric value, so the names must keep the declaration order, and a new
    // enumerator needs its name here or the lookup reads past the end.
    static constexpr const char* names[] = {"picture",   "chartColumn",    "chartBar",     "chartPie",
                                            "chartLine", "diagramProcess", "diagramCycle", "diagramHierarchy"};
    return std::string("OfficeVisualKind.") + names[static_cast<int>(kind)];
}

std::string toString(PictureWrap wrap) {
    static constexpr const char* names[] = {"inline",       "square", "tight",  "through",
                                            "topAndBottom", "behind", "inFront"};
    return std::string("PictureWrap.") + names[static_cast<int>(wrap)];
}

std::string toString(ChartLegendPos pos) {
    static constexpr const char* names[] = {"bottom", "top", "left", "right", "topRight"};
    return std::string("ChartLegendPos.") + names[static_cast<int>(pos)];
}

std::shared_ptr<OfficeVisual> OfficeVisual::copy() const {
    auto result = std::make_shared<OfficeVisual>(*this);
    // The copy constructor duplicates only the pointer, which would leave both visuals sharing one
    // buffer; a null one stays null.
    if (imageBytes) result->imageBytes = std::make_shared<ByteBuffer>(*imageBytes);
    return result;
}

OfficeVisualKind OfficeVisual::nextKind(OfficeVisualKind kind) {
    int next = static_cast<int>(kind) + 1;
    // For example, diagramHierarchy is 7, so next becomes 8 and wraps to 0, picture.
    if (next > static_cast<int>(OfficeVisualKind::diagramHierarchy)) next = 0;
    return static_cast<OfficeVisualKind>(next);
}

} // namespace kivo
