/*
 * Appends XML text to one buffer while a stack of names supplies the end tags. A start tag stays
 * without its ">" so that attributes can still follow, and the next element start or end finishes
 * it.
 */
#include "office_engine/xml/xml_writer.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/xml/xml_pull_reader.h"

namespace kivo {

void XmlWriter::writeStartDocument() {
    if (declarationWritten_) throw StateError("XML declaration already written");
    buffer_ += u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    declarationWritten_ = true;
}

void XmlWriter::closeStartTag() {
    if (!startTagOpen_) return;
    buffer_ += u'>';
    startTagOpen_ = false;
}

void XmlWriter::writeStartElement(std::u16string_view name, std::optional<std::u16string_view> namespaceUri) {
    closeStartTag();
    buffer_ += u'<';
    buffer_ += name;
    // Kept as an owned copy, since the caller's view may be gone when the end tag needs the name.
    openElements_.emplace_back(name);
    startTagOpen_ = true;
    // Needs the flag set just above, or writeAttribute would throw.
    if (namespaceUri) writeAttribute(u"xmlns", *namespaceUri);
}

void XmlWriter::writeAttribute(std::u16string_view name, std::u16string_view value) {
    if (!startTagOpen_) throw StateError("Attributes can only be written on an open start tag");
    buffer_ += u' ';
    buffer_ += name;
    buffer_ += u"=\"";
    buffer_ += encodeXmlAttribute(value);
    buffer_ += u'"';
}

void XmlWriter::writeEndElement() {
    if (openElements_.empty()) throw StateError("No open element to close");
    // With b inside a, b ends in "/>", but starting b cleared the flag for a, which gets a full
    // end tag.
    if (startTagOpen_) {
        buffer_ += u"/>";
        startTagOpen_ = false;
    } else {
        buffer_ += u"</";
        buffer_ += openElements_.back();
        buffer_ += u'>';
    }
    openElements_.pop_back();
}

void XmlWriter::writeEndDocument() {
    while (!openElements_.empty()) writeEndElement();
}

std::u16string XmlWriter::toXml() {
    // Leaves the stack empty, so calling again straight away returns the same text.
    writeEndDocument();
    return buffer_;
}

} // namespace kivo
