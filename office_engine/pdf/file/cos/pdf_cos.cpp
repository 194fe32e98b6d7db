/*
 * Implements the PDF object values: shared constants for null and the booleans, text decoding of
 * strings, dictionary lookup and the conversions that readers use to get plain numbers, rectangles
 * and text. The conversions test the kind through pdfAs and answer with an empty optional on a
 * mismatch, so they accept a null pointer, and the result of a dictionary's get can be passed to
 * them directly. A dictionary changes its way of searching as it grows, without a difference the
 * caller can see.
 */
#include "office_engine/pdf/file/cos/pdf_cos.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/checked.h"

#include <cmath>

namespace kivo::pdf {

// Immutable and stateless, like the two booleans below: one constant for every document and
// thread, not a service.
const PdfCosPtr& PdfCosNull::instance() {
    // A local static is built once, on the first call, even when several threads arrive together.
    static const PdfCosPtr value = std::make_shared<const PdfCosNull>();
    return value;
}

const PdfCosPtr& PdfCosBool::of(bool v) {
    static const PdfCosPtr yes = std::make_shared<const PdfCosBool>(true);
    static const PdfCosPtr no = std::make_shared<const PdfCosBool>(false);
    return v ? yes : no;
}

namespace {

// Writes one code point as one to four bytes: U+00E9 becomes C3 A9. Surrogates are not checked
// here, so the caller has to replace them first.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string PdfCosString::asText() const {
    std::string out;
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // The division drops an odd last byte: five bytes, mark included, give one unit.
        size_t units = (bytes.size() - 2) / 2;
        out.reserve(units);
        for (size_t i = 0; i < units; ++i) {
            uint32_t u = uint32_t(bytes[2 + 2 * i]) << 8 | bytes[3 + 2 * i];
            // The test of i + 1 keeps the read of the second unit inside the bytes.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
                uint32_t low = uint32_t(bytes[4 + 2 * i]) << 8 | bytes[5 + 2 * i];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i
                    // passes over the low half.
                    appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // Only the unpaired unit is replaced; the unit after it is then decoded in its own
            // right.
            appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
        return out;
    }
    out.reserve(bytes.size());
    for (uint8_t b : bytes) appendUtf8(out, b);
    return out;
}

PdfCosPtr PdfCosDict::operator[](std::string_view key) const {
    // The index is either empty or holds every key, so a miss in it is final and needs no search
    // of the entries.
    if (!index_.empty()) {
        auto it = index_.find(std::string(key));
        return it == index_.end() ? nullptr : entries_[it->second].second;
    }
    for (const auto& [k, v] : entries_)
        if (k == key) return v;
    return nullptr;
}

// The same search as operator[], but without sharing ownership: the pointer is good only while
// something, such as this dictionary, keeps the value alive.
const PdfCos* PdfCosDict::get(std::string_view key) const {
    if (!index_.empty()) {
        auto it = index_.find(std::string(key));
        return it == index_.end() ? nullptr : entries_[it->second].second.get();
    }
    for (const auto& [k, v] : entries_)
        if (k == key) return v.get();
    return nullptr;
}

std::string_view PdfCosDict::nameOf(std::string_view key) const {
    // The view points into the name object, so it must not outlive that value.
    const auto* name = pdfAs<PdfCosName>(get(key));
    return name ? std::string_view(name->name) : std::string_view();
}

PdfCosPtr PdfCosDict::set(std::string key, PdfCosPtr value) {
    if (!index_.empty()) {
        // The size before the append is the position the new entry will get. The key is copied
        // here, which leaves it intact for the move into entries_.
        auto [it, added] = index_.try_emplace(key, entries_.size());
        if (!added) return entries_[it->second].second = std::move(value);
        entries_.emplace_back(std::move(key), std::move(value));
        return entries_.back().second;
    }
    for (auto& [k, v] : entries_)
        if (k == key) return v = std::move(value);
    entries_.emplace_back(std::move(key), std::move(value));
    // The sixteenth entry builds the index for all sixteen; later calls take the branch above and
    // keep it up to date. Entries are never removed or moved, so the stored positions stay right.
    if (entries_.size() >= kIndexFrom)
        for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    return entries_.back().second;
}

std::optional<int64_t> pdfCosInt(const PdfCos* value) {
    if (const auto* i = pdfAs<PdfCosInt>(value)) return i->value;
    // 2.5 gives 3 and -2.5 gives -3.
    if (const auto* r = pdfAs<PdfCosReal>(value)) return toInt64Checked(std::round(r->value));
    return std::nullopt;
}

std::optional<double> pdfCosNumber(const PdfCos* value) {
    if (const auto* i = pdfAs<PdfCosInt>(value)) return double(i->value);
    if (const auto* r = pdfAs<PdfCosReal>(value)) return r->value;
    return std::nullopt;
}

std::optional<std::array<double, 4>> pdfCosRect(const PdfCos* value) {
    const auto* array = pdfAs<PdfCosArray>(value);
    if (!array || array->items.size() < 4) return std::nullopt;
    std::array<double, 4> out{};
    for (size_t i = 0; i < 4; ++i) {
        auto n = pdfCosNumber(array->items[i].get());
        // One item that is not a number, a reference included, rejects the whole rectangle; items
        // past the fourth are not looked at.
        if (!n) return std::nullopt;
        out[i] = *n;
    }
    return out;
}

std::optional<std::string> pdfCosText(const PdfCos* value) {
    if (const auto* s = pdfAs<PdfCosString>(value)) return s->asText();
    return std::nullopt;
}

ByteBuffer pdfDecodeHex(std::span<const uint8_t> bytes, size_t* consumed) {
    ByteBuffer out;
    out.reserve(bytes.size() / 2 + 1);
    // −1 means that no first digit is waiting. "4 1 7>" gives the bytes 41 and 70 and a consumed
    // count of 6.
    int high = -1;
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i++];
        if (b == '>') break;
        const int v = hexDigitValue(b);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) out.push_back(uint8_t(high << 4));
    // Without a '>' this is the length of the whole input.
    if (consumed) *consumed = i;
    return out;
}

std::string_view pdfOpenErrorName(PdfOpenError kind) {
    switch (kind) {
    case PdfOpenError::badHeader: return "badHeader";
    case PdfOpenError::badXref: return "badXref";
    case PdfOpenError::encrypted: return "encrypted";
    case PdfOpenError::wrongPassword: return "wrongPassword";
    case PdfOpenError::unsupportedHandler: return "unsupportedHandler";
    case PdfOpenError::limit: return "limit";
    }
    // Reached only by a value outside the enumeration.
    return "badXref";
}

std::string PdfOpenException::toString() const {
    std::string out = "PdfOpenException.PdfOpenError.";
    out += pdfOpenErrorName(kind_);
    // The kind limit with the message "too deep" prints as "PdfOpenException.PdfOpenError.limit:
    // too deep".
    if (!message().empty()) out += ": " + message();
    return out;
}

} // namespace kivo::pdf
