// Feeds arbitrary bytes to the compound-file reader: the header, FAT, directory and mini FAT are
// read, then every entry's stream, and the encryption test runs over the file. No stream can be
// longer than the file that holds it.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/io/cfbf_file.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

void kivo::fuzz::cfbReader(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<ByteBuffer>(data, data + size);
    try {
        CfbfFile file = CfbfFile::fromBytes(bytes);
        for (const CfbfDirectoryEntry& entry : file.directory()) {
            try {
                if (file.readEntry(entry).size() > size) std::abort();
            } catch (const EngineException&) {
            }
        }
    } catch (const EngineException&) {
    }
    OfficeCrypto::isEncrypted(bytes);
}
