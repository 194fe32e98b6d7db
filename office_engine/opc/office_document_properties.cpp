#include "office_engine/opc/office_document_properties.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <string_view>

namespace kivo {

namespace {

// White space as the runtime's trim knows it: Unicode White_Space and U+FEFF.
bool isTrimmed(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

std::u16string trimmed(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

} // namespace

OfficeDocumentProperties OfficeDocumentProperties::fromPackage(OpcPackage& package) {
    try {
        if (PackagePart* core = package.getPart("/docProps/core.xml")) return fromCoreXml(core->bytes().span());
    } catch (const EngineException&) {
        // A member that fails its checks is damaged metadata like any other.
    }
    return {};
}

OfficeDocumentProperties OfficeDocumentProperties::fromCoreXml(std::span<const uint8_t> bytes) {
    OfficeDocumentProperties properties;
    try {
        XmlPullReader reader =
            XmlPullReader::fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::string current;
        while (reader.next()) {
            switch (reader.eventType()) {
            case XmlEventType::startElement: current = reader.localName(); break;
            case XmlEventType::endElement: current.clear(); break;
            case XmlEventType::characters:
                if (current == "title") properties.title = trimmed(reader.text());
                else if (current == "creator") properties.creator = trimmed(reader.text());
                break;
            default: break;
            }
        }
    } catch (const EngineException&) {
        return {};
    }
    return properties;
}

} // namespace kivo
