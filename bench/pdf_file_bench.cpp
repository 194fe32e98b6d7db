// The PDF object layer against qpdf and zlib, on the same files in the same run:
// - opening, fetching every object in use and decoding every stream of the 20 largest corpus PDFs
//   that open, and of a 2,000-page file that qpdf assembles from corpus files at start-up, against
//   `qpdf --check` on the same files (qpdf's start-up, measured on a one-page file, subtracted);
// - Flate with PNG predictors over the corpus's predicted streams and over a generated 64 MiB
//   predicted image, against zlib's inflate followed by a plain predictor loop.
// Run through bench/pdf_bench.sh, which installs qpdf when it is missing.

#include "bench/pdf_bench_files.h"
#include "bench/ratio_reporter.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

using namespace kivo;
using namespace kivo::pdf;
namespace fs = std::filesystem;

using pdf_bench::BenchFile;
using pdf_bench::quote;
using pdf_bench::run;

// Measures two layers of PDF reading against peers: whole files, where sweep() is set against a
// qpdf process, and single predicted Flate streams, where PdfFilters is set against zlibInflate()
// followed by pngUnfilter(). The inputs come from files(), corpusPredicted() and generatedImage(),
// each built on first use and kept in a function-local static, so that preparation falls outside
// the timed loops. Selection matters as much as timing: an input is kept only after it has passed
// the decoders it will be used with, except the generated image, which is made to fit. Both sides
// of a pair report throughput over the same byte count.
std::vector<std::vector<std::string>> manifestPdfRows() {
    std::vector<std::vector<std::string>> rows;
    for (auto& row : testing::manifestRows("pdf"))
        if (row[testing::kHostile].empty()) rows.push_back(std::move(row));
    return rows;
}

size_t sweep(const BenchFile& file) {
    auto pdf = PdfFile::open(ByteView(file.bytes), file.password);
    PdfCosStore& store = pdf->store();
    size_t decoded = 0;
    for (const auto& entry : store.xref().entries()) {
        if (!entry.inUse) continue;
        // Errors are caught per object, so a damaged one adds nothing and the sweep goes on. Only
        // a failure outside this block, such as in PdfFile::open, reaches the caller.
        try {
            PdfCosPtr value = store.get(entry.num, entry.gen);
            // Every object in use is fetched, but only streams are decoded and counted.
            if (pdfAs<PdfCosStream>(value))
                if (auto bytes = store.streamBytes(value)) decoded += bytes->size();
        } catch (const EngineException&) {
        }
    }
    return decoded;
}

// Accepts a file when sweep() finishes, even if some of its objects failed, since sweep() swallows
// those errors itself.
bool opens(const BenchFile& file) {
    try {
        sweep(file);
        return true;
    } catch (const EngineException&) {
        return false;
    }
}

const fs::path& workDir() {
    // Created once per process and not removed, so a file assembled by an earlier run can still be
    // there.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "kivo_pdf_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The 20 largest corpus PDFs that open here and in qpdf, then the 2,000-page file.
const std::vector<BenchFile>& files() {
    static const std::vector<BenchFile> all = [] {
        std::vector<std::pair<uint64_t, BenchFile>> sized;
        for (const auto& row : manifestPdfRows()) {
            BenchFile f{testing::corpusDir() / row[0], row[7].empty() ? std::nullopt : std::optional<std::string>(row[7]), nullptr};
            // The size is read from f.path before f is moved from: std::move is only a cast, and
            // the pair is built inside emplace_back.
            sized.emplace_back(fs::file_size(f.path), std::move(f));
        }
        std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<BenchFile> out;
        for (auto& [size, f] : sized) {
            // Rejected files do not count towards the 20, so the loop reaches further down the
            // size order until enough pass. Bytes are loaded only for files it reaches.
            if (out.size() == 20) break;
            f.bytes = std::make_shared<const ByteBuffer>(testing::readFile(f.path));
            std::string pw = f.password ? " --password=" + quote(*f.password) : "";
            // qpdf runs only on files we can open. It must exit with 0, so a file it merely warns
            // about is dropped too, and without qpdf the list stays empty.
            if (opens(f) && run("qpdf --check" + pw + " " + quote(f.path.string()) + " >/dev/null 2>&1")) out.push_back(f);
        }
        // Unencrypted multi-page files, whole, until 2,000 pages.
        std::string pages;
        int count = 0;
        for (const auto& row : manifestPdfRows()) {
            // An empty or non-numeric page count becomes 0 and is skipped by the n < 5 test.
            const int n = std::atoi(row[15].c_str());
            if (!row[6].empty() || !row[10].empty() || n < 5) continue;
            // The last file is cut to land exactly on 2,000: at count = 1990, a 25-page file
            // contributes pages 1-10.
            const int take = std::min(n, 2000 - count);
            pages += " " + quote((testing::corpusDir() / row[0]).string()) + " 1-" + std::to_string(take);
            if ((count += take) == 2000) break;
        }
        const fs::path big = workDir() / "pages-2000.pdf";
        // qpdf also returns nonzero when it has only warnings, so an existing output file is
        // accepted as well, including one left by an earlier run. With fewer than 2,000 pages
        // available the assembled file is left out.
        if (count == 2000 && (run("qpdf --empty --object-streams=generate --pages" + pages + " -- " + quote(big.string()) + " 2>/dev/null") ||
                              fs::exists(big))) {
            BenchFile f{big, std::nullopt, std::make_shared<const ByteBuffer>(testing::readFile(big))};
            if (opens(f)) out.push_back(f);
        }
        return out;
    }();
    return all;
}

void BM_PdfSweepOurs(benchmark::State& state) {
    if (files().empty()) return state.SkipWithError("no corpus or no qpdf");
    int64_t bytes = 0;
    // Counts the size of the PDF files, not of the decoded data; the qpdf benchmark uses the same
    // sum.
    for (const auto& f : files()) bytes += int64_t(f.bytes->size());
    for (auto _ : state)
        for (const auto& f : files()) benchmark::DoNotOptimize(sweep(f));
    state.SetBytesProcessed(state.iterations() * bytes);
}

std::string qpdfCheckCommand(const BenchFile& f) {
    return "qpdf --check" + (f.password ? " --password=" + quote(*f.password) : std::string()) + " " + quote(f.path.string()) + " >/dev/null 2>&1";
}

void BM_PdfSweepQpdfCheck(benchmark::State& state) {
    // The time set here is manual and has the start-up of qpdf removed. When there are no files,
    // timePeer marks the benchmark as skipped.
    pdf_bench::timePeer(state, files(), qpdfCheckCommand);
    int64_t bytes = 0;
    for (const auto& f : files()) bytes += int64_t(f.bytes->size());
    state.SetBytesProcessed(state.iterations() * bytes);
}

// A predicted Flate stream: stored bytes and its dictionary.
struct Predicted {
    ByteBuffer stored;
    // Shared ownership keeps the dictionary alive after the PdfFile it came from is gone.
    std::shared_ptr<const PdfCosDict> dict;
    int64_t columns = 1, colors = 1, bpc = 8;
};

// Reads one integer from DecodeParms, which may be a dictionary or an array whose first element is
// used. A missing dictionary, an empty array or a non-integer value gives the fallback.
int64_t param(const PdfCosDict& dict, const char* key, int64_t fallback) {
    const PdfCos* parms = dict.get("DecodeParms");
    if (const auto* array = pdfAs<PdfCosArray>(parms)) parms = array->items.empty() ? nullptr : array->items[0].get();
    const auto* d = pdfAs<PdfCosDict>(parms);
    return d ? pdfCosInt(d->get(key)).value_or(fallback) : fallback;
}

// zlib's inflate with a growing buffer: the peer's half of the work.
ByteBuffer zlibInflate(std::span<const uint8_t> in) {
    ByteBuffer out(std::max<size_t>(in.size() * 4, 4096));
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    for (;;) {
        // Set again in every round, because resize may move the buffer; total_out is the number of
        // bytes already written.
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        int rc = inflate(&z, Z_NO_FLUSH);
        // Stops at the end of the stream, on a real error, or when input runs out early. A buffer
        // error with input left only means that the output is full.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && z.avail_in == 0)) break;
        if (z.avail_out == 0) out.resize(out.size() * 2);
    }
    // Trims to what was produced, so truncated or damaged data yields the part decoded before the
    // stop.
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// The plain PNG unfiltering loop the peer runs after zlib.
ByteBuffer pngUnfilter(const ByteBuffer& data, int64_t columns, int64_t colors, int64_t bpc) {
    // Bits are rounded up to whole bytes, and the distance to the left neighbour is at least one
    // byte. For 10 columns of 1 colour at 1 bit, row = 17 / 8 = 2 and bpp = 1; for 4096 RGB pixels
    // at 8 bits, row = 12288 and bpp = 3.
    const size_t row = size_t((columns * colors * bpc + 7) / 8), bpp = size_t(std::max<int64_t>(1, (colors * bpc + 7) / 8));
    // Each row is preceded by its filter byte; the division drops an incomplete last row.
    const size_t rows = data.size() / (row + 1);
    ByteBuffer out(rows * row), zero(row, 0);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = data.data() + r * (row + 1);
        uint8_t* cur = out.data() + r * row;
        // The first row has nothing above it and predicts from zeros.
        const uint8_t* up = r ? cur - row : zero.data();
        for (size_t i = 0; i < row; ++i) {
            // a is the byte to the left, b the one above and c the one above left, each 0 beyond
            // the left edge. They come from finished output, so rows and bytes must be processed
            // in order.
            int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0, x = src[1 + i];
            switch (src[0]) {
            case 1: x += a; break;
            case 2: x += b; break;
            case 3: x += (a + b) / 2; break;
            case 4: {
                // Paeth picks the neighbour closest to a + b - c, ties going to a, then b. With a
                // = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is added.
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                x += (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                break;
            }
            // Filter 0 and unknown filter numbers leave the byte as stored.
            default: break;
            }
            // The sum wraps modulo 256, as PNG filtering requires: 250 + 10 becomes 4.
            cur[i] = uint8_t(x);
        }
    }
    return out;
}

const std::vector<Predicted>& corpusPredicted() {
    static const std::vector<Predicted> all = [] {
        std::vector<Predicted> out;
        for (const auto& row : manifestPdfRows()) {
            if (!row[6].empty()) continue;
            try {
                auto pdf = PdfFile::open(ByteView(std::make_shared<const ByteBuffer>(testing::readFile(testing::corpusDir() / row[0]))));
                for (const auto& entry : pdf->store().xref().entries()) {
                    // A stream object cannot live inside an object stream, so such entries are
                    // skipped without being fetched.
                    if (!entry.inUse || entry.objStm) continue;
                    auto stream = pdfShare<PdfCosStream>(pdf->store().get(entry.num, entry.gen));
                    // Predictor values from 10 up are the PNG ones; the fallback 1 means no
                    // prediction.
                    if (!stream || stream->dict->nameOf("Filter") != "FlateDecode" || param(*stream->dict, "Predictor", 1) < 10) continue;
                    Predicted p{stream->data.toBuffer(), stream->dict, param(*stream->dict, "Columns", 1),
                                param(*stream->dict, "Colors", 1), param(*stream->dict, "BitsPerComponent", 8)};
                    // Only well-formed rows: parameters that do not fit the data are not a throughput case.
                    const int64_t row = (p.columns * p.colors * p.bpc + 7) / 8;
                    const size_t inflated = zlibInflate(p.stored).size();
                    // row < inflated guarantees at least one full row with its filter byte.
                    // Requiring a result from our decoder lets decodedSize() dereference it later.
                    if (row > 0 && size_t(row) < inflated && PdfFilters::decodeResult(p.stored, *p.dict).bytes) out.push_back(std::move(p));
                }
            } catch (const EngineException&) {
            }
        }
        return out;
    }();
    return all;
}

// A 64 MiB RGB image (4,096 pixels wide) with smooth gradients and noise, every row under one of
// the five PNG filters in turn, compressed by zlib.
const std::vector<Predicted>& generatedImage() {
    static const std::vector<Predicted> image = [] {
        // row is 12,288 bytes, and 67,108,864 / 12,288 rounds down to 5,461 rows.
        const size_t width = 4096, row = width * 3, rows = (size_t(64) << 20) / row;
        ByteBuffer raw;
        raw.reserve(rows * (row + 1));
        std::mt19937 rng(7);
        ByteBuffer previous(row, 0), current(row);
        for (size_t r = 0; r < rows; ++r) {
            // A slow diagonal gradient plus noise of 0 to 3; the cast wraps it to a byte.
            for (size_t i = 0; i < row; ++i) current[i] = uint8_t((i / 3 + r) / 8 + (rng() & 3));
            const uint8_t type = uint8_t(r % 5);
            raw.push_back(type);
            for (size_t i = 0; i < row; ++i) {
                // The prediction uses the unfiltered pixels of this row and the previous one, the
                // same values the decoder will have restored by then.
                int a = i >= 3 ? current[i - 3] : 0, b = previous[i], c = i >= 3 ? previous[i - 3] : 0, pred = 0;
                if (type == 1) pred = a;
                else if (type == 2) pred = b;
                else if (type == 3) pred = (a + b) / 2;
                else if (type == 4) {
                    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    pred = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                }
                // Subtraction modulo 256, which the addition in pngUnfilter() undoes.
                raw.push_back(uint8_t(current[i] - pred));
            }
            // The finished row becomes the one above; the old buffer is fully overwritten in the
            // next round.
            std::swap(previous, current);
        }
        // The worst-case size on input to compress2, which replaces it with the actual size used
        // for the trim.
        uLongf size = compressBound(uLong(raw.size()));
        ByteBuffer stored(size);
        compress2(stored.data(), &size, raw.data(), uLong(raw.size()), 6);
        stored.resize(size);
        auto dict = std::make_shared<PdfCosDict>();
        dict->set("Filter", std::make_shared<const PdfCosName>("FlateDecode"));
        auto parms = std::make_shared<PdfCosDict>();
        parms->set("Predictor", std::make_shared<const PdfCosInt>(15));
        // These entries steer our decoder, while the fields in the returned Predicted steer
        // pngUnfilter(), so the two must agree. The 8 bits per component are left to the default.
        parms->set("Columns", std::make_shared<const PdfCosInt>(int64_t(width)));
        parms->set("Colors", std::make_shared<const PdfCosInt>(3));
        dict->set("DecodeParms", parms);
        return std::vector<Predicted>{{std::move(stored), dict, int64_t(width), 3, 8}};
    }();
    return image;
}

int64_t decodedSize(const std::vector<Predicted>& streams) {
    int64_t total = 0;
    // Decodes every stream again just to learn its size, which is why callers do this after their
    // timed loop.
    for (const auto& p : streams) total += int64_t(PdfFilters::decodeResult(p.stored, *p.dict).bytes->size());
    return total;
}

void predictedOurs(benchmark::State& state, const std::vector<Predicted>& streams) {
    if (streams.empty()) return state.SkipWithError("no predicted streams");
    for (auto _ : state)
        for (const auto& p : streams) benchmark::DoNotOptimize(PdfFilters::decodeResult(p.stored, *p.dict));
    state.SetBytesProcessed(state.iterations() * decodedSize(streams));
}

void predictedZlib(benchmark::State& state, const std::vector<Predicted>& streams) {
    if (streams.empty()) return state.SkipWithError("no predicted streams");
    for (auto _ : state)
        for (const auto& p : streams) benchmark::DoNotOptimize(pngUnfilter(zlibInflate(p.stored), p.columns, p.colors, p.bpc));
    // The size comes from our decoder here too, so both rates divide the same number of bytes.
    state.SetBytesProcessed(state.iterations() * decodedSize(streams));
}

void BM_PredictedCorpusOurs(benchmark::State& state) { predictedOurs(state, corpusPredicted()); }
void BM_PredictedCorpusZlib(benchmark::State& state) { predictedZlib(state, corpusPredicted()); }
void BM_PredictedImageOurs(benchmark::State& state) { predictedOurs(state, generatedImage()); }
void BM_PredictedImageZlib(benchmark::State& state) { predictedZlib(state, generatedImage()); }

BENCHMARK(BM_PdfSweepOurs)->Unit(benchmark::kMillisecond);
// The fixed iteration count and manual time add "/iterations:3/manual_time" to the registered
// name, so changing either means changing the name in main().
BENCHMARK(BM_PdfSweepQpdfCheck)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PredictedCorpusOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictedCorpusZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictedImageOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictedImageZlib)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Each entry pairs our benchmark with its peer by full registered name.
    return bench::runWithRatios(
        argc, argv,
        {{"open + every object + every stream, ours / qpdf --check", {"BM_PdfSweepOurs", "BM_PdfSweepQpdfCheck/iterations:3/manual_time"}},
         {"Flate + PNG predictor, corpus streams", {"BM_PredictedCorpusOurs", "BM_PredictedCorpusZlib"}},
         {"Flate + PNG predictor, 64 MiB image", {"BM_PredictedImageOurs", "BM_PredictedImageZlib"}}});
}
