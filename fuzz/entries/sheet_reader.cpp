// Feeds arbitrary bytes to the workbook reader as a package. Only the engine's own exceptions may
// come out; the reader's budgets keep memory bounded.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

void kivo::fuzz::sheetReader(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<kivo::ByteBuffer>(data, data + size);
    try {
        auto package = kivo::OpcPackage::openBytes(bytes);
        std::vector<kivo::OfficeIssue> issues;
        auto book = kivo::sheet::SheetDeserializer::read(*package, &issues);
        (void)book.sheets.size();
    } catch (const kivo::EngineException&) {
    }
}
