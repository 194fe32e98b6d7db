#pragma once

#include "office_engine/io/byte_view.h"

#include <string>

namespace kivo {
class PackagePart;
}

namespace kivo::slide {

// The XML of a part as UTF-8 bytes for the pull reader. XML processors must accept UTF-16 with a
// byte-order mark, and the presentation program writes the layouts and masters of some templates
// that way; such a part is transcoded, any other is handed on as it is (and the reader checks
// that it is UTF-8).
class PmlPartText {
public:
    // Raises FormatException for UTF-16 of odd length.
    static ByteView utf8Xml(const PackagePart& part);
    static ByteView utf8Xml(const ByteView& bytes);
    // The part's text decoded: UTF-16 with a byte-order mark, else strict UTF-8 (FormatException).
    static std::u16string text(const PackagePart& part);
};

} // namespace kivo::slide
