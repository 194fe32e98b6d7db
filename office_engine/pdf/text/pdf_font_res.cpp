/*
 * Builds a font resource from a PDF font dictionary and uses it to turn string bytes into codes,
 * text and advances. Loading gathers the Unicode map, the font program, the encoding and the
 * widths, falling back to the descendant font or to defaults where an entry is missing. A simple
 * font then has text and advance worked out for its 256 codes, so decoding and measuring it are
 * table reads; a composite font is looked up code by code. Advances are fractions of an em until
 * multiplied by a font size.
 */
#include "office_engine/pdf/text/pdf_font_res.h"

#include "office_engine/fonts/pdf_cff_host.h"
#include "office_engine/pdf/file/pdf_cos_store.h"
#include "office_engine/pdf/text/pdf_single_byte_encoding.h"
#include "office_engine/pdf/text/pdf_std14.h"

#include <algorithm>
#include <cmath>

namespace kivo::pdf {

namespace {

// UTF-16 to UTF-8 for drawing and text runs; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each surrogate carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600.
            put(0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    return out;
}

// An array element or direct number as written: integers as they are, reals rounded half away
// from zero, anything else (references included) 0.
int64_t writtenInt(const PdfCos* value) {
    if (const auto* i = pdfAs<PdfCosInt>(value)) return i->value;
    if (const auto* r = pdfAs<PdfCosReal>(value)) {
        if (!std::isfinite(r->value)) return 0;
        // Clamped before the cast, since converting a double outside the int64_t range is
        // undefined; 9e15 lies below 2^53, so the limits themselves are exact.
        return int64_t(std::clamp(std::round(r->value), -9e15, 9e15));
    }
    return 0;
}

// An entry that is not a stream gives nullopt rather than an error, which lets load try the next
// place a stream may be.
std::optional<ByteBuffer> streamOf(PdfCosStore& store, const PdfCosPtr& entry) {
    PdfCosPtr value = store.deref(entry);
    if (!pdfAs<PdfCosStream>(value)) return std::nullopt;
    return store.streamBytes(value); // over the size limit this raises, ending the page
}

// No reference is followed here: a value that is not a name written directly in the dictionary
// gives an empty string.
std::string directName(const PdfCosDict& dict, std::string_view key) {
    const auto* name = pdfAs<PdfCosName>(dict.get(key));
    return name ? name->name : std::string();
}

std::string encodingName(PdfCosStore& store, const PdfCosDict& font, const PdfCosDict& widthDict) {
    PdfCosPtr entry = store.deref(font["Encoding"]);
    // For a composite font widthDict is normally the descendant, so this is a second place to
    // look; for a simple font it is the same dictionary again.
    if (!entry) entry = store.deref(widthDict["Encoding"]);
    if (const auto* name = pdfAs<PdfCosName>(entry)) return name->name;
    if (const auto* dict = pdfAs<PdfCosDict>(entry)) {
        if (const auto* base = pdfAs<PdfCosName>(dict->get("BaseEncoding"))) return base->name;
    }
    return "WinAnsiEncoding";
}

// W of a composite font: "c [w …]" gives consecutive codes their widths, "c1 c2 w" a range.
// Codes are two bytes, so ranges are clamped to 0 … 0xFFFF.
void readW(const PdfCosArray& w, PdfCodeRanges<int>& widths) {
    const auto& items = w.items;
    auto clampCode = [](int64_t c) { return uint32_t(std::clamp<int64_t>(c, 0, 0xFFFF)); };
    size_t pos = 0;
    // For example, 3 [500 600] 10 12 700 gives code 3 width 500, code 4 width 600 and codes 10 to
    // 12 width 700, with pos going 0, 2, 5. A later entry overwrites the codes it shares with an
    // earlier one.
    while (pos + 1 < items.size()) {
        const int64_t c = writtenInt(items[pos].get());
        if (const auto* list = pdfAs<PdfCosArray>(items[pos + 1])) {
            for (size_t k = 0; k < list->items.size(); ++k) {
                const int64_t code = c + int64_t(k);
                if (code < 0 || code > 0xFFFF) continue;
                widths.assign(uint32_t(code), uint32_t(code),
                              int(std::clamp<int64_t>(writtenInt(list->items[k].get()), INT32_MIN, INT32_MAX)));
            }
            pos += 2;
            continue;
        }
        // An incomplete triple at the end is dropped.
        if (pos + 2 >= items.size()) break;
        const bool numeric = pdfAs<PdfCosInt>(items[pos + 1]) || pdfAs<PdfCosReal>(items[pos + 1]);
        // An end that is not a number makes the range the single code c.
        const int64_t high = numeric ? writtenInt(items[pos + 1].get()) : c;
        const int width = int(std::clamp<int64_t>(writtenInt(items[pos + 2].get()), INT32_MIN, INT32_MAX));
        // Reversed ranges and ranges wholly outside two bytes are skipped before clamping, which
        // would otherwise fold them onto code 0 or 0xFFFF; -5 to 10 becomes 0 to 10.
        if (high >= 0 && c <= 0xFFFF && c <= high) widths.assign(clampCode(c), clampCode(high), width);
        pos += 3;
    }
}

std::unordered_map<uint32_t, std::string> readType3Names(PdfCosStore& store, const PdfCosDict& font) {
    std::unordered_map<uint32_t, std::string> names;
    auto encoding = pdfAs<PdfCosDict>(store.deref(font["Encoding"])) ? store.asDict(font["Encoding"]) : nullptr;
    if (!encoding) return names;
    auto differences = store.asArray((*encoding)["Differences"]);
    if (!differences) return names;
    // An integer sets the code and each name takes the next one: 65 /a /b 97 /c names 65 a, 66 b
    // and 97 c. Names outside a byte are not stored but still count.
    int64_t code = 0;
    for (const auto& item : differences->items) {
        if (const auto* i = pdfAs<PdfCosInt>(item))
            code = i->value;
        else if (const auto* name = pdfAs<PdfCosName>(item)) {
            if (code >= 0 && code <= 0xFF) names[uint32_t(code)] = name->name;
            ++code;
        }
    }
    return names;
}

} // namespace

std::u16string PdfFontRes::mapCid(const PdfToUnicode* toUnicode, uint32_t code, const std::string* encoding) {
    if (toUnicode) {
        std::u16string text = toUnicode->mapCid(code);
        // Tested before the NULs are removed, so a code mapped only to U+0000 ends up with no text
        // instead of falling through to the encoding.
        if (!text.empty()) {
            std::erase(text, u'\0');
            return text;
        }
    }
    if (code == 0 || code > 0xFFFF) return {};
    // Without an encoding the code itself is taken as a UTF-16 unit, so 0x41 reads as "A";
    // composite fonts lacking a map entry rely on this.
    const char16_t value = encoding ? PdfSingleByteEncoding::unicode(*encoding, uint8_t(code & 0xFF)) : char16_t(code);
    return value ? std::u16string(1, value) : std::u16string();
}

// Fills the tables that decode and advance read for simple fonts. It uses the Unicode map,
// encoding, widths, family, font program and Type 3 matrix, so load calls it after all of them are
// set.
void PdfFontRes::prepareSimple(std::string_view name) {
    const bool type3 = type3Font != nullptr;
    const bool useSfnt = sfnt && sfnt->unitsPerEm > 0 && !type3;
    const PdfStd14::Widths standard(name.empty() ? family : name);
    for (uint32_t code = 0; code < 256; ++code) {
        simpleText_[code] = utf8Of(mapCid(toUnicode.get(), code, &encoding));
        const auto* width = widths.find(code);
        const double w = width ? width->value : standard(int(code));
        // Type 3 widths are in glyph space and scale by the font's own matrix, others are
        // thousandths of an em: 500 gives 0.5, and so does a Type 3 width of 50 with a matrix
        // entry of 0.01.
        double advance = type3 ? w * fontMatrix[0] : w / 1000;
        if (useSfnt) {
            // The program's own advance wins wherever its character map knows the code's value.
            const uint32_t glyph = sfnt->cmap.glyphId(PdfSingleByteEncoding::unicode(encoding, uint8_t(code)));
            // Glyph 0 means the program does not know the character, so the PDF's width stands.
            // With 2048 units per em, an advance of 1024 gives 0.5.
            if (glyph != 0)
                advance =
                    glyph < sfnt->advanceWidths.size() ? double(sfnt->advanceWidths[glyph]) / sfnt->unitsPerEm : 0;
        }
        simpleAdvance_[code] = std::isfinite(advance) ? advance : 0;
    }
}

std::shared_ptr<const PdfFontRes> PdfFontRes::load(PdfCosStore& store, const PdfCosPtr& fontEntry) {
    std::shared_ptr<const PdfCosDict> font = store.asDict(fontEntry);
    if (!font) return nullptr;
    auto res = std::make_shared<PdfFontRes>();
    auto descendants = store.asArray((*font)["DescendantFonts"]);
    std::shared_ptr<const PdfCosDict> firstDescendant =
        descendants && !descendants->items.empty() ? store.asDict(descendants->items.front()) : nullptr;

    std::optional<ByteBuffer> cmap = streamOf(store, (*font)["ToUnicode"]);
    if (!cmap && firstDescendant) cmap = streamOf(store, (*firstDescendant)["ToUnicode"]);
    if (cmap) res->toUnicode = std::make_shared<const PdfToUnicode>(PdfToUnicode::parse(*cmap));

    std::string name = directName(*font, "BaseFont");
    // Cuts a subset tag: "ABCDEF+Arial-Bold" becomes "Arial-Bold", the form the style tests and
    // standard width look-up work with.
    if (const size_t plus = name.rfind('+'); plus != std::string::npos) name.erase(0, plus + 1);

    std::shared_ptr<const PdfCosDict> descriptor = store.asDict((*font)["FontDescriptor"]);
    if (!descriptor && firstDescendant) descriptor = store.asDict((*firstDescendant)["FontDescriptor"]);
    // The first of the three keys that holds a stream supplies the program.
    std::optional<ByteBuffer> program;
    if (descriptor)
        for (const char* key : {"FontFile2", "FontFile3", "FontFile"})
            if ((program = streamOf(store, (*descriptor)[key]))) break;
    if (program && program->size() > 16) {
        try {
            res->sfnt = SfntFont::parse(*program);
        } catch (const std::exception& e) {
            // Not an SFNT program (or a broken one): the PDF's widths serve. Bare CFF and Type 1
            // programs are expected here and are no fault.
            if (PdfCffHost::isSfnt(*program)) res->problems.push_back(std::string("font program: ") + e.what());
        }
        // Must come before the style tests below, which search the name for "Italic", "Oblique"
        // and "Bold".
        if (res->sfnt && name.empty() && !res->sfnt->familyName.empty()) name = utf8Of(res->sfnt->familyName);
    }

    const int64_t flags = descriptor ? writtenInt(descriptor->get("Flags")) : 0;
    res->italic =
        (flags & 64) != 0 || name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos;
    res->bold = (flags & 262'144) != 0 || name.find("Bold") != std::string::npos;

    const std::string subtype = directName(*font, "Subtype");
    // A DescendantFonts array is enough to make the font composite, whatever its Subtype says.
    // This decides whether decode reads one or two bytes per code.
    res->composite = subtype == "Type0" || descendants != nullptr;
    if (program) {
        std::string failure;
        res->fontBytes = std::make_shared<const ByteBuffer>(PdfCffHost::forPainting(
            *program, res->composite, name.empty() ? "CFF" : name, res->toUnicode.get(), &failure));
        // A failed preparation is only noted; loading goes on and the font keeps its widths and
        // text.
        if (!failure.empty()) res->problems.push_back("preparing for painting: " + failure);
    }

    std::shared_ptr<const PdfCosDict> widthDict = res->composite && firstDescendant ? firstDescendant : font;
    res->encoding = encodingName(store, *font, *widthDict);
    if (res->composite) {
        if (auto w = store.asArray((*widthDict)["W"])) readW(*w, res->widths);
    } else if (auto w = store.asArray((*widthDict)["Widths"])) {
        const int64_t firstChar = writtenInt(widthDict->get("FirstChar"));
        for (size_t i = 0; i < w->items.size(); ++i) {
            // Widths are listed from FirstChar on: with FirstChar 32, the second entry belongs to
            // code 33.
            const int64_t code = firstChar + int64_t(i);
            if (code < 0 || code > 0xFF) continue; // simple fonts have byte codes only
            res->widths.assign(uint32_t(code), uint32_t(code),
                               int(std::clamp<int64_t>(writtenInt(w->items[i].get()), INT32_MIN, INT32_MAX)));
        }
    }
    if (subtype == "Type3") {
        res->type3Names = readType3Names(store, *font);
        // Besides keeping the dictionary, a set type3Font is what marks the font as Type 3, both
        // for prepareSimple and for PdfTextShow::show.
        res->type3Font = font;
        if (auto m = store.asArray((*font)["FontMatrix"]); m && m->items.size() >= 6)
            for (size_t i = 0; i < 6; ++i) {
                // An entry that is not a number keeps its default, and an array of fewer than six
                // entries leaves the whole matrix at its default.
                const double v = pdfCosNumber(m->items[i].get()).value_or(res->fontMatrix[i]);
                res->fontMatrix[i] = std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0;
            }
    }
    if (widthDict->get("DW"))
        res->defaultWidth = int(std::clamp<int64_t>(writtenInt(widthDict->get("DW")), INT32_MIN, INT32_MAX));
    res->family = name.empty() ? "Helvetica" : name;
    if (!res->composite) res->prepareSimple(name);
    return res;
}

double PdfFontRes::advance(uint32_t code) const {
    // decode yields only byte codes for a simple font, so the standard widths serve just callers
    // that pass a larger code.
    if (!composite) return code < 256 ? simpleAdvance_[code] : PdfStd14::width(family, int(code)) / 1000.0;
    const auto* width = widths.find(code);
    // A code missing from W takes the default width, which DW replaces when present.
    return (width ? width->value : defaultWidth) / 1000.0;
}

double PdfFontRes::widthOfCodes(std::span<const uint32_t> codes, double size) const {
    double sum = 0;
    for (uint32_t code : codes) sum += advance(code);
    // Character and word spacing are not included; PdfTextShow::textWidth adds them.
    return sum * size;
}

PdfDecodedText PdfFontRes::decode(const PdfFontRes* font, std::span<const uint8_t> bytes) {
    // Codes and pieces stay parallel, one piece per code even when it is empty, because
    // PdfTextShow::emitText indexes both with the same position.
    PdfDecodedText out;
    if (font && font->composite) {
        const size_t count = (bytes.size() + 1) / 2;
        out.codes.reserve(count);
        out.pieces.reserve(count);
        for (size_t i = 0; i < bytes.size(); i += 2) {
            // An odd last byte becomes a code of its own: 00 41 42 gives 0x0041 and 0x42, matching
            // the rounded-up count above.
            const uint32_t code = i + 1 < bytes.size() ? uint32_t(bytes[i]) << 8 | bytes[i + 1] : bytes[i];
            out.codes.push_back(code);
            out.pieces.push_back(utf8Of(mapCid(font->toUnicode.get(), code, nullptr)));
            out.text += out.pieces.back();
        }
        return out;
    }
    out.codes.reserve(bytes.size());
    out.pieces.reserve(bytes.size());
    for (uint8_t b : bytes) {
        out.codes.push_back(b);
        // Without a font each byte stands for the code point of the same value, and byte 0 gives
        // an empty piece.
        out.pieces.push_back(font ? font->simpleText_[b] : utf8Of(mapCid(nullptr, b, nullptr)));
        out.text += out.pieces.back();
    }
    return out;
}

} // namespace kivo::pdf
