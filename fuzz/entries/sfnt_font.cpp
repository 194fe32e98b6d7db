// Font files from anywhere (embedded in documents and PDFs): parsing must end in a font or the
// layer's exception, never a crash, a hang or an outsized allocation.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/fonts/sfnt_font.h"

#include <cstddef>
#include <cstdint>

void kivo::fuzz::sfntFont(const uint8_t* data, size_t size) {
    try {
        kivo::SfntFont font = kivo::SfntFont::parse({data, size});
        for (uint32_t cp : {0u, 0x41u, 0xFFFFu, 0x1F600u, 0x10FFFFu, 0xFFFFFFFFu}) (void)font.cmap.glyphId(cp);
    } catch (const kivo::EngineException&) {
    }
    // The character map alone, as if the whole input were a cmap table.
    try {
        (void)kivo::CmapTable::parse({data, size}).glyphId(0x41);
    } catch (const kivo::EngineException&) {
    }
}
