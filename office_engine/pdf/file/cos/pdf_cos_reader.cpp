/*
 * Turns the bytes of a file into a tree of PDF values by recursive descent. The parse methods
 * share one cursor, `pos`: parseValue looks at the first byte and hands over to the method for
 * that kind of value, which leaves `pos` just past what it read. parseObjectAt sets the cursor to
 * an object's header, and parseIndirectBody then tells a plain value from a stream, whose end
 * streamEnd works out. Broken structure throws badXref, while malformed numbers read as 0.
 */
#include "office_engine/pdf/file/cos/pdf_cos_reader.h"

#include "office_engine/base/ascii_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string.h>

namespace kivo::pdf {

namespace {

enum : uint8_t { kWhite = 1, kDelimiter = 2, kHex = 4 };

constexpr std::array<uint8_t, 256> makeClasses() {
    std::array<uint8_t, 256> t{};
    for (int b : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[size_t(b)] = kWhite;
    for (char c : std::string_view("%()/<>[]{}")) t[uint8_t(c)] = kDelimiter;
    for (int b = '0'; b <= '9'; ++b) t[size_t(b)] = kHex;
    for (int b = 'a'; b <= 'f'; ++b) t[size_t(b)] = kHex;
    for (int b = 'A'; b <= 'F'; ++b) t[size_t(b)] = kHex;
    return t;
}
constexpr std::array<uint8_t, 256> kClasses = makeClasses();

// Decimal integer of a lexeme; 0 when it holds a point, no digits or more than 64 bits.
int64_t lexemeInt(std::string_view lexeme) {
    if (!lexeme.empty() && lexeme[0] == '+') lexeme.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    // The whole lexeme must be used up: "12.5" stops at the point and gives 0, not 12.
    if (ec != std::errc() || end != lexeme.data() + lexeme.size()) return 0;
    return value;
}

double lexemeReal(std::string_view lexeme) {
    if (!lexeme.empty() && lexeme[0] == '+') lexeme.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    if (ec != std::errc()) return 0.0;
    return value;
}

PdfOpenException badXref(std::string message) {
    return PdfOpenException(PdfOpenError::badXref, std::move(message));
}

} // namespace

// The sign test comes first because byteAt gives −1 outside the data, which as a size_t would
// index far past the table.
bool PdfCosReader::isWhite(int b) noexcept {
    return b >= 0 && (kClasses[size_t(b)] & kWhite);
}
bool PdfCosReader::isDelimiterOrWhite(int b) noexcept {
    return b >= 0 && (kClasses[size_t(b)] & (kWhite | kDelimiter));
}

bool PdfCosReader::startsWith(std::string_view text) const {
    if (pos < 0 || pos + int64_t(text.size()) > length()) return false;
    return std::memcmp(bytes_.data() + pos, text.data(), text.size()) == 0;
}

void PdfCosReader::skipWsAndComments() {
    const int64_t n = length();
    const uint8_t* d = bytes_.data();
    if (pos < 0) pos = n; // a position before the data reads as its end
    while (pos < n) {
        uint8_t b = d[pos];
        if (kClasses[b] & kWhite) {
            ++pos;
        } else if (b == '%') {
            while (pos < n && d[pos] != '\r' && d[pos] != '\n') ++pos;
            // Takes one line-end byte; the LF of a CR LF pair is white space for the next pass.
            if (pos < n) ++pos;
        } else {
            break;
        }
    }
}

PdfCosPtr PdfCosReader::parseValue() {
    return parseValue(0);
}

// `depth` counts the arrays and dictionaries around this value and is passed on to those two
// alone, as nothing else recurses.
PdfCosPtr PdfCosReader::parseValue(int depth) {
    skipWsAndComments();
    int b = byteAt(pos);
    if (b < 0) throw badXref("Unexpected EOF");
    switch (b) {
    case '(': return parseLiteralString();
    case '/': return parseName();
    case '<': return byteAt(pos + 1) == '<' ? parseDict(depth) : parseHexString();
    case '[': return parseArray(depth);
    default: break;
    }
    if (b == 't' && startsWith("true")) {
        pos += 4;
        return PdfCosBool::of(true);
    }
    if (b == 'f' && startsWith("false")) {
        pos += 5;
        return PdfCosBool::of(false);
    }
    if (b == 'n' && startsWith("null")) {
        pos += 4;
        return PdfCosNull::instance();
    }
    if (isDigit(b) || b == '+' || b == '-' || b == '.') return parseNumberOrRef();
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", unsigned(b));
    throw badXref(std::string("Unexpected byte 0x") + hex + " at " + std::to_string(pos));
}

// Takes at most one point, so "1.2.3" yields "1.2" and leaves ".3". The result is a view into the
// parsed bytes and may hold no digits, which the conversions turn into 0.
std::string_view PdfCosReader::readNumberLexeme() {
    const int64_t start = pos;
    int b = byteAt(pos);
    if (b == '+' || b == '-') ++pos;
    bool point = false;
    for (;;) {
        b = byteAt(pos);
        if (isDigit(b)) {
            ++pos;
        } else if (b == '.' && !point) {
            point = true;
            ++pos;
        } else {
            break;
        }
    }
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start, size_t(pos - start));
}

// A number and a reference start alike, so this reads ahead for a second number and an R. "12 0 R"
// becomes a reference; for "12 0 5" the cursor goes back to just after 12, and the 0 is parsed
// again as a value of its own.
PdfCosPtr PdfCosReader::parseNumberOrRef() {
    std::string_view first = readNumberLexeme();
    const int64_t afterFirst = pos;
    skipWsAndComments();
    int b = byteAt(pos);
    if (isDigit(b) || b == '+' || b == '-' || b == '.') {
        std::string_view second = readNumberLexeme();
        skipWsAndComments();
        // R has to stand alone: in "1 0 RG" the G rules out a reference.
        if (byteAt(pos) == 'R' && (pos + 1 >= length() || isDelimiterOrWhite(byteAt(pos + 1)))) {
            ++pos;
            return std::make_shared<const PdfCosRef>(lexemeInt(first), lexemeInt(second));
        }
    }
    pos = afterFirst;
    if (first.find('.') != std::string_view::npos) return std::make_shared<const PdfCosReal>(lexemeReal(first));
    return std::make_shared<const PdfCosInt>(lexemeInt(first));
}

int64_t PdfCosReader::readIntToken() {
    skipWsAndComments();
    const int64_t start = pos;
    int b = byteAt(pos);
    if (b == '+' || b == '-') ++pos;
    while (isDigit(byteAt(pos))) ++pos;
    return lexemeInt(std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start, size_t(pos - start)));
}

PdfCosPtr PdfCosReader::parseName() {
    ++pos;
    std::string name;
    const int64_t n = length();
    while (pos < n) {
        uint8_t b = bytes_[size_t(pos)];
        if (kClasses[b] & (kWhite | kDelimiter)) break;
        // "#41" gives 4 * 16 + 1 = 65, the letter A. Without two hex digits inside the data, the
        // "#" is kept as an ordinary character.
        if (b == '#' && pos + 2 < n) {
            int hi = hexDigitValue(bytes_[size_t(pos + 1)]), lo = hexDigitValue(bytes_[size_t(pos + 2)]);
            if (hi >= 0 && lo >= 0) {
                name += char(hi * 16 + lo);
                pos += 3;
                continue;
            }
        }
        name += char(b);
        ++pos;
    }
    return std::make_shared<const PdfCosName>(std::move(name));
}

// Collects bytes until the parenthesis that matches the opening one, so "(a(b)c)" yields a(b)c,
// the inner pair included. When the data ends first, what was gathered so far is returned.
PdfCosPtr PdfCosReader::parseLiteralString() {
    ++pos;
    ByteBuffer out;
    int depth = 1;
    const int64_t n = length();
    while (pos < n) {
        uint8_t b = bytes_[size_t(pos++)];
        if (b == '\\') {
            if (pos >= n) {
                out.push_back(b);
                break;
            }
            uint8_t e = bytes_[size_t(pos++)];
            switch (e) {
            case '\n': break;
            case '\r':
                if (byteAt(pos) == '\n') ++pos;
                break;
            case 'b': out.push_back(0x08); break;
            case 'f': out.push_back(0x0C); break;
            case 'n': out.push_back(0x0A); break;
            case 'r': out.push_back(0x0D); break;
            case 't': out.push_back(0x09); break;
            default:
                // One to three octal digits: \101 goes 1, 8, 65, the letter A. Three digits can
                // reach 511, so the value is cut to its low eight bits.
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int k = 0; k < 2 && byteAt(pos) >= '0' && byteAt(pos) <= '7'; ++k)
                        value = value * 8 + (bytes_[size_t(pos++)] - '0');
                    out.push_back(uint8_t(value & 0xFF));
                } else {
                    // Covers escaped parentheses and backslashes, which are stored without
                    // touching `depth`, and unknown escapes, which lose their backslash.
                    out.push_back(e);
                }
            }
        } else if (b == '(') {
            ++depth;
            out.push_back(b);
        } else if (b == ')') {
            if (--depth == 0) break;
            out.push_back(b);
        } else {
            out.push_back(b);
        }
    }
    return std::make_shared<const PdfCosString>(std::move(out), false);
}

PdfCosPtr PdfCosReader::parseHexString() {
    ++pos;
    size_t consumed = 0;
    ByteBuffer out = pdfDecodeHex(bytes_.span().subspan(size_t(pos)), &consumed);
    pos += int64_t(consumed);
    return std::make_shared<const PdfCosString>(std::move(out), true);
}

PdfCosPtr PdfCosReader::parseArray(int depth) {
    // The outermost container has depth 0, so 256 levels pass and the 257th throws.
    if (depth >= kMaxNesting) throw badXref("Nesting too deep");
    ++pos;
    auto array = std::make_shared<PdfCosArray>();
    for (;;) {
        skipWsAndComments();
        int b = byteAt(pos);
        if (b < 0) throw badXref("Unclosed array");
        if (b == ']') {
            ++pos;
            return array;
        }
        array->items.push_back(parseValue(depth + 1));
    }
}

PdfCosPtr PdfCosReader::parseDict(int depth) {
    if (depth >= kMaxNesting) throw badXref("Nesting too deep");
    pos += 2;
    auto dict = std::make_shared<PdfCosDict>();
    for (;;) {
        skipWsAndComments();
        if (startsWith(">>")) {
            pos += 2;
            return dict;
        }
        PdfCosPtr key = parseValue(depth + 1);
        const auto* name = pdfAs<PdfCosName>(key);
        if (!name) throw badXref("Dictionary key is not a name");
        dict->set(name->name, parseValue(depth + 1));
    }
}

// Steps over the object and generation numbers without using them. The cursor ends up after the
// object, not where it was before the call.
PdfCosPtr PdfCosReader::parseObjectAt(int64_t offset) {
    pos = offset;
    skipWsAndComments();
    readIntToken();
    readIntToken();
    return parseIndirectBody();
}

// `from` must lie between 0 and length(): the size handed to memmem is unsigned and would wrap for
// a larger one.
int64_t PdfCosReader::scanEndstream(int64_t from) const {
    const void* hit = ::memmem(bytes_.data() + from, size_t(length() - from), "endstream", 9);
    return hit ? static_cast<const uint8_t*>(hit) - bytes_.data() : length();
}

int64_t PdfCosReader::objectBoundary(int64_t from) const {
    const int64_t n = length();
    for (int64_t at = from; at + 3 <= n;) {
        const void* hit = ::memmem(bytes_.data() + at, size_t(n - at), "obj", 3);
        if (!hit) break;
        const int64_t h = static_cast<const uint8_t*>(hit) - bytes_.data();
        at = h + 3;
        // Rejects words that merely begin with these letters, such as "object".
        if (at < n && !isDelimiterOrWhite(bytes_[size_t(at)])) continue;
        if (h >= from + 3 && std::memcmp(bytes_.data() + h - 3, "end", 3) == 0) return h - 3;
        // "N G obj": white space, the generation, white space, the object number, then white
        // space or the start of the search.
        int64_t i = h;
        auto skipWhite = [&] {
            const int64_t start = i;
            while (i > from && isWhite(bytes_[size_t(i - 1)])) --i;
            return i < start;
        };
        auto skipDigits = [&] {
            const int64_t start = i;
            while (i > from && isDigit(bytes_[size_t(i - 1)])) --i;
            return i < start;
        };
        // Walks backwards from the keyword. For "12 0 obj" with `from` at its first byte, 0, `i`
        // goes 5, 4, 3, 2, 0, and 0 is returned. A missing part stops the chain, and the search
        // goes on with the next hit.
        if (skipWhite() && skipDigits() && skipWhite() && skipDigits() &&
            (i == from || isDelimiterOrWhite(bytes_[size_t(i - 1)])))
            return i;
    }
    return n;
}

PdfCosPtr PdfCosReader::parseIndirectBody() {
    skipWsAndComments();
    if (startsWith("obj")) pos += 3;
    skipWsAndComments();
    PdfCosPtr value = parseValue();
    skipWsAndComments();
    if (!startsWith("stream")) {
        if (startsWith("endobj")) pos += 6;
        return value;
    }
    pos += 6;
    // Takes CR LF, a lone LF or a lone CR; any further byte already belongs to the data.
    if (byteAt(pos) == '\r') ++pos;
    if (byteAt(pos) == '\n') ++pos;
    const int64_t dataStart = pos;
    // A stream keyword after something other than a dictionary still gives a stream, with an empty
    // dictionary and thus no /Length.
    auto dict = pdfShare<PdfCosDict>(value);
    if (!dict) dict = std::make_shared<const PdfCosDict>();
    const int64_t end = streamEnd(*dict, dataStart);
    pos = end;
    skipWsAndComments();
    if (startsWith("endstream")) pos += 9;
    skipWsAndComments();
    if (startsWith("endobj")) pos += 6;
    return std::make_shared<const PdfCosStream>(std::move(dict),
                                                bytes_.slice(size_t(dataStart), size_t(end - dataStart)));
}

// A negative direct length throws, while a negative or missing resolved one falls back to the
// search for the keyword.
int64_t PdfCosReader::streamEnd(const PdfCosDict& dict, int64_t dataStart) const {
    std::optional<int64_t> length = pdfCosInt(dict.get("Length"));
    if (length && *length < 0) throw badXref("Negative stream length");
    if (!length)
        if (const auto* ref = pdfAs<PdfCosRef>(dict.get("Length")); ref && lengths_)
            if (auto resolved = lengths_(*ref); resolved && *resolved >= 0) length = resolved;
    if (!length) return scanEndstream(dataStart);
    // Compares with what remains before adding, so a huge /Length can neither overflow the sum nor
    // point past the data.
    const int64_t counted = dataStart + std::min(*length, this->length() - dataStart);
    // A length that lands on the keyword (white space allowed between; "endobj" too, for writers
    // that leave out "endstream") is right; one that does not is a writer's mistake when the
    // keyword stands elsewhere, and the keyword decides.
    int64_t after = counted;
    while (after < this->length() && isWhite(bytes_[size_t(after)])) ++after;
    auto at = [&](std::string_view word) {
        return after + int64_t(word.size()) <= this->length() &&
               std::memcmp(bytes_.data() + after, word.data(), word.size()) == 0;
    };
    if (at("endstream") || at("endobj")) return counted;
    // The keyword that closes the object (followed by "endobj") wins over one that only appears
    // inside the data; the end of line before it is no part of the data. The search never passes
    // the end of this object (its "endobj", or the next object's header, after the counted
    // length): a damaged keyword must not take the next object's data with it.
    const int64_t limit = objectBoundary(counted);
    int64_t found = -1;
    // The first hit is kept as a fallback while the search goes on for one that "endobj" follows.
    // Say /Length is 10, but 12 bytes come before a line feed, "endstream" and "endobj": the hit
    // is at dataStart + 13, and dropping the line feed gives dataStart + 12.
    for (int64_t from = dataStart; from < limit;) {
        const int64_t hit = scanEndstream(from);
        // Covers both a keyword that crosses the limit and no keyword at all, for which
        // scanEndstream gives the length of the data.
        if (hit + 9 > limit) break;
        if (found < 0) found = hit;
        after = hit + 9;
        while (after < this->length() && isWhite(bytes_[size_t(after)])) ++after;
        if (at("endobj")) {
            found = hit;
            break;
        }
        from = hit + 9;
    }
    if (found < 0) return counted;
    // LF goes first, then CR, so a CR LF pair is removed whole. The tests against dataStart keep
    // empty data from ending before it starts.
    if (found > dataStart && bytes_[size_t(found - 1)] == '\n') --found;
    if (found > dataStart && bytes_[size_t(found - 1)] == '\r') --found;
    return found;
}

std::optional<size_t> PdfCosReader::headerOffset(const ByteView& bytes) {
    // Five bytes beyond the window let a marker that begins at its edge be seen whole.
    const size_t window = std::min(bytes.size(), kHeaderWindow + 5);
    // An empty file has no data pointer at all, which memmem must never be given.
    if (window < 5) return std::nullopt;
    const void* hit = ::memmem(bytes.data(), window, "%PDF-", 5);
    if (!hit) return std::nullopt;
    return size_t(static_cast<const uint8_t*>(hit) - bytes.data());
}

int64_t PdfCosReader::findLastStartXref() {
    static constexpr std::string_view kKeyword = "startxref";
    const int64_t n = length();
    // Searches backwards, so the first match is the last one in the file. A file shorter than the
    // keyword skips the loop. The cursor moves on a match and stays put when −1 is returned.
    for (int64_t i = n - int64_t(kKeyword.size()); i >= 0; --i) {
        if (bytes_[size_t(i)] != 's' || std::memcmp(bytes_.data() + i, kKeyword.data(), kKeyword.size()) != 0) continue;
        pos = i + int64_t(kKeyword.size());
        skipWsAndComments();
        return readIntToken();
    }
    return -1;
}

std::string PdfCosReader::readHeaderVersion() {
    if (length() < 8 || std::memcmp(bytes_.data(), "%PDF-", 5) != 0) throw PdfOpenException(PdfOpenError::badHeader);
    int64_t end = 5;
    while (end < length() && bytes_[size_t(end)] != '\n' && bytes_[size_t(end)] != '\r' && bytes_[size_t(end)] != ' ')
        ++end;
    return std::string(reinterpret_cast<const char*>(bytes_.data()) + 5, size_t(end - 5));
}

} // namespace kivo::pdf
