#pragma once

// Walks the real Office packages of the shared corpus for tests and benchmarks: a minimal reading
// of a ZIP central directory, enough to hand each member's raw bytes to the code under test and to
// the peer. Damaged archives, ZIP64 and encrypted members are skipped, not diagnosed.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef VUDOZOR_CORPUS_DIR
#error "VUDOZOR_CORPUS_DIR must name the shared corpus"
#endif

namespace kivo::testing {

struct ZipMember {
    std::string name;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint32_t crc32 = 0;
    uint64_t size = 0; // uncompressed size from the central directory
    std::vector<uint8_t> compressed;
};

// The build's corpus location, or VUDOZOR_CORPUS_DIR from the environment (for checkouts that do
// not sit next to the shared folder, such as extra worktrees).
inline std::filesystem::path corpusDir() {
    if (const char* dir = std::getenv("VUDOZOR_CORPUS_DIR"); dir && *dir) return std::filesystem::path(dir);
    return std::filesystem::path(VUDOZOR_CORPUS_DIR);
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Unoptimised and sanitizer builds look at every eighth package only, to stay fast; optimised
// builds (and VUDOZOR_CORPUS_FULL=1) look at all of them.
inline size_t corpusStride() {
    if (const char* full = std::getenv("VUDOZOR_CORPUS_FULL"); full && *full == '1') return 1;
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    return 1;
#else
    return 8;
#endif
}

// Every OOXML package of the corpus (docx, xlsx, pptx and their macro and template forms), sorted.
inline std::vector<std::filesystem::path> corpusPackages() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(corpusDir(), ec)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpusDir(), ec)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext.size() == 5 && (ext.rfind(".doc", 0) == 0 || ext.rfind(".xls", 0) == 0 || ext.rfind(".ppt", 0) == 0 ||
                                ext.rfind(".dot", 0) == 0 || ext.rfind(".xlt", 0) == 0 || ext.rfind(".pot", 0) == 0))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (size_t stride = corpusStride(); stride > 1) {
        std::vector<std::filesystem::path> sample;
        for (size_t i = 0; i < files.size(); i += stride) sample.push_back(files[i]);
        files.swap(sample);
    }
    return files;
}

inline std::vector<ZipMember> zipMembers(const std::vector<uint8_t>& zip) {
    auto u16 = [&](size_t p) -> uint32_t { return zip[p] | (zip[p + 1] << 8); };
    auto u32 = [&](size_t p) -> uint32_t { return u16(p) | (u16(p + 2) << 16); };
    std::vector<ZipMember> members;
    if (zip.size() < 22) return members;
    size_t eocd = std::string::npos;
    for (size_t p = zip.size() - 22 + 1; p-- > 0 && zip.size() - p <= 22 + 65535;)
        if (u32(p) == 0x06054b50) {
            eocd = p;
            break;
        }
    if (eocd == std::string::npos) return members;
    size_t count = u16(eocd + 10);
    size_t at = u32(eocd + 16);
    for (size_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || u32(at) != 0x02014b50) break;
        uint16_t flags = uint16_t(u16(at + 8));
        ZipMember m;
        m.method = uint16_t(u16(at + 10));
        m.crc32 = u32(at + 16);
        uint64_t compressedSize = u32(at + 20);
        m.size = u32(at + 24);
        size_t nameLength = u16(at + 28), extraLength = u16(at + 30), commentLength = u16(at + 32);
        uint64_t local = u32(at + 42);
        if (at + 46 + nameLength > zip.size()) break;
        m.name.assign(reinterpret_cast<const char*>(zip.data() + at + 46), nameLength);
        at += 46 + nameLength + extraLength + commentLength;
        bool zip64 = compressedSize == 0xFFFFFFFFu || m.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu;
        if (zip64 || (flags & 1) || local + 30 > zip.size() || u32(local) != 0x04034b50) continue;
        uint64_t data = local + 30 + u16(local + 26) + u16(local + 28);
        if (data > zip.size() || compressedSize > zip.size() - data) continue;
        m.compressed.assign(zip.begin() + ptrdiff_t(data), zip.begin() + ptrdiff_t(data + compressedSize));
        members.push_back(std::move(m));
    }
    return members;
}

} // namespace kivo::testing
