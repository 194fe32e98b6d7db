#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// Part names of a package: absolute, "/"-separated, UTF-8. Case, percent escapes and fragments
// are left as written.
class OpcUris {
public:
    // Backslashes become "/", a leading "/" is added, empty and "." segments are dropped and ".."
    // removes the segment before it (nothing at the root): word\document.xml → /word/document.xml.
    static std::string normalize(std::string_view name);
    // A relationship target against the part that holds the relationship.
    static std::string resolve(std::string_view base, std::string_view target);
    // The archive member name: the normal name without its leading "/".
    static std::string toZipName(std::string_view name);
    // The part whose relationships a relationship part holds: /word/_rels/document.xml.rels →
    // /word/document.xml, /_rels/.rels → "/"; none for a name that is no relationship part.
    static std::optional<std::string> sourcePartForRelationships(std::string_view relsName);
};

} // namespace kivo
