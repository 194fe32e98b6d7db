#pragma once

// What each fuzz entry does with one input, shared by the libFuzzer programs (fuzz/) and by the
// test that replays the inputs kept in tests/data/regress/<folder>/. An entry returns normally
// whatever the bytes; a broken invariant aborts, as does anything a sanitizer catches.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kivo::fuzz {

void cfbReader(const uint8_t* data, size_t size);
void drawingmlChart(const uint8_t* data, size_t size);
void formulaEvaluator(const uint8_t* data, size_t size);
void inflate(const uint8_t* data, size_t size);
void lineBreaker(const uint8_t* data, size_t size);
void officeRepair(const uint8_t* data, size_t size);
void ommlIo(const uint8_t* data, size_t size);
void ommlLinear(const uint8_t* data, size_t size);
void pdfBilevel(const uint8_t* data, size_t size);
void pdfCffHost(const uint8_t* data, size_t size);
void pdfContent(const uint8_t* data, size_t size);
void pdfFile(const uint8_t* data, size_t size);
void pdfToUnicode(const uint8_t* data, size_t size);
void sfntFont(const uint8_t* data, size_t size);
void sheetFormula(const uint8_t* data, size_t size);
void sheetReader(const uint8_t* data, size_t size);
void slideDeck(const uint8_t* data, size_t size);
void slidePart(const uint8_t* data, size_t size);
void xmlReader(const uint8_t* data, size_t size);
void xmlRepair(const uint8_t* data, size_t size);
void zipReader(const uint8_t* data, size_t size);

// One entry: the name of its program (<folder>_fuzz) and of its folder of kept inputs.
struct FuzzEntry {
    std::string_view folder;
    void (*run)(const uint8_t* data, size_t size);
};

// Every entry, by folder name.
std::span<const FuzzEntry> fuzzEntries();

// The entry kept in `folder`, or null.
const FuzzEntry* findFuzzEntry(std::string_view folder);

} // namespace kivo::fuzz
