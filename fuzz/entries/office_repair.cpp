// Feeds arbitrary bytes to the tolerant package opening: it ends in a package (whose parts are
// then read), an OfficeRepairException or a password exception, never in anything else.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_document_properties.h"
#include "office_engine/opc/office_repair.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

void kivo::fuzz::officeRepair(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<kivo::ByteBuffer>(data, data + size);
    try {
        auto package = kivo::OfficeRepair::open(bytes);
        for (const auto& part : package->parts()) {
            try {
                package->getPart(part->name());
            } catch (const kivo::EngineException&) {
            }
        }
        kivo::OfficeDocumentProperties::fromPackage(*package);
    } catch (const kivo::OfficeRepairException&) {
    } catch (const kivo::OfficePasswordException&) {
    } catch (const std::exception&) {
        std::abort();
    }
}
