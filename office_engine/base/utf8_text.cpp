/*
 * Validates UTF-8 and converts it to and from UTF-16, taking ASCII in wide steps and other
 * characters singly. Validation is the one place that checks sequences: the decoder takes each
 * length from the lead byte and reads that many bytes, so its input must already be well formed.
 * Both directions carry lone surrogates in three-byte form, which the strict validation rejects.
 */
#include "office_engine/base/utf8_text.h"

#include "office_engine/base/utf16_text.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kivo {

namespace {

inline bool allAscii8(const unsigned char* p) {
    uint64_t w;
    // Copying allows any alignment, and the mask tests the top bit of every byte, so byte order
    // makes no difference.
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

// The length of the ASCII run at the start of p[0, n), found 32 bytes to a step where the
// processor tests them at once; markup is nearly all ASCII, so this is where validation and
// widening spend their time.
inline size_t asciiPrefix(const unsigned char* p, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    while (n - i >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        // The block with the first non-ASCII byte is left to the finer loops. If that byte is at
        // 45, this loop stops at 32, the next at 40 and the last at 45.
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
        i += 32;
    }
#endif
    while (n - i >= 8 && allAscii8(p + i)) i += 8;
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

} // namespace

size_t findInvalidUtf8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        i += asciiPrefix(p + i, n - i);
        if (i >= n) break;
        unsigned char c = p[i];
        size_t need;
        // The narrowed ranges below shut out what the lead byte alone can't: after E0 or F0 a low
        // second byte would be an overlong form, and after F4 one above 8F would pass U+10FFFF. C0
        // and C1 could only encode ASCII, so they fall through to the last branch.
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c == 0xE0)
            need = 2, lo = 0xA0;
        else if (c == 0xED)
            need = 2, hi = 0x9F; // no surrogates
        else if (c >= 0xE1 && c <= 0xEF)
            need = 2;
        else if (c == 0xF0)
            need = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            need = 3;
        else if (c == 0xF4)
            need = 3, hi = 0x8F;
        else
            return i;
        // A sequence cut off by the end is reported at its lead byte: with E2 82 left, two bytes
        // remain and need is 2, so i is returned before anything past the end is read.
        if (n - i <= need) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (size_t k = 2; k <= need; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += need + 1;
    }
    return std::string_view::npos;
}

void appendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    size_t at = out.size();
    out.resize(at + n); // never more units than bytes
    // Taken after the resize, which may move the storage.
    char16_t* o = out.data() + at;
    while (i < n) {
#ifdef __SSE2__
        // Sixteen ASCII bytes become sixteen units by interleaving them with zeros.
        if (n - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(bytes) == 0) {
                const __m128i zero = _mm_setzero_si128();
                // Sixteen units fit, because o has never advanced further than i and at least
                // sixteen bytes are left.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
                o += 16;
                i += 16;
                continue;
            }
        }
#endif
        // Also reached when the sixteen bytes above were not all ASCII, so a plain first half is
        // still taken in one step.
        if (i + 8 <= n && allAscii8(p + i)) {
            for (int k = 0; k < 8; ++k) o[k] = p[i + k];
            o += 8;
            i += 8;
            continue;
        }
        unsigned char c = p[i];
        if (c < 0x80) {
            *o++ = c;
            i += 1;
        } else if (c < 0xE0) {
            *o++ = char16_t(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (c < 0xF0) {
            *o++ = char16_t(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
        } else {
            // F0 9F 98 80 gives 0x1F600, which writeUtf16 splits into D83D DE00.
            uint32_t cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            o = writeUtf16(o, cp);
            i += 4;
        }
    }
    // Cuts the units that multi-byte sequences did not use: three bytes give one unit and four
    // give two.
    out.resize(size_t(o - out.data()));
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    // Most texts of a document are ASCII: widened while copied, with no second pass.
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (asciiPrefix(p, bytes.size()) == bytes.size()) return std::u16string(p, p + bytes.size());
    std::u16string out;
    appendUtf8AsUtf16(bytes, out);
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Exact for ASCII only; other characters make the string grow.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        // A surrogate without its partner keeps its own value and takes the three-byte branch, so
        // D800 becomes ED A0 80.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            c = combineSurrogates(c, text[++i]);
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        }
        // The last six bits are written alike for the two-, three- and four-byte forms; ASCII has
        // already moved on.
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

size_t utf16Length(std::string_view bytes) {
    size_t units = 0;
    // Continuation bytes add nothing and a lead byte from F0 up adds two for its surrogate pair,
    // so "a€" followed by a four-byte character counts 1 + 1 + 2 = 4.
    for (unsigned char c : bytes) units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return units;
}

} // namespace kivo
