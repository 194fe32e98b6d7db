#pragma once

#include "office_engine/slide/model/pml_presentation.h"

#include <memory>
#include <vector>

namespace kivo::slide {

// How shapes of a slide belong together when the editor selects, moves or deletes them.
class PmlArrange {
public:
    // The shape alone when it has no group; else every shape of `shapes` with its group number,
    // in list order (the shape itself only when the list holds it).
    static std::vector<std::shared_ptr<PmlShape>> mates(const std::vector<std::shared_ptr<PmlShape>>& shapes,
                                                        const std::shared_ptr<PmlShape>& shape);
};

} // namespace kivo::slide
