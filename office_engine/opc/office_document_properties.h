#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kivo {

class OpcPackage;

// The title and creator from a package's core properties, which the Word fields show.
struct OfficeDocumentProperties {
    std::u16string title;
    std::u16string creator;

    // From /docProps/core.xml. A missing part, or one that is not UTF-8 or not well-formed XML,
    // leaves both empty: damaged metadata must not keep a document from opening.
    static OfficeDocumentProperties fromPackage(OpcPackage& package);
    // The same from the bytes of a core-properties part.
    static OfficeDocumentProperties fromCoreXml(std::span<const uint8_t> bytes);
};

} // namespace kivo
