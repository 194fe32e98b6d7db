/*
 * Reads the title and creator of a package in one forward pass over its core-properties XML. The
 * package entry point fetches the part and hands its bytes to the XML entry point, and each
 * catches engine errors in its own step, so a failure gives empty properties.
 */
#include "office_engine/opc/office_document_properties.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <string_view>

namespace kivo {

OfficeDocumentProperties OfficeDocumentProperties::fromPackage(OpcPackage& package, ToleratedFailures* failures) {
    try {
        if (PackagePart* core = package.getPart("/docProps/core.xml"))
            return fromCoreXml(core->bytes().span(), failures);
    } catch (const EngineException&) {
        // A member that fails its checks is damaged metadata like any other.
        if (failures) failures->recordCurrent(ToleratedFailureCode::partUnreadable, "/docProps/core.xml");
    }
    return {};
}

OfficeDocumentProperties OfficeDocumentProperties::fromCoreXml(std::span<const uint8_t> bytes,
                                                               ToleratedFailures* failures) {
    OfficeDocumentProperties properties;
    try {
        XmlPullReader reader =
            XmlPullReader::fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // Local name of the element opened last. Any end tag clears it, so the white space between
        // a closed title and the next element is not taken as a title.
        std::string current;
        while (reader.next()) {
            switch (reader.eventType()) {
            case XmlEventType::startElement: current = reader.localName(); break;
            case XmlEventType::endElement: current.clear(); break;
            case XmlEventType::characters:
                // Local names are compared, so a prefix such as dc: makes no difference.
                if (current == "title")
                    properties.title = trim16(reader.text());
                else if (current == "creator")
                    properties.creator = trim16(reader.text());
                break;
            default: break;
            }
        }
    } catch (const EngineException&) {
        if (failures) failures->recordCurrent(ToleratedFailureCode::partUnreadable, "/docProps/core.xml");
        // Returns a fresh value: a title read before the XML broke is dropped too.
        return {};
    }
    return properties;
}

} // namespace kivo
