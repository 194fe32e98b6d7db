/*
 * Turns a list of named storages and streams held in memory into the bytes of a compound file.
 * Callers add entries, parents before their children, and then call build(), which changes no
 * member and can run again after further additions. build() first sizes the regions, then hands
 * out sector numbers in file order, and finally writes header, tables, directory and data at
 * offsets computed by Layout. The same Layout is what the caller gets back, so its offsets match
 * the bytes written.
 */
#pragma once

// Writes OLE compound files for tests: version 3 (512-byte sectors) or 4 (4,096-byte sectors),
// streams below 4,096 bytes in the mini stream, a DIFAT chain when the FAT needs more than 109
// sectors. The layout is reported, so that tests can damage exactly one field.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::testing {

class CfbBuilder {
public:
    static constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD, kDifatSector = 0xFFFFFFFC;

    struct Layout {
        uint32_t sectorSize = 512;
        std::vector<uint32_t> fatSectors;
        std::vector<uint32_t> difatSectors;
        uint32_t firstDirectorySector = kEnd;
        uint32_t firstMiniFatSector = kEnd;
        uint32_t miniStreamStart = kEnd;
        std::vector<uint32_t> startSectors; // per entry, as written

        // The byte offset of sector n, and of FAT entry n.
        size_t sectorOffset(uint32_t n) const { return size_t(n + 1) * sectorSize; }
        // n must lie within the FAT sectors listed. With 512-byte sectors, entry 130 is slot 2 of
        // the second FAT sector: if that is sector 1, the offset is 1024 + 8 = 1032.
        size_t fatEntryOffset(uint32_t n) const {
            return sectorOffset(fatSectors[n / (sectorSize / 4)]) + 4 * (n % (sectorSize / 4));
        }
        // The offset of directory record i (the directory is one chain of consecutive sectors).
        size_t directoryEntryOffset(size_t i) const {
            uint32_t perSector = sectorSize / 128;
            return sectorOffset(firstDirectorySector + uint32_t(i / perSector)) + 128 * (i % perSector);
        }
    };

    // The root is pushed directly because add() needs an existing parent to link to.
    explicit CfbBuilder(int version = 3) : version_(version) { entries_.push_back({u"Root Entry", 5, {}, {}}); }

    // Entry indexes: 0 is the root.
    size_t addStorage(std::u16string name, size_t parent = 0) { return add(std::move(name), 1, {}, parent); }
    size_t addStream(std::u16string name, std::vector<uint8_t> data, size_t parent = 0) {
        return add(std::move(name), 2, std::move(data), parent);
    }

    std::vector<uint8_t> build(Layout* layoutOut = nullptr) const {
        const uint32_t S = version_ == 4 ? 4096 : 512;
        const uint32_t perSector = S / 4;
        Layout layout;
        layout.sectorSize = S;
        // Rounds up, and gives 0 for 0 bytes, so an absent region takes no sectors.
        auto sectorsFor = [&](size_t bytes, size_t unit) { return uint32_t((bytes + unit - 1) / unit); };

        // Small streams go to the mini stream in 64-byte mini sectors.
        std::vector<uint32_t> miniStart(entries_.size(), kEnd);
        std::vector<uint8_t> miniStream;
        std::vector<uint32_t> miniFat;
        for (size_t i = 1; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            // Empty streams get no mini sector and keep kEnd as their start.
            if (e.type != 2 || e.data.empty() || e.data.size() >= 4096) continue;
            uint32_t first = uint32_t(miniStream.size() / 64), count = sectorsFor(e.data.size(), 64);
            miniStart[i] = first;
            // A 100-byte stream added first needs two mini sectors, so the mini FAT becomes {1,
            // kEnd} and the next small stream starts at mini sector 2.
            for (uint32_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
            miniStream.insert(miniStream.end(), e.data.begin(), e.data.end());
            // Padding to whole mini sectors keeps the division by 64 for the next stream exact.
            miniStream.resize(size_t(first + count) * 64, 0);
        }
        const uint32_t directorySectors = sectorsFor(entries_.size() * 128, S);
        const uint32_t miniFatSectors = sectorsFor(miniFat.size() * 4, S);
        const uint32_t miniStreamSectors = sectorsFor(miniStream.size(), S);
        uint32_t bigSectors = 0;
        for (const Entry& e : entries_)
            if (e.type == 2 && e.data.size() >= 4096) bigSectors += sectorsFor(e.data.size(), S);
        const uint32_t other = directorySectors + miniFatSectors + miniStreamSectors + bigSectors;
        uint32_t fatCount = 1, difatCount = 0;
        // The FAT must also describe its own sectors and those of the DIFAT, so the counts are
        // recomputed until they stop changing. With 512-byte sectors and 128 others, one FAT
        // sector makes 129 in total, which needs two; two make 130, which still fit. The counts
        // start at their minimum and never shrink, so the loop settles.
        for (;;) {
            uint32_t total = other + fatCount + difatCount;
            uint32_t needFat = sectorsFor(total, perSector);
            // The last slot of a DIFAT sector links to the next one, which leaves 127 usable slots
            // in a 512-byte sector.
            uint32_t needDifat = needFat > 109 ? sectorsFor(needFat - 109, perSector - 1) : 0;
            if (needFat == fatCount && needDifat == difatCount) break;
            fatCount = needFat;
            difatCount = needDifat;
        }
        const uint32_t total = other + fatCount + difatCount;

        std::vector<uint32_t> fat(size_t(fatCount) * perSector, kFree);
        // The next unassigned sector number. The order of the allocations below fixes the file
        // layout and must use up exactly the sectors counted in total.
        uint32_t next = 0;
        for (uint32_t k = 0; k < fatCount; ++k) {
            layout.fatSectors.push_back(next);
            fat[next++] = kFatSector;
        }
        for (uint32_t k = 0; k < difatCount; ++k) {
            layout.difatSectors.push_back(next);
            fat[next++] = kDifatSector;
        }
        // Reserves consecutive sectors and links them: chain(3) with next at 5 sets entries 5, 6
        // and 7 to 6, 7 and kEnd and returns 5. Later copies rely on this contiguity to write a
        // whole stream in one go.
        auto chain = [&](uint32_t count) {
            if (count == 0) return kEnd;
            uint32_t first = next;
            for (uint32_t k = 0; k < count; ++k, ++next) fat[next] = k + 1 < count ? next + 1 : kEnd;
            return first;
        };
        layout.firstDirectorySector = chain(directorySectors);
        layout.firstMiniFatSector = chain(miniFatSectors);
        layout.miniStreamStart = chain(miniStreamSectors);
        std::vector<uint32_t> start(entries_.size(), kEnd);
        start[0] = layout.miniStreamStart;
        for (size_t i = 1; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.type != 2 || e.data.empty()) continue;
            // For a small stream this is a mini sector number, counted within the mini stream, so
            // it must not be passed to sectorOffset().
            start[i] = e.data.size() >= 4096 ? chain(sectorsFor(e.data.size(), S)) : miniStart[i];
        }
        layout.startSectors = start;

        // The extra sector is the header, which fills a whole sector in version 4 too.
        std::vector<uint8_t> out(size_t(total + 1) * S, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int b = 0; b < 4; ++b) out[at + b] = uint8_t(v >> (8 * b));
        };
        auto put16 = [&](size_t at, uint32_t v) {
            out[at] = uint8_t(v);
            out[at + 1] = uint8_t(v >> 8);
        };
        const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::copy(signature, signature + 8, out.begin());
        put16(24, 0x3E);
        put16(26, uint32_t(version_));
        put16(28, 0xFFFE);
        // Sector sizes are stored as powers of two: 9 or 12 must agree with S, and the 6 below
        // with the 64-byte mini sectors.
        put16(30, version_ == 4 ? 12 : 9);
        put16(32, 6);
        put32(40, version_ == 4 ? directorySectors : 0);
        put32(44, fatCount);
        put32(48, layout.firstDirectorySector);
        put32(56, 4096);
        put32(60, layout.firstMiniFatSector);
        put32(64, miniFatSectors);
        put32(68, difatCount ? layout.difatSectors[0] : kEnd);
        put32(72, difatCount);
        // These 109 slots end exactly at byte 512; further FAT sectors are listed in the DIFAT
        // sectors.
        for (uint32_t k = 0; k < 109; ++k) put32(76 + 4 * k, k < fatCount ? layout.fatSectors[k] : kFree);
        for (uint32_t d = 0; d < difatCount; ++d) {
            size_t at = layout.sectorOffset(layout.difatSectors[d]);
            for (uint32_t k = 0; k < perSector - 1; ++k) {
                uint32_t index = 109 + d * (perSector - 1) + k;
                put32(at + 4 * k, index < fatCount ? layout.fatSectors[index] : kFree);
            }
            put32(at + 4 * (perSector - 1), d + 1 < difatCount ? layout.difatSectors[d + 1] : kEnd);
        }
        for (size_t n = 0; n < fat.size(); ++n) put32(layout.fatEntryOffset(uint32_t(n)), fat[n]);

        // Covers the unused records of the last directory sector as well. Their links must be set
        // to kFree, since the zero fill would point at record 0.
        for (size_t i = 0; i < size_t(directorySectors) * (S / 128); ++i) {
            size_t at = layout.directoryEntryOffset(i);
            put32(at + 68, kFree);
            put32(at + 72, kFree);
            put32(at + 76, kFree);
            if (i >= entries_.size()) continue;
            const Entry& e = entries_[i];
            for (size_t u = 0; u < e.name.size() && u < 31; ++u) put16(at + 2 * u, e.name[u]);
            // The length is in bytes and includes the terminating zero, so "Root Entry" gives 22.
            // Cutting names at 31 units leaves room for that zero in the 64-byte field.
            put16(at + 64, uint32_t(std::min<size_t>(e.name.size(), 31) + 1) * 2);
            out[at + 66] = e.type;
            out[at + 67] = 1; // black
            put32(at + 72, e.nextSibling);
            put32(at + 76, e.firstChild);
            put32(at + 116, start[i]);
            // The root record describes the mini stream, so its size is the padded length.
            uint64_t size = i == 0 ? miniStream.size() : e.data.size();
            put32(at + 120, uint32_t(size));
            put32(at + 124, uint32_t(size >> 32));
        }
        for (size_t k = 0; k < miniFat.size(); ++k)
            put32(layout.sectorOffset(layout.firstMiniFatSector + uint32_t(k / perSector)) + 4 * (k % perSector),
                  miniFat[k]);
        // Unused slots left at zero would read as links to mini sector 0.
        for (size_t k = miniFat.size(); k < size_t(miniFatSectors) * perSector; ++k)
            put32(layout.sectorOffset(layout.firstMiniFatSector + uint32_t(k / perSector)) + 4 * (k % perSector),
                  kFree);
        // Without small streams the start is kEnd, which is no sector to copy to.
        if (!miniStream.empty())
            std::copy(miniStream.begin(), miniStream.end(), out.begin() + layout.sectorOffset(layout.miniStreamStart));
        for (size_t i = 1; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.type == 2 && e.data.size() >= 4096)
                std::copy(e.data.begin(), e.data.end(), out.begin() + layout.sectorOffset(start[i]));
        }
        if (layoutOut) *layoutOut = layout;
        return out;
    }

private:
    struct Entry {
        std::u16string name;
        uint8_t type = 0;
        std::vector<uint8_t> data;
        std::vector<size_t> children;
        // Both links are directory indexes, with kFree for none.
        uint32_t nextSibling = kFree;
        uint32_t firstChild = kFree;
    };

    // Siblings are chained through their right links, which every reader accepts as a tree.
    size_t add(std::u16string name, uint8_t type, std::vector<uint8_t> data, size_t parent) {
        size_t index = entries_.size();
        entries_.push_back({std::move(name), type, std::move(data), {}});
        // Taken after the push_back, which may reallocate the vector and would leave an earlier
        // reference dangling.
        Entry& p = entries_[parent];
        // Adding entries 1, 2 and 3 to the root sets its firstChild to 1, then links 1 to 2 and 2
        // to 3.
        if (p.children.empty())
            p.firstChild = uint32_t(index);
        else
            entries_[p.children.back()].nextSibling = uint32_t(index);
        p.children.push_back(index);
        return index;
    }

    int version_;
    std::vector<Entry> entries_;
};

} // namespace kivo::testing
