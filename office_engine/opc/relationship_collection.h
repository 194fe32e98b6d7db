#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

enum class RelationshipTargetMode { internal, external };

// "RelationshipTargetMode.external".
std::string toString(RelationshipTargetMode mode);

// The relationship types that package code looks up.
namespace RelationshipTypes {
inline constexpr std::string_view officeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view worksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
} // namespace RelationshipTypes

struct PackageRelationship {
    std::string id;
    std::string type;
    std::string target; // as written in the relationship part
    RelationshipTargetMode targetMode = RelationshipTargetMode::internal;
};

// The relationships of one source part ("/" for those of the package), in document order.
class RelationshipCollection {
public:
    std::string sourcePart = "/";
    std::vector<PackageRelationship> relationships;

    RelationshipCollection() = default;
    explicit RelationshipCollection(std::string_view sourcePart);

    // Every element named Relationship, at any depth and in any namespace, that has an Id, a Type
    // and a Target. Syntax errors raise XmlParseException.
    static RelationshipCollection parse(std::u16string_view xml, std::string_view sourcePart);
    // The same over UTF-8 bytes, decoded strictly (malformed UTF-8 raises FormatException).
    static RelationshipCollection parseUtf8(std::string_view xml, std::string_view sourcePart);

    const PackageRelationship* byId(std::string_view id) const;
    const PackageRelationship* firstByType(std::string_view type) const;
    // An internal target resolved against the source part; an external one as written.
    std::string resolve(const PackageRelationship& relationship) const;
};

} // namespace kivo
