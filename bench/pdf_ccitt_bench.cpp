// CCITT fax decoding against libtiff's fax decoder on the same coded data in the same run: the
// corpus's fax images and generated A4 pages at 300 dpi coded as G3 (one-dimensional) and G4.
// The two do not produce the same thing: ours writes one byte per pixel, libtiff packs eight pixels
// into a byte, so libtiff writes an eighth of the memory. libtiff reads the data from an in-memory
// TIFF. Run through bench/pdf_bench.sh, which installs libtiff-dev when it is missing.

#include "bench/ratio_reporter.h"
#include "office_engine/pdf/file/decode/pdf_ccitt.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <tiffio.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

using namespace kivo;
using namespace kivo::pdf;

// Compares two fax decoders on one shared collection of Fax records, picked by set number: 0 for
// streams pulled from corpus PDFs, 1 and 2 for a synthetic page coded as G3 and G4. faxes() builds
// all three sets on its first call and keeps them for the process. Our decoder gets the coded
// bytes with the dictionary in params, while libtiff gets the same bytes wrapped by tiffAround()
// and served from memory through the callbacks. params has to be filled by paramsOf() after the
// other fields are final, because ours() dereferences it.
struct Fax {
    ByteBuffer coded;
    int64_t columns = 0, rows = 0, k = 0;
    bool blackIs1 = false;
    std::shared_ptr<PdfCosDict> params;
};

std::shared_ptr<PdfCosDict> paramsOf(const Fax& f) {
    auto d = std::make_shared<PdfCosDict>();
    d->set("K", std::make_shared<const PdfCosInt>(f.k));
    d->set("Columns", std::make_shared<const PdfCosInt>(f.columns));
    d->set("Rows", std::make_shared<const PdfCosInt>(f.rows));
    d->set("BlackIs1", PdfCosBool::of(f.blackIs1));
    return d;
}

// An in-memory TIFF around the coded data, as libtiff reads it.
struct MemoryTiff {
    std::vector<uint8_t> bytes;
    // Read position in bytes; seekProc can leave it past the end.
    toff_t at = 0;
};

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t size) {
    auto* m = static_cast<MemoryTiff*>(h);
    // The position is clamped to the length before the subtraction, so a position past the end
    // gives a count of 0 instead of an unsigned wrap. With 100 bytes and at = 90, a request for 64
    // returns 10.
    const tsize_t n = std::min<tsize_t>(size, tsize_t(m->bytes.size() - std::min<size_t>(m->at, m->bytes.size())));
    std::memcpy(buf, m->bytes.data() + m->at, size_t(n));
    m->at += toff_t(n);
    return n;
}
// libtiff refuses to open a client file with a null write callback, so this fills the slot for a
// handle opened only with "r".
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    // Anything but SEEK_SET and SEEK_CUR counts from the end. The result is not range-checked
    // here; readProc clamps it.
    m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : toff_t(m->bytes.size()) + off;
    return m->at;
}
// Nothing to free: the MemoryTiff is a local of libtiffDecode.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(static_cast<MemoryTiff*>(h)->bytes.size()); }
// Returning 0 tells libtiff that the data cannot be mapped, so it falls back to readProc and
// seekProc.
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

std::vector<uint8_t> tiffAround(const Fax& f) {
    // Little-endian header whose last four bytes place the directory at offset 8, right behind it.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const uint32_t compression = f.k < 0 ? 4 : 3;
    // Tags must ascend, as TIFF requires. The strip offset is the header (8), the entry count (2),
    // nine 12-byte entries and the next-directory link (4), so the coded data starts at byte 122.
    // Adding an entry means changing the 9 here and in put16(9).
    const uint32_t entries[][2] = {{256, uint32_t(f.columns)}, {257, uint32_t(f.rows)}, {258, 1}, {259, compression},
                                   {262, f.blackIs1 ? 1u : 0u}, {273, 8 + 2 + 9 * 12 + 4}, {278, uint32_t(f.rows)},
                                   {279, uint32_t(f.coded.size())}, {292, 0}};
    put16(9);
    for (const auto& e : entries) {
        put16(e[0]);
        // Every value is written as one 32-bit number, which fits inside the entry itself, so no
        // entry points to data elsewhere.
        put16(4);
        put32(1);
        put32(e[1]);
    }
    // No further directory follows.
    put32(0);
    out.insert(out.end(), f.coded.begin(), f.coded.end());
    return out;
}

// Pixels libtiff decodes from the data, packed; empty when it fails.
std::vector<uint8_t> libtiffDecode(const std::vector<uint8_t>& tiff) {
    // The callbacks receive this local's address, so it must outlive t. The copy of the bytes and
    // the opening of the TIFF are part of the time libtiff() measures.
    MemoryTiff memory{tiff, 0};
    TIFF* t = TIFFClientOpen("fax", "r", &memory, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    if (!t) return {};
    // With all rows in one strip this is the whole image: 2480 by 3508 pixels take 310 * 3508 =
    // 1,087,480 bytes.
    std::vector<uint8_t> out(size_t(TIFFStripSize(t)));
    const tsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), tsize_t(out.size()));
    TIFFClose(t);
    if (n <= 0) out.clear();
    return out;
}

// A text-like A4 page at 300 dpi: lines of short black strokes between white margins.
std::vector<uint8_t> a4Page(int width, int height) {
    const size_t rowBytes = size_t(width + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * size_t(height), 0);
    // The fixed seed gives the same page on every run.
    std::mt19937 rng(11);
    for (int y = 200; y < height - 200; ++y) {
        // Bands of 40 rows alternate between blank and drawn: y = 200 to 239 is band 5 and stays
        // blank, y = 240 to 279 is band 6 and gets strokes.
        if ((y / 40) % 2) continue;
        for (int x = 150; x < width - 150;) {
            const int stroke = 2 + int(rng() % 9), gap = 1 + int(rng() % 14);
            // The leftmost pixel is the highest bit: x + i = 13 sets 0x80 >> 5 = 0x04 in byte 1.
            for (int i = 0; i < stroke && x + i < width - 150; ++i) packed[size_t(y) * rowBytes + size_t(x + i) / 8] |= uint8_t(0x80 >> ((x + i) % 8));
            x += stroke + gap + (rng() % 40 == 0 ? 60 : 0);
        }
    }
    return packed;
}

// libtiff's encoder codes the page (G3 one-dimensional or G4) into one strip.
ByteBuffer encodeWithLibtiff(const std::vector<uint8_t>& packed, int width, int height, bool g4) {
    const std::string path = (std::filesystem::temp_directory_path() / "kivo_ccitt_bench.tif").string();
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, g4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    // Set bits are black, matching the strokes a4Page() draws.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip for the whole page, so strip 0 read back below is all of the coded data.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    if (!g4) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(packed.data()), tsize_t(packed.size()));
    // Closing writes the directory, which the reopened file needs for its strip sizes.
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    // libtiff owns the array this will point to, so it is read before TIFFClose.
    uint64_t* sizes = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes);
    ByteBuffer coded(static_cast<size_t>(sizes[0]));
    // The raw read returns the strip still coded.
    TIFFReadRawStrip(t, 0, coded.data(), tsize_t(coded.size()));
    TIFFClose(t);
    std::filesystem::remove(path);
    return coded;
}

std::vector<Fax> corpusFaxes() {
    std::vector<Fax> out;
    for (const auto& row : testing::manifestRows("pdf")) {
        if (!row[testing::kHostile].empty() || !row[testing::kEncrypted].empty()) continue;
        auto bytes = testing::readFile(testing::corpusDir() / row[testing::kFile]);
        // A cheap text search avoids parsing most files; one that names the filter only inside
        // compressed objects is passed over.
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find("CCITTFaxDecode") == std::string_view::npos) continue;
        try {
            auto pdf = PdfFile::open(ByteView(std::make_shared<const ByteBuffer>(std::move(bytes))));
            for (const auto& entry : pdf->store().xref().entries()) {
                auto stream = pdfShare<PdfCosStream>(entry.inUse ? pdf->store().get(entry.num, entry.gen) : nullptr);
                if (!stream) continue;
                const PdfCos* filter = stream->dict->get("Filter");
                const PdfCos* parms = stream->dict->get("DecodeParms");
                // With a chain of filters the stored bytes would not be plain fax data, so only a
                // single filter counts.
                if (const auto* a = pdfAs<PdfCosArray>(filter)) filter = a->items.size() == 1 ? a->items[0].get() : nullptr;
                if (const auto* a = pdfAs<PdfCosArray>(parms)) parms = a->items.empty() ? nullptr : a->items[0].get();
                const auto* name = pdfAs<PdfCosName>(filter);
                const auto* p = pdfAs<PdfCosDict>(parms);
                if (!name || name->name != "CCITTFaxDecode" || !p) continue;
                // Absent entries take the PDF defaults: 1728 columns, K = 0 and Rows = 0, which
                // means unknown and is rejected below.
                Fax f{stream->data.toBuffer(), pdfCosInt(p->get("Columns")).value_or(1728), pdfCosInt(p->get("Rows")).value_or(0),
                      pdfCosInt(p->get("K")).value_or(0), pdfAs<PdfCosBool>(p->get("BlackIs1")) && pdfAs<PdfCosBool>(p->get("BlackIs1"))->value};
                f.params = paramsOf(f);
                // The TIFF needs a height, and requiring libtiff to succeed keeps both decoders on
                // the same images.
                if (f.rows > 0 && !libtiffDecode(tiffAround(f)).empty()) out.push_back(std::move(f));
            }
        } catch (const EngineException&) {
        }
    }
    return out;
}

const std::vector<Fax>& faxes(int set) {
    static const std::vector<Fax> corpus = corpusFaxes();
    static const std::array<std::vector<Fax>, 2> pages = [] {
        const int width = 2480, height = 3508;
        const auto packed = a4Page(width, height);
        std::vector<Fax> g3, g4;
        for (bool isG4 : {false, true}) {
            // Only the sign of k matters to tiffAround(): negative selects G4, zero G3.
            Fax f{encodeWithLibtiff(packed, width, height, isG4), width, height, isG4 ? -1 : 0, false};
            f.params = paramsOf(f);
            (isG4 ? g4 : g3).push_back(std::move(f));
        }
        return std::array<std::vector<Fax>, 2>{g3, g4};
    }();
    return set == 0 ? corpus : pages[set - 1];
}

void ours(benchmark::State& state) {
    const auto& set = faxes(int(state.range(0)));
    if (set.empty()) return state.SkipWithError("no fax data");
    int64_t pixels = 0;
    for (const auto& f : set) pixels += f.columns * f.rows;
    for (auto _ : state)
        for (const auto& f : set) benchmark::DoNotOptimize(PdfCcitt::decode(f.coded, *f.params));
    // pixels covers one pass over the set; the flag makes the library multiply it by the iteration
    // count before dividing by time.
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

void libtiff(benchmark::State& state) {
    const auto& set = faxes(int(state.range(0)));
    if (set.empty()) return state.SkipWithError("no fax data");
    std::vector<std::vector<uint8_t>> tiffs;
    int64_t pixels = 0;
    // Wrapping happens before the loop, so it is not timed.
    for (const auto& f : set) tiffs.push_back(tiffAround(f)), pixels += f.columns * f.rows;
    for (auto _ : state)
        for (const auto& t : tiffs) benchmark::DoNotOptimize(libtiffDecode(t));
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

// Each argument is a set number for faxes() and becomes the "/0" to "/2" suffix that main() looks
// up.
BENCHMARK(ours)->Name("BM_CcittOurs")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(libtiff)->Name("BM_CcittLibtiff")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // corpusFaxes() tries libtiff on data it may reject, so its messages are silenced before any
    // benchmark runs.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    return bench::runWithRatios(argc, argv,
                                        {{"CCITT, corpus fax images", {"BM_CcittOurs/0", "BM_CcittLibtiff/0"}},
                                         {"CCITT, A4 300 dpi, G3 1-D", {"BM_CcittOurs/1", "BM_CcittLibtiff/1"}},
                                         {"CCITT, A4 300 dpi, G4", {"BM_CcittOurs/2", "BM_CcittLibtiff/2"}}});
}
