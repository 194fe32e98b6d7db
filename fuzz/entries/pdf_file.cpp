// PDF files from anywhere: opening, fetching every object and decoding every stream must end in a
// document or one of the reader's errors, never a crash, a hang or an outsized allocation.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/pdf/file/model/pdf_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>

void kivo::fuzz::pdfFile(const uint8_t* data, size_t size) {
    using namespace kivo::pdf;
    auto bytes = std::make_shared<const kivo::ByteBuffer>(data, data + size);
    // The empty password is tried like a reader without one; "user" reaches the wrong-password path.
    for (const char* password : {static_cast<const char*>(nullptr), "user"}) {
        try {
            auto file = PdfFile::open(kivo::ByteView(bytes), password ? std::optional<std::string>(password) : std::nullopt);
            PdfCosStore& store = file->store();
            for (const auto& entry : store.xref().entries()) {
                if (!entry.inUse) continue;
                try {
                    PdfCosPtr value = store.get(entry.num, entry.gen);
                    if (pdfAs<PdfCosStream>(value)) (void)store.streamBytes(value);
                } catch (const kivo::EngineException&) {
                }
            }
        } catch (const kivo::EngineException&) {
        }
    }
}
