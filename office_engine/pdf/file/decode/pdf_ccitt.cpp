/*
 * Turns fax-coded rows into one byte per pixel, holding each row as a list of pixel positions
 * where the colour changes. PdfCcitt::decode reads bits through one BitIn shared by the whole
 * picture, lets a row function fill the change list, and has render paint it. Rows start out
 * white, so even entries of a list begin black and odd entries begin white again; the
 * two-dimensional reader relies on that parity when it uses the previous row as its reference. Run
 * lengths come from look-up tables built on first use out of the code lists.
 */
#include "office_engine/pdf/file/decode/pdf_ccitt.h"

#include "office_engine/pdf/file/decode/pdf_filters.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kivo::pdf {

namespace {

// The code is spelled out as '0' and '1' characters, first transmitted bit first; fill turns it
// into a number.
struct Code {
    int run;
    const char* bits;
};

// ITU-T T.4 run-length codes: terminating codes 0..63, make-up codes 64..1728, per colour.
constexpr Code kWhite[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},         {4, "1011"},
    {5, "1100"},         {6, "1110"},         {7, "1111"},         {8, "10011"},        {9, "10100"},
    {10, "00111"},       {11, "01000"},       {12, "001000"},      {13, "000011"},      {14, "110100"},
    {15, "110101"},      {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},     {24, "0101000"},
    {25, "0101011"},     {26, "0010011"},     {27, "0100100"},     {28, "0011000"},     {29, "00000010"},
    {30, "00000011"},    {31, "00011010"},    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},
    {35, "00010100"},    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},    {44, "00101101"},
    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},    {48, "00001011"},    {49, "01010010"},
    {50, "01010011"},    {51, "01010100"},    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},
    {55, "01011000"},    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},    {64, "11011"},
    {128, "10010"},      {192, "010111"},     {256, "0110111"},    {320, "00110110"},   {384, "00110111"},
    {448, "01100100"},   {512, "01100101"},   {576, "01101000"},   {640, "01100111"},   {704, "011001100"},
    {768, "011001101"},  {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

// The longest codes here have 13 bits, which sets kLookupBits; a longer code would make the shift
// in fill negative.
constexpr Code kBlack[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// The extended make-up codes shared by both colours: without them no row wider than 1,791 pixels
// (an A4 page at 300 dpi has 2,480) could hold a run across most of the page.
constexpr Code kExtended[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr int kLookupBits = 13;

// A code matched against the next 13 bits: the codes are prefix-free, so one look-up finds the
// shortest match. length 0 means no code.
struct Entry {
    // The largest run in the lists is 2560, so 16 bits are enough.
    int16_t run = 0;
    uint8_t length = 0;
};

using Lookup = std::array<Entry, 1 << kLookupBits>;

// Writes each code into every slot whose leading bits equal it, so the bits that follow the code
// do not matter in a look-up. White run 2 is 0111: value 7, length 4, shift 9, which fills the 512
// slots 3584 to 4095.
template <size_t N>
void fill(Lookup& table, const Code (&codes)[N]) {
    for (const Code& code : codes) {
        const int length = int(std::char_traits<char>::length(code.bits));
        int value = 0;
        for (int i = 0; i < length; ++i) value = value << 1 | (code.bits[i] == '1');
        const int shift = kLookupBits - length;
        for (int k = 0; k < (1 << shift); ++k)
            table[size_t((value << shift) | k)] = {int16_t(code.run), uint8_t(length)};
    }
}

// Builds both tables once, on the first call, and returns the white one at index 0 or the black
// one at index 1. The extended codes go into both.
const Lookup& lookup(bool black) {
    static const auto tables = [] {
        std::array<Lookup, 2> t{};
        fill(t[0], kWhite);
        fill(t[0], kExtended);
        fill(t[1], kBlack);
        fill(t[1], kExtended);
        return t;
    }();
    return tables[black ? 1 : 0];
}

// Reads the data most significant bit first. The position is a byte index plus a bit offset of 0
// to 7, and it may run past the end without harm because peek supplies zeros there.
class BitIn {
public:
    explicit BitIn(std::span<const uint8_t> data) : data_(data) {}

    // The next n bits (n ≤ 24), zero bits past the end of the data.
    uint32_t peek(int n) const {
        // The 32-bit window loses up to 7 bits to the offset, which leaves at least 25 and
        // explains the bound on n. n must also be at least 1, since a shift by 32 is undefined.
        uint32_t window = 0;
        if (byte_ + 4 <= data_.size()) {
            const uint8_t* d = data_.data() + byte_;
            window = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
        } else {
            for (size_t k = 0; k < 4; ++k) window = window << 8 | (byte_ + k < data_.size() ? data_[byte_ + k] : 0);
        }
        return (window << bit_) >> (32 - n);
    }
    void skip(int n) {
        const size_t bits = size_t(bit_) + size_t(n);
        byte_ += bits / 8;
        bit_ = int(bits % 8);
    }
    // Moves to the start of the next byte, or stays put when already on a boundary.
    void byteAlign() {
        if (bit_ != 0) bit_ = 0, ++byte_;
    }
    size_t bytePosition() const { return byte_; }
    // Becomes true once the last byte is fully consumed, so up to 7 padding bits can be left while
    // this is still false.
    bool usedUp() const { return byte_ >= data_.size(); }

private:
    std::span<const uint8_t> data_;
    size_t byte_ = 0;
    int bit_ = 0;
};

// The end-of-line mark is eleven zero bits and a one. Past the end peek gives 0, so running out of
// data is not mistaken for a mark.
bool atEol(const BitIn& in) {
    return in.peek(12) == 1;
}

// A run of the colour: make-up codes add up until a terminating code; none when nothing matched.
std::optional<int64_t> readRun(BitIn& in, bool black) {
    const Lookup& table = lookup(black);
    int64_t total = 0;
    bool matched = false;
    for (;;) {
        const Entry e = table[in.peek(kLookupBits)];
        // No code consists of zeros alone, so the zeros past the end land here and stop the loop.
        // Make-up codes already read still count as a run.
        if (e.length == 0) return matched ? std::optional<int64_t>(total) : std::nullopt;
        in.skip(e.length);
        matched = true;
        total += e.run;
        // Runs below 64 are terminating codes. A run of 2480 arrives as make-up 2432 followed by
        // terminating 48.
        if (e.run < 64) return total;
    }
}

// Reads alternating white and black runs, starting with white, until they fill the row. A row that
// begins black starts with a white run of 0, which records a change at 0 and keeps the parity of
// the list. If a run cannot be read the row stops there with the changes found so far.
void oneDimensionalRow(BitIn& in, int64_t columns, std::vector<int64_t>& changes) {
    if (atEol(in)) in.skip(12);
    int64_t position = 0;
    bool black = false;
    while (position < columns) {
        auto run = readRun(in, black);
        if (!run) break;
        // A run that is too long is cut at the row's edge. The edge itself is not stored, because
        // render and the next row's search both supply it.
        position = std::min(columns, position + *run);
        if (position < columns) changes.push_back(position);
        black = !black;
    }
}

// Codes the row as differences from the reference row. a0 is the current position, b1 the first
// reference change to its right that switches away from the current colour, and b2 the change
// after b1. Past the end of the data the zero bits fall to the last branch, which moves a0 on to
// b1, so the loop ends on truncated input too.
void twoDimensionalRow(BitIn& in, int64_t columns, const std::vector<int64_t>& reference,
                       std::vector<int64_t>& changes) {
    // Before the first pixel, so that a reference change at position 0 still lies to the right of
    // a0.
    int64_t a0 = -1;
    bool black = false;
    size_t i = 0; // where the search for b1 resumes; a0 moves back by a few pixels at most
    while (a0 < columns) {
        while (i > 0 && reference[i - 1] > a0) --i;
        while (i < reference.size() && (reference[i] <= a0 || (i % 2 == 1) != black)) ++i;
        // Missing reference changes sit at the row's edge. The empty reference of the first row
        // therefore acts as an all-white line.
        const int64_t b1 = i < reference.size() ? reference[i] : columns;
        const int64_t b2 = i + 1 < reference.size() ? reference[i + 1] : columns;
        if (atEol(in)) {
            in.skip(12);
            return;
        }
        // The longest mode code tested has 7 bits. No mode code is the start of another, so the
        // order of the tests does not affect the match.
        const uint32_t bits = in.peek(7);
        int offset;
        if (bits >> 6 == 1) {
            in.skip(1), offset = 0;
        } else if (bits >> 4 == 0b011) {
            in.skip(3), offset = 1;
        } else if (bits >> 4 == 0b010) {
            in.skip(3), offset = -1;
        } else if (bits >> 4 == 0b001) {
            // Horizontal mode: two runs follow, the first in the current colour and the second in
            // the other, so the colour is the same afterwards. An unreadable run counts as 0.
            in.skip(3);
            // The first run of a row is counted from pixel 0, not from the starting value -1.
            const int64_t start = std::max<int64_t>(a0, 0);
            const int64_t a1 = start + readRun(in, black).value_or(0);
            const int64_t a2 = a1 + readRun(in, !black).value_or(0);
            if (a1 >= 0 && a1 < columns) changes.push_back(a1);
            if (a2 >= 0 && a2 < columns) changes.push_back(a2);
            a0 = a2;
            continue;
        } else if (bits >> 3 == 0b0001) {
            // Pass mode: the reference run between b1 and b2 has no counterpart here. The position
            // jumps to b2 with no change recorded and the colour kept.
            in.skip(4);
            a0 = b2;
            continue;
        } else if (bits >> 1 == 0b000011) {
            in.skip(6), offset = 2;
        } else if (bits >> 1 == 0b000010) {
            in.skip(6), offset = -2;
        } else if (bits == 0b0000011) {
            in.skip(7), offset = 3;
        } else if (bits == 0b0000010) {
            in.skip(7), offset = -3;
        } else {
            // An unknown code costs one bit and is treated as no offset, so damaged data still
            // makes progress.
            in.skip(1), offset = 0;
        }
        // Vertical mode: the change lies within three pixels of b1. With b1 at 100 and code 010,
        // the offset is -1 and the change is stored at 99.
        const int64_t a1 = std::clamp<int64_t>(b1 + offset, 0, columns);
        if (a1 < columns) changes.push_back(a1);
        a0 = a1;
        black = !black;
    }
}

// Appends one row, filled with white first so that just the black spans need painting. With 8
// columns, the changes 2 and 5 make pixels 2, 3 and 4 black.
void render(const std::vector<int64_t>& changes, int64_t columns, uint8_t white, uint8_t black, ByteBuffer& out) {
    const size_t start = out.size();
    out.resize(start + size_t(columns), white);
    uint8_t* row = out.data() + start;
    int64_t at = 0;
    bool isBlack = false;
    auto paint = [&](int64_t end) {
        end = std::clamp<int64_t>(end, 0, columns);
        if (end > at && isBlack) std::fill(row + at, row + end, black);
        // Damaged rows can hold a change that steps backwards; it still switches the colour, but
        // painting never returns to pixels already passed.
        at = std::max(at, end);
        isBlack = !isBlack;
    };
    for (int64_t change : changes) paint(change);
    // Closes the last span at the row's edge, in whatever colour is current.
    paint(columns);
}

} // namespace

ByteBuffer PdfCcitt::decode(std::span<const uint8_t> bytes, const PdfCosDict& params, uint64_t limit) {
    auto intParam = [&](const char* key, int64_t fallback) { return pdfCosInt(params.get(key)).value_or(fallback); };
    auto boolParam = [&](const char* key) {
        const auto* b = pdfAs<PdfCosBool>(params.get(key));
        return b && b->value;
    };
    const int64_t k = intParam("K", 0), columns = intParam("Columns", 1728), rows = intParam("Rows", 0);
    const bool blackIs1 = boolParam("BlackIs1"), byteAlign = boolParam("EncodedByteAlign");
    if (columns < 1 || columns > 8192) throw PdfFilterUnsupported("CCITTFaxDecode");
    // Without a positive Rows value the height is unknown, so the data decides it, up to 4096
    // rows.
    const int64_t rowLimit = rows >= 1 ? rows : 4096;
    const uint8_t white = blackIs1 ? 0 : 255, black = blackIs1 ? 255 : 0;

    BitIn in(bytes);
    ByteBuffer out;
    // Every row takes at least one bit, so the data bounds the rows to reserve for as well as Rows.
    const uint64_t plausibleRows = std::min<uint64_t>(uint64_t(rowLimit), uint64_t(bytes.size()) * 8 + 1);
    // Reserving by the smaller bound stops a large Rows value from claiming memory the data cannot
    // fill: 10 bytes reserve for at most 81 rows.
    out.reserve(size_t(std::min<uint64_t>(plausibleRows * uint64_t(columns), limit)));
    std::vector<int64_t> reference, changes;
    int64_t decoded = 0;
    while (decoded < rowLimit && !in.usedUp()) {
        changes.clear();
        // A negative K selects two-dimensional coding.
        if (k < 0) {
            twoDimensionalRow(in, columns, reference, changes);
        } else {
            oneDimensionalRow(in, columns, changes);
            if (byteAlign) in.byteAlign();
        }
        // Once the data has run out, a row without changes is taken as padding after the picture
        // and not drawn. The very first row is exempt.
        if (changes.empty() && in.usedUp() && decoded > 0) break;
        // Checked before the row is added, so the output does not grow beyond the limit.
        if (out.size() + uint64_t(columns) > limit) throw PdfFilterUnsupported("CCITTFaxDecode");
        render(changes, columns, white, black, out);
        // The finished row becomes the reference for the next one. Swapping reuses both buffers,
        // and the old reference is cleared at the top of the loop.
        std::swap(reference, changes);
        ++decoded;
    }
    if (decoded == 0) throw PdfFilterUnsupported("CCITTFaxDecode");
    return out;
}

} // namespace kivo::pdf
