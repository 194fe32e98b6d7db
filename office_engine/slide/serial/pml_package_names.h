#pragma once

#include <string>
#include <string_view>

namespace kivo::slide {

// Relationship types and namespaces of presentation packages. Each exists in two spellings: the
// transitional one and the Strict one, which Strict decks use throughout and which must read the
// same (else a Strict deck loses its layouts, placeholder positions, notes, pictures and charts).
class PmlPackageNames {
public:
    static constexpr std::string_view kTransitionalTypes =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    static constexpr std::string_view kStrictTypes = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

    // The officeDocument relationship type whose last path segment is `kind` ("slide", "image").
    static bool isRelationshipType(std::string_view type, std::string_view kind) {
        for (std::string_view base : {kTransitionalTypes, kStrictTypes})
            if (type.size() == base.size() + kind.size() && type.starts_with(base) && type.ends_with(kind)) return true;
        return false;
    }

    // The namespace of relationship-id attributes such as `r:id`.
    static bool isRelationshipsNamespace(std::string_view uri) {
        return uri == kTransitionalTypes.substr(0, kTransitionalTypes.size() - 1) ||
               uri == kStrictTypes.substr(0, kStrictTypes.size() - 1);
    }
};

} // namespace kivo::slide
