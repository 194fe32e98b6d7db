// Feeds arbitrary bytes to the presentation reader as a package. Only the engine's own exceptions
// may come out.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/slide/serial/slide_deserializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

void kivo::fuzz::slideDeck(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<kivo::ByteBuffer>(data, data + size);
    try {
        auto package = kivo::OpcPackage::openBytes(bytes);
        std::vector<kivo::OfficeIssue> issues;
        auto presentation = kivo::slide::SlideDeserializer::read(*package, &issues);
        (void)presentation->slides.size();
    } catch (const kivo::EngineException&) {
    }
}
