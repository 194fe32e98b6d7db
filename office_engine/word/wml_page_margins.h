#pragma once

#include <optional>

namespace kivo {

// Page size and margins in points. Values: a change replaces the object, so sections may share one.
struct WmlPageSize {
    double width = 595.28;
    double height = 841.89;
};

struct WmlPageMargins {
    double top = 72;
    double bottom = 72;
    double left = 72;
    double right = 72;
    double header = 36; // distance of the header from the top edge
    double footer = 36; // distance of the footer from the bottom edge

    struct Changes {
        std::optional<double> top{}, bottom{}, left{}, right{};
    };
    // The given sides replaced; header and footer distances kept.
    WmlPageMargins copyWith(const Changes& changes) const {
        return {changes.top.value_or(top),
                changes.bottom.value_or(bottom),
                changes.left.value_or(left),
                changes.right.value_or(right),
                header,
                footer};
    }

    // Equal for the ruler's purposes: each side within half a point. Header and footer distances
    // are not compared.
    bool matches(const WmlPageMargins& other) const;
};

} // namespace kivo
