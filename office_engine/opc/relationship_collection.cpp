/*
 * Reads relationship XML into a list and answers lookups by id or type with a linear scan. Both
 * parse functions differ only in how they build the reader and share `parseReader`. Targets are
 * stored as written and turned into part names only by `resolve`.
 */
#include "office_engine/opc/relationship_collection.h"

#include "office_engine/opc/content_types.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"

namespace kivo {

namespace {

RelationshipCollection parseReader(XmlPullReader reader, std::string_view sourcePart) {
    RelationshipCollection collection(sourcePart);
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement || reader.localName() != "Relationship") continue;
        auto id = reader.getAttribute("Id");
        auto type = reader.getAttribute("Type");
        auto target = reader.getAttribute("Target");
        // An element lacking one of the three is skipped without an error, and the rest are still
        // read.
        if (!id || !type || !target) continue;
        auto mode = reader.getAttribute("TargetMode");
        // Case does not matter here, and a missing or unknown mode counts as internal.
        bool external = mode && asciiLower(utf16ToUtf8(*mode)) == "external";
        collection.relationships.push_back(
            {utf16ToUtf8(*id), utf16ToUtf8(*type), utf16ToUtf8(*target),
             external ? RelationshipTargetMode::external : RelationshipTargetMode::internal});
    }
    return collection;
}

} // namespace

std::string toString(RelationshipTargetMode mode) {
    return mode == RelationshipTargetMode::external ? "RelationshipTargetMode.external"
                                                    : "RelationshipTargetMode.internal";
}

// The source is kept in normal form, so "word\document.xml" is stored as "/word/document.xml" and
// an empty name as "/".
RelationshipCollection::RelationshipCollection(std::string_view source) : sourcePart(OpcUris::normalize(source)) {}

RelationshipCollection RelationshipCollection::parse(std::u16string_view xml, std::string_view sourcePart) {
    return parseReader(XmlPullReader(xml), sourcePart);
}

RelationshipCollection RelationshipCollection::parseUtf8(std::string_view xml, std::string_view sourcePart) {
    return parseReader(XmlPullReader::fromUtf8(xml), sourcePart);
}

// Ids are not checked for duplicates; the first in document order wins. The pointer refers into
// `relationships` and does not survive a reallocation of that vector.
const PackageRelationship* RelationshipCollection::byId(std::string_view id) const {
    for (const auto& r : relationships)
        if (r.id == id) return &r;
    return nullptr;
}

const PackageRelationship* RelationshipCollection::firstByType(std::string_view type) const {
    for (const auto& r : relationships)
        if (r.type == type) return &r;
    return nullptr;
}

std::string RelationshipCollection::resolve(const PackageRelationship& relationship) const {
    // Normalising would damage an external target, for example by folding the double slash of a
    // web address into one.
    if (relationship.targetMode == RelationshipTargetMode::external) return relationship.target;
    return OpcUris::resolve(sourcePart, relationship.target);
}

} // namespace kivo
