#pragma once

#include <string_view>
#include <vector>

namespace kivo {

// One extended grapheme cluster: UTF-16 offsets [start, end).
struct GraphemeCluster {
    int start = 0;
    int end = 0;

    bool operator==(const GraphemeCluster&) const = default;
};

// Splits text into the units a reader sees as one character (a letter with its accents, a Hangul
// syllable, an emoji sequence, a flag), so that caret movement and deletion never split one.
class GraphemeClusters {
public:
    // Clusters covering the whole text in order, without gaps or overlaps; none for "".
    static std::vector<GraphemeCluster> segment(std::u16string_view text);
};

} // namespace kivo
