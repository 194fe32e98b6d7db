#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The bidirectional character classes, in their fixed order. Classification never yields `bn`;
// it appears only when explicit resolution retires a formatting character.
enum class BidiClass : uint8_t {
    l,
    r,
    al,
    en,
    es,
    et,
    an,
    cs,
    nsm,
    bn,
    b,
    s,
    ws,
    on,
    lre,
    rle,
    lro,
    rlo,
    pdf,
    lri,
    rli,
    fsi,
    pdi,
};

std::string to_string(BidiClass c);

// Resolved levels of one paragraph: exactly one entry per code point (a surrogate pair is one
// code point and one entry). Even levels run left to right, odd levels right to left.
struct BidiParagraph {
    std::vector<uint8_t> levels;
};

// One run of the visual order with a single level: UTF-16 offsets [start, end) and its text.
struct BidiRun {
    int start = 0;
    int end = 0;
    int level = 0;
    std::u16string text;
};

// The Unicode bidirectional algorithm in the engine's reduced form: one paragraph at a time,
// explicit embeddings, overrides and isolates to depth 125, weak, neutral and implicit rules over
// the whole paragraph, separators reset, and reordering by levels. Pure functions; nothing fails.
class Uax9Bidi {
public:
    static constexpr int kMaxDepth = 125;

    // Levels of the paragraph `text` (without its paragraph mark). Without a base level the
    // first strong character decides (left to right when there is none).
    static BidiParagraph reorder(std::u16string_view text, std::optional<int> baseLevel = std::nullopt);

    // Item indexes in visual order, left to right, for any list of levels (code points of a
    // paragraph or clusters of a line).
    static std::vector<int> visualOrder(std::span<const uint8_t> levels);

    // The mirrored counterpart of a bracket-like code point, or the code point itself.
    static char32_t mirrored(char32_t codePoint);

    // The class a code point is given before any rule runs.
    static BidiClass classify(char32_t codePoint);
    // The same class found by the rules alone, without the table of the basic multilingual plane;
    // for tests that compare the two.
    static BidiClass classifyByRulesForTest(char32_t codePoint);

    // The runs of the visual order: a run ends where the level changes or where the logical
    // order stops advancing in the run's direction.
    static std::vector<BidiRun> runs(std::u16string_view text, const BidiParagraph& paragraph);
};

} // namespace kivo
