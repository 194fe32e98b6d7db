// ZipReader against a zlib-based reader of the same archives (the minizip loop: walk the central
// directory record by record, then for each member find its local header, inflate it with zlib
// into a buffer of the declared size and check zlib's CRC-32), on the corpus's largest packages,
// all in memory: listing the members, and listing plus extracting every one of them.

#include "bench/ratio_reporter.h"
#include "office_engine/io/zip_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// An upper limit: packages() returns fewer when the corpus has fewer that pass its checks.
constexpr size_t kPackages = 12;

// The largest sound packages of the corpus (ones the peer reads without complaint).
const std::vector<std::vector<uint8_t>>& packages();

// What the central record says about one member. peerExtract takes sizes and checksum from here
// and uses the local header only to find the data.
struct PeerMember {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t compressedSize, size, localOffset;
};

// Builds the value byte by byte, so it works at any alignment and on any host byte order: bytes 50
// 4B give 0x4B50. le32 joins two such halves, low half first.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The peer's directory walk: the end record by a backwards search, then every central record.
std::vector<PeerMember> peerList(const std::vector<uint8_t>& zip) {
    std::vector<PeerMember> members;
    // The end record takes at least 22 bytes, so the search starts where it sits when no archive
    // comment follows. The caller must pass at least 22 bytes, or this subtraction wraps around.
    size_t end = zip.size() - 22;
    while (end > 0 && le32(zip.data() + end) != 0x06054b50) --end;
    // Offset 10 holds the total number of records and offset 16 the position of the first one.
    size_t count = le16(zip.data() + end + 10), at = le32(zip.data() + end + 16);
    members.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = zip.data() + at;
        // A record without the central signature ends the walk, and the members gathered so far
        // are returned.
        if (le32(r) != 0x02014b50) break;
        size_t nameLength = le16(r + 28);
        members.push_back({std::string(reinterpret_cast<const char*>(r + 46), nameLength), uint16_t(le16(r + 10)),
                           le32(r + 16), le32(r + 20), le32(r + 24), le32(r + 42)});
        // The fixed part is 46 bytes, followed by name, extra field and comment. With a 17-byte
        // name and nothing else, the next record starts 63 bytes further on.
        at += 46 + nameLength + le16(r + 30) + le16(r + 32);
    }
    return members;
}

// The peer's extraction of one member; false for anything unsound.
bool peerExtract(const std::vector<uint8_t>& zip, const PeerMember& m, z_stream& z, std::vector<uint8_t>& out) {
    const uint8_t* local = zip.data() + m.localOffset;
    if (le32(local) != 0x04034b50) return false;
    // The lengths must come from the local header, since its extra field can differ from the
    // central one. With a local header at 1000, a 17-byte name and 28 extra bytes, the data starts
    // at 1075.
    const uint8_t* data = local + 30 + le16(local + 26) + le16(local + 28);
    out.resize(m.size);
    if (m.method == 0) {
        std::memcpy(out.data(), data, m.size);
    } else {
        // Resetting keeps the allocated state and raw-deflate mode and clears total_out, so one
        // stream can serve many members. The caller must have initialised it.
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = uInt(m.compressedSize);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // Both tests are needed: a stream may end properly yet produce fewer bytes than declared.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != m.size) return false;
    }
    // The checksum covers the unpacked bytes, and 0 is the starting value of zlib's CRC-32.
    return crc32(0, out.data(), uInt(out.size())) == m.crc;
}

const std::vector<std::vector<uint8_t>>& packages() {
    // The lambda runs once, on the first call; later calls return the same archives.
    static const auto chosen = [] {
        std::vector<std::filesystem::path> all;
        for (const auto& path : kivo::testing::corpusPackages()) all.push_back(path);
        // Largest first, so the loop below can stop as soon as it has enough packages.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return std::filesystem::file_size(a) > std::filesystem::file_size(b);
        });
        std::vector<std::vector<uint8_t>> out;
        z_stream z{};
        inflateInit2(&z, -15);
        std::vector<uint8_t> buffer;
        for (const auto& path : all) {
            if (out.size() == kPackages) break;
            std::vector<uint8_t> bytes = kivo::testing::readFile(path);
            // A cheap filter that also guarantees the 22 bytes peerList needs.
            if (bytes.size() < 22 || bytes[0] != 'P') continue;
            auto members = peerList(bytes);
            bool sound = !members.empty();
            // After the first failure the short-circuit skips extraction of the remaining members.
            // An archive with no members is rejected as well.
            for (const auto& m : members) sound = sound && peerExtract(bytes, m, z, buffer);
            if (!sound) continue;
            try {
                // Our reader must also open the archive and read every member without throwing, so
                // both sides are timed on packages they can handle.
                kivo::ZipReader zip = kivo::ZipReader::open(kivo::MemoryByteSource(bytes));
                for (const auto& e : zip.entries()) zip.read(e.name);
            } catch (...) {
                continue;
            }
            // The move comes after the try block, when the reader over these bytes is already
            // gone.
            out.push_back(std::move(bytes));
        }
        inflateEnd(&z);
        return out;
    }();
    return chosen;
}

// Gives the byte count behind the throughput figures: archive sizes for listing, declared unpacked
// sizes for extraction. Both sides of a pair use the same total.
int64_t totalBytes(bool extracted) {
    int64_t total = 0;
    for (const auto& zip : packages()) {
        if (!extracted) total += int64_t(zip.size());
        else
            for (const auto& m : peerList(zip)) total += int64_t(m.size);
    }
    return total;
}

// The archives are handed over as shared buffers, as the package model holds them.
std::vector<std::shared_ptr<kivo::ByteBuffer>> sharedPackages() {
    std::vector<std::shared_ptr<kivo::ByteBuffer>> out;
    for (const auto& zip : packages()) out.push_back(std::make_shared<kivo::ByteBuffer>(zip));
    return out;
}

void BM_ListOurs(benchmark::State& state) {
    if (packages().empty()) return state.SkipWithError("no corpus");
    // The shared buffers are made before the loop, so filling them is not timed.
    auto shared = sharedPackages();
    for (auto _ : state)
        for (const auto& zip : shared) benchmark::DoNotOptimize(kivo::ZipReader::open(kivo::MemoryByteSource(zip)).entries().size());
    state.SetBytesProcessed(state.iterations() * totalBytes(false));
}

void BM_ListZlibLoop(benchmark::State& state) {
    if (packages().empty()) return state.SkipWithError("no corpus");
    for (auto _ : state)
        for (const auto& zip : packages()) benchmark::DoNotOptimize(peerList(zip).size());
    state.SetBytesProcessed(state.iterations() * totalBytes(false));
}

void BM_ExtractOurs(benchmark::State& state) {
    if (packages().empty()) return state.SkipWithError("no corpus");
    auto shared = sharedPackages();
    for (auto _ : state)
        for (const auto& bytes : shared) {
            // Opening is part of each pass, just as the zlib side lists the members again each
            // time.
            kivo::ZipReader zip = kivo::ZipReader::open(kivo::MemoryByteSource(bytes));
            for (const auto& entry : zip.entries()) benchmark::DoNotOptimize(zip.read(entry.name).data());
        }
    state.SetBytesProcessed(state.iterations() * totalBytes(true));
}

void BM_ExtractZlibLoop(benchmark::State& state) {
    if (packages().empty()) return state.SkipWithError("no corpus");
    z_stream z{};
    // One stream is set up outside the loop, so its allocation is not charged to each member.
    inflateInit2(&z, -15);
    for (auto _ : state)
        for (const auto& zip : packages())
            for (const auto& m : peerList(zip)) {
                // A new vector per member puts the output allocation into the measured time,
                // unlike the reused buffer in packages().
                std::vector<uint8_t> out;
                // SkipWithError marks the run as failed but does not leave the function, so the
                // current pass still finishes and inflateEnd is reached.
                if (!peerExtract(zip, m, z, out)) state.SkipWithError("zlib failed");
                benchmark::DoNotOptimize(out.data());
            }
    inflateEnd(&z);
    state.SetBytesProcessed(state.iterations() * totalBytes(true));
}

BENCHMARK(BM_ListOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListZlibLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractZlibLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // These calls select the packages before the benchmarks start, so the search falls outside
    // every timed run.
    std::printf("the %zu largest sound packages of the corpus, %.1f MB, %.1f MB extracted\n", packages().size(),
                double(totalBytes(false)) / 1e6, double(totalBytes(true)) / 1e6);
    // The names must match the registered functions exactly, with ours first in each pair.
    return bench::runWithRatios(
        argc, argv,
        {{"list the members", {"BM_ListOurs", "BM_ListZlibLoop"}},
         {"list and extract every member", {"BM_ExtractOurs", "BM_ExtractZlibLoop"}}});
}
