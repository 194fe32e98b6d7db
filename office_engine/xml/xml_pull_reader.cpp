/*
 * Reads XML as a stream of events over UTF-8 bytes, without building a tree. next() moves
 * position_ forward by one event and records names, text and attributes as byte offsets into the
 * source; strings are mostly decoded when text() or getAttribute() asks. Start tags push the open
 * element and its namespace declarations, end tags pop both, and resolvePrefix searches what is in
 * scope, keeping its last answer until the declarations change. Offsets describe the current
 * event, so a caller takes what it needs before the next call. Errors are thrown with positions in
 * UTF-16 units.
 */
#include "office_engine/xml/xml_pull_reader.h"

#include "office_engine/base/utf16_text.h"
#include "office_engine/base/utf8_text.h"

#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kivo {

// The scanners below run once per name, attribute or tag: inlined into their callers, the calls'
// register saves and returns cost more than their bodies.
#define KIVO_XML_INLINE inline __attribute__((always_inline))

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Byte classes. Name characters are ASCII letters and digits, "_", "-", ".", ":" and every UTF-16
// code unit from 0xC0 up: in UTF-8, every sequence whose lead byte is C3 or above (U+00C0 …) and
// none led by C2 (U+0080 … U+00BF). Continuation bytes are only met after a lead that passed.
enum : uint8_t { kName = 1, kSpace = 2 };

// Bytes not set here stay 0, so "<", "=", "/", quotes and NUL end both a name and a run of blanks.
constexpr std::array<uint8_t, 256> makeClasses() {
    std::array<uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kName;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kName;
    for (int c = '0'; c <= '9'; ++c) t[c] = kName;
    t['_'] = t['-'] = t['.'] = t[':'] = kName;
    for (int c = 0x80; c <= 0xBF; ++c) t[c] = kName;
    for (int c = 0xC3; c <= 0xFF; ++c) t[c] = kName;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = kSpace;
    return t;
}
constexpr std::array<uint8_t, 256> kClass = makeClasses();

inline bool isName(char c) {
    // The cast matters where char is signed: byte 0xC3 would otherwise index before the table.
    return kClass[uint8_t(c)] & kName;
}
inline bool isSpace(char c) {
    return kClass[uint8_t(c)] & kSpace;
}

// ---- entity decoding, shared by UTF-8 slices of the source and UTF-16 texts ----

void appendCodePoint(int64_t cp, std::u16string& out) {
    // Negative values can arrive, because parseInteger accepts a sign: "&#-5;" ends here.
    if (cp < 0 || cp > 0x10FFFF)
        throw RangeError("Invalid value: Not in inclusive range 0..1114111: " + std::to_string(cp));
    appendUtf16(out, char32_t(cp));
}

// An integer as the standard parser reads it: an optional sign, then at least one digit.
int64_t parseInteger(std::string_view digits, int radix) {
    std::string_view rest = digits;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    // Declared to return a number, although it only throws, so that it can stand in return
    // statements. The message quotes the digits with their sign.
    auto fail = [&]() -> int64_t {
        throw FormatException("Invalid radix-" + std::to_string(radix) + " number: " + std::string(digits));
    };
    if (rest.empty()) return fail();
    int64_t value = 0;
    for (char c : rest) {
        // 99 lies above both radixes in use, so the one test below rejects foreign characters and
        // digits too large for the radix alike. "1F" in radix 16 gives 1 * 16 + 15 = 31.
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
        if (d >= radix) return fail();
        // Overflow is caught at the step where it happens, so a long reference fails instead of
        // wrapping round to some other character.
        if (__builtin_mul_overflow(value, radix, &value) || __builtin_add_overflow(value, d, &value)) return fail();
    }
    return negative ? -value : value;
}

int64_t entityCodePoint(std::string_view name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    // The hexadecimal form is tested first, since "#x41" would also pass the decimal test and then
    // fail at its "x". "#x41" and "#65" both give 65.
    if (name.size() >= 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
        return parseInteger(name.substr(2), 16);
    if (!name.empty() && name[0] == '#') return parseInteger(name.substr(1), 10);
    // Only the five predefined names are known; entities declared in a DOCTYPE are not. The
    // position is 0 because the name's place in the text is unknown here.
    throw XmlParseException("Unknown entity &" + std::string(name) + ";", 0);
}

// CR LF and then any other CR become LF.
void normaliseLineEnds(std::u16string& text) {
    // Compacts in place: w never passes r, so no unread unit is overwritten. For "a", CR, LF, "b"
    // it ends at 3.
    size_t w = 0;
    for (size_t r = 0; r < text.size(); ++r) {
        char16_t c = text[r];
        if (c == u'\r') {
            c = u'\n';
            if (r + 1 < text.size() && text[r + 1] == u'\n') ++r;
        }
        text[w++] = c;
    }
    text.resize(w);
}

// Decodes UTF-8 (generalised) bytes holding references into UTF-16.
std::u16string decodeUtf8WithEntities(std::string_view raw) {
    std::u16string out;
    // Enough for the result: a UTF-8 byte yields at most one UTF-16 unit, and a reference is
    // longer than what it stands for.
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        // Searching bytes is sound, because "&" and ";" cannot occur inside a multi-byte UTF-8
        // sequence.
        size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) amp = raw.size();
        appendUtf8AsUtf16(raw.substr(i, amp - i), out);
        if (amp == raw.size()) break;
        size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos)
            throw XmlParseException("Unterminated entity", int64_t(utf16Length(raw.substr(0, amp))));
        appendCodePoint(entityCodePoint(raw.substr(amp + 1, semi - amp - 1)), out);
        i = semi + 1;
    }
    // Runs after the references are resolved, so a CR written as a reference becomes LF too.
    normaliseLineEnds(out);
    return out;
}

} // namespace

std::string toString(XmlEventType type) {
    static constexpr const char* names[] = {"none",
                                            "xmlDeclaration",
                                            "processingInstruction",
                                            "comment",
                                            "dtd",
                                            "startElement",
                                            "endElement",
                                            "characters",
                                            "cdata",
                                            "endDocument"};
    // The enumerator's value is the index, so the list above must keep the order and number of the
    // XmlEventType values.
    return std::string("XmlEventType.") + names[static_cast<int>(type)];
}

std::u16string decodeXmlEntities(std::u16string_view text) {
    std::u16string out;
    if (text.find(u'&') == std::u16string_view::npos) {
        out.assign(text);
    } else {
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            size_t amp = text.find(u'&', i);
            if (amp == std::u16string_view::npos) amp = text.size();
            out.append(text.substr(i, amp - i));
            if (amp == text.size()) break;
            size_t semi = text.find(u';', amp + 1);
            if (semi == std::u16string_view::npos) throw XmlParseException("Unterminated entity", int64_t(amp));
            // The name goes through UTF-8 so that both decoders share one entity lookup. Here the
            // error position above is an index into the text passed in.
            appendCodePoint(entityCodePoint(utf16ToUtf8(text.substr(amp + 1, semi - amp - 1))), out);
            i = semi + 1;
        }
    }
    normaliseLineEnds(out);
    return out;
}

std::u16string encodeXmlAttribute(std::u16string_view text) {
    // Apostrophes are not escaped, so the result belongs between double quotes. Text without any
    // of the four characters is returned as a plain copy.
    size_t first = text.find_first_of(u"\"&<>");
    if (first == std::u16string_view::npos) return std::u16string(text);
    std::u16string out(text.substr(0, first));
    out.reserve(text.size() + 16);
    for (size_t i = first; i < text.size(); ++i) {
        switch (text[i]) {
        case u'"': out += u"&quot;"; break;
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out.push_back(text[i]);
        }
    }
    return out;
}

std::u16string XmlAttrSlice::decodedValue(std::string_view source) const {
    // The attribute scan already noted whether an "&" occurs, so most values skip the search for
    // references. The source passed must be the one the offsets were taken from.
    return hasEntity ? decodeUtf8WithEntities(rawValue(source)) : utf8ToUtf16(rawValue(source));
}

// ---- the reader ----

XmlPullReader::XmlPullReader(std::u16string_view text) {
    // The byte order mark is dropped before anything is counted, so error positions do not include
    // it.
    if (!text.empty() && text[0] == u'\uFEFF') text.remove_prefix(1);
    auto utf8 = std::make_shared<const std::string>(utf16ToUtf8(text));
    // The view points into the shared string, whose address stays the same when the pointer is
    // moved into owner_ or the reader itself is copied or moved.
    source_ = *utf8;
    owner_ = std::move(utf8);
}

XmlPullReader XmlPullReader::fromUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Checked once for the whole input; the scanners afterwards rely on it and look at single
    // bytes only.
    size_t bad = findInvalidUtf8(bytes);
    if (bad != std::string_view::npos) throw FormatException("Invalid UTF-8 at byte " + std::to_string(bad));
    XmlPullReader reader;
    // No owner is set here: the caller's bytes must outlive the reader and the views taken from
    // it.
    reader.source_ = bytes;
    return reader;
}

XmlPullReader XmlPullReader::fromUtf8(const ByteView& bytes) {
    XmlPullReader reader = fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Sharing the owner keeps the bytes alive as long as the reader.
    reader.owner_ = bytes.owner();
    return reader;
}

void XmlPullReader::fail(const char* message, size_t bytePosition) const {
    // Byte offsets are converted to UTF-16 units only on failure, so the count over everything
    // read costs nothing in normal reading. A failure right after one "é" is at byte 2 but
    // reported as 1.
    throw XmlParseException(message, int64_t(utf16Length(source_.substr(0, bytePosition))));
}

void XmlPullReader::fail(const std::string& message, size_t bytePosition) const {
    throw XmlParseException(message, int64_t(utf16Length(source_.substr(0, bytePosition))));
}

bool XmlPullReader::next() {
    // The end of the document is itself delivered once with true; the calls after it return false.
    if (finished_) return false;
    if (isEmptyElement_) {
        // The synthetic end of an element written with a closing slash: its name and attributes
        // stay those of the start tag.
        isEmptyElement_ = false;
        eventType_ = XmlEventType::endElement;
        closeElement();
        return true;
    }
    attributes_.clear();
    textHasEntity_ = false;
    // Equal offsets make empty slices, so an event without a name or text does not show those of
    // the one before.
    nameStart_ = nameEnd_ = localStart_ = prefixEnd_ = textStart_ = textEnd_ = 0;
    if (position_ >= source_.size()) {
        eventType_ = XmlEventType::endDocument;
        finished_ = true;
        return true;
    }
    // Anything that does not begin with "<" is text, blanks between tags and outside the root
    // included.
    if (source_[position_] != '<') {
        readCharacters();
        return true;
    }
    ++position_;
    if (position_ >= source_.size()) fail("Unterminated tag", position_);
    switch (source_[position_]) {
    case '/': readEndElement(); break;
    case '!': readBang(); break;
    case '?': readProcessingInstruction(); break;
    default: readStartElement();
    }
    return true;
}

namespace {

// The first `stop` at or after p (before end), and whether an "&" came on the way: sixteen bytes
// to a step where the processor compares them at once, then byte by byte.
struct Scan {
    const char* stop; // null when the byte is not there
    bool hasAmpersand;
};

inline Scan scanFor(const char* p, const char* end, char stop) {
    bool amp = false;
#ifdef __SSE2__
    const __m128i stops = _mm_set1_epi8(stop), ampersands = _mm_set1_epi8('&');
    // A full load is made only while sixteen bytes remain, so nothing past the end is read; the
    // loop below takes the rest.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, stops)));
        const unsigned amps = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ampersands)));
        if (found) {
            const unsigned at = unsigned(std::countr_zero(found));
            // Bit i stands for byte i, so the lowest set bit is the first stop. The mask keeps the
            // ampersands before it: with the stop at 5 it is 31, bits 0 to 4.
            return {p + at, amp || (amps & ((1u << at) - 1)) != 0};
        }
        amp |= amps != 0;
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (*p == stop) return {p, amp};
        amp |= *p == '&';
    }
    // Without a stop the flag covers everything up to the end, which readCharacters needs for text
    // that closes the source.
    return {nullptr, amp};
}

// The end of the name that starts at p: four bytes to a bound check.
inline const char* skipName(const char* p, const char* end) {
    while (end - p >= 4) {
        if (!isName(p[0])) return p;
        if (!isName(p[1])) return p + 1;
        if (!isName(p[2])) return p + 2;
        if (!isName(p[3])) return p + 3;
        p += 4;
    }
    while (p < end && isName(*p)) ++p;
    return p;
}

// Whether n bytes at a and b are equal: element names are short, and a call to memcmp for each
// end tag cost more than the comparison. The caller guarantees n readable bytes on both sides.
inline bool sameBytes(const char* a, const char* b, size_t n) {
    while (n >= 8) {
        uint64_t x, y;
        // Copied rather than read through a cast pointer, because the names may start at any
        // address.
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
        a += 8, b += 8, n -= 8;
    }
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

inline bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

// "xmlns" or "xmlns:…".
inline bool isNamespaceDeclaration(const char* name, size_t length) {
    // The length is tested before name[5] is read, and a longer name such as "xmlnsfoo" is an
    // ordinary attribute.
    return length >= 5 && std::memcmp(name, "xmlns", 5) == 0 && (length == 5 || name[5] == ':');
}

// The first ":" of a name after its first byte, or null.
inline const char* prefixColon(const char* start, const char* end) {
    for (const char* q = start + 1; q < end; ++q)
        if (*q == ':') return q;
    return nullptr;
}

} // namespace

KIVO_XML_INLINE void XmlPullReader::readCharacters() {
    eventType_ = XmlEventType::characters;
    textStart_ = position_;
    const char* begin = source_.data() + position_;
    Scan scan = scanFor(begin, source_.data() + source_.size(), '<');
    // Without another "<" the text runs to the end of the source. It holds at least one byte,
    // since next() saw one that is not "<".
    size_t length = scan.stop ? size_t(scan.stop - begin) : source_.size() - position_;
    textEnd_ = position_ + length;
    textHasEntity_ = scan.hasAmpersand;
    position_ = textEnd_;
}

KIVO_XML_INLINE void XmlPullReader::readQualifiedName() {
    const char* const base = source_.data();
    const char* const end = base + source_.size();
    const char* const start = base + position_;
    const char* p = skipName(start, end);
    if (p == start) fail("Expected qualified name", position_);
    nameStart_ = position_;
    nameEnd_ = position_ = size_t(p - base);
    // For "w:tbl" at offset 10: nameStart_ 10, prefixEnd_ 11, localStart_ 12, nameEnd_ 15. Without
    // a colon prefixEnd_ equals nameStart_, which makes the prefix empty and the local name the
    // whole name.
    if (const char* colon = prefixColon(start, p)) {
        prefixEnd_ = size_t(colon - base);
        localStart_ = prefixEnd_ + 1;
    } else {
        prefixEnd_ = nameStart_;
        localStart_ = nameStart_;
    }
}

void XmlPullReader::readStartElement() {
    eventType_ = XmlEventType::startElement;
    readQualifiedName();
    // The tag is walked on a local pointer; `position_` is written where a failure reports it
    // and once at the end.
    const char* const base = source_.data();
    const char* const end = base + source_.size();
    const char* p = base + position_;
    while (p < end && isSpace(*p)) ++p;
    // Taken before the attributes are read, so closeElement can cut the declarations back to those
    // of the enclosing elements.
    size_t mark = declarations_.size();
    while (p < end) {
        char c = *p;
        if (c == '>') {
            ++p;
            break;
        }
        if (c == '/') {
            ++p;
            if (p >= end || *p != '>') {
                position_ = size_t(p - base);
                fail("Expected > after / in empty element", position_);
            }
            ++p;
            // Makes the next call of next() deliver the end event without reading further.
            isEmptyElement_ = true;
            break;
        }
        p = readAttribute(p);
        while (p < end && isSpace(*p)) ++p;
    }
    position_ = size_t(p - base);
    // Empty elements are pushed as well, so their synthetic end is closed in the same way as a
    // written one.
    openElements_.push_back({nameStart_, nameEnd_, prefixEnd_, mark});
}

KIVO_XML_INLINE const char* XmlPullReader::readAttribute(const char* p) {
    const char* const base = source_.data();
    const char* const end = base + source_.size();
    const size_t n = source_.size();
    const size_t at = size_t(p - base);
    // Filled in place: a slice built on the stack and copied in was read back in 16-byte halves
    // right after its 8-byte fields were stored, which the processor cannot forward, and that
    // stall was the reader's largest cost.
    XmlAttrSlice& a = attributes_.emplace_back();
    a.nameStart = at;
    // A colon offset equal to the name's start means no prefix; namespaceUriOf tests for exactly
    // that.
    a.colon = at;
    p = skipName(p, end);
    if (p == base + a.nameStart) fail("Expected attribute name", at);
    if (const char* colon = prefixColon(base + a.nameStart, p)) a.colon = size_t(colon - base);
    a.nameEnd = size_t(p - base);
    while (p < end && isSpace(*p)) ++p;
    if (p >= end || *p != '=') {
        position_ = size_t(p - base);
        fail("Expected = after attribute name", position_);
    }
    ++p;
    while (p < end && isSpace(*p)) ++p;
    if (p >= end || (*p != '"' && *p != '\'')) {
        position_ = size_t(p - base);
        fail("Expected quoted attribute value", position_);
    }
    // Either quote may open the value and only the same one closes it, so the other may stand
    // inside.
    char quote = *p++;
    a.valueStart = size_t(p - base);
    Scan scan = scanFor(p, end, quote);
    if (!scan.stop) {
        position_ = a.valueStart;
        fail("Unterminated attribute value", n);
    }
    a.valueEnd = size_t(scan.stop - base);
    a.hasEntity = scan.hasAmpersand;

    // Every value is decoded here, so that a bad reference in any attribute fails the start tag.
    const size_t nameLength = a.nameEnd - a.nameStart;
    const bool declaration = isNamespaceDeclaration(base + a.nameStart, nameLength);
    std::string_view uri(base + a.valueStart, a.valueEnd - a.valueStart);
    if (a.hasEntity) {
        std::u16string decoded = decodeUtf8WithEntities(uri);
        uri = {};
        // The declaration keeps a view, so the converted text must live on in decodedUris_, at an
        // address that does not change.
        if (declaration) uri = decodedUris_.emplace_back(utf16ToUtf8(decoded));
    }
    if (declaration) {
        a.isNamespaceDeclaration = true;
        declarations_.push_back(
            {nameLength == 5 ? std::string_view() : std::string_view(base + a.nameStart + 6, nameLength - 6), uri});
        // Outdates the answer kept by resolvePrefix, which could otherwise hide the new
        // declaration.
        ++declarationsVersion_;
    }
    return scan.stop + 1;
}

void XmlPullReader::readEndElement() {
    eventType_ = XmlEventType::endElement;
    ++position_;
    size_t n = source_.size();
    if (!openElements_.empty()) {
        // Nearly always the name of the element open: compared whole, its prefix already known.
        const OpenElement& open = openElements_.back();
        const size_t length = open.nameEnd - open.nameStart;
        const char* p = source_.data() + position_;
        // The size test guarantees that p[length] can be read, and the byte there must end the
        // name: with "a" open, "</ab>" does not match.
        if (n - position_ > length && sameBytes(p, source_.data() + open.nameStart, length) && !isName(p[length])) {
            nameStart_ = position_;
            nameEnd_ = position_ + length;
            // The prefix is as long as in the start tag, so its end is shifted over instead of
            // searching for the colon again.
            prefixEnd_ = position_ + (open.prefixEnd - open.nameStart);
            localStart_ = prefixEnd_ == nameStart_ ? nameStart_ : prefixEnd_ + 1;
            position_ = nameEnd_;
            while (position_ < n && isSpace(source_[position_])) ++position_;
            if (position_ >= n || source_[position_] != '>') fail("Expected > at end of closing tag", position_);
            ++position_;
            closeElement();
            return;
        }
    }
    // Reached when no element is open, the name differs or the source breaks off. The name is read
    // in full so that the message can quote it.
    readQualifiedName();
    while (position_ < n && isSpace(source_[position_])) ++position_;
    if (position_ >= n || source_[position_] != '>') fail("Expected > at end of closing tag", position_);
    ++position_;
    std::string_view name = qualifiedName();
    if (openElements_.empty()) fail("Unexpected end tag </" + std::string(name) + ">", position_);
    std::string_view expected = slice(openElements_.back().nameStart, openElements_.back().nameEnd);
    if (expected != name)
        fail("Mismatched end tag: expected </" + std::string(expected) + "> but found </" + std::string(name) + ">",
             position_);
    closeElement();
}

KIVO_XML_INLINE void XmlPullReader::closeElement() {
    if (openElements_.empty()) return;
    const size_t mark = openElements_.back().scopeMark;
    // The version changes only when declarations really go, so the kept prefix answer survives
    // ordinary end tags.
    if (declarations_.size() != mark) {
        declarations_.resize(mark);
        ++declarationsVersion_;
    }
    openElements_.pop_back();
}

void XmlPullReader::readBang() {
    ++position_;
    std::string_view rest = source_.substr(position_);
    // Takes the text from here up to the terminator and moves past it: "<!--a-->" gives "a".
    // Nothing in between is interpreted, and a missing terminator is reported where the text
    // starts.
    auto readUntil = [&](std::string_view terminator, const char* unterminated) {
        textStart_ = position_;
        size_t end = source_.find(terminator, position_);
        if (end == std::string_view::npos) fail(unterminated, position_);
        textEnd_ = end;
        position_ = end + terminator.size();
    };
    if (rest.substr(0, 2) == "--") {
        position_ += 2;
        eventType_ = XmlEventType::comment;
        readUntil("-->", "Unterminated comment");
    } else if (rest.substr(0, 7) == "[CDATA[") {
        position_ += 7;
        eventType_ = XmlEventType::cdata;
        readUntil("]]>", "Unterminated CDATA");
    } else if (rest.substr(0, 7) == "DOCTYPE") {
        eventType_ = XmlEventType::dtd;
        // The word DOCTYPE is part of the text; the closing ">" is not.
        textStart_ = position_;
        // The matching ">": nested "<" … ">" of an internal subset count, quoted text does not.
        int level = 1;
        char quote = 0;
        size_t n = source_.size();
        while (position_ < n) {
            char c = source_[position_++];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                ++level;
            } else if (c == '>') {
                // For <!DOCTYPE a [<!ENTITY b "x>y">]> the level rises to 2 at the inner "<", the
                // quoted ">" is passed over, the next one brings it back to 1 and the last one
                // ends the text.
                if (level == 1) {
                    textEnd_ = position_ - 1;
                    return;
                }
                --level;
            }
        }
        fail("Unterminated DOCTYPE", n);
    } else {
        fail("Unsupported declaration after <!", position_);
    }
}

void XmlPullReader::readProcessingInstruction() {
    ++position_;
    size_t n = source_.size();
    nameStart_ = localStart_ = prefixEnd_ = position_;
    while (position_ < n && isName(source_[position_])) ++position_;
    nameEnd_ = position_;
    while (position_ < n && isSpace(source_[position_])) ++position_;
    textStart_ = position_;
    // Searched from the start of the text, so "<?xml?>" gives an empty text.
    size_t end = source_.find("?>", position_);
    if (end == std::string_view::npos) fail("Unterminated processing instruction", position_);
    textEnd_ = end;
    position_ = end + 2;
    // The whole name must match: "-" is a name character, so "xml-stylesheet" is an ordinary
    // instruction.
    eventType_ = qualifiedName() == "xml" ? XmlEventType::xmlDeclaration : XmlEventType::processingInstruction;
}

std::string_view XmlPullReader::resolvePrefix(std::string_view prefix) const {
    // Nearly every element of a part uses one or two prefixes, declared once on the root: the last
    // answer holds until a declaration comes or goes.
    if (resolved_.version == declarationsVersion_ && sameText(resolved_.prefix, prefix)) return resolved_.uri;
    std::string_view uri;
    // These two prefixes are bound by the XML namespace rules themselves and need no declaration.
    if (prefix == "xml") {
        uri = kXmlNamespace;
    } else if (prefix == "xmlns") {
        uri = kXmlnsNamespace;
    } else {
        // From the innermost declaration outwards, so an element that redeclares a prefix hides
        // the outer meaning until it closes. An undeclared prefix leaves the URI empty.
        for (size_t i = declarations_.size(); i-- > 0;)
            if (sameText(declarations_[i].prefix, prefix)) {
                uri = declarations_[i].uri;
                break;
            }
    }
    // The prefix is kept as a view, so it must point at bytes that outlive this call, as slices of
    // the source do.
    resolved_ = {prefix, uri, declarationsVersion_};
    return uri;
}

std::string_view XmlPullReader::namespaceUri() const {
    if (eventType_ != XmlEventType::startElement && eventType_ != XmlEventType::endElement) return {};
    std::string_view elementPrefix(source_.data() + nameStart_, prefixEnd_ - nameStart_);
    // The same test as in resolvePrefix, repeated here to save the call when the last answer still
    // fits.
    if (resolved_.version == declarationsVersion_ && sameText(resolved_.prefix, elementPrefix)) return resolved_.uri;
    return resolvePrefix(elementPrefix);
}

std::string_view XmlPullReader::namespaceUriOf(const XmlAttrSlice& attribute) const {
    // An attribute without a prefix belongs to no namespace, even where a default one is declared;
    // that default applies to elements.
    if (attribute.isNamespaceDeclaration || attribute.colon == attribute.nameStart) return {};
    return resolvePrefix(attribute.prefix(source_));
}

constexpr size_t kShortText = 16;

std::u16string XmlPullReader::text() const {
    switch (eventType_) {
    case XmlEventType::characters: {
        std::string_view raw = slice(textStart_, textEnd_);
        if (textHasEntity_) return decodeUtf8WithEntities(raw);
        // Most texts of a part are a few ASCII characters (cell values, run words): widened on the
        // stack in one pass, without the general decoder's set-up.
        if (raw.size() <= kShortText) {
            char16_t units[kShortText];
            // Collects the bits of all bytes: bit 7 ends up set when any byte is not ASCII, so one
            // comparison after the loop decides. The units are then dropped and the general
            // decoder takes the text.
            unsigned high = 0;
            for (size_t i = 0; i < raw.size(); ++i) {
                const auto c = static_cast<unsigned char>(raw[i]);
                units[i] = c;
                high |= c;
            }
            if (high < 0x80) return std::u16string(units, raw.size());
        }
        return utf8ToUtf16(raw);
    }
    case XmlEventType::cdata:
    case XmlEventType::comment:
    case XmlEventType::processingInstruction:
    case XmlEventType::dtd:
    // References are not resolved in these events; an "&amp;" inside CDATA stays five characters.
    case XmlEventType::xmlDeclaration: return utf8ToUtf16(slice(textStart_, textEnd_));
    default: return {};
    }
}

std::optional<std::u16string> XmlPullReader::getAttribute(std::string_view localName,
                                                          std::optional<std::string_view> namespaceUri) const {
    for (const auto& a : attributes_) {
        // The cheap name comparison comes first; a namespace is resolved only for attributes that
        // pass it. Without a namespace argument any prefix matches, and the first match in tag
        // order wins.
        if (a.local(source_) != localName) continue;
        if (namespaceUri && namespaceUriOf(a) != *namespaceUri) continue;
        return a.decodedValue(source_);
    }
    return std::nullopt;
}

void XmlPullReader::skip() {
    // On any other event this does nothing. After a start tag the reader is left on the matching
    // end event, so the caller's next() goes on behind the element.
    if (eventType_ != XmlEventType::startElement) return;
    if (isEmptyElement_) {
        // The synthetic end event is the whole rest of an empty element.
        next();
        return;
    }
    int start = depth();
    while (next()) {
        if (eventType_ == XmlEventType::endDocument) return;
        // An end event arrives with its element already popped. With a depth of 3 at the start,
        // the end of a child brings it back to 3 and only this element's own end gives 2.
        if (eventType_ == XmlEventType::endElement && depth() < start) return;
    }
}

} // namespace kivo
