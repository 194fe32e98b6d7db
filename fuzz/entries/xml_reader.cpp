// Feeds arbitrary bytes to the XML pull reader, both as UTF-8 and as UTF-16 text, reading every
// name, text and attribute. Only the layer's own exceptions may come out.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void walk(kivo::XmlPullReader& reader) {
    while (reader.next()) {
        (void)reader.qualifiedName();
        (void)reader.localName();
        (void)reader.namespaceUri();
        try {
            (void)reader.text();
        } catch (const kivo::EngineException&) {
        }
        for (const auto& a : reader.attributes()) {
            (void)reader.getAttribute(a.local(reader.source()), reader.namespaceUriOf(a));
            (void)a.prefix(reader.source());
        }
        if (reader.depth() > 3 && reader.eventType() == kivo::XmlEventType::startElement) reader.skip();
    }
}

} // namespace

void kivo::fuzz::xmlReader(const uint8_t* data, size_t size) {
    try {
        auto reader = kivo::XmlPullReader::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
        walk(reader);
    } catch (const kivo::EngineException&) {
    }
    try {
        std::u16string text(size / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        kivo::XmlPullReader reader(text);
        walk(reader);
    } catch (const kivo::EngineException&) {
    }
}
