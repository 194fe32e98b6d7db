/*
 * Builds small packages in memory: ZIP files from lists of names and contents, and compound files
 * laid out sector by sector. A test takes a member list such as the sound word-processing one,
 * changes what it needs and has it zipped. For compound files it adds streams, may mark some as
 * broken, and then asks for the bytes; the layout is computed afresh on each build, so calls that
 * add or break streams must come before it.
 */
#pragma once

// Packages and compound files built inside tests: small fixtures that show one fault each.

#include "office_engine/io/zip_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::testing {

using Members = std::vector<std::pair<std::string, std::string>>;

// Members are written in list order and handed over unfiltered, repeated names included. Contents
// go in by length, so NUL bytes in binary members survive.
inline std::shared_ptr<ByteBuffer> zipOf(const Members& members) {
    ZipWriter writer;
    for (const auto& [name, text] : members)
        writer.addEntry(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return std::make_shared<ByteBuffer>(writer.close());
}

inline std::string textOf(const ByteBuffer& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// A small sound word-processing package.
inline Members wordPackage() {
    // The parts find each other by name: the root relationships lead to word/document.xml, whose
    // own relationships lead to media/image1.png, relative to word/. Renaming a member means
    // changing its references too. The image is just a PNG signature and 16 zero bytes, not a
    // picture that decodes.
    return {
        {"[Content_Types].xml",
         std::string(kDeclaration) +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "</Types>"},
        {"_rels/.rels",
         std::string(kDeclaration) +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"word/document.xml\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
             "Target=\"docProps/core.xml\"/></Relationships>"},
        {"word/document.xml",
         std::string(kDeclaration) +
             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p>"
             "<w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>"},
        {"word/_rels/document.xml.rels",
         std::string(kDeclaration) +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"urn:image\" Target=\"media/image1.png\"/></Relationships>"},
        {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0')},
        {"docProps/core.xml",
         std::string(kDeclaration) +
             "<cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
             "<dc:title> Report </dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>"},
    };
}

// A version-3 compound file (512-byte sectors) whose streams all live in the FAT: each stream is
// padded to the 4,096-byte mini-stream cut-off, so no mini stream is needed.
class CompoundBuilder {
public:
    void stream(std::u16string name, std::string data) {
        // The padded length is also the size recorded in the directory, so a 10-byte stream reads
        // back as 4,096 bytes, the rest zeros.
        if (data.size() < 4096) data.resize(4096, '\0');
        streams_.push_back({std::move(name), std::move(data)});
    }
    // Breaks a stream's sector chain: its start sector points past the FAT.
    void breakChain(size_t index) { broken_.push_back(index); }

    // Lays out the streams, then the directory, then the FAT. The index of a FAT entry is the
    // number of its sector, so the table and the body must grow in step; sector n starts at byte
    // 512 * (n + 1), after the header.
    ByteBuffer build() const {
        constexpr uint32_t kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD, kFree = 0xFFFFFFFF;
        std::vector<uint32_t> fat;
        std::vector<uint32_t> starts;
        std::string body;
        for (const auto& s : streams_) {
            // Rounds up to whole sectors: 5,000 bytes take 10 sectors, or 5,120 bytes.
            uint32_t count = uint32_t((s.data.size() + 511) / 512);
            starts.push_back(uint32_t(fat.size()));
            // Before the push, the table's size is the current sector's number, so size + 1 names
            // the next one. A first stream of 10 sectors gives 1, 2, up to 9, then the end mark.
            for (uint32_t i = 0; i < count; ++i) fat.push_back(i + 1 == count ? kEnd : uint32_t(fat.size()) + 1);
            std::string padded = s.data;
            padded.resize(size_t(count) * 512, '\0');
            body += padded;
        }
        // Directory: root plus one entry per stream, four entries per sector.
        size_t entries = streams_.size() + 1;
        uint32_t dirSectors = uint32_t((entries + 3) / 4);
        uint32_t firstDir = uint32_t(fat.size());
        for (uint32_t i = 0; i < dirSectors; ++i) fat.push_back(i + 1 == dirSectors ? kEnd : uint32_t(fat.size()) + 1);
        std::string dir;
        auto entry = [&](std::u16string_view name, uint8_t type, uint32_t child, uint32_t right, uint32_t start,
                         uint64_t size) {
            std::string e(128, '\0');
            for (size_t i = 0; i < name.size() && i < 31; ++i) {
                e[i * 2] = char(name[i] & 0xFF);
                e[i * 2 + 1] = char(name[i] >> 8);
            }
            // The length counts bytes and includes the terminator, so "Root Entry" gives 22. Names
            // are cut at 31 units to leave room for the terminator in the 64-byte field.
            uint16_t nameBytes = uint16_t((std::min<size_t>(name.size(), 31) + 1) * 2);
            e[64] = char(nameBytes & 0xFF);
            e[65] = char(nameBytes >> 8);
            e[66] = char(type);
            e[67] = 1;
            auto put32 = [&](size_t at, uint32_t v) {
                for (int k = 0; k < 4; ++k) e[at + k] = char((v >> (8 * k)) & 0xFF);
            };
            // No entry has a left sibling. The root points to entry 1 and each stream points right
            // to the next, so the tree is a plain chain in the order added.
            put32(68, kFree);
            put32(72, right);
            put32(76, child);
            put32(116, start);
            put32(120, uint32_t(size));
            dir += e;
        };
        // The root must be written first, since stream i is linked as entry i + 1. Its start and
        // size say that there is no mini stream.
        entry(u"Root Entry", 5, streams_.empty() ? kFree : 1, kFree, kEnd, 0);
        for (size_t i = 0; i < streams_.size(); ++i) {
            // Just the start sector in the directory changes; the stream's data and its FAT chain
            // are still written, so the other streams keep their places. An index that matches no
            // stream has no effect.
            bool broken = std::find(broken_.begin(), broken_.end(), i) != broken_.end();
            entry(streams_[i].name, 2, kFree, i + 1 < streams_.size() ? uint32_t(i + 2) : kFree,
                  broken ? 0x00FFFFFF : starts[i], streams_[i].data.size());
        }
        dir.resize(size_t(dirSectors) * 512, '\0');
        // The three link fields, bytes 68 to 79, would otherwise be zero and so point to entry 0,
        // the root. With one stream, slots 2 and 3 are filled this way.
        for (size_t k = entries; k < size_t(dirSectors) * 4; ++k)
            for (int b = 0; b < 12; ++b) dir[k * 128 + 68 + b] = char(0xFF); // empty entries: no links
        body += dir;
        // FAT sectors hold 128 entries each, themselves included.
        uint32_t fatSectors = 1;
        while ((fat.size() + fatSectors + 127) / 128 > fatSectors) ++fatSectors;
        uint32_t firstFat = uint32_t(fat.size());
        for (uint32_t i = 0; i < fatSectors; ++i) fat.push_back(kFatSector);
        // Fills the last FAT sector with free marks, so that unused entries are not read as links
        // to sector 0.
        fat.resize(size_t(fatSectors) * 128, kFree);
        std::string fatBytes;
        for (uint32_t v : fat)
            for (int k = 0; k < 4; ++k) fatBytes += char((v >> (8 * k)) & 0xFF);
        body += fatBytes;

        std::string header(512, '\0');
        const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        header.replace(0, 8, signature, 8);
        auto put16 = [&](size_t at, uint16_t v) {
            header[at] = char(v & 0xFF);
            header[at + 1] = char(v >> 8);
        };
        auto put32 = [&](size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k) header[at + k] = char((v >> (8 * k)) & 0xFF);
        };
        put16(24, 0x3E);
        put16(26, 3);
        put16(28, 0xFFFE);
        // Sector sizes are stored as powers of two: 9 gives the 512 bytes used throughout, and 6
        // gives 64-byte mini sectors.
        put16(30, 9);
        put16(32, 6);
        put32(44, fatSectors);
        put32(48, firstDir);
        // The cut-off must match the padding in stream(): a smaller stream would be looked for in
        // the mini stream, which is declared empty below.
        put32(56, 4096);
        put32(60, kEnd);
        put32(64, 0);
        put32(68, kEnd);
        put32(72, 0);
        // The header lists up to 109 FAT sectors and no further list is written, so a file can
        // have at most 109 * 128 = 13,952 sectors, about 7 MB.
        for (uint32_t i = 0; i < 109; ++i) put32(76 + i * 4, i < fatSectors ? firstFat + i : kFree);
        std::string all = header + body;
        return ByteBuffer(all.begin(), all.end());
    }

private:
    struct Stream {
        std::u16string name;
        std::string data;
    };
    // A stream's position here is the index that breakChain takes.
    std::vector<Stream> streams_;
    std::vector<size_t> broken_;
};

} // namespace kivo::testing
