#pragma once

#include "office_engine/word/omml_node.h"

namespace kivo {

// One equation: a root sequence and whether it stands as its own math paragraph or inside a
// paragraph. The root lives inside the equation, so its address (slot 0) changes when the equation
// is moved; slot lookups are made on the equation where it stays.
class OmmlEquation {
public:
    OmmlSeq root;
    OmmlDisplay display = OmmlDisplay::display;
    OmmlView view = OmmlView::professional;

    explicit OmmlEquation(OmmlSeq root = {}, OmmlDisplay display = OmmlDisplay::display,
                          OmmlView view = OmmlView::professional)
        : root(std::move(root)), display(display), view(view) {}

    OmmlEquation(OmmlEquation&&) = default;
    OmmlEquation& operator=(OmmlEquation&&) = default;
    OmmlEquation(const OmmlEquation&) = delete;
    OmmlEquation& operator=(const OmmlEquation&) = delete;

    // A deep copy that shares no sequence with this one.
    OmmlEquation copy() const { return OmmlEquation(root.copySeq(), display, OmmlView::professional); }
};

} // namespace kivo
