/*
 * Decodes embedded JBIG2 data into a page of pixels by walking its segments in one forward pass.
 * decode() puts the shared globals in front of the stream's own bytes, and Reader::run() takes
 * segments from nextSegment() and sends them to handle(). Page information creates the blank page;
 * MMR-coded regions are expanded by the CCITT decoder and combined with it pixel by pixel. A
 * segment cut short ends the loop, so what was painted before it is still returned.
 */
#include "office_engine/pdf/file/decode/pdf_jbig2.h"

#include "office_engine/io/byte_cursor.h"
#include "office_engine/io/byte_order.h"
#include "office_engine/pdf/file/decode/pdf_ccitt.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"

#include <optional>

namespace kivo::pdf {

namespace {

[[noreturn]] void unsupported() {
    throw PdfFilterUnsupported("JBIG2Decode");
}

// Both sides are bounded before they are multiplied, so the product stays small. 8192 x 2048 is
// exactly 16,777,216 pixels and passes, while 8192 x 2049 is refused.
bool sizeOk(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= PdfJbig2::kMaxSide && height <= PdfJbig2::kMaxSide &&
           width * height <= PdfJbig2::kMaxPixels;
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : cursor_(ByteView::borrow(data)) {}

    ByteBuffer run() {
        const std::span<const uint8_t> all = cursor_.bytes().span();
        // Data opening with these four bytes has a header before its segments: eight bytes, a flag
        // byte and, when bit 1 of the flags is clear, four more bytes.
        if (cursor_.remaining() > 8 && loadU32be(all.data() + 0) == 0x974A4232) {
            cursor_.skip(8);
            const uint8_t flags = cursor_.u8();
            if (!(flags & 0x02) && cursor_.remaining() > 3) cursor_.skip(4);
        }
        while (cursor_.remaining() > 3) {
            auto segment = nextSegment();
            if (!segment) break;
            handle(segment->first, segment->second);
            if (segment->first == 51) break;
        }
        if (page_.empty() || width_ <= 0 || height_ <= 0) unsupported();
        return std::move(page_);
    }

private:
    // (type, data) of the next segment; none when its header or data is cut short.
    std::optional<std::pair<int, std::span<const uint8_t>>> nextSegment() {
        auto need = [&](int64_t n) { return cursor_.remaining() >= n; };
        if (!need(8)) return std::nullopt;
        const uint32_t number = cursor_.u32be();
        const uint8_t flags = cursor_.u8();
        const int type = flags & 0x3F;
        const int pageFieldBytes = flags & 0x40 ? 4 : 1;
        const uint8_t countByte = cursor_.u8();
        int64_t referred = countByte >> 5;
        // A value of 7 marks the long form: the count is the low 29 bits of the four bytes that
        // begin with the one just read, hence the step back. The bytes skipped after it have room
        // for one bit more than the count, so 10 referred segments take (10 + 8) / 8 = 2 bytes.
        if (referred == 7) {
            if (!need(3)) return std::nullopt;
            cursor_.skip(-1);
            referred = cursor_.u32be() & 0x1FFFFFFF;
            const int64_t retention = (referred + 8) / 8;
            if (!need(retention)) return std::nullopt;
            cursor_.skip(retention);
        }
        // The width of a reference depends on this segment's own number: 256 still takes one byte,
        // 257 takes two and 65537 takes four.
        const int64_t referredBytes = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        if (referred > cursor_.remaining() / referredBytes) return std::nullopt;
        cursor_.skip(referred * referredBytes);
        if (!need(pageFieldBytes + 4)) return std::nullopt;
        cursor_.skip(pageFieldBytes);
        const uint32_t length = cursor_.u32be();
        if (length == 0xFFFFFFFF || int64_t(length) > cursor_.remaining()) return std::nullopt;
        ByteView data = cursor_.bytes(length);
        return std::make_pair(type, data.span());
    }

    void handle(int type, std::span<const uint8_t> data) {
        switch (type) {
        case 36:
        case 38: region(data); break;
        case 48: pageInformation(data); break;
        case 0:
        case 4:
        case 6:
        case 7:
        case 20:
        case 39:
        case 43: unsupported_ = true; break;
        default: break;
        }
    }

    void pageInformation(std::span<const uint8_t> data) {
        if (data.size() <= 18) return;
        const int64_t width = loadU32be(data.data() + 0), height = loadU32be(data.data() + 4);
        if (!sizeOk(width, height)) unsupported();
        width_ = width;
        height_ = height;
        page_.assign(size_t(width * height), 255);
    }

    void region(std::span<const uint8_t> data) {
        if (data.size() <= 17 || !(data[17] & 0x01)) {
            unsupported_ = true;
            return;
        }
        const int64_t width = loadU32be(data.data() + 0), height = loadU32be(data.data() + 4),
                      x = loadU32be(data.data() + 8), y = loadU32be(data.data() + 12);
        const int op = data[16] & 0x07;
        if (!sizeOk(width, height)) unsupported();
        // A region arriving before any page information sets the page size itself.
        if (page_.empty()) {
            width_ = width;
            height_ = height;
            page_.assign(size_t(width * height), 255);
        }
        PdfCosDict params;
        params.set("Columns", std::make_shared<const PdfCosInt>(width));
        params.set("Rows", std::make_shared<const PdfCosInt>(height));
        // A negative K selects purely two-dimensional CCITT coding, which is what MMR data uses.
        params.set("K", std::make_shared<const PdfCosInt>(-1));
        const ByteBuffer pixels = PdfCcitt::decode(data.subspan(18), params);
        for (int64_t i = 0; i < height; ++i) {
            for (int64_t j = 0; j < width; ++j) {
                const size_t from = size_t(i * width + j);
                // When fewer pixels came back than the region has, the rest of the page keeps its
                // earlier colour.
                if (from >= pixels.size()) return;
                const int64_t px = x + j, py = y + i;
                if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
                uint8_t& to = page_[size_t(py * width_ + px)];
                const bool r = pixels[from] == 0, p = to == 0;
                bool black;
                // r and p are true for black. With op 2, a black region pixel over a black page
                // pixel makes r != p false and turns white; 0 and the values above 4 paint black
                // wherever either is black.
                switch (op) {
                case 1: black = r && p; break;
                case 2: black = r != p; break;
                case 3: black = r == p; break;
                case 4: black = r; break;
                default: black = r || p; break;
                }
                to = black ? 0 : 255;
            }
        }
    }

    ByteCursor cursor_;
    int64_t width_ = 0, height_ = 0;
    ByteBuffer page_;
    bool unsupported_ = false;
};

} // namespace

ByteBuffer PdfJbig2::decode(std::span<const uint8_t> bytes, const PdfCosDict& params) {
    if (bytes.size() > kMaxInputBytes) unsupported();
    ByteBuffer joined;
    if (const auto* globals = pdfAs<PdfCosStream>(params.get("JBIG2Globals"))) {
        // Globals that cannot be decoded are not fatal: the stream's own segments are then read
        // without them.
        try {
            joined = PdfFiltersProxy::decode(globals->data, *globals->dict);
        } catch (const EngineException&) {
            joined.clear();
        }
    }
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    return Reader(joined).run();
}

} // namespace kivo::pdf
