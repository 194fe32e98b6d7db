#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Declaration order is the events' index order.
enum class XmlEventType {
    none,
    xmlDeclaration,
    processingInstruction,
    comment,
    dtd,
    startElement,
    endElement,
    characters,
    cdata,
    endDocument,
};

// "XmlEventType.startElement" and so on.
std::string toString(XmlEventType type);

// A syntax error with its offset in UTF-16 code units into the text after the byte-order mark;
// printed "XmlParseException: <message> (at <offset>)". Entity errors carry the offset within the
// text being decoded.
class XmlParseException : public EngineException {
public:
    XmlParseException(std::string message, int64_t offset) : EngineException(std::move(message)), offset_(offset) {}
    int64_t offset() const noexcept { return offset_; }
    const char* className() const noexcept override { return "XmlParseException"; }
    std::string toString() const override {
        return "XmlParseException: " + message() + " (at " + std::to_string(offset_) + ")";
    }

private:
    int64_t offset_;
};

// One attribute of the current start element, as byte offsets into the reader's UTF-8 source.
struct XmlAttrSlice {
    size_t nameStart = 0;
    size_t nameEnd = 0;
    size_t colon = 0; // equal to nameStart when the name has no colon after its first character
    size_t valueStart = 0;
    size_t valueEnd = 0; // the text between the quotes, undecoded
    bool hasEntity = false;
    bool isNamespaceDeclaration = false;

    std::string_view name(std::string_view source) const { return source.substr(nameStart, nameEnd - nameStart); }
    std::string_view prefix(std::string_view source) const {
        return colon == nameStart ? std::string_view() : source.substr(nameStart, colon - nameStart);
    }
    std::string_view local(std::string_view source) const {
        return colon == nameStart ? name(source) : source.substr(colon + 1, nameEnd - colon - 1);
    }
    std::string_view rawValue(std::string_view source) const {
        return source.substr(valueStart, valueEnd - valueStart);
    }
    // The value with its references replaced (and then its line ends normalised) when it holds
    // an "&"; otherwise exactly as written.
    std::u16string decodedValue(std::string_view source) const;
};

// The engine's XML parser: a pull reader that hands out one event per `next()`. It checks the
// syntax of every construct it meets but not the document's structure (text outside the root,
// several roots and unclosed elements at the end pass), processes no DTD and knows only the five
// predefined entities and character references.
//
// The source is scanned as UTF-8 bytes and never copied: names, texts and attribute values are
// offsets into it, cut out (and decoded, when they hold an "&") only when asked for. Offsets that
// reach callers, in errors, count UTF-16 code units, as if the text had been decoded first. Names
// and namespace URIs are handed out as UTF-8 views, texts as UTF-16.
class XmlPullReader {
public:
    // Over a UTF-16 text; a leading U+FEFF is not part of the document.
    explicit XmlPullReader(std::u16string_view text);

    // Over UTF-8 bytes that the caller keeps alive while the reader is used (a temporary string
    // would dangle). Malformed UTF-8 fails with FormatException, as strict decoding would; a
    // leading byte-order mark is skipped.
    static XmlPullReader fromUtf8(std::string_view bytes);
    // The same over a view whose owner the reader then holds, such as a part's bytes.
    static XmlPullReader fromUtf8(const ByteView& bytes);

    XmlPullReader(XmlPullReader&&) = default;
    XmlPullReader& operator=(XmlPullReader&&) = default;

    // Advances to the next event: true while one was delivered, false once `endDocument` has been.
    bool next();

    XmlEventType eventType() const noexcept { return eventType_; }
    // Open elements after the current event.
    int depth() const noexcept { return static_cast<int>(openElements_.size()); }
    // The current start element was written with a closing slash; its end follows next.
    bool isEmptyElement() const noexcept { return isEmptyElement_; }

    // The element's name (an end event keeps the name of the element it closes), or the target of
    // a processing instruction or declaration; "" for other events.
    std::string_view qualifiedName() const noexcept { return slice(nameStart_, nameEnd_); }
    std::string_view localName() const noexcept { return slice(localStart_, nameEnd_); }
    std::string_view prefix() const noexcept { return slice(nameStart_, prefixEnd_); }
    // The namespace of the element's prefix in the scope in force (an end event's own scope is
    // already closed); "" for other events and undeclared prefixes.
    std::string_view namespaceUri() const;

    // Character data (decoded when it holds "&"), or the raw text of a CDATA section, comment,
    // processing instruction, DTD or declaration; "" for other events.
    std::u16string text() const;

    // The first attribute of the current start element with this local name (and, when given,
    // this namespace), decoded; none when there is no such attribute. Namespace declarations have
    // the namespace "", so without a namespace "r" also finds xmlns:r.
    std::optional<std::u16string> getAttribute(std::string_view localName,
                                               std::optional<std::string_view> namespaceUri = std::nullopt) const;

    // All attributes of the current start element in document order, namespace declarations
    // included, as slices of `source()`.
    std::span<const XmlAttrSlice> attributes() const noexcept { return attributes_; }
    std::string_view source() const noexcept { return source_; }
    // The namespace an attribute belongs to: "" for declarations and unprefixed names.
    std::string_view namespaceUriOf(const XmlAttrSlice& attribute) const;

    // On a start element: moves to its matching end event (for an empty element, the synthetic
    // one), or to the end of the document. Does nothing on other events.
    void skip();

private:
    struct Declaration {
        std::string_view prefix;
        std::string_view uri;
    };

    XmlPullReader() = default;
    void reset();

    std::string_view slice(size_t start, size_t end) const noexcept { return source_.substr(start, end - start); }
    [[noreturn]] void fail(const char* message, size_t bytePosition) const;
    [[noreturn]] void fail(const std::string& message, size_t bytePosition) const;

    void readCharacters();
    void readQualifiedName();
    void readStartElement();
    // Reads the attribute at p and gives the position after its closing quote.
    const char* readAttribute(const char* p);
    void readEndElement();
    void readBang();
    void readProcessingInstruction();
    // Ends the innermost open element and the namespace declarations it made.
    void closeElement();
    std::string_view resolvePrefix(std::string_view prefix) const;

    // What keeps the source alive: the UTF-8 form of a UTF-16 text, or the owner of a byte view.
    // Held by pointer so that the source stays in place when the reader moves.
    std::shared_ptr<const void> owner_;
    std::string_view source_;
    size_t position_ = 0;
    XmlEventType eventType_ = XmlEventType::none;
    bool isEmptyElement_ = false;
    bool finished_ = false;
    size_t nameStart_ = 0, nameEnd_ = 0, localStart_ = 0, prefixEnd_ = 0;
    size_t textStart_ = 0, textEnd_ = 0;
    bool textHasEntity_ = false;

    // Namespace scopes, flattened: the declarations in force, innermost last (each open element
    // records how many came before its own). The root scope (empty prefix → "") is implicit.
    std::vector<Declaration> declarations_;
    // Counts the changes to `declarations_`; the last prefix resolved and its URI, as of a count.
    uint64_t declarationsVersion_ = 0;
    struct Resolved {
        std::string_view prefix;
        std::string_view uri;
        uint64_t version = ~uint64_t(0);
    };
    mutable Resolved resolved_;
    std::deque<std::string> decodedUris_; // URIs that held references, decoded to UTF-8
    std::vector<XmlAttrSlice> attributes_;
    // The open elements' qualified names as source offsets, with where each one's prefix ends and
    // the number of namespace declarations in force before its own.
    struct OpenElement {
        size_t nameStart;
        size_t nameEnd;
        size_t prefixEnd;
        size_t scopeMark;
    };
    std::vector<OpenElement> openElements_;
};

// Replaces the references in a text ("&lt;", "&#x1F600;" …) and normalises its line ends (CR LF
// and lone CR become LF). An unknown entity raises XmlParseException at offset 0, an unterminated
// one at its "&"; malformed numbers raise FormatException, values that are no code point
// RangeError.
std::u16string decodeXmlEntities(std::u16string_view text);

// The text for a double-quoted attribute value: '"', "&", "<" and ">" become references;
// everything else, the apostrophe and line ends included, stays as it is.
std::u16string encodeXmlAttribute(std::u16string_view text);

} // namespace kivo
