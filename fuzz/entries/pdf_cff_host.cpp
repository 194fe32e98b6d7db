// Embedded font programs from PDF files: reading a CFF program ends in a face or the layer's
// exception, and preparing a program for painting gives back either the input unchanged or a
// font whose table directory checks out, whatever the bytes.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/fonts/cff_face.h"
#include "office_engine/fonts/pdf_cff_host.h"
#include "tests/office_engine/support/sfnt_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace {

// A ToUnicode map over every code, so that each path that consults one is taken.
class EveryCode : public kivo::ToUnicodeLookup {
public:
    std::u16string textOf(uint32_t code) const override {
        return code % 7 == 0 ? std::u16string() : std::u16string(1, char16_t(0x20 + code % 0x5000));
    }
    std::vector<std::pair<char16_t, uint32_t>> invertCodeUnits() const override {
        std::vector<std::pair<char16_t, uint32_t>> out;
        for (uint32_t code = 1; code < 300; ++code)
            if (code % 7 != 0) out.emplace_back(char16_t(0x20 + code), code);
        return out;
    }
};

void check(std::span<const uint8_t> input, const kivo::ByteBuffer& output) {
    if (output.size() == input.size() && std::equal(output.begin(), output.end(), input.begin())) return;
    const std::string problem = kivo::testing::sfntDirectoryProblem(output);
    if (!problem.empty()) {
        std::fprintf(stderr, "prepared font does not check out: %s\n", problem.c_str());
        std::abort();
    }
}

} // namespace

void kivo::fuzz::pdfCffHost(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    try {
        const kivo::CffFace face = kivo::CffFace::parse(input);
        (void)kivo::PdfCffHost::characterMap(face, nullptr, face.isCid);
    } catch (const kivo::EngineException&) {
    }
    static const EveryCode toUnicode;
    check(input, kivo::PdfCffHost::forPainting(input, false, "Fuzz", nullptr));
    check(input, kivo::PdfCffHost::forPainting(input, true, "Fuzz", &toUnicode));
    check(input, kivo::PdfCffHost::forPainting(input, false, "", &toUnicode));
}
