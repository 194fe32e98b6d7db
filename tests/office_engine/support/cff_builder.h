#pragma once

// Small CFF programs for tests, laid out as header, Name, Top DICT, String and Global Subr INDEXes,
// then charset, encoding, CharStrings and Private DICT. The Top DICT writes its offsets as 5-byte
// integers, so its size does not depend on them. Charstrings are single endchar operators: only
// their count matters to the code under test.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::testing {

using CffBytes = std::vector<uint8_t>;

inline CffBytes cffIndex(const std::vector<std::string>& entries) {
    CffBytes out{uint8_t(entries.size() >> 8), uint8_t(entries.size())};
    if (entries.empty()) return out;
    out.push_back(4); // offset size
    uint32_t offset = 1;
    auto put32 = [&out](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    put32(offset);
    for (const auto& e : entries) put32(offset += uint32_t(e.size()));
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// A DICT integer operand in its 5-byte form.
inline std::string cffInt(int32_t v) {
    return {char(29), char(uint32_t(v) >> 24), char(uint32_t(v) >> 16), char(uint32_t(v) >> 8), char(v)};
}

struct CffProgram {
    std::string name = "Foo";
    std::vector<std::string> strings;       // the String INDEX (SID 391 on)
    std::optional<CffBytes> charset;        // format byte and data; none: the predefined charset 0
    std::optional<CffBytes> encoding;       // format byte and data; none: the Standard Encoding
    std::optional<int> glyphs;              // CharStrings count; none: no CharStrings operator
    std::optional<std::string> privateDict; // raw Private DICT bytes; none: no Private operator
    std::optional<std::array<int, 4>> bbox;
    bool cid = false;
    std::string extraTopDict; // raw bytes appended to the Top DICT

    CffBytes build() const {
        const size_t topSize = topDict(0, 0, 0, 0).size();
        CffBytes head{1, 0, 4, 4};
        const CffBytes names = cffIndex({name});
        const CffBytes stringIndex = cffIndex(strings);
        const CffBytes globalSubrs = cffIndex({});
        // The Top DICT INDEX holds one entry of topSize bytes: 2 + 1 + 8 bytes of header.
        size_t at = head.size() + names.size() + (2 + 1 + 8 + topSize) + stringIndex.size() + globalSubrs.size();
        const size_t charsetAt = charset ? at : 0;
        if (charset) at += charset->size();
        const size_t encodingAt = encoding ? at : 0;
        if (encoding) at += encoding->size();
        CffBytes charStrings;
        if (glyphs) charStrings = cffIndex(std::vector<std::string>(size_t(*glyphs), std::string(1, char(14))));
        const size_t charStringsAt = glyphs ? at : 0;
        at += charStrings.size();
        const size_t privateAt = privateDict ? at : 0;

        CffBytes out = head;
        out.insert(out.end(), names.begin(), names.end());
        const CffBytes tops = cffIndex({topDict(charsetAt, encodingAt, charStringsAt, privateAt)});
        out.insert(out.end(), tops.begin(), tops.end());
        out.insert(out.end(), stringIndex.begin(), stringIndex.end());
        out.insert(out.end(), globalSubrs.begin(), globalSubrs.end());
        if (charset) out.insert(out.end(), charset->begin(), charset->end());
        if (encoding) out.insert(out.end(), encoding->begin(), encoding->end());
        out.insert(out.end(), charStrings.begin(), charStrings.end());
        if (privateDict) out.insert(out.end(), privateDict->begin(), privateDict->end());
        return out;
    }

private:
    std::string topDict(size_t charsetAt, size_t encodingAt, size_t charStringsAt, size_t privateAt) const {
        std::string d;
        if (cid) d += cffInt(391) + cffInt(392) + cffInt(0) + "\x0C\x1E"; // ROS
        if (bbox) d += cffInt((*bbox)[0]) + cffInt((*bbox)[1]) + cffInt((*bbox)[2]) + cffInt((*bbox)[3]) + "\x05";
        if (charset) d += cffInt(int32_t(charsetAt)) + "\x0F";
        if (encoding) d += cffInt(int32_t(encodingAt)) + "\x10";
        if (glyphs) d += cffInt(int32_t(charStringsAt)) + "\x11";
        if (privateDict) d += cffInt(int32_t(privateDict->size())) + cffInt(int32_t(privateAt)) + "\x12";
        return d + extraTopDict;
    }
};

// Charset format 0: the SIDs of glyphs 1, 2, …
inline CffBytes cffCharset0(const std::vector<int>& sids) {
    CffBytes out{0};
    for (int s : sids) {
        out.push_back(uint8_t(s >> 8));
        out.push_back(uint8_t(s));
    }
    return out;
}

} // namespace kivo::testing
