/*
 * Brings part bytes to UTF-8, then optionally to a UTF-16 string. `text` goes through `utf8Xml`
 * first, so both encodings meet the same validation and decoding.
 */
#include "office_engine/slide/serial/pml_part_text.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/opc_package.h"

#include <memory>
#include <string>

namespace kivo::slide {

ByteView PmlPartText::utf8Xml(const PackagePart& part) {
    return utf8Xml(part.bytes());
}

std::u16string PmlPartText::text(const PackagePart& part) {
    const ByteView bytes = utf8Xml(part);
    std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only untranscoded input can still carry its byte-order mark here; the UTF-16 path starts
    // reading after its own.
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    const size_t bad = findInvalidUtf8(utf8);
    if (bad != std::string_view::npos) throw FormatException("Invalid UTF-8 at byte " + std::to_string(bad));
    return utf8ToUtf16(utf8);
}

ByteView PmlPartText::utf8Xml(const ByteView& bytes) {
    if (bytes.size() < 2) return bytes;
    const uint8_t first = bytes.data()[0], second = bytes.data()[1];
    const bool little = first == 0xFF && second == 0xFE;
    const bool big = first == 0xFE && second == 0xFF;
    if (!little && !big) return bytes;
    // Checked only once a mark is found, because UTF-8 may have any length.
    if (bytes.size() % 2 != 0) throw FormatException("UTF-16 text of odd length");
    std::u16string text;
    text.reserve(bytes.size() / 2 - 1);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const uint8_t a = bytes.data()[i], b = bytes.data()[i + 1];
        // Little-endian bytes 41 00 give 0x0041; big-endian stores the same unit as 00 41.
        text.push_back(char16_t(little ? (b << 8 | a) : (a << 8 | b)));
    }
    const std::string utf8 = utf16ToUtf8(text);
    return ByteView(std::make_shared<ByteBuffer>(utf8.begin(), utf8.end()));
}

} // namespace kivo::slide
