#include "office_engine/opc/xml_repair.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf16_text.h"

#include <algorithm>
#include <vector>

namespace kivo {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Name characters as the XML reader takes them: ASCII letters, digits, "-", ".", ":", "_" and
// every code unit from U+00C0 up. Names must agree with the reader's exactly, or an end tag
// written here for a name with a non-ASCII letter would not match its start tag there.
bool isNameUnit(char16_t c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u':' || c == u'_' || c >= 0xC0;
}
bool isNameStart(char16_t c) {
    return isAsciiLetter(c) || c == u'_' || c == u':' || c >= 0xC0;
}

bool isForbiddenControl(char16_t c) {
    return (c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0x7F;
}

bool isXmlChar(int64_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The text between "&" and ";" names something the XML reader resolves: one of the five
// predefined entities, or a decimal or hexadecimal reference to a character XML allows. Any other
// reference would fail the reader, so its "&" is escaped instead.
bool isEntityBody(std::u16string_view body) {
    if (body.empty()) return false;
    if (body[0] != u'#') {
        for (char16_t c : body)
            if (!isAsciiLetter(c)) return false;
        return body == u"lt" || body == u"gt" || body == u"amp" || body == u"quot" || body == u"apos";
    }
    bool hex = body.size() >= 2 && (body[1] == u'x' || body[1] == u'X');
    std::u16string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    int64_t value = 0;
    for (char16_t c : digits) {
        int d = hex ? hexDigitValue(c) : isAsciiDigit(c) ? int(c - u'0') : -1;
        if (d < 0) return false;
        value = value * (hex ? 16 : 10) + d; // at most 10 digits: no overflow
        if (value > 0x10FFFF) return false;
    }
    return isXmlChar(value);
}

// Length of the reference starting at "&" text[i] when it is one to keep, else 0.
size_t keptReferenceLength(std::u16string_view text, size_t i) {
    size_t limit = std::min(text.size(), i + 13);
    for (size_t j = i + 1; j < limit; ++j)
        if (text[j] == u';') return isEntityBody(text.substr(i + 1, j - i - 1)) ? j - i + 1 : 0;
    return 0;
}

struct Attribute {
    size_t start; // the name
    size_t valueStart;
    size_t valueEnd; // the closing quote
};

// The attributes of a start tag after its name, in the grammar of the XML reader. `end` is the
// position after ">" when the tag is sound. A quoted value stops at "<", which XML forbids there,
// so that an unterminated value never swallows the rest of the document.
struct StartTag {
    bool sound = false;
    bool selfClosing = false;
    size_t end = 0;
    std::vector<Attribute> attributes;
};

StartTag parseStartTag(std::u16string_view text, size_t j) {
    StartTag tag;
    size_t n = text.size();
    while (true) {
        while (j < n && isXmlSpace(text[j])) ++j;
        if (j >= n) return tag;
        if (text[j] == u'>') {
            tag.sound = true;
            tag.end = j + 1;
            return tag;
        }
        if (text[j] == u'/') {
            if (j + 1 < n && text[j + 1] == u'>') {
                tag.sound = tag.selfClosing = true;
                tag.end = j + 2;
            }
            return tag;
        }
        size_t start = j;
        while (j < n && isNameUnit(text[j])) ++j;
        if (j == start) return tag;
        while (j < n && isXmlSpace(text[j])) ++j;
        if (j >= n || text[j] != u'=') return tag;
        ++j;
        while (j < n && isXmlSpace(text[j])) ++j;
        if (j >= n || (text[j] != u'"' && text[j] != u'\'')) return tag;
        char16_t quote = text[j++];
        size_t valueStart = j;
        while (j < n && text[j] != quote && text[j] != u'<') ++j;
        if (j >= n || text[j] != quote) return tag;
        tag.attributes.push_back({start, valueStart, j});
        ++j;
    }
}

class Sanitizer {
public:
    explicit Sanitizer(std::u16string_view text) : text_(text) { out_.reserve(text.size() + 64); }

    std::optional<std::u16string> run() {
        size_t n = text_.size();
        size_t i = 0;
        while (i < n) {
            char16_t c = text_[i];
            if (c == u'<') {
                char16_t next = i + 1 < n ? text_[i + 1] : 0;
                if (next == u'!') {
                    i = special(i);
                } else if (next == u'?') {
                    size_t end = text_.find(u"?>", i + 2);
                    // An unterminated processing instruction ends the output (the open elements
                    // are still closed below). Dropping the rest is a change even when nothing was
                    // open: the text as it was would not parse.
                    if (end == std::u16string_view::npos) {
                        changed_ = true;
                        break;
                    }
                    out_.append(text_.substr(i, end + 2 - i));
                    i = end + 2;
                } else if (next == u'/') {
                    i = endTag(i);
                } else {
                    i = startTag(i);
                }
            } else if (c == u'&') {
                size_t length = keptReferenceLength(text_, i);
                if (length) {
                    out_.append(text_.substr(i, length));
                    i += length;
                } else {
                    out_ += u"&amp;";
                    changed_ = true;
                    ++i;
                }
            } else if (isForbiddenControl(c)) {
                changed_ = true;
                ++i;
            } else {
                // Plain text runs are copied in one piece.
                size_t j = i + 1;
                while (j < n && text_[j] != u'<' && text_[j] != u'&' && !isForbiddenControl(text_[j])) ++j;
                out_.append(text_.substr(i, j - i));
                i = j;
            }
        }
        while (!open_.empty()) {
            closeTop();
            changed_ = true;
        }
        if (!changed_) return std::nullopt;
        return std::move(out_);
    }

private:
    void closeTop() {
        out_ += u"</";
        out_.append(open_.back());
        out_ += u'>';
        open_.pop_back();
    }

    void escapeLessThan(size_t& i) {
        out_ += u"&lt;";
        changed_ = true;
        ++i;
    }

    // "<!": comments, CDATA sections and document types are copied as they are; an unterminated
    // comment or CDATA section runs to the end and is closed there; anything else the reader would
    // refuse becomes text.
    size_t special(size_t i) {
        std::u16string_view rest = text_.substr(i);
        auto copyUntil = [&](size_t from, std::u16string_view terminator) {
            size_t end = text_.find(terminator, from);
            if (end == std::u16string_view::npos) {
                out_.append(text_.substr(i));
                out_.append(terminator);
                changed_ = true;
                return text_.size();
            }
            out_.append(text_.substr(i, end + terminator.size() - i));
            return end + terminator.size();
        };
        if (rest.substr(0, 4) == u"<!--") return copyUntil(i + 4, u"-->");
        if (rest.substr(0, 9) == u"<![CDATA[") return copyUntil(i + 9, u"]]>");
        if (rest.substr(0, 9) == u"<!DOCTYPE") {
            // The reader's own rule for where a document type ends: nested "<" … ">" of an
            // internal subset count, quoted text does not.
            int level = 1;
            char16_t quote = 0;
            for (size_t j = i + 2; j < text_.size(); ++j) {
                char16_t c = text_[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'<') {
                    ++level;
                } else if (c == u'>' && --level == 0) {
                    out_.append(text_.substr(i, j + 1 - i));
                    return j + 1;
                }
            }
        }
        escapeLessThan(i);
        return i;
    }

    size_t endTag(size_t i) {
        size_t n = text_.size();
        size_t j = i + 2;
        while (j < n && isXmlSpace(text_[j])) ++j;
        bool exact = j == i + 2;
        size_t nameStart = j;
        while (j < n && isNameUnit(text_[j])) ++j;
        std::u16string_view name = text_.substr(nameStart, j - nameStart);
        size_t gt = text_.find(u'>', j);
        size_t end = gt == std::u16string_view::npos ? n : gt + 1;
        if (gt == std::u16string_view::npos) exact = false;
        // Only white space may stand between the name and ">" in a tag left as it is.
        for (size_t k = j; exact && k < gt; ++k)
            if (!isXmlSpace(text_[k])) exact = false;
        size_t match = open_.size();
        if (!name.empty())
            for (size_t k = open_.size(); k-- > 0;)
                if (open_[k] == name) {
                    match = k;
                    break;
                }
        if (match == open_.size()) {
            changed_ = true; // an end tag that closes nothing is dropped
            return end;
        }
        while (open_.size() > match + 1) {
            closeTop();
            changed_ = true;
        }
        closeTop();
        if (!exact) changed_ = true;
        return end;
    }

    size_t startTag(size_t i) {
        size_t n = text_.size();
        if (i + 1 >= n || !isNameStart(text_[i + 1])) {
            escapeLessThan(i);
            return i;
        }
        size_t j = i + 2;
        while (j < n && isNameUnit(text_[j])) ++j;
        std::u16string_view name = text_.substr(i + 1, j - i - 1);
        StartTag tag = parseStartTag(text_, j);
        if (tag.sound) {
            size_t from = i;
            for (const Attribute& a : tag.attributes) {
                // References in attribute values follow the rule of text.
                for (size_t k = a.valueStart; k < a.valueEnd; ++k) {
                    if (text_[k] != u'&') continue;
                    size_t length = keptReferenceLength(text_.substr(0, a.valueEnd), k);
                    if (length) {
                        k += length - 1;
                        continue;
                    }
                    out_.append(text_.substr(from, k - from));
                    out_ += u"&amp;";
                    changed_ = true;
                    from = k + 1;
                }
            }
            out_.append(text_.substr(from, tag.end - from));
            if (!tag.selfClosing) open_.emplace_back(name);
            return tag.end;
        }
        // A malformed tag ends at the next ">"; it is rewritten with the attributes that are sound
        // and before that ">", empty when a "/" stands before it. With no ">" at all the "<" begins
        // no tag and becomes text.
        size_t gt = text_.find(u'>', j);
        if (gt == std::u16string_view::npos) {
            escapeLessThan(i);
            return i;
        }
        changed_ = true;
        out_ += u'<';
        out_.append(name);
        for (const Attribute& a : tag.attributes) {
            if (a.valueEnd >= gt) break;
            out_ += u' ';
            size_t k = a.start;
            while (isNameUnit(text_[k])) out_ += text_[k++];
            out_ += u"=\"";
            for (size_t v = a.valueStart; v < a.valueEnd; ++v) {
                char16_t c = text_[v];
                if (c == u'"')
                    out_ += u"&quot;";
                else if (c == u'&' && !keptReferenceLength(text_.substr(0, a.valueEnd), v))
                    out_ += u"&amp;";
                else
                    out_ += c;
            }
            out_ += u'"';
        }
        bool selfClosing = text_[gt - 1] == u'/' && gt - 1 >= j;
        if (selfClosing) {
            out_ += u"/>";
        } else {
            out_ += u'>';
            open_.emplace_back(name);
        }
        return gt + 1;
    }

    std::u16string_view text_;
    std::u16string out_;
    std::vector<std::u16string> open_;
    bool changed_ = false;
};

} // namespace

std::u16string XmlRepair::decode(std::span<const uint8_t> input) {
    // NUL bytes go first, so that a sequence they interrupt still decodes.
    if (std::find(input.begin(), input.end(), uint8_t(0)) == input.end()) return decodeUtf8Lenient(input);
    std::vector<uint8_t> filtered;
    filtered.reserve(input.size());
    for (uint8_t b : input)
        if (b) filtered.push_back(b);
    return decodeUtf8Lenient(filtered);
}

std::u16string decodeUtf8Lenient(std::span<const uint8_t> bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    size_t n = bytes.size(), i = 0;
    // The byte at k, or 0 past the end (0 is never a continuation byte).
    auto at = [&](size_t k) -> uint8_t { return k < n ? bytes[k] : 0; };
    auto push = [&](uint32_t cp) { appendUtf16(out, cp); };
    while (i < n) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int count;
        uint8_t lo = 0x80, hi = 0xBF; // the allowed range of the second byte
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF)
            count = 1, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            count = 2, cp = b & 0x0F, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4)
            count = 3, cp = b & 0x07, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t k = i + 1;
        bool ok = true;
        for (int m = 0; m < count; ++m, ++k) {
            uint8_t c = at(k);
            if (c < (m == 0 ? lo : 0x80) || c > (m == 0 ? hi : 0xBF)) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok)
            push(cp);
        else
            out.push_back(kReplacement);
        i = k;
    }
    return out;
}

bool XmlRepair::looksLikeXml(std::span<const uint8_t> bytes) {
    size_t limit = std::min<size_t>(bytes.size(), 256);
    for (size_t i = 0; i < limit; ++i) {
        if (bytes[i] <= 32) continue;
        return bytes[i] == '<';
    }
    return false;
}

std::u16string XmlRepair::sanitize(std::u16string_view text) {
    std::optional<std::u16string> repaired = sanitizeIfNeeded(text);
    return repaired ? std::move(*repaired) : std::u16string(text);
}

std::optional<std::u16string> XmlRepair::sanitizeIfNeeded(std::u16string_view text) {
    return Sanitizer(text).run();
}

} // namespace kivo
