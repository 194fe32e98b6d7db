/*
 * Tests raw DEFLATE in both directions against fixed vectors, hand-built bit streams, zlib and
 * slower reference versions. Helpers generate seeded sample data, produce or read streams through
 * zlib, and turn a result or an exception into text that can be compared. Compressed output must
 * match a plain compressor byte for byte and inflate back through zlib. Inflation must accept
 * zlib's many block forms, stop at the caller's output limit, and report damaged streams with the
 * same message as the reference inflater.
 */
#include "office_engine/io/raw_deflate.h"

#include "office_engine/io/crc32.h"
#include "office_engine/io/raw_inflate_reference.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

using kivo::ByteBuffer;
using kivo::RawDeflate;
using kivo::ZipDeflateException;

namespace {

// 2^40 bytes is far above any output produced here, so the limit check does not interfere.
constexpr uint64_t kNoLimit = uint64_t(1) << 40;

ByteBuffer bufferOf(std::string_view s) {
    return ByteBuffer(s.begin(), s.end());
}

// Raw DEFLATE from zlib at a level, with a strategy and window, optionally flushing mid-stream.
ByteBuffer zlibDeflate(const ByteBuffer& input, int level, int strategy = Z_DEFAULT_STRATEGY, int windowBits = 15,
                       int flushEvery = 0, int flushKind = Z_SYNC_FLUSH) {
    z_stream z{};
    // Negative window bits make zlib write a raw stream, without its header and checksum trailer.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -windowBits, 8, strategy), Z_OK);
    // deflateBound covers compression in a single finishing call. Each mid-stream flush adds
    // marker bytes, hence 16 more per flush: 300000 bytes flushed every 1000 get 4800 extra.
    ByteBuffer out(deflateBound(&z, uLong(input.size())) + 1024 + (flushEvery ? input.size() / flushEvery * 16 : 0));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    size_t fed = 0;
    int rc;
    // The body runs once even for empty input, because the finishing call is still needed to write
    // a final block.
    do {
        size_t chunk = flushEvery ? std::min<size_t>(flushEvery, input.size() - fed) : input.size() - fed;
        z.next_in = const_cast<Bytef*>(input.data() + fed);
        z.avail_in = uInt(chunk);
        // The next chunk starts at this count, whatever deflate left in avail_in. This relies on
        // the output buffer having room for each call to consume its whole chunk.
        fed += chunk;
        rc = deflate(&z, fed == input.size() ? Z_FINISH : flushKind);
        EXPECT_NE(rc, Z_STREAM_ERROR);
    } while (fed < input.size());
    EXPECT_EQ(rc, Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's raw inflate; throws on any error so that a failing comparison is visible.
ByteBuffer zlibInflate(const ByteBuffer& input, size_t expectedSize) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    // At least one byte is allocated so that zlib gets a real output pointer even when nothing is
    // expected.
    ByteBuffer out(std::max<size_t>(expectedSize, 1));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = uInt(input.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // One finishing call must reach the end of the stream. Output larger than expectedSize does
    // not fit, so it ends in the exception below instead of being cut short.
    int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("zlib inflate failed: " + std::to_string(rc));
    return out;
}

// Test data of three kinds: incompressible, text-like with long and short repeats, and runs.
ByteBuffer sample(size_t size, int kind, uint32_t seed) {
    std::mt19937 rng(seed);
    ByteBuffer b(size);
    if (kind == 0) {
        for (auto& x : b) x = uint8_t(rng());
    } else if (kind == 1) {
        static const char* words[] = {"<w:r>",  "<w:t>", "the ", "document ", "</w:t>", "</w:r>", "\r\n",
                                      "val=\"", "12",    "34",   "sheet",     " ",      "Ärger ", "数据"};
        size_t i = 0;
        while (i < size) {
            std::string_view w = words[rng() % std::size(words)];
            for (char c : w)
                if (i < size) b[i++] = uint8_t(c);
            // About one word in fifty is followed by a random byte, which breaks up the repeats
            // and brings in rare literals.
            if (rng() % 50 == 0 && i < size) b[i++] = uint8_t(rng());
        }
    } else {
        size_t i = 0;
        while (i < size) {
            uint8_t v = uint8_t(rng() % 4);
            // Runs last 1 to 600 bytes, so some exceed 258, the longest DEFLATE match, and need
            // several matches.
            size_t run = 1 + rng() % 600;
            for (size_t k = 0; k < run && i < size; ++k) b[i++] = v;
        }
    }
    return b;
}

// Returns the printed engine exception, or "no error" if inflation succeeds; the output itself is
// dropped.
std::string inflateError(const ByteBuffer& input, uint64_t limit = kNoLimit) {
    try {
        RawDeflate::inflate(input, limit);
    } catch (const kivo::EngineException& e) {
        return e.toString();
    }
    return "no error";
}

// Least-significant-bit-first bit writer for hand-made streams.
struct Bits {
    ByteBuffer out;
    uint32_t acc = 0;
    int n = 0;
    // Appends the low count bits of v, lowest first. For example put(1, 1).put(2, 2) sends 1, 0, 1
    // and leaves acc at 5.
    Bits& put(uint32_t v, int count) {
        for (int i = 0; i < count; ++i) {
            acc |= ((v >> i) & 1) << n;
            // A full byte is moved out at once, so between calls n stays within 0 to 7.
            if (++n == 8) out.push_back(uint8_t(acc)), acc = 0, n = 0;
        }
        return *this;
    }
    // A Huffman code is sent most significant bit first.
    Bits& code(uint32_t v, int count) {
        for (int i = count - 1; i >= 0; --i) put((v >> i) & 1, 1);
        return *this;
    }
    // Returns a copy with the last partial byte padded by zero bits; the writer's own state is
    // unchanged.
    ByteBuffer done() {
        ByteBuffer r = out;
        if (n) r.push_back(uint8_t(acc));
        return r;
    }
};

// A dynamic block header whose code-length code gives each of the 19 symbols 5 bits, so that
// code length s is sent as the 5-bit code s; the caller then sends the lengths.
Bits dynamicHeader(int hlit, int hdist) {
    Bits b;
    // Final block, type 2, then the two counts, sent less 257 and less 1. The value 15 means 15 +
    // 4 = 19 code-length entries.
    b.put(1, 1).put(2, 2).put(hlit, 5).put(hdist, 5).put(15, 4);
    // Equal lengths make canonical codes count up from 0 in symbol order, so the special order in
    // which these 19 entries are sent does not matter.
    for (int i = 0; i < 19; ++i) b.put(5, 3);
    return b;
}

// Outcome of an inflater as text: the output's CRC and size, or the printed exception.
template <typename F>
std::string outcome(F&& inflater) {
    // Only engine exceptions become text; anything else escapes and fails the calling test.
    try {
        ByteBuffer out = inflater();
        return "ok " + std::to_string(out.size()) + " " + std::to_string(kivo::Crc32::compute(out));
    } catch (const kivo::EngineException& e) {
        return e.toString();
    }
}

size_t sweepCount(size_t inCi) {
    if (const char* n = std::getenv("VUDOZOR_SWEEP_COUNT")) return std::strtoull(n, nullptr, 10);
    return inCi;
}

} // namespace

TEST(RawDeflate, DeflateWritesTheFixedFormVectors) {
    // The empty input is a final stored block of length 0. "aaaa" is a literal and a match of
    // length 3 at distance 1: 3 header bits + 8 + 7 + 5 + 7 for the end code = 30 bits, or 4
    // bytes. "xyzxyzxyz" is three literals and a match of length 6 at distance 3.
    struct Case {
        std::string_view input;
        ByteBuffer expected;
    } cases[] = {
        {"", {0x01, 0x00, 0x00, 0xFF, 0xFF}},
        {"a", {0x4B, 0x04, 0x00}},
        {"aaaa", {0x4B, 0x04, 0x02, 0x00}},
        {"xyzxyzxyz", {0xAB, 0xA8, 0xAC, 0x82, 0x20, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(RawDeflate::deflate(bufferOf(c.input)), c.expected);
        EXPECT_EQ(RawDeflate::inflate(c.expected, kNoLimit), bufferOf(c.input));
    }
}

TEST(RawDeflate, InflatesMinimalBlocks) {
    EXPECT_TRUE(RawDeflate::inflate(ByteBuffer{0x03, 0x00}, kNoLimit).empty());
    // A stored block carries its length and the complement, both little-endian: 1 and 0xFFFE,
    // followed by the single byte.
    EXPECT_EQ(RawDeflate::inflate(ByteBuffer{0x01, 0x01, 0x00, 0xFE, 0xFF, 0x41}, kNoLimit), ByteBuffer{0x41});
    // Bytes after the final block are ignored.
    EXPECT_EQ(RawDeflate::inflate(ByteBuffer{0x01, 0x01, 0x00, 0xFE, 0xFF, 0x41, 0xDE, 0xAD}, kNoLimit),
              ByteBuffer{0x41});
    // A match of length 10 at distance 1 after one byte repeats it ten times (fixed codes: "x" is
    // 0x30 + 0x78 in 8 bits, length 10 is symbol 264 = 7 bits 0001000, distance code 0).
    Bits b;
    b.put(1, 1).put(1, 2).code(0x30 + 'x', 8).code(264 - 256, 7).code(0, 5).code(0, 7);
    EXPECT_EQ(RawDeflate::inflate(b.done(), kNoLimit), ByteBuffer(11, 'x'));
}

TEST(RawDeflate, MalformedStreamsPrintTheirFault) {
    Bits distanceBeforeStart, length286, distance30, badCode, repeatZero;
    // Length 3 at distance 1 with no output yet, so there is nothing to copy from.
    distanceBeforeStart.put(1, 1).put(1, 2).code(1, 7).code(0, 5);
    // The fixed code has bit patterns for length symbols 286 and 287 and distance symbols 30 and
    // 31, but the format gives them no meaning. Such a symbol decodes and must then be rejected.
    length286.put(1, 1).put(1, 2).code(0xC0 + 6, 8);
    distance30.put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(30, 5);
    // Only the end-of-block code, "00": the pattern "11" and what follows it is no code.
    badCode = dynamicHeader(0, 0);
    for (int i = 0; i < 256; ++i) badCode.code(0, 5);
    // Symbol 256 gets length 2 and the one distance symbol length 1. The data then opens with the
    // unassigned bits "11", and the zero bits after them rule out a plain end of input.
    badCode.code(2, 5).code(1, 5).put(3, 2).put(0, 16);
    // A repeat (16) as the very first length repeats the initial 0: a valid stream of one literal.
    repeatZero = dynamicHeader(0, 0);
    // Extra bits 0 mean three repeats, which fill symbols 0 to 2, so the loop resumes at 3. 'A'
    // and the end code both have length 1 and get codes 0 and 1.
    repeatZero.code(16, 5).put(0, 2);
    for (int i = 3; i < 256; ++i) repeatZero.code(i == 'A' ? 1 : 0, 5);
    repeatZero.code(1, 5).code(1, 5).code(0, 1).code(1, 1);
    EXPECT_EQ(RawDeflate::inflate(repeatZero.done(), kNoLimit), bufferOf("A"));

    // In 0x07 the type bits are 3, which is reserved. The bytes 0x4B, 0x04 hold 'a' but only five
    // of the end code's seven bits.
    struct Case {
        ByteBuffer input;
        const char* printed;
    } cases[] = {
        {{0x07}, "ZipDeflateException: Invalid DEFLATE block type"},
        {{0x01, 0x01, 0x00, 0x00, 0x00, 0x41}, "ZipDeflateException: Stored block length mismatch"},
        {{0x01, 0x01, 0x00}, "ZipDeflateException: Truncated stored block"},
        {{0x01, 0x05, 0x00, 0xFA, 0xFF, 0x41}, "ZipDeflateException: Stored block overruns input"},
        {{}, "ZipDeflateException: Unexpected end of DEFLATE stream"},
        {{0x4B}, "ZipDeflateException: Unexpected end of DEFLATE stream"},
        {{0x4B, 0x04}, "ZipDeflateException: Unexpected end of DEFLATE stream"},
        {distanceBeforeStart.done(), "ZipDeflateException: Invalid backreference distance"},
        {length286.done(), "ZipDeflateException: Invalid length symbol 286"},
        {distance30.done(), "ZipDeflateException: Invalid distance symbol 30"},
        {badCode.done(), "ZipDeflateException: Invalid Huffman code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(inflateError(c.input), c.printed);
        // The reference inflater must print the same text, since the mutation test below compares
        // the two by message.
        EXPECT_EQ(outcome([&] { return kivo::detail::inflateReference(c.input, kNoLimit); }), c.printed);
    }
}

TEST(RawDeflate, RepeatPastTheCodeLengthListIsARangeError) {
    Bits b = dynamicHeader(0, 0);
    // The header announces 257 + 1 = 258 lengths, and this loop sends all but the last.
    for (int i = 0; i < 257; ++i) b.code(1, 5);
    b.code(16, 5).put(3, 2); // six repeats where only one length is left
    ByteBuffer stream = b.done();
    EXPECT_THROW(RawDeflate::inflate(stream, kNoLimit), kivo::RangeError);
    // EXPECT_THROW also accepts classes derived from RangeError, so a second run makes sure the
    // exception is not a ZipDeflateException.
    try {
        RawDeflate::inflate(stream, kNoLimit);
    } catch (const ZipDeflateException&) {
        FAIL() << "must not be a DEFLATE format error";
    } catch (const kivo::RangeError&) {}
}

TEST(RawDeflate, OutputLimit) {
    ByteBuffer input = sample(100000, 1, 5);
    // Three kinds of stream, with level 0 giving stored blocks, so the limit is tested both for
    // copied and for decoded output.
    for (ByteBuffer stream : {RawDeflate::deflate(input), zlibDeflate(input, 6), zlibDeflate(input, 0)}) {
        // The limit is inclusive: 100000 bytes pass with a limit of 100000 and fail with 99999.
        EXPECT_EQ(RawDeflate::inflate(stream, input.size()), input);
        EXPECT_EQ(inflateError(stream, input.size() - 1), "ZipDeflateException: DEFLATE output exceeds limit");
        EXPECT_EQ(inflateError(stream, 0), "ZipDeflateException: DEFLATE output exceeds limit");
    }
    // A format fault before the limit is reached is reported as such.
    ByteBuffer stream = zlibDeflate(input, 6);
    stream.resize(stream.size() / 2);
    EXPECT_EQ(inflateError(stream, input.size()), "ZipDeflateException: Unexpected end of DEFLATE stream");
    // A bomb: 64 MB of zeros stop at the limit.
    ByteBuffer zeros(64 << 20, 0);
    ByteBuffer bomb = zlibDeflate(zeros, 6);
    zeros = {};
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_EQ(inflateError(bomb, 1 << 20), "ZipDeflateException: DEFLATE output exceeds limit");
}

TEST(RawDeflate, InflatesWhatZlibWritesAtEveryLevel) {
    // The sizes include DEFLATE's own boundaries: 258 is the longest match, 32768 the window, and
    // 65535 the largest stored block, with 65536 needing a second one.
    const size_t sizes[] = {1, 2, 3, 100, 258, 4097, 32768, 65535, 65536, 70001, 1 << 20};
    for (size_t size : sizes)
        for (int kind = 0; kind < 3; ++kind) {
            ByteBuffer input = sample(size, kind, uint32_t(size * 3 + kind));
            for (int level = 0; level <= 9; ++level) {
                SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind) + " level " +
                             std::to_string(level));
                ByteBuffer stream = zlibDeflate(input, level);
                ASSERT_EQ(RawDeflate::inflate(stream, input.size()), input);
            }
        }
    ByteBuffer input = sample(300000, 1, 77);
    // Strategies change which symbols and block types appear, and small windows shorten the
    // distances. Flushes add block ends in mid-stream, some followed by empty blocks and some not
    // aligned to a byte.
    struct Variant {
        int strategy, windowBits, flushEvery, flushKind;
    } variants[] = {
        {Z_FIXED, 15, 0, 0},
        {Z_HUFFMAN_ONLY, 15, 0, 0},
        {Z_RLE, 15, 0, 0},
        {Z_FILTERED, 15, 0, 0},
        {Z_DEFAULT_STRATEGY, 9, 0, 0},
        {Z_DEFAULT_STRATEGY, 12, 0, 0},
        {Z_DEFAULT_STRATEGY, 15, 1000, Z_SYNC_FLUSH},
        {Z_DEFAULT_STRATEGY, 15, 777, Z_FULL_FLUSH},
        {Z_FIXED, 15, 333, Z_BLOCK},
        {Z_DEFAULT_STRATEGY, 15, 5000, Z_PARTIAL_FLUSH},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE("strategy " + std::to_string(v.strategy) + " window " + std::to_string(v.windowBits));
        ASSERT_EQ(
            RawDeflate::inflate(zlibDeflate(input, 6, v.strategy, v.windowBits, v.flushEvery, v.flushKind), kNoLimit),
            input);
    }
}

TEST(RawDeflate, InflatesFiftyMegabytes) {
    ByteBuffer input = sample(50 << 20, 1, 50);
    for (int level : {0, 1, 6}) {
        SCOPED_TRACE(level);
        ByteBuffer stream = zlibDeflate(input, level);
        // Once with the exact size as the limit, once with a budget (the output grows).
        EXPECT_TRUE(RawDeflate::inflate(stream, input.size()) == input);
        EXPECT_TRUE(RawDeflate::inflate(stream, kNoLimit) == input);
    }
}

TEST(RawDeflate, DeflateOutputInflatesBackThroughZlib) {
    // 4095, 4096 and 4097 lie around the compressor's 4096-byte match window.
    for (size_t size : {1, 2, 3, 4, 5, 100, 4095, 4096, 4097, 8193, 65536, 300000, 3 << 20})
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind));
            ByteBuffer input = sample(size, kind, uint32_t(size + kind));
            ByteBuffer stream = RawDeflate::deflate(input);
            // zlib decodes first because a mistake shared by this compressor and its own inflater
            // would cancel out in a round trip.
            ASSERT_EQ(zlibInflate(stream, input.size()), input);
            ASSERT_EQ(RawDeflate::inflate(stream, input.size()), input);
            ASSERT_EQ(RawDeflate::deflate(input), stream); // a fixed function of the input
        }
}

TEST(RawDeflate, DeflateMatchesTheReferenceCompressor) {
    // The plain form of the compressor: every position in an unbounded list per three-byte key.
    auto reference = [](const ByteBuffer& in) {
        Bits b;
        // Empty input is the one case written as a stored block instead of a fixed-code block.
        if (in.empty()) return ByteBuffer{0x01, 0x00, 0x00, 0xFF, 0xFF};
        b.put(1, 1).put(1, 2);
        // Writes a literal or length symbol in the fixed code, whose four ranges have their own
        // first code and bit length. Symbol 144, for example, is 0x190 in 9 bits.
        auto lit = [&](unsigned s) {
            if (s < 144)
                b.code(0x30 + s, 8);
            else if (s < 256)
                b.code(0x190 + s - 144, 9);
            else if (s < 280)
                b.code(s - 256, 7);
            else
                b.code(0xC0 + s - 280, 8);
        };
        // Entry k is the shortest length of symbol 257 + k, and le[k] its number of extra bits.
        // Length 258 has its own last entry without extra bits.
        static const unsigned lb[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const unsigned le[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        // Distances stop at 4096, which is entry 23: 3073 plus 1023 in ten extra bits. Entry 24
        // just gives the downward search its starting point.
        static const unsigned db[] = {1,  2,   3,   4,   5,   7,   9,   13,   17,   25,   33,   49,  65,
                                      97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097};
        static const unsigned de[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11};
        std::unordered_map<uint32_t, std::vector<size_t>> map;
        size_t n = in.size(), i = 0;
        // The key holds the three bytes exactly, without hashing, so a listed candidate matches at
        // least three bytes. The caller must ensure that p + 2 is inside the input.
        auto key = [&](size_t p) { return in[p] | (in[p + 1] << 8) | (in[p + 2] << 16); };
        auto add = [&](size_t p) {
            if (p + 2 < n) map[key(p)].push_back(p);
        };
        while (i < n) {
            size_t bestLen = 0, bestDist = 0;
            if (i + 2 < n) {
                auto it = map.find(key(i));
                if (it != map.end()) {
                    const auto& list = it->second;
                    size_t window = i > 4096 ? i - 4096 : 0;
                    // Candidates are tried newest first and at most 128 of them. The cap is part
                    // of the result, as a longer match further down the list is ignored.
                    for (size_t k = list.size(), tried = 0; k-- > 0 && tried < 128; ++tried) {
                        size_t p = list[k];
                        // Positions are listed in ascending order, so once one is outside the
                        // window the remaining older ones are too.
                        if (p < window) break;
                        size_t len = 0;
                        while (len < 258 && i + len < n && in[p + len] == in[i + len]) ++len;
                        // The strict comparison keeps the nearest candidate among equally long
                        // ones; accepting ties would change the distances written.
                        if (len > bestLen) bestLen = len, bestDist = i - p;
                        if (len == 258) break;
                    }
                }
            }
            // Added after the search, or the position would find itself at distance 0.
            add(i);
            if (bestLen < 3) {
                lit(in[i++]);
                continue;
            }
            // Finds the last base not above the length. Length 12 stops at base 11, entry 8,
            // giving symbol 265 and one extra bit of value 1.
            unsigned k = 28;
            while (lb[k] > bestLen) --k;
            lit(257 + k);
            b.put(unsigned(bestLen - lb[k]), int(le[k]));
            unsigned d = 24;
            while (db[d] > bestDist) --d;
            // The distance symbol is a Huffman code and goes out highest bit first, while its
            // extra bits are a plain number sent lowest bit first.
            b.code(d, 5);
            b.put(unsigned(bestDist - db[d]), int(de[d]));
            // Positions inside the match are recorded too, so later matches may start there.
            for (size_t p = i + 1; p < i + bestLen; ++p) add(p);
            i += bestLen;
        }
        lit(256);
        return b.done();
    };
    std::mt19937 rng(9);
    for (size_t size : {0, 1, 3, 10, 1000, 5000, 20000, 70000})
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind));
            ByteBuffer input = sample(size, kind, rng());
            ASSERT_EQ(RawDeflate::deflate(input), reference(input));
        }
    // Long runs of one key: more than 128 candidates, and positions exactly 4,096 back.
    ByteBuffer periodic(20000);
    for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = uint8_t("abcabcabd"[i % 9] + (i % 4096 == 0));
    ASSERT_EQ(RawDeflate::deflate(periodic), reference(periodic));
    ByteBuffer window(12000, 'q');
    // The same three bytes stand at 0, 4096 and 8192, so each copy's predecessor is at the very
    // edge of the window and must still be usable.
    for (size_t i = 0; i < window.size(); i += 4096) window[i] = 'Z', window[i + 1] = 'Y', window[i + 2] = 'X';
    ASSERT_EQ(RawDeflate::deflate(window), reference(window));
}

TEST(RawDeflate, CorpusMembersInflateLikeZlib) {
    auto packages = kivo::testing::corpusPackages();
    if (packages.empty()) GTEST_SKIP() << "no corpus at " << kivo::testing::corpusDir();
    size_t members = 0, bytes = 0;
    for (const auto& path : packages) {
        for (const auto& m : kivo::testing::zipMembers(kivo::testing::readFile(path))) {
            // Method 8 is DEFLATE; members stored in other ways are passed over.
            if (m.method != 8) continue;
            ByteBuffer expected;
            try {
                expected = zlibInflate(m.compressed, m.size);
            } catch (const std::exception&) {
                continue; // damaged member: not a comparison with zlib
            }
            SCOPED_TRACE(path.string() + " " + m.name);
            ASSERT_EQ(RawDeflate::inflate(m.compressed, m.size), expected);
            ASSERT_EQ(kivo::Crc32::compute(expected), uint32_t(crc32(0, expected.data(), uInt(expected.size()))));
            ++members;
            bytes += expected.size();
        }
    }
    // Guards against a run that skips nearly everything; the expected minimum shrinks with the
    // corpus stride.
    EXPECT_GT(members, 30000u / kivo::testing::corpusStride());
    std::printf("inflated %zu corpus members, %zu bytes\n", members, bytes);
}

// Truncated and bit-flipped streams: the fast inflater and the plain one agree on every input
// (output, or the printed exception), and nothing but the layer's exceptions escapes.
// VUDOZOR_SWEEP_COUNT sets the number of inputs (the sanitizer run uses 10,000 and more).
TEST(RawDeflate, MutatedStreamsAgreeWithTheReference) {
    std::vector<ByteBuffer> seeds;
    for (int kind = 0; kind < 3; ++kind) {
        ByteBuffer input = sample(3000, kind, 100 + kind);
        seeds.push_back(RawDeflate::deflate(input));
        for (int level : {0, 1, 6, 9}) seeds.push_back(zlibDeflate(input, level));
        seeds.push_back(zlibDeflate(input, 6, Z_HUFFMAN_ONLY));
        seeds.push_back(zlibDeflate(input, 6, Z_FIXED, 15, 500, Z_FULL_FLUSH));
    }
    std::mt19937 rng(1234);
    size_t count = sweepCount(2000);
    size_t failures = 0;
    for (size_t n = 0; n < count; ++n) {
        // A copy, so damage does not build up in the seeds that later rounds reuse.
        ByteBuffer input = seeds[n % seeds.size()];
        switch (rng() % 4) {
        // The new length may be anything from 0 to the full size, so empty and uncut streams occur
        // as well.
        case 0: input.resize(rng() % (input.size() + 1)); break;
        case 1:
            for (int k = 1 + rng() % 3; k > 0; --k) input[rng() % input.size()] ^= uint8_t(1 << (rng() % 8));
            break;
        case 2:
            // Damage inside the block header, where the tables are described.
            for (int k = 1 + rng() % 3; k > 0; --k)
                input[rng() % std::min<size_t>(input.size(), 40)] ^= uint8_t(1 << (rng() % 8));
            break;
        default:
            // Random bytes behind a dynamic-block header bit pattern.
            input.resize(8 + rng() % 200);
            for (auto& b : input) b = uint8_t(rng());
            // The low three bits become 5: final bit 1, then type 2.
            input[0] = uint8_t((input[0] & ~7) | 5);
        }
        // About one input in eight gets a limit of 0 to 4999, on either side of the seeds' 3000
        // output bytes, so limit errors are compared too.
        uint64_t limit = rng() % 8 == 0 ? rng() % 5000 : kNoLimit;
        std::string fast = outcome([&] { return RawDeflate::inflate(input, limit); });
        std::string plain = outcome([&] { return kivo::detail::inflateReference(input, limit); });
        // Every mismatch is counted, but only the first four are printed.
        if (fast != plain && ++failures < 5) ADD_FAILURE() << "input " << n << ": " << fast << " vs " << plain;
    }
    EXPECT_EQ(failures, 0u);
}
