// Crc32::compute against zlib's crc32 and libdeflate's (when libdeflate-dev is installed) on the
// same buffers: one large one, and many of the sizes that Office package members have.

#include "bench/ratio_reporter.h"
#include "office_engine/io/crc32.h"

#include <zlib.h>
#ifdef VUDOZOR_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cmath>
#include <random>

namespace {

// 16 << 20 is 16,777,216 bytes. The buffer is filled on the first call and kept until the program
// ends, so every implementation reads the same memory; the fixed seed gives the same bytes on
// every run.
const std::vector<uint8_t>& large() {
    static const auto data = [] {
        std::vector<uint8_t> d(16 << 20);
        std::mt19937 rng(1);
        for (auto& b : d) b = uint8_t(rng());
        return d;
    }();
    return data;
}

// 2,000 buffers from 100 bytes to 64 KB, sizes spread logarithmically.
const std::vector<std::vector<uint8_t>>& small() {
    static const auto buffers = [] {
        std::vector<std::vector<uint8_t>> out;
        std::mt19937 rng(2);
        for (int i = 0; i < 2000; ++i) {
            // The exponent runs from 0 to 0.999 in steps of a thousandth, so equal steps multiply
            // the size by an equal factor: a draw of 0 gives 100 bytes, 500 about 2,560 and 999
            // about 65,100, just short of 64 KiB.
            size_t size = size_t(100 * std::pow(655.36, double(rng() % 1000) / 1000));
            std::vector<uint8_t> b(size);
            for (auto& x : b) x = uint8_t(rng());
            out.push_back(std::move(b));
        }
        return out;
    }();
    return buffers;
}

// Bytes in one pass over the small buffers. It is summed anew on each call, so the cases call it
// after their timed loop.
int64_t smallBytes() {
    int64_t n = 0;
    for (const auto& b : small()) n += int64_t(b.size());
    return n;
}

void BM_Crc32LargeOurs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kivo::Crc32::compute(large()));
    state.SetBytesProcessed(state.iterations() * int64_t(large().size()));
}
void BM_Crc32LargeZlib(benchmark::State& state) {
    // Zero is the checksum zlib starts from. Its length parameter is a 32-bit uInt, which 16 MiB
    // fits with room to spare.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, large().data(), uInt(large().size())));
    state.SetBytesProcessed(state.iterations() * int64_t(large().size()));
}
// One iteration is a pass over all 2,000 buffers, so the cost of starting and ending a call weighs
// far more here than on the large buffer. The time shown is for the whole pass, not for one
// checksum.
void BM_Crc32SmallOurs(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& b : small()) benchmark::DoNotOptimize(kivo::Crc32::compute(b));
    state.SetBytesProcessed(state.iterations() * smallBytes());
}
void BM_Crc32SmallZlib(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& b : small()) benchmark::DoNotOptimize(crc32(0, b.data(), uInt(b.size())));
    state.SetBytesProcessed(state.iterations() * smallBytes());
}

#ifdef VUDOZOR_BENCH_LIBDEFLATE
void BM_Crc32LargeLibdeflate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, large().data(), large().size()));
    state.SetBytesProcessed(state.iterations() * int64_t(large().size()));
}
void BM_Crc32SmallLibdeflate(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& b : small()) benchmark::DoNotOptimize(libdeflate_crc32(0, b.data(), b.size()));
    state.SetBytesProcessed(state.iterations() * smallBytes());
}
BENCHMARK(BM_Crc32LargeLibdeflate);
BENCHMARK(BM_Crc32SmallLibdeflate);
#endif

BENCHMARK(BM_Crc32LargeOurs);
BENCHMARK(BM_Crc32LargeZlib);
BENCHMARK(BM_Crc32SmallOurs);
BENCHMARK(BM_Crc32SmallZlib);

} // namespace

int main(int argc, char** argv) {
    // Each pair refers to its cases by registered name, so renaming a benchmark function means
    // changing its string here too.
    return bench::runWithRatios(argc, argv,
                                        {{"crc32, 16 MB", {"BM_Crc32LargeOurs", "BM_Crc32LargeZlib"}},
                                         {"crc32, 2,000 buffers of 100 B to 64 KB", {"BM_Crc32SmallOurs", "BM_Crc32SmallZlib"}},
                                         {"crc32, 16 MB / libdeflate", {"BM_Crc32LargeOurs", "BM_Crc32LargeLibdeflate"}},
                                         {"crc32, 2,000 buffers / libdeflate", {"BM_Crc32SmallOurs", "BM_Crc32SmallLibdeflate"}}});
}
