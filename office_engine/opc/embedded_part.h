#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/opc/opc_package.h"

#include <optional>
#include <span>

namespace kivo {

class CfbfFile;

// Finds the Office Open XML package inside an embedded OLE object (a workbook embedded in a
// word-processing document, for instance).
class EmbeddedPart {
public:
    // The object holds a package that opens. Raises CfbfException "No nested OOXML package found
    // in OLE embedding" when there is none; the errors of the compound-file reader and of package
    // opening pass through.
    static IsolatedEmbeddedPackage unpack(std::span<const uint8_t> bytes);
    // The ZIP archive inside the object: the bytes themselves when they are one, else the first
    // stream (the usual package streams first, then every stream in directory order) that is one
    // or holds one after a prefix.
    static std::optional<ByteBuffer> extractPackageBytes(std::span<const uint8_t> bytes);
};

} // namespace kivo
