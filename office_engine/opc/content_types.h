#pragma once

#include "office_engine/base/ascii_text.h"

#include <map>
#include <string>
#include <string_view>

namespace kivo {

// The content-types document of a package: content types by file extension and by part.
class ContentTypes {
public:
    // Lower-case extension → content type.
    std::map<std::string, std::string> defaults;
    // Normal part name → content type.
    std::map<std::string, std::string> overrides;

    ContentTypes() = default;
    explicit ContentTypes(std::map<std::string, std::string> defaults) : defaults(std::move(defaults)) {}

    // Every Default and Override element with both attributes; nothing else is assumed (the
    // standard defaults are not added). Syntax errors raise XmlParseException.
    static ContentTypes parse(std::u16string_view xml);
    // The same over UTF-8 bytes, decoded strictly (malformed UTF-8 raises FormatException).
    static ContentTypes parseUtf8(std::string_view xml);
    // The defaults a package without a content-types document is read with.
    static ContentTypes standard();

    // The override for the part, else the default for the extension after the last "." of the
    // whole name, else "application/octet-stream".
    std::string contentTypeFor(std::string_view partName) const;

    // Defaults sorted by extension, then overrides sorted by part name, both in UTF-16 code-unit
    // order, after the XML declaration and without white space.
    std::u16string toXml() const;
};

} // namespace kivo
