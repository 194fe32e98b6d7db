#pragma once

// What the slide corpus tests read independently of the engine: the shared corpus's decks, and a
// deck's slide parts in show order as libxml2 finds them in the presentation's slide list.

#include "office_engine/opc/opc_package.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kivo::testing {

// Every file under the corpus's pptx folder, sorted.
inline std::vector<std::filesystem::path> corpusDecks() {
    std::vector<std::filesystem::path> files;
    const auto dir = corpusDir() / "pptx";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The slides' parts in show order, resolved through the presentation's relationships; an id that
// names no part gives a null entry.
inline std::vector<PackagePart*> slideParts(OpcPackage& package) {
    auto nameOf = [](const xmlNode* node) { return std::string_view(reinterpret_cast<const char*>(node->name)); };
    std::vector<PackagePart*> parts;
    PackagePart* main = package.getPart("/ppt/presentation.xml");
    if (!main) return parts;
    const RelationshipCollection& relationships = package.relationshipsFor("/ppt/presentation.xml");
    const ByteView bytes = main->bytes();
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    if (!doc) return parts;
    for (const xmlNode* list = xmlDocGetRootElement(doc)->children; list; list = list->next) {
        if (list->type != XML_ELEMENT_NODE || nameOf(list) != "sldIdLst") continue;
        for (const xmlNode* id = list->children; id; id = id->next) {
            if (id->type != XML_ELEMENT_NODE || nameOf(id) != "sldId") continue;
            PackagePart* part = nullptr;
            for (const xmlAttr* a = id->properties; a; a = a->next) {
                if (std::string_view(reinterpret_cast<const char*>(a->name)) != "id" || !a->ns) continue;
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
                if (const PackageRelationship* r = relationships.byId(reinterpret_cast<const char*>(value)))
                    part = package.getPart(relationships.resolve(*r));
                xmlFree(value);
            }
            parts.push_back(part);
        }
    }
    xmlFreeDoc(doc);
    return parts;
}

} // namespace kivo::testing
