/*
 * Undoes the filters named in a stream's dictionary, feeding the output of each one to the next in
 * the order listed. decodeResult collects the names and their parameters, runFilter picks the
 * decoder, and a decoder's failure comes back as a result naming the filter; decode is the same
 * chain with an exception instead. Flate and LZW output also passes through predict, which
 * reverses row prediction. Flate can keep the readable start of a damaged stream, and a flag
 * carried along the chain reports that.
 */
#include "office_engine/pdf/file/decode/pdf_filters.h"

#include "office_engine/pdf/file/decode/pdf_ccitt.h"
#include "office_engine/pdf/file/decode/pdf_jbig2.h"

#include "office_engine/base/checked.h"
#include "office_engine/io/raw_deflate.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kivo::pdf {

namespace {

// A single static object, because decodeResult keeps pointers to it in its parameter list.
const PdfCosDict& emptyDict() {
    static const PdfCosDict empty;
    return empty;
}

int64_t intParam(const PdfCosDict& params, std::string_view key, int64_t fallback) {
    return pdfCosInt(params.get(key)).value_or(fallback);
}

// decodeResult catches this exception and reports the filter that was running as failed.
[[noreturn]] void outputTooLarge() {
    throw FormatException("Filter output exceeds limit");
}

// Filters whose names the chain maps to a fixed unsupported name, whatever abbreviation was used.
bool isCcitt(std::string_view name) {
    return name == "CCITTFaxDecode" || name == "CCF";
}

// Accepts both the full and the abbreviated filter names. An unknown name raises
// PdfFilterUnsupported with that name, which ends the chain.
ByteBuffer runFilter(std::string_view name, ByteBuffer data, const PdfCosDict& params, uint64_t limit, bool& damaged) {
    if (name == "FlateDecode" || name == "Fl")
        return PdfFilters::predict(PdfFlate::decompress(data, limit, &damaged), params);
    if (name == "LZWDecode" || name == "LZW")
        return PdfFilters::predict(PdfFilters::lzw(data, intParam(params, "EarlyChange", 1) != 0, limit), params);
    if (name == "ASCIIHexDecode" || name == "AHx") return PdfFilters::asciiHex(data);
    if (name == "ASCII85Decode" || name == "A85") return PdfFilters::ascii85(data);
    if (name == "RunLengthDecode" || name == "RL") return PdfFilters::runLength(data, limit);
    // DCT data stays in its encoded form for the caller. Crypt changes nothing here, since
    // decryption belongs to PdfSecurity.
    if (name == "DCTDecode" || name == "DCT" || name == "Crypt") return data;
    if (isCcitt(name)) return PdfCcitt::decode(data, params, limit);
    if (name == "JBIG2Decode") return PdfJbig2::decode(data, params);
    throw PdfFilterUnsupported(std::string(name));
}

} // namespace

// The collected names are views into dict, so dict must stay alive and unchanged until the chain
// has finished.
PdfFilterResult PdfFilters::decodeResult(std::span<const uint8_t> bytes, const PdfCosDict& dict, uint64_t limit) {
    std::vector<std::string_view> names;
    const PdfCos* filter = dict.get("Filter");
    if (const auto* name = pdfAs<PdfCosName>(filter)) {
        names.push_back(name->name);
    } else if (const auto* array = pdfAs<PdfCosArray>(filter)) {
        for (const auto& item : array->items)
            if (const auto* n = pdfAs<PdfCosName>(item)) names.push_back(n->name);
    }
    ByteBuffer data(bytes.begin(), bytes.end());
    if (names.empty()) return PdfFilterResult::of(std::move(data));

    std::vector<const PdfCosDict*> params;
    const PdfCos* parms = dict.get("DecodeParms");
    if (const auto* single = pdfAs<PdfCosDict>(parms)) {
        params.push_back(single);
    } else if (const auto* array = pdfAs<PdfCosArray>(parms)) {
        for (const auto& item : array->items) {
            const auto* d = pdfAs<PdfCosDict>(item);
            // An entry that is not a dictionary, such as null, still takes a slot, so later
            // parameters stay matched to their filters.
            params.push_back(d ? d : &emptyDict());
        }
    }
    bool damaged = false;
    for (size_t i = 0; i < names.size(); ++i) {
        // Filters beyond the end of the parameter list run with defaults.
        const PdfCosDict& p = i < params.size() ? *params[i] : emptyDict();
        // The first failure ends the chain, and no partial output of earlier filters is returned.
        // The unsupported case reports the name carried by the exception, which may differ from
        // the one in the file: CCF is reported as CCITTFaxDecode.
        try {
            data = runFilter(names[i], std::move(data), p, limit, damaged);
        } catch (const PdfFilterUnsupported& e) {
            return PdfFilterResult::failed(e.filter());
        } catch (const ZipDeflateException&) {
            return PdfFilterResult::failed(std::string(names[i]));
        } catch (const FormatException&) {
            return PdfFilterResult::failed(std::string(names[i]));
        }
    }
    PdfFilterResult result = PdfFilterResult::of(std::move(data));
    result.damaged = damaged;
    return result;
}

// Drops the damaged flag, so a caller that must know about salvaged data has to use decodeResult.
ByteBuffer PdfFilters::decode(std::span<const uint8_t> bytes, const PdfCosDict& dict, uint64_t limit) {
    PdfFilterResult result = decodeResult(bytes, dict, limit);
    if (!result.bytes) throw PdfFilterUnsupported(result.unsupported.empty() ? "Unknown" : result.unsupported);
    return std::move(*result.bytes);
}

ByteBuffer PdfFilters::asciiHex(std::span<const uint8_t> bytes) {
    return pdfDecodeHex(bytes);
}

// Every five digits from '!' to 'u' form a base-85 number that gives four bytes, and 'z' at the
// start of a group stands for four zero bytes. Other characters, such as line breaks, are skipped,
// and "~>" ends the data.
ByteBuffer PdfFilters::ascii85(std::span<const uint8_t> bytes) {
    ByteBuffer out;
    out.reserve(bytes.size() / 5 * 4 + 4);
    uint32_t group = 0;
    int digits = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = bytes[i];
        if (b == '~' && i + 1 < bytes.size() && bytes[i + 1] == '>') break;
        if (b == 'z' && digits == 0) {
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (b < '!' || b > 'u') continue;
        group = group * 85 + uint32_t(b - '!');
        if (++digits == 5) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(group >> s));
            group = 0;
            digits = 0;
        }
    }
    // A last group of n digits gives n - 1 bytes, so a lone digit gives none. Padding with the
    // highest digit, 84, makes up for what the encoder cut off: "5l" becomes 1090685999, whose top
    // byte is 65, while padding with zeros would give 64.
    if (digits >= 2) {
        for (int k = digits; k < 5; ++k) group = group * 85 + 84;
        for (int k = 0; k < digits - 1; ++k) out.push_back(uint8_t(group >> (24 - 8 * k)));
    }
    return out;
}

// A length byte below 128 copies the next length + 1 bytes; one above 128 repeats the next byte
// 257 - length times, so 254 means three copies. 128 ends the data. Input cut inside a run ends
// decoding with the complete runs before it.
ByteBuffer PdfFilters::runLength(std::span<const uint8_t> bytes, uint64_t limit) {
    ByteBuffer out;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t length = bytes[i++];
        if (length == 128) break;
        if (length < 128) {
            size_t n = size_t(length) + 1;
            if (i + n > bytes.size()) break;
            if (out.size() + n > limit) outputTooLarge();
            out.insert(out.end(), bytes.begin() + ptrdiff_t(i), bytes.begin() + ptrdiff_t(i + n));
            i += n;
        } else {
            if (i >= bytes.size()) break;
            size_t n = 257 - size_t(length);
            if (out.size() + n > limit) outputTooLarge();
            out.insert(out.end(), n, bytes[i++]);
        }
    }
    return out;
}

ByteBuffer PdfFilters::lzw(std::span<const uint8_t> bytes, bool earlyChange, uint64_t limit) {
    // A string is stored as its last byte plus the code of the string before it. Keeping the first
    // byte and the length avoids walking that chain when adding an entry or sizing the output.
    struct Entry {
        uint16_t prefix;
        uint8_t byte;
        uint8_t first;
        uint16_t length;
    };
    std::vector<Entry> table(4096);
    // 0xFFFF marks the end of a chain. Codes 256 (clear) and 257 (end) are reserved, so new
    // strings start at 258.
    for (int i = 0; i < 256; ++i) table[size_t(i)] = {0xFFFF, uint8_t(i), uint8_t(i), 1};
    ByteBuffer out;
    out.reserve(bytes.size() * 3);
    const int early = earlyChange ? 1 : 0;
    int next = 258, width = 9, prev = -1;
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    size_t in = 0;

    // Walks the chain from the last byte to the first, so the output is enlarged up front and
    // filled backwards.
    auto emit = [&](int code) {
        const size_t length = table[size_t(code)].length;
        if (out.size() + length > limit) outputTooLarge();
        out.resize(out.size() + length);
        size_t at = out.size();
        for (int c = code; c != 0xFFFF; c = table[size_t(c)].prefix) out[--at] = table[size_t(c)].byte;
    };

    for (;;) {
        // Only the low bitCount bits of the buffer are meaningful; older bits drift upwards and
        // are masked off below.
        while (bitCount < width && in < bytes.size()) {
            bitBuffer = bitBuffer << 8 | bytes[in++];
            bitCount += 8;
        }
        if (bitCount < width) break;
        int code = int((bitBuffer >> (bitCount - width)) & ((1u << width) - 1));
        bitCount -= width;
        if (code == 256) {
            next = 258;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == 257) break;
        // The first code after the start or a clear has no predecessor, so it must be a plain byte
        // and adds no entry.
        if (prev < 0) {
            if (code > 255) break;
            emit(code);
            prev = code;
            continue;
        }
        // A code may be at most the entry about to be created. Anything beyond that is damage, and
        // decoding stops with the output so far.
        if (code > next || (code == next && next >= 4096)) break;
        if (next < 4096) {
            // When code equals next, the string being used is the one defined in this step: the
            // previous string plus its own first byte. For "AAA" the codes are 65 and 258, and 258
            // becomes "AA" just before it is written.
            const uint8_t first = code < next ? table[size_t(code)].first : table[size_t(prev)].first;
            table[size_t(next)] = {uint16_t(prev), first, table[size_t(prev)].first,
                                   uint16_t(table[size_t(prev)].length + 1)};
            ++next;
            // With early change the width grows one code sooner: 10 bits start when next reaches
            // 511 rather than 512. At 12 bits it stays until a clear code.
            if (next + early >= (1 << width) && width < 12) ++width;
        }
        emit(code);
        prev = code;
    }
    return out;
}

// Reverses the row prediction applied before compression. Data comes back unchanged for other
// predictors and when the row size overflows, is not positive, or exceeds the data.
ByteBuffer PdfFilters::predict(ByteBuffer data, const PdfCosDict& params) {
    const int64_t predictor = intParam(params, "Predictor", 1);
    if (predictor != 2 && (predictor < 10 || predictor > 15)) return data;
    const int64_t colors = intParam(params, "Colors", 1);
    const int64_t bpc = intParam(params, "BitsPerComponent", 8);
    const int64_t columns = intParam(params, "Columns", 1);
    auto bits = checkedMul(colors, bpc);
    auto rowBits = bits ? checkedMul(columns, *bits) : std::nullopt;
    auto rowBitsRounded = rowBits ? checkedAdd(*rowBits, 7) : std::nullopt;
    if (!rowBitsRounded) return data;
    // Rows are padded to whole bytes: 10 columns of one 1-bit component take 2 bytes.
    const int64_t rowLength = *rowBitsRounded / 8;
    if (rowLength <= 0) return data;

    if (predictor == 2) {
        if (bpc != 8 || colors <= 0) return data;
        const size_t row = size_t(rowLength), step = size_t(colors);
        // Works in place from left to right, because each byte needs its already restored left
        // neighbour: with one colour, 10, 5, 5 becomes 10, 15, 20. An incomplete last row is left
        // as it is.
        for (size_t start = 0; start + row <= data.size(); start += row)
            for (size_t i = step; i < row; ++i) data[start + i] = uint8_t(data[start + i] + data[start + i - step]);
        return data;
    }

    // From here each row is preceded by a tag byte, and that tag, not the value 10 to 15, selects
    // the method.
    if (int64_t(data.size()) < rowLength + 1) return data;
    const size_t row = size_t(rowLength);
    // Distance to the matching byte of the pixel on the left. Pixels smaller than a byte use the
    // previous byte.
    const size_t bpp = size_t(std::max<int64_t>(1, (*bits + 7) / 8));
    // A trailing partial row is dropped by this division.
    const size_t rows = data.size() / (row + 1);
    ByteBuffer out(rows * row);
    const uint8_t* in = data.data();
    uint8_t* cur = out.data();
    // Null during the first row, where the row above counts as zeros.
    const uint8_t* up = nullptr;
    for (size_t r = 0; r < rows; ++r, in += row + 1, cur += row) {
        const uint8_t type = in[0];
        const uint8_t* src = in + 1;
        switch (type) {
        case 1:
            for (size_t i = 0; i < row; ++i) cur[i] = uint8_t(src[i] + (i >= bpp ? cur[i - bpp] : 0));
            break;
        case 2:
            if (up) {
                for (size_t i = 0; i < row; ++i) cur[i] = uint8_t(src[i] + up[i]);
            } else {
                std::copy(src, src + row, cur);
            }
            break;
        case 3:
            for (size_t i = 0; i < row; ++i) {
                // Added as int so the sum keeps its ninth bit: 200 and 100 average to 150.
                int left = i >= bpp ? cur[i - bpp] : 0, above = up ? up[i] : 0;
                cur[i] = uint8_t(src[i] + ((left + above) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < row; ++i) {
                int a = i >= bpp ? cur[i - bpp] : 0, b = up ? up[i] : 0, c = (up && i >= bpp) ? up[i - bpp] : 0;
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Picks the neighbour closest to a + b - c, with ties going to left, then above.
                // For a = 50, b = 60, c = 50 the estimate is 60, so b is used.
                int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                cur[i] = uint8_t(src[i] + pred);
            }
            break;
        default: std::copy(src, src + row, cur); break;
        }
        // Points at the restored row in out, since prediction refers to decoded bytes and not to
        // the filtered input.
        up = cur;
    }
    return out;
}

// Tries up to three readings: everything after the header, the same without its last four bytes,
// and finally the part that inflates before the fault. The last is tried only when the caller
// passes damaged and so can learn of the loss; otherwise the exception goes on.
ByteBuffer PdfFlate::decompress(std::span<const uint8_t> bytes, uint64_t limit, bool* damaged) {
    if (bytes.size() < 2) throw FormatException("Truncated Flate stream");
    size_t start = 0;
    // A zlib header has 8 in its low four bits and, read as a 16-bit number, divides by 31: 0x789C
    // is 30876, or 31 × 996. Anything else is read as raw deflate from the first byte.
    const bool zlib = (bytes[0] & 0x0F) == 8 && ((uint32_t(bytes[0]) << 8 | bytes[1]) % 31) == 0;
    if (zlib) {
        // This flag announces a four-byte dictionary identifier after the two header bytes.
        if (bytes[1] & 0x20) {
            if (bytes.size() < 6) throw FormatException("Truncated zlib dictionary");
            start = 6;
        } else {
            start = 2;
        }
    }
    // The inflater reports one kind of damage as a range error; for a stream both mean the same.
    auto inflate = [&](std::span<const uint8_t> deflated) {
        try {
            return RawDeflate::inflate(deflated, limit);
        } catch (const RangeError& e) {
            throw ZipDeflateException(e.message());
        }
    };
    // The handler recognises an exceeded limit by its message text, so that text must stay the
    // same as the one the inflater raises.
    try {
        return inflate(bytes.subspan(start));
    } catch (const ZipDeflateException& e) {
        // A stream over the limit would only fail again, at the same cost.
        if (e.message() == "DEFLATE output exceeds limit") throw;
        // A zlib stream ends with a four-byte checksum, so the second attempt leaves those bytes
        // out.
        if (bytes.size() - start > 4) {
            try {
                return inflate(bytes.subspan(start, bytes.size() - start - 4));
            } catch (const ZipDeflateException&) {
                if (!damaged) throw;
            }
        } else if (!damaged) {
            throw;
        }
    }
    // Cut or damaged data: what inflated before the fault, as other readers show it. Output that
    // reaches the limit is a bomb, not a salvage.
    RawDeflate::Prefix prefix = RawDeflate::inflatePrefix(bytes.subspan(start), limit);
    // With nothing salvaged the stream counts as failed, and *damaged stays untouched.
    if (prefix.bytes.empty() || prefix.bytes.size() >= limit) throw ZipDeflateException("Damaged Flate stream");
    *damaged = true;
    return std::move(prefix.bytes);
}

// Looks at the first filter alone and undoes it only when it is Flate, without prediction. With
// any other filter, or none, the bytes are copied as stored.
ByteBuffer PdfFiltersProxy::decode(std::span<const uint8_t> bytes, const PdfCosDict& dict) {
    const PdfCos* filter = dict.get("Filter");
    if (const auto* array = pdfAs<PdfCosArray>(filter)) filter = array->items.empty() ? nullptr : array->items[0].get();
    const auto* name = pdfAs<PdfCosName>(filter);
    if (name && (name->name == "FlateDecode" || name->name == "Fl")) return PdfFlate::decompress(bytes);
    return ByteBuffer(bytes.begin(), bytes.end());
}

} // namespace kivo::pdf
