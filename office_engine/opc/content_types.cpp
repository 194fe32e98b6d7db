/*
 * Turns a package's content-type list from XML into two maps and back, and answers which type a
 * part has. Both parse entry points feed one pull-reader loop that fills `defaults`, keyed by
 * lower-case extension, and `overrides`, keyed by normalized part name. Look-ups apply the same
 * key transformations, so code that fills the maps directly must do so too, or its entries will
 * not be found. Text is held as UTF-8 and converted to UTF-16 for writing.
 */
#include "office_engine/opc/content_types.h"

#include "office_engine/opc/opc_uris.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "office_engine/xml/xml_writer.h"

#include <algorithm>
#include <vector>

namespace kivo {

namespace {

constexpr std::u16string_view kContentTypesNamespace = u"http://schemas.openxmlformats.org/package/2006/content-types";

// Matches elements by local name alone, at whatever depth they occur; the namespace is not
// compared.
ContentTypes parseReader(XmlPullReader reader) {
    ContentTypes types;
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement) continue;
        std::string_view local = reader.localName();
        if (local == "Default") {
            auto extension = reader.getAttribute("Extension");
            auto type = reader.getAttribute("ContentType");
            // An element lacking either attribute is skipped without an error. Assignment through
            // `[]` lets a later duplicate win: "PNG" after "png" replaces the same entry.
            if (extension && type) types.defaults[asciiLower(utf16ToUtf8(*extension))] = utf16ToUtf8(*type);
        } else if (local == "Override") {
            auto name = reader.getAttribute("PartName");
            auto type = reader.getAttribute("ContentType");
            if (name && type) types.overrides[OpcUris::normalize(utf16ToUtf8(*name))] = utf16ToUtf8(*type);
        }
    }
    return types;
}

// Map entries in UTF-16 code-unit order (UTF-8 byte order differs above U+E000).
std::vector<std::pair<std::u16string, std::u16string>> sortedByCodeUnits(
    const std::map<std::string, std::string>& map) {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map) entries.emplace_back(utf8ToUtf16(key), utf8ToUtf16(value));
    // For example, U+FF21 precedes U+1F600 in the map (bytes EF.. before F0..), but follows it
    // here, because the latter's first unit is 0xD83D.
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

ContentTypes ContentTypes::parse(std::u16string_view xml) {
    return parseReader(XmlPullReader(xml));
}

ContentTypes ContentTypes::parseUtf8(std::string_view xml) {
    return parseReader(XmlPullReader::fromUtf8(xml));
}

ContentTypes ContentTypes::standard() {
    return ContentTypes({
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"xml", "application/xml"},
        {"bin", "application/vnd.openxmlformats-officedocument.oleObject"},
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"gif", "image/gif"},
        {"emf", "image/x-emf"},
        {"wmf", "image/x-wmf"},
        {"svg", "image/svg+xml"},
    });
}

std::string ContentTypes::contentTypeFor(std::string_view partName) const {
    std::string name = OpcUris::normalize(partName);
    // An exact part name outranks its extension, so one .xml part can differ from the "xml"
    // default.
    if (auto it = overrides.find(name); it != overrides.end()) return it->second;
    size_t dot = name.rfind('.');
    // No dot, or a dot at the very end, leaves no extension to look up.
    if (dot == std::string::npos || dot + 1 == name.size()) return "application/octet-stream";
    if (auto it = defaults.find(asciiLower(name.substr(dot + 1))); it != defaults.end()) return it->second;
    return "application/octet-stream";
}

std::u16string ContentTypes::toXml() const {
    XmlWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(u"Types", kContentTypesNamespace);
    // Sorting makes the output independent of the order in which entries were added.
    for (const auto& [extension, type] : sortedByCodeUnits(defaults)) {
        writer.writeStartElement(u"Default");
        writer.writeAttribute(u"Extension", extension);
        writer.writeAttribute(u"ContentType", type);
        writer.writeEndElement();
    }
    for (const auto& [name, type] : sortedByCodeUnits(overrides)) {
        writer.writeStartElement(u"Override");
        writer.writeAttribute(u"PartName", name);
        writer.writeAttribute(u"ContentType", type);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return writer.toXml();
}

} // namespace kivo
