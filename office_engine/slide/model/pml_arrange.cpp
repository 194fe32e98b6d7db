/*
 * Gathers the group mates of a shape in one pass, comparing optional group numbers.
 */
#include "office_engine/slide/model/pml_arrange.h"

namespace kivo::slide {

std::vector<std::shared_ptr<PmlShape>> PmlArrange::mates(const std::vector<std::shared_ptr<PmlShape>>& shapes,
                                                         const std::shared_ptr<PmlShape>& shape) {
    if (!shape->groupId) return {shape};
    std::vector<std::shared_ptr<PmlShape>> result;
    // A shape without a group never matches, since an empty optional differs from a set one.
    for (const auto& other : shapes)
        if (other->groupId == shape->groupId) result.push_back(other);
    return result;
}

} // namespace kivo::slide
