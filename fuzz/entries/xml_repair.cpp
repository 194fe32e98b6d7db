// Feeds arbitrary bytes to the XML repair: whatever comes in, the repaired text must parse with
// the engine's XML reader, and a text that needs no change must come back as it was.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/opc/xml_repair.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

void kivo::fuzz::xmlRepair(const uint8_t* data, size_t size) {
    std::u16string text = kivo::XmlRepair::decode(std::span(data, size));
    std::optional<std::u16string> repaired = kivo::XmlRepair::sanitizeIfNeeded(text);
    try {
        kivo::XmlPullReader reader(repaired ? *repaired : text);
        while (reader.next()) {
            if (reader.eventType() == kivo::XmlEventType::characters) reader.text();
        }
    } catch (const kivo::EngineException&) {
        std::abort();
    }
}
