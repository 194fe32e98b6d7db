// RawDeflate::inflate against zlib's raw inflate and libdeflate's whole-buffer decompressor (when
// libdeflate-dev is installed) on every deflated member of the corpus's Office packages, all in
// memory, each inflated into a fresh buffer of its declared size.

#include "bench/ratio_reporter.h"
#include "office_engine/io/raw_deflate.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <zlib.h>
#ifdef VUDOZOR_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

// Damaged members are not part of a throughput figure.
bool zlibInflates(const kivo::testing::ZipMember& m) {
    std::vector<uint8_t> out(m.size);
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum, as a ZIP member
    // stores it; 15 means a window of 2^15 = 32,768 bytes.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(m.compressed.data());
    z.avail_in = uInt(m.compressed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // One Z_FINISH call has to consume the whole stream, and both tests are needed. A member
    // declared as 100 bytes that unpacks to 120 runs out of room and never reaches Z_STREAM_END;
    // one that unpacks to 80 reaches it, but with total_out 80.
    bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == m.size;
    inflateEnd(&z);
    return ok;
}

// Built on the first call and kept until exit, so the reading and the trial inflation happen once.
// Each corpus benchmark calls it before its loop, which keeps that cost out of the timing.
const std::vector<kivo::testing::ZipMember>& members() {
    static const auto all = [] {
        std::vector<kivo::testing::ZipMember> out;
        for (const auto& path : kivo::testing::corpusPackages())
            for (auto& m : kivo::testing::zipMembers(kivo::testing::readFile(path)))
                if (m.method == 8 && zlibInflates(m)) out.push_back(std::move(m));
        return out;
    }();
    return all;
}

// Throughput is counted in unpacked bytes. Declared sizes can be summed because zlibInflates has
// already matched each one to the real output.
int64_t totalOutput() {
    int64_t total = 0;
    for (const auto& m : members()) total += int64_t(m.size);
    return total;
}

void BM_InflateCorpusOurs(benchmark::State& state) {
    if (members().empty()) return state.SkipWithError("no corpus");
    for (auto _ : state)
        for (const auto& m : members()) benchmark::DoNotOptimize(kivo::RawDeflate::inflate(m.compressed, m.size));
    state.SetBytesProcessed(state.iterations() * totalOutput());
}

void BM_InflateCorpusZlib(benchmark::State& state) {
    if (members().empty()) return state.SkipWithError("no corpus");
    // One stream serves the whole run, so its set-up is paid once and not for each small member.
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state)
        for (const auto& m : members()) {
            // Allocated inside the timed loop on purpose: a fresh output buffer for each member is
            // part of the work compared.
            std::vector<uint8_t> out(m.size);
            // Clears the decoding state but keeps the raw format chosen above. The input and
            // output pointers are not part of the reset and must be set again for each member.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(m.compressed.data());
            z.avail_in = uInt(m.compressed.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // A run marked with an error is left out of RatioReporter's times, so a failed peer
            // cannot produce a ratio.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
            benchmark::DoNotOptimize(out.data());
        }
    inflateEnd(&z);
    state.SetBytesProcessed(state.iterations() * totalOutput());
}

// The largest members alone: long streams, where the decoding loop dominates.
std::vector<const kivo::testing::ZipMember*> largest() {
    // Pointers into the static list behind members(), which is const once built, so they stay
    // valid for the whole program and no compressed data is copied.
    std::vector<const kivo::testing::ZipMember*> out;
    for (const auto& m : members())
        if (m.size >= (1u << 20)) out.push_back(&m);
    return out;
}

void BM_InflateLargeOurs(benchmark::State& state) {
    auto big = largest();
    // Only the selected members count here; totalOutput() would credit the run with bytes it never
    // inflates.
    int64_t bytes = 0;
    for (auto* m : big) bytes += int64_t(m->size);
    for (auto _ : state)
        for (auto* m : big) benchmark::DoNotOptimize(kivo::RawDeflate::inflate(m->compressed, m->size));
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_InflateLargeZlib(benchmark::State& state) {
    auto big = largest();
    int64_t bytes = 0;
    for (auto* m : big) bytes += int64_t(m->size);
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state)
        for (auto* m : big) {
            std::vector<uint8_t> out(m->size);
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(m->compressed.data());
            z.avail_in = uInt(m->compressed.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // The result is not tested in the loop: members() admits only streams that finished in
            // exactly this kind of call.
            inflate(&z, Z_FINISH);
            benchmark::DoNotOptimize(out.data());
        }
    inflateEnd(&z);
    state.SetBytesProcessed(state.iterations() * bytes);
}

#ifdef VUDOZOR_BENCH_LIBDEFLATE
// One decompressor for the whole run, as a long-lived reader would keep it.
void inflateLibdeflate(benchmark::State& state, const std::vector<const kivo::testing::ZipMember*>& list) {
    int64_t bytes = 0;
    for (auto* m : list) bytes += int64_t(m->size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state)
        for (auto* m : list) {
            std::vector<uint8_t> out(m->size);
            // Passing a place for the actual size makes libdeflate accept output shorter than the
            // buffer; with a null pointer it would demand an exact fit.
            size_t actual = 0;
            if (libdeflate_deflate_decompress(d, m->compressed.data(), m->compressed.size(), out.data(), out.size(),
                                              &actual) != LIBDEFLATE_SUCCESS)
                state.SkipWithError("libdeflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The whole corpus in the same pointer form as largest(), so that inflateLibdeflate can serve both
// benchmarks.
std::vector<const kivo::testing::ZipMember*> all() {
    std::vector<const kivo::testing::ZipMember*> out;
    for (const auto& m : members()) out.push_back(&m);
    return out;
}

void BM_InflateCorpusLibdeflate(benchmark::State& state) {
    if (members().empty()) return state.SkipWithError("no corpus");
    inflateLibdeflate(state, all());
}
void BM_InflateLargeLibdeflate(benchmark::State& state) { inflateLibdeflate(state, largest()); }
#endif

BENCHMARK(BM_InflateCorpusOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateCorpusZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLargeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLargeZlib)->Unit(benchmark::kMillisecond);
#ifdef VUDOZOR_BENCH_LIBDEFLATE
BENCHMARK(BM_InflateCorpusLibdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLargeLibdeflate)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    // These names must equal the registered ones. printRatios passes over a pair when either
    // benchmark has no time, so the libdeflate pairs can stay listed in a build without that
    // library.
    return bench::runWithRatios(argc, argv,
                                        {{"inflate, all corpus members", {"BM_InflateCorpusOurs", "BM_InflateCorpusZlib"}},
                                         {"inflate, members of 1 MB and more", {"BM_InflateLargeOurs", "BM_InflateLargeZlib"}},
                                         {"inflate, all corpus members / libdeflate", {"BM_InflateCorpusOurs", "BM_InflateCorpusLibdeflate"}},
                                         {"inflate, members of 1 MB and more / libdeflate", {"BM_InflateLargeOurs", "BM_InflateLargeLibdeflate"}}});
}
