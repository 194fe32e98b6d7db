#pragma once

#include <string_view>

namespace kivo::sheet {

// The namespace of relationship-id attributes, in transitional and in Strict packages (whose
// sheets and pictures would otherwise all read empty).
inline bool isRelationshipsNamespace(std::string_view uri) {
    return uri.ends_with("/officeDocument/2006/relationships") ||
           uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

} // namespace kivo::sheet
