#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivo {

// Turns the bytes of a damaged XML part into text that the engine's XML reader accepts, with as
// few changes as possible: stray "&" and "<" are escaped, forbidden control characters dropped,
// end tags that close nothing dropped and elements left open closed. Never raises.
class XmlRepair {
public:
    // Drops every NUL byte, then decodes UTF-8 leniently: each maximal ill-formed subsequence
    // becomes one U+FFFD.
    static std::u16string decode(std::span<const uint8_t> bytes);

    // Whether the first byte above the space among the first 256 is "<" (a byte-order mark is
    // not: such a part is left alone).
    static bool looksLikeXml(std::span<const uint8_t> bytes);

    // The repaired text; the input as it is when it needs no change.
    static std::u16string sanitize(std::u16string_view text);
    // The repaired text, or none when the input needs no change (cheaper for large sound parts).
    static std::optional<std::u16string> sanitizeIfNeeded(std::u16string_view text);
};

// UTF-8 decoded leniently: each maximal ill-formed subsequence becomes one U+FFFD.
std::u16string decodeUtf8Lenient(std::span<const uint8_t> bytes);

} // namespace kivo
