#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Builds a small XML document in memory: elements and attributes only, no indentation or line
// breaks, names written exactly as passed (the caller is trusted to pass well-formed names).
// Misuse raises StateError ("Bad state: …") and leaves the buffer as it was.
class XmlWriter {
public:
    // The declaration <?xml version="1.0" encoding="UTF-8" standalone="yes"?>; it closes no open
    // start tag, so it belongs at the very beginning. Only once per writer.
    void writeStartDocument();
    // Closes an open start tag, opens this element and, when a namespace is given, declares it as
    // the default namespace ("xmlns").
    void writeStartElement(std::u16string_view name, std::optional<std::u16string_view> namespaceUri = std::nullopt);
    // Only while the last start tag is still open.
    void writeAttribute(std::u16string_view name, std::u16string_view value);
    // Closes the innermost element: "/>" while its start tag is still open, else an end tag.
    void writeEndElement();
    void writeEndDocument();

    // Closes every open element, innermost first, and gives the whole document.
    std::u16string toXml();
    // What has been written so far, closing nothing.
    const std::u16string& toString() const noexcept { return buffer_; }

private:
    void closeStartTag();

    std::u16string buffer_;
    std::vector<std::u16string> openElements_;
    bool startTagOpen_ = false;
    bool declarationWritten_ = false;
};

} // namespace kivo
