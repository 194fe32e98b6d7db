#include "office_engine/xml/xml_pull_reader.h"

#include "office_engine/base/utf16_text.h"
#include "office_engine/base/utf8_text.h"

#include <array>
#include <cstring>

namespace kivo {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Byte classes. Name characters are ASCII letters and digits, "_", "-", ".", ":" and every UTF-16
// code unit from 0xC0 up: in UTF-8, every sequence whose lead byte is C3 or above (U+00C0 …) and
// none led by C2 (U+0080 … U+00BF). Continuation bytes are only met after a lead that passed.
enum : uint8_t { kName = 1, kSpace = 2 };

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

inline bool isName(char c) { return kClass[uint8_t(c)] & kName; }
inline bool isSpace(char c) { return kClass[uint8_t(c)] & kSpace; }

// ---- entity decoding, shared by UTF-8 slices of the source and UTF-16 texts ----

void appendCodePoint(int64_t cp, std::u16string& out) {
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
    auto fail = [&]() -> int64_t {
        throw FormatException("Invalid radix-" + std::to_string(radix) + " number: " + std::string(digits));
    };
    if (rest.empty()) return fail();
    int64_t value = 0;
    for (char c : rest) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
        if (d >= radix) return fail();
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
    if (name.size() >= 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X')) return parseInteger(name.substr(2), 16);
    if (!name.empty() && name[0] == '#') return parseInteger(name.substr(1), 10);
    throw XmlParseException("Unknown entity &" + std::string(name) + ";", 0);
}

// CR LF and then any other CR become LF.
void normaliseLineEnds(std::u16string& text) {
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
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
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
    normaliseLineEnds(out);
    return out;
}

} // namespace

std::string toString(XmlEventType type) {
    static constexpr const char* names[] = {"none",         "xmlDeclaration", "processingInstruction", "comment",
                                            "dtd",          "startElement",   "endElement",            "characters",
                                            "cdata",        "endDocument"};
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
            appendCodePoint(entityCodePoint(utf16ToUtf8(text.substr(amp + 1, semi - amp - 1))), out);
            i = semi + 1;
        }
    }
    normaliseLineEnds(out);
    return out;
}

std::u16string encodeXmlAttribute(std::u16string_view text) {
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
    return hasEntity ? decodeUtf8WithEntities(rawValue(source)) : utf8ToUtf16(rawValue(source));
}

// ---- the reader ----

XmlPullReader::XmlPullReader(std::u16string_view text) {
    if (!text.empty() && text[0] == u'\uFEFF') text.remove_prefix(1);
    auto utf8 = std::make_shared<const std::string>(utf16ToUtf8(text));
    source_ = *utf8;
    owner_ = std::move(utf8);
}

XmlPullReader XmlPullReader::fromUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    size_t bad = findInvalidUtf8(bytes);
    if (bad != std::string_view::npos) throw FormatException("Invalid UTF-8 at byte " + std::to_string(bad));
    XmlPullReader reader;
    reader.source_ = bytes;
    return reader;
}

XmlPullReader XmlPullReader::fromUtf8(const ByteView& bytes) {
    XmlPullReader reader = fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    reader.owner_ = bytes.owner();
    return reader;
}

void XmlPullReader::fail(const char* message, size_t bytePosition) const {
    throw XmlParseException(message, int64_t(utf16Length(source_.substr(0, bytePosition))));
}

void XmlPullReader::fail(const std::string& message, size_t bytePosition) const {
    throw XmlParseException(message, int64_t(utf16Length(source_.substr(0, bytePosition))));
}

bool XmlPullReader::next() {
    if (finished_) return false;
    if (isEmptyElement_) {
        // The synthetic end of an element written with a closing slash: its name and attributes
        // stay those of the start tag.
        isEmptyElement_ = false;
        eventType_ = XmlEventType::endElement;
        if (!openElements_.empty()) openElements_.pop_back();
        popScope();
        return true;
    }
    attributes_.clear();
    textHasEntity_ = false;
    nameStart_ = nameEnd_ = localStart_ = prefixEnd_ = textStart_ = textEnd_ = 0;
    if (position_ >= source_.size()) {
        eventType_ = XmlEventType::endDocument;
        finished_ = true;
        return true;
    }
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

void XmlPullReader::readCharacters() {
    eventType_ = XmlEventType::characters;
    textStart_ = position_;
    const char* begin = source_.data() + position_;
    size_t n = source_.size() - position_;
    const void* lt = std::memchr(begin, '<', n);
    size_t length = lt ? size_t(static_cast<const char*>(lt) - begin) : n;
    textEnd_ = position_ + length;
    textHasEntity_ = std::memchr(begin, '&', length) != nullptr;
    position_ = textEnd_;
}

void XmlPullReader::readQualifiedName() {
    size_t start = position_, n = source_.size();
    while (position_ < n && isName(source_[position_])) ++position_;
    if (position_ == start) fail("Expected qualified name", position_);
    nameStart_ = start;
    nameEnd_ = position_;
    const void* colon = std::memchr(source_.data() + start + 1, ':', position_ - start - 1);
    if (colon) {
        prefixEnd_ = size_t(static_cast<const char*>(colon) - source_.data());
        localStart_ = prefixEnd_ + 1;
    } else {
        prefixEnd_ = start;
        localStart_ = start;
    }
}

void XmlPullReader::readStartElement() {
    eventType_ = XmlEventType::startElement;
    readQualifiedName();
    size_t n = source_.size();
    while (position_ < n && isSpace(source_[position_])) ++position_;
    size_t mark = declarations_.size();
    while (position_ < n) {
        char c = source_[position_];
        if (c == '>') {
            ++position_;
            break;
        }
        if (c == '/') {
            ++position_;
            if (position_ >= n || source_[position_] != '>') fail("Expected > after / in empty element", position_);
            ++position_;
            isEmptyElement_ = true;
            break;
        }
        readAttribute();
        while (position_ < n && isSpace(source_[position_])) ++position_;
    }
    scopeMarks_.push_back(mark);
    openElements_.emplace_back(nameStart_, nameEnd_);
}

void XmlPullReader::readAttribute() {
    size_t n = source_.size();
    XmlAttrSlice a;
    a.nameStart = position_;
    a.colon = position_;
    while (position_ < n && isName(source_[position_])) {
        if (source_[position_] == ':' && a.colon == a.nameStart && position_ != a.nameStart) a.colon = position_;
        ++position_;
    }
    if (position_ == a.nameStart) fail("Expected attribute name", position_);
    a.nameEnd = position_;
    while (position_ < n && isSpace(source_[position_])) ++position_;
    if (position_ >= n || source_[position_] != '=') fail("Expected = after attribute name", position_);
    ++position_;
    while (position_ < n && isSpace(source_[position_])) ++position_;
    if (position_ >= n || (source_[position_] != '"' && source_[position_] != '\''))
        fail("Expected quoted attribute value", position_);
    char quote = source_[position_++];
    a.valueStart = position_;
    const char* begin = source_.data() + position_;
    const void* end = std::memchr(begin, quote, n - position_);
    if (!end) fail("Unterminated attribute value", n);
    size_t length = size_t(static_cast<const char*>(end) - begin);
    a.valueEnd = position_ + length;
    a.hasEntity = std::memchr(begin, '&', length) != nullptr;
    position_ = a.valueEnd + 1;

    // Every value is decoded here, so that a bad reference in any attribute fails the start tag.
    std::u16string decoded;
    if (a.hasEntity) decoded = decodeUtf8WithEntities(a.rawValue(source_));
    std::string_view name = a.name(source_);
    std::optional<std::string_view> declared;
    if (name == "xmlns") declared = std::string_view();
    else if (name.substr(0, 6) == "xmlns:") declared = name.substr(6);
    if (declared) {
        a.isNamespaceDeclaration = true;
        std::string_view uri = a.rawValue(source_);
        if (a.hasEntity) uri = decodedUris_.emplace_back(utf16ToUtf8(decoded));
        declarations_.push_back({*declared, uri});
    }
    attributes_.push_back(a);
}

void XmlPullReader::readEndElement() {
    eventType_ = XmlEventType::endElement;
    ++position_;
    readQualifiedName();
    size_t n = source_.size();
    while (position_ < n && isSpace(source_[position_])) ++position_;
    if (position_ >= n || source_[position_] != '>') fail("Expected > at end of closing tag", position_);
    ++position_;
    std::string_view name = qualifiedName();
    if (openElements_.empty()) fail("Unexpected end tag </" + std::string(name) + ">", position_);
    auto [start, end] = openElements_.back();
    openElements_.pop_back();
    std::string_view expected = slice(start, end);
    if (expected != name)
        fail("Mismatched end tag: expected </" + std::string(expected) + "> but found </" + std::string(name) + ">",
             position_);
    popScope();
}

void XmlPullReader::popScope() {
    if (scopeMarks_.empty()) return;
    declarations_.resize(scopeMarks_.back());
    scopeMarks_.pop_back();
}

void XmlPullReader::readBang() {
    ++position_;
    std::string_view rest = source_.substr(position_);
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
    size_t end = source_.find("?>", position_);
    if (end == std::string_view::npos) fail("Unterminated processing instruction", position_);
    textEnd_ = end;
    position_ = end + 2;
    eventType_ = qualifiedName() == "xml" ? XmlEventType::xmlDeclaration : XmlEventType::processingInstruction;
}

std::string_view XmlPullReader::resolvePrefix(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNamespace;
    if (prefix == "xmlns") return kXmlnsNamespace;
    for (size_t i = declarations_.size(); i-- > 0;)
        if (declarations_[i].prefix == prefix) return declarations_[i].uri;
    return {};
}

std::string_view XmlPullReader::namespaceUri() const {
    if (eventType_ != XmlEventType::startElement && eventType_ != XmlEventType::endElement) return {};
    return resolvePrefix(prefix());
}

std::string_view XmlPullReader::namespaceUriOf(const XmlAttrSlice& attribute) const {
    if (attribute.isNamespaceDeclaration || attribute.colon == attribute.nameStart) return {};
    return resolvePrefix(attribute.prefix(source_));
}

std::u16string XmlPullReader::text() const {
    switch (eventType_) {
    case XmlEventType::characters: {
        std::string_view raw = slice(textStart_, textEnd_);
        return textHasEntity_ ? decodeUtf8WithEntities(raw) : utf8ToUtf16(raw);
    }
    case XmlEventType::cdata:
    case XmlEventType::comment:
    case XmlEventType::processingInstruction:
    case XmlEventType::dtd:
    case XmlEventType::xmlDeclaration:
        return utf8ToUtf16(slice(textStart_, textEnd_));
    default:
        return {};
    }
}

std::optional<std::u16string> XmlPullReader::getAttribute(std::string_view localName,
                                                          std::optional<std::string_view> namespaceUri) const {
    for (const auto& a : attributes_) {
        if (a.local(source_) != localName) continue;
        if (namespaceUri && namespaceUriOf(a) != *namespaceUri) continue;
        return a.decodedValue(source_);
    }
    return std::nullopt;
}

void XmlPullReader::skip() {
    if (eventType_ != XmlEventType::startElement) return;
    if (isEmptyElement_) {
        next();
        return;
    }
    int start = depth();
    while (next()) {
        if (eventType_ == XmlEventType::endDocument) return;
        if (eventType_ == XmlEventType::endElement && depth() < start) return;
    }
}

} // namespace kivo
