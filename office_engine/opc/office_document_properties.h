#pragma once

#include "office_engine/base/tolerated_failures.h"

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
    // leaves both empty: damaged metadata must not keep a document from opening. The damage is
    // counted in `failures` when one is given.
    static OfficeDocumentProperties fromPackage(OpcPackage& package, ToleratedFailures* failures = nullptr);
    // The same from the bytes of a core-properties part.
    static OfficeDocumentProperties fromCoreXml(std::span<const uint8_t> bytes, ToleratedFailures* failures = nullptr);
};

} // namespace kivo
