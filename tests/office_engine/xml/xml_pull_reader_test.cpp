/*
 * Checks the XML pull reader on small documents and on randomly damaged ones: the event stream,
 * error texts and offsets, references, namespaces, skipping and the lifetime of the input. Helpers
 * turn a whole run into one string, either the events or the printed error, so most checks are
 * string comparisons. Many documents go through both the UTF-16 constructor and fromUtf8, and the
 * results must be equal, which is why offsets count UTF-16 units in both. A reader starts on no
 * event; next() moves it on, and the accessors then describe the event it stands on.
 */
#include "office_engine/xml/xml_pull_reader.h"

#include "office_engine/base/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

using kivo::XmlEventType;
using kivo::XmlParseException;
using kivo::XmlPullReader;

namespace {

std::string utf8(std::u16string_view s) {
    return kivo::utf16ToUtf8(s);
}

// The whole event stream as lines: kind, depth, names, namespace, attributes, text.
std::string dumpEvents(XmlPullReader& r) {
    std::string out;
    while (r.next()) {
        // The printed name starts with "XmlEventType.", which is 13 characters, so the cut leaves
        // startElement and the like.
        out += kivo::toString(r.eventType()).substr(13) + " " + std::to_string(r.depth());
        if (!r.qualifiedName().empty()) out += " " + std::string(r.qualifiedName());
        if (!r.namespaceUri().empty()) out += " {" + std::string(r.namespaceUri()) + "}";
        if (r.isEmptyElement()) out += " empty";
        // The synthetic end of an empty element still has the attributes of its start tag, so
        // without this test they would be printed twice.
        if (r.eventType() == XmlEventType::startElement)
            for (const auto& a : r.attributes())
                out += " " + std::string(a.name(r.source())) + "=" + utf8(a.decodedValue(r.source()));
        if (auto t = r.text(); !t.empty()) out += " \"" + utf8(t) + "\"";
        out += "\n";
    }
    return out;
}

std::string dump16(std::u16string_view xml) {
    XmlPullReader r(xml);
    return dumpEvents(r);
}

// Runs a reader over the text until it ends or fails; the printed exception, or "ok". Both
// constructors must agree.
std::string failure(std::u16string_view xml, bool readTexts = true) {
    // With readTexts false, only next() runs, which shows whether an error comes from moving on or
    // from decoding a text.
    auto run = [&](XmlPullReader r) -> std::string {
        try {
            while (r.next())
                if (readTexts) r.text();
        } catch (const kivo::EngineException& e) {
            return e.toString();
        }
        return "ok";
    };
    std::string fromText = run(XmlPullReader(xml));
    std::string bytes = utf8(xml);
    EXPECT_EQ(run(XmlPullReader::fromUtf8(bytes)), fromText) << "UTF-8 and UTF-16 readers differ";
    return fromText;
}

} // namespace

TEST(XmlPullReader, EventStreams) {
    // A start event's depth counts the element itself and an end event's no longer does, so a lone
    // a gives 1 and then 0. Elements left open are no error: the document ends at depth 2 after
    // two open tags. CDATA keeps its references as written while character data decodes them, and
    // a processing instruction loses the blanks before its text but not those after it.
    struct Case {
        std::u16string_view xml;
        const char* events;
    } cases[] = {
        {u"", "endDocument 0\n"},
        {u"<a/>", "startElement 1 a empty\nendElement 0 a\nendDocument 0\n"},
        {u"<a><b>", "startElement 1 a\nstartElement 2 b\nendDocument 2\n"},
        {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r:a xmlns:r=\"urn:r\" r:x='1' y=\"&lt;&#x41;\">t</r:a>",
         "xmlDeclaration 0 xml \"version=\"1.0\" encoding=\"UTF-8\"\"\ncharacters 0 \"\r\n\"\n"
         "startElement 1 r:a {urn:r} xmlns:r=urn:r r:x=1 y=<A\ncharacters 1 \"t\"\nendElement 0 r:a\nendDocument 0\n"},
        {u"<!DOCTYPE a [<!ENTITY e \"x>\">]><a><![CDATA[a&amp;<]]>]]>&gt;<!--c--><?pi  d ?></a>",
         "dtd 0 \"DOCTYPE a [<!ENTITY e \"x>\">]\"\nstartElement 1 a\ncdata 1 \"a&amp;<\"\n"
         "characters 1 \"]]>>\"\ncomment 1 \"c\"\nprocessingInstruction 1 pi \"d \"\nendElement 0 a\nendDocument 0\n"},
        // Text outside the root, several roots, a declaration after content: all accepted.
        {u"x<a/><b/><?xml?>",
         "characters 0 \"x\"\nstartElement 1 a empty\nendElement 0 a\nstartElement 1 b empty\n"
         "endElement 0 b\nxmlDeclaration 0 xml\nendDocument 0\n"},
        // Attributes need no space between them; "<" and the other quote may stand in values.
        {u"<a x='\"<'y=\"'\"/>", "startElement 1 a empty x=\"< y='\nendElement 0 a\nendDocument 0\n"},
        // Names: digits and dots may lead; code units from 0xC0 up count; a first colon does not split.
        {u"<1.é:ü :x='1'/>", "startElement 1 1.é:ü empty :x=1\nendElement 0 1.é:ü\nendDocument 0\n"},
        {u"<?\?><?p?>", "processingInstruction 0\nprocessingInstruction 0 p\nendDocument 0\n"},
        {u"<a", "startElement 1 a\nendDocument 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.xml));
        EXPECT_EQ(dump16(c.xml), c.events);
        std::string bytes = utf8(c.xml);
        XmlPullReader r = XmlPullReader::fromUtf8(bytes);
        EXPECT_EQ(dumpEvents(r), c.events);
    }
}

TEST(XmlPullReader, LifecycleAndEmptyElements) {
    // The end of the document is an event of its own, so even an empty text gives one true from
    // next(). After that next() returns false however often it is called, and the event type
    // stays.
    XmlPullReader empty(u"");
    EXPECT_EQ(empty.eventType(), XmlEventType::none);
    EXPECT_TRUE(empty.next());
    EXPECT_EQ(empty.eventType(), XmlEventType::endDocument);
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.next());
    EXPECT_EQ(empty.eventType(), XmlEventType::endDocument);

    XmlPullReader r(u"<a x='1'/>");
    ASSERT_TRUE(r.next());
    EXPECT_TRUE(r.isEmptyElement());
    EXPECT_EQ(r.depth(), 1);
    // No end tag stands in the text; this event is made up from the empty element, with the depth
    // already lowered from 1 to 0.
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.eventType(), XmlEventType::endElement);
    EXPECT_FALSE(r.isEmptyElement());
    EXPECT_EQ(r.depth(), 0);
    EXPECT_EQ(r.localName(), "a");
    EXPECT_EQ(r.getAttribute("x"), u"1"); // the synthetic end keeps the start tag's attributes
}

TEST(XmlPullReader, EventTypesPrintWithTheirTypeName) {
    EXPECT_EQ(kivo::toString(XmlEventType::none), "XmlEventType.none");
    EXPECT_EQ(kivo::toString(XmlEventType::startElement), "XmlEventType.startElement");
    EXPECT_EQ(kivo::toString(XmlEventType::endDocument), "XmlEventType.endDocument");
    // Fixes the number as well as the names, so moving cdata within the enumeration fails here.
    EXPECT_EQ(static_cast<int>(XmlEventType::cdata), 8);
}

TEST(XmlPullReader, SyntaxErrorsPrintMessageAndOffset) {
    // The offset depends on the kind of error. A wrong end tag is reported behind the tag, at 7
    // for a seven-character text, and a missing quote where it was expected. An unterminated
    // comment, CDATA section or instruction is reported where its content starts, 4 for a comment,
    // but an unterminated DOCTYPE or attribute value at the end of the input.
    struct Case {
        std::u16string_view xml;
        const char* printed;
    } cases[] = {
        {u"</a>", "XmlParseException: Unexpected end tag </a> (at 4)"},
        {u"<a></b>", "XmlParseException: Mismatched end tag: expected </a> but found </b> (at 7)"},
        {u"<a x=1>", "XmlParseException: Expected quoted attribute value (at 5)"},
        {u"<a x>", "XmlParseException: Expected = after attribute name (at 4)"},
        {u"<a x=", "XmlParseException: Expected quoted attribute value (at 5)"},
        {u"<a x = \t", "XmlParseException: Expected quoted attribute value (at 8)"},
        {u"abc<", "XmlParseException: Unterminated tag (at 4)"},
        {u"<!doctype html>", "XmlParseException: Unsupported declaration after <! (at 2)"},
        {u"<!-x-->", "XmlParseException: Unsupported declaration after <! (at 2)"},
        {u"< a>", "XmlParseException: Expected qualified name (at 1)"},
        {u"<a></>", "XmlParseException: Expected qualified name (at 5)"},
        {u"<a/ >", "XmlParseException: Expected > after / in empty element (at 3)"},
        {u"<a $>", "XmlParseException: Expected attribute name (at 3)"},
        {u"<a\u00A0/>", "XmlParseException: Expected attribute name (at 2)"},
        {u"<a x='1>", "XmlParseException: Unterminated attribute value (at 8)"},
        {u"<a></a", "XmlParseException: Expected > at end of closing tag (at 6)"},
        {u"<a></a b>", "XmlParseException: Expected > at end of closing tag (at 7)"},
        {u"<!-- x", "XmlParseException: Unterminated comment (at 4)"},
        {u"<![CDATA[x]]", "XmlParseException: Unterminated CDATA (at 9)"},
        {u"<!DOCTYPE a [<!ENTITY x '>'>", "XmlParseException: Unterminated DOCTYPE (at 28)"},
        {u"<?pi  x?", "XmlParseException: Unterminated processing instruction (at 6)"},
        {u"<a><b></a>", "XmlParseException: Mismatched end tag: expected </b> but found </a> (at 10)"},
        {u"<a></A>", "XmlParseException: Mismatched end tag: expected </a> but found </A> (at 7)"},
        // Offsets count UTF-16 code units, an astral character as two.
        {u"<é>😀</b>", "XmlParseException: Mismatched end tag: expected </é> but found </b> (at 9)"},
        // Offsets count after the byte-order mark.
        {u"\uFEFF<a x=1>", "XmlParseException: Expected quoted attribute value (at 5)"},
        {u"\uFEFF</a>", "XmlParseException: Unexpected end tag </a> (at 4)"},
        // Attribute references fail the start tag, with offsets inside the value.
        {u"<a x='&foo;'>", "XmlParseException: Unknown entity &foo; (at 0)"},
        {u"<a x='é&amp'>", "XmlParseException: Unterminated entity (at 1)"},
        {u"<a x='&#xZ1;'>", "FormatException: Invalid radix-16 number: Z1"},
        {u"<a x='&#;'>", "FormatException: Invalid radix-10 number: "},
        {u"<a x='&#x110000;'>", "RangeError: Invalid value: Not in inclusive range 0..1114111: 1114112"},
        {u"<a x='&#-1;'>", "RangeError: Invalid value: Not in inclusive range 0..1114111: -1"},
        {u"<a x='&#99999999999999999999;'>", "FormatException: Invalid radix-10 number: 99999999999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.xml));
        // failure() also runs the UTF-8 form, so each row checks both readers.
        EXPECT_EQ(failure(c.xml), c.printed);
    }
    // The parts can be read separately: message() has neither the type name nor the offset that
    // toString() adds.
    try {
        XmlPullReader r(u"<a></b>");
        while (r.next()) {}
        FAIL();
    } catch (const XmlParseException& e) {
        EXPECT_EQ(e.offset(), 7);
        EXPECT_EQ(e.message(), "Mismatched end tag: expected </a> but found </b>");
    }
}

TEST(XmlPullReader, TextDecoding) {
    // The first step reaches the start tag and the second its text, so the helper suits only
    // documents that begin with an element holding text.
    auto textOf = [](std::u16string_view xml) {
        XmlPullReader r(xml);
        r.next();
        r.next();
        return r.text();
    };
    EXPECT_EQ(textOf(u"<a>&#x1F600;</a>"), u"\U0001F600");
    // One character above U+FFFF becomes a surrogate pair, hence two code units.
    EXPECT_EQ(textOf(u"<a>&#x1F600;</a>").size(), 2u);
    // A reference to a surrogate is neither refused nor replaced; it yields that single code unit.
    EXPECT_EQ(textOf(u"<a>&#xD800;</a>"), std::u16string(1, char16_t(0xD800)));
    EXPECT_EQ(textOf(u"<a>&lt;&gt;&amp;&quot;&apos;&#65;&#X42;&#x63;</a>"), u"<>&\"'ABc");
    // Line ends are normalised only in texts that pass through decoding.
    EXPECT_EQ(textOf(u"<a>a\r\nb\rc</a>"), u"a\r\nb\rc");
    // The reference at the end sends the whole text through decoding, which also changes the line
    // ends before it; the same text above, without one, keeps them.
    EXPECT_EQ(textOf(u"<a>a\r\nb\rc&amp;</a>"), u"a\nb\nc&");
    // Line ends are normalised after the references are resolved: CR and LF written as references
    // still join into one LF, and the last CR becomes an LF too.
    EXPECT_EQ(textOf(u"<a>&#13;&#10;x&#13;</a>"), u"\nx\n");
    // An unknown entity in character data fails only when the text is read.
    XmlPullReader r(u"<a>&foo;</a>");
    ASSERT_TRUE(r.next());
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.eventType(), XmlEventType::characters);
    try {
        r.text();
        FAIL();
    } catch (const XmlParseException& e) {
        EXPECT_EQ(e.toString(), "XmlParseException: Unknown entity &foo; (at 0)");
    }
    // The failed text() does not disturb the position; the reader goes on to the end tag.
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.eventType(), XmlEventType::endElement);
    EXPECT_EQ(failure(u"<a>&foo;</a>", false), "ok");
    // The offset is relative to the text and not to the document: "xy" puts the ampersand at 2.
    EXPECT_EQ(failure(u"<a>xy&amp</a>"), "XmlParseException: Unterminated entity (at 2)");

    // Called directly, the function normalises line ends even when the text has no reference at
    // all.
    EXPECT_EQ(kivo::decodeXmlEntities(u"a\r\nb"), u"a\nb");
    try {
        // A name runs up to the next semicolon, so the second ampersand belongs to the name and
        // the error shows &a&b; as a whole.
        kivo::decodeXmlEntities(u"x&a&b;");
        FAIL();
    } catch (const XmlParseException& e) {
        EXPECT_EQ(e.toString(), "XmlParseException: Unknown entity &a&b; (at 0)");
    }
}

TEST(XmlPullReader, Namespaces) {
    // In the second element r:id stands before xmlns:r, so prefixes can be resolved only once the
    // whole start tag has been read. The other cases are an undeclared prefix, the built-in xml
    // prefix and an attribute without a prefix.
    XmlPullReader r(
        u"<root xmlns='urn:d' xmlns:w='urn:w'>"
        u"<w:p w:val='1' r:id='rId1' xmlns:r='urn:&amp;r' x:y='2' xml:lang='en' plain='3'/>"
        u"<a:b xmlns:a='urn:a'></a:b><c xmlns=''/></root>");
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.namespaceUri(), "urn:d");
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.localName(), "p");
    EXPECT_EQ(r.prefix(), "w");
    EXPECT_EQ(r.namespaceUri(), "urn:w");
    EXPECT_EQ(r.getAttribute("val", "urn:w"), u"1");
    EXPECT_EQ(r.getAttribute("val", "urn:d"), std::nullopt);
    // Without a namespace argument the local name alone decides, so the caller need not know the
    // prefix.
    EXPECT_EQ(r.getAttribute("id"), u"rId1");
    EXPECT_EQ(r.getAttribute("id", "urn:&r"), u"rId1"); // declared on the same element, decoded
    EXPECT_EQ(r.getAttribute("r"), u"urn:&r");          // the declaration xmlns:r
    EXPECT_EQ(r.getAttribute("r", ""), u"urn:&r");      // declarations have the namespace ""
    EXPECT_EQ(r.getAttribute("y", ""), u"2");           // undeclared prefix: ""
    EXPECT_EQ(r.getAttribute("lang", "http://www.w3.org/XML/1998/namespace"), u"en");
    // The default namespace urn:d applies to elements but not to attributes, so an attribute
    // without a prefix has the namespace "".
    EXPECT_EQ(r.getAttribute("plain", ""), u"3");
    EXPECT_EQ(r.getAttribute("missing"), std::nullopt);
    // Declarations are listed among the attributes in the order of the tag: val, id, xmlns:r, y,
    // lang and plain, which puts the declaration at index 2.
    ASSERT_EQ(r.attributes().size(), 6u);
    EXPECT_TRUE(r.attributes()[2].isNamespaceDeclaration);
    EXPECT_EQ(r.attributes()[2].prefix(r.source()), "xmlns");
    EXPECT_EQ(r.attributes()[2].local(r.source()), "r");
    ASSERT_TRUE(r.next()); // synthetic end: the element's scope is closed
    // The prefix w comes from root and is still in scope, unlike a further down, which its own
    // element declares.
    EXPECT_EQ(r.namespaceUri(), "urn:w");
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.namespaceUri(), "urn:a");
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.eventType(), XmlEventType::endElement);
    EXPECT_EQ(r.namespaceUri(), ""); // resolved in the enclosing scope, where a is undeclared
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.namespaceUri(), ""); // xmlns='' undeclares the default
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.namespaceUri(), "urn:d"); // c's synthetic end, in root's scope
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.localName(), "root");
    EXPECT_EQ(r.namespaceUri(), ""); // root's own scope is closed too
}

// From a start event, skip() goes to the end of the same element, however deep its content; the
// next call to next() then gives what follows it.
TEST(XmlPullReader, SkipMovesToTheMatchingEnd) {
    XmlPullReader r(u"<a><b><c/>t<c><d/></c></b><e/></a>");
    r.next();
    r.next();
    ASSERT_EQ(r.localName(), "b");
    // Passes over two c elements, one of them with a child, and ends at depth 1, the depth outside
    // b.
    r.skip();
    EXPECT_EQ(r.eventType(), XmlEventType::endElement);
    EXPECT_EQ(r.localName(), "b");
    EXPECT_EQ(r.depth(), 1);
    r.next();
    ASSERT_TRUE(r.isEmptyElement());
    // An empty element works like the others: its synthetic end is the matching end.
    r.skip();
    EXPECT_EQ(r.eventType(), XmlEventType::endElement);
    EXPECT_EQ(r.localName(), "e");
    r.skip(); // not on a start element: nothing happens
    EXPECT_EQ(r.localName(), "e");

    XmlPullReader open(u"<a><b>");
    open.next();
    // With no matching end tag, skip() has to stop at the end of the document; otherwise it would
    // not return.
    open.skip();
    EXPECT_EQ(open.eventType(), XmlEventType::endDocument);
}

TEST(XmlPullReader, Utf8Input) {
    // The bytes are checked when the reader is made, so the exception comes before a call to
    // next(). Here a lead byte is followed by an ordinary character instead of a continuation
    // byte.
    EXPECT_THROW(XmlPullReader::fromUtf8("<a>\xC3</a>"), kivo::FormatException);
    EXPECT_THROW(XmlPullReader::fromUtf8("<a>\xED\xA0\x80</a>"), kivo::FormatException); // encoded surrogate
    EXPECT_THROW(XmlPullReader::fromUtf8("<a>\xC0\xBC</a>"), kivo::FormatException);     // overlong
    // The three bytes of the byte-order mark do not count, so the missing quote is at 5, as in the
    // same text without the mark.
    auto r = XmlPullReader::fromUtf8("\xEF\xBB\xBF<a x=1>");
    try {
        r.next();
        FAIL();
    } catch (const XmlParseException& e) {
        EXPECT_EQ(e.offset(), 5);
    }
    // A text from UTF-16 with a lone surrogate keeps it.
    std::u16string lone = u"<a>x";
    // UTF-8 cannot hold a lone surrogate, so this case exists only for the UTF-16 constructor. The
    // expected text is the two units after the start tag, x and the surrogate.
    lone.push_back(char16_t(0xDC00));
    lone += u"</a>";
    XmlPullReader s(lone);
    s.next();
    s.next();
    EXPECT_EQ(s.text(), lone.substr(3, 2));
}

// Truncated, bit-flipped and spliced documents end in the reader's own errors (or the number and
// range errors of references, or the UTF-8 check), never anything else; the UTF-8 and UTF-16
// readers agree on every one. VUDOZOR_SWEEP_COUNT sets the number of inputs (the sanitizer run
// uses 10,000 and more).
TEST(XmlPullReader, MutatedDocumentsFailCleanly) {
    // Holds one of nearly each construct, with the awkward forms among them: a closing angle
    // bracket inside a quoted DTD value, a double hyphen inside a comment and a bracket right
    // before the end of the CDATA section. A small change thus reaches many paths of the reader.
    const std::string seed =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<!DOCTYPE w [<!ENTITY e \"v\"> <!ATTLIST a b CDATA '>'>]>"
        "<w:document xmlns:w=\"urn:w\" xmlns=\"urn:d&amp;\" xmlns:r='urn:r'><w:body>"
        "<w:p w:rsidR=\"00A1\"><w:r><w:t xml:space=\"preserve\">Grüße &lt;&#x1F600;&#65;&amp;</w:t></w:r>"
        "<!-- comment -- inside --><![CDATA[raw <b> & ]]]><?pi data?>"
        "<w:tbl><w:tc r:id='rId1' w:val=\"x&quot;y\"/></w:tbl>text\r\nmore</w:p><é/></w:body></w:document>";
    // A fixed seed gives the same inputs on each run, so the number printed for a failing input
    // can be found again with the same code.
    std::mt19937 rng(4321);
    size_t count = 3000;
    if (const char* n = std::getenv("VUDOZOR_SWEEP_COUNT")) count = std::strtoull(n, nullptr, 10);
    size_t unexpected = 0, disagreements = 0;
    // The characters that steer the parser, plus bytes of multi-byte UTF-8 sequences, which often
    // make the text invalid. The draw uses sizeof less one to leave out the terminating zero.
    static const char splices[] = "<>&;\"'/!?[]-=:# \r\xC3\xA9\xF0";
    for (size_t n = 0; n < count; ++n) {
        std::string doc = seed;
        // One to three changes per document: a cut, a flipped bit, an inserted byte or a removed
        // byte.
        for (int k = 1 + int(rng() % 3); k > 0; --k) {
            switch (rng() % 4) {
            // The + 1 lets the cut keep the whole text and avoids a remainder by zero once the
            // document is empty; the flip and the removal test for empty instead.
            case 0: doc.resize(rng() % (doc.size() + 1)); break;
            case 1:
                if (!doc.empty()) doc[rng() % doc.size()] ^= char(1 << (rng() % 8));
                break;
            case 2:
                doc.insert(doc.begin() + ptrdiff_t(rng() % (doc.size() + 1)), splices[rng() % (sizeof splices - 1)]);
                break;
            default:
                if (!doc.empty()) doc.erase(doc.begin() + ptrdiff_t(rng() % doc.size()));
            }
        }
        // Takes a function that makes the reader, so that construction runs inside the try block
        // and a failed UTF-8 check is handled like the other errors.
        auto run = [&](auto makeReader) -> std::string {
            std::string trace;
            try {
                XmlPullReader r = makeReader();
                while (r.next()) {
                    trace += kivo::toString(r.eventType()) + std::string(r.qualifiedName()) +
                             std::string(r.namespaceUri()) + std::to_string(r.depth());
                    trace += utf8(r.text());
                    for (const auto& a : r.attributes())
                        if (auto v = r.getAttribute(a.local(r.source()), r.namespaceUriOf(a))) trace += utf8(*v);
                    // The draw decides where to skip, so both runs must see the same numbers; this
                    // is why the generator is set to the same state before each run.
                    if (rng() % 16 == 0) r.skip();
                }
                return trace + " ok";
            } catch (const XmlParseException& e) {
                // A UTF-8 text has at least as many bytes as UTF-16 units, so the byte count is a
                // valid upper limit for offsets from both readers.
                if (e.offset() < 0 || size_t(e.offset()) > doc.size()) ++unexpected;
                // The events before the error are part of the result, so the readers must agree on
                // the way there and not just on the message.
                return trace + " " + e.toString();
            } catch (const kivo::FormatException& e) {
                return trace + " " + e.toString();
            } catch (const kivo::RangeError& e) {
                return trace + " " + e.toString();
            } catch (...) {
                ++unexpected;
                return "unexpected";
            }
        };
        uint32_t state = rng();
        rng.seed(state);
        std::string fromBytes = run([&] { return XmlPullReader::fromUtf8(doc); });
        // The mark is removed because the UTF-16 text is made from the body alone.
        std::string_view body = std::string_view(doc).substr(doc.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
        // Invalid bytes have no UTF-16 form to compare with. The run above has still checked that
        // they end in one of the expected errors.
        if (kivo::findInvalidUtf8(body) != std::string::npos) continue;
        rng.seed(state);
        std::string fromText = run([&] { return XmlPullReader(kivo::utf8ToUtf16(body)); });
        // The count goes up for each difference, but only the first three are reported one by one.
        if (fromBytes != fromText && ++disagreements < 4) ADD_FAILURE() << "readers differ on input " << n;
    }
    EXPECT_EQ(unexpected, 0u);
    EXPECT_EQ(disagreements, 0u);
}

TEST(XmlPullReader, HoldsTheOwnerOfAByteView) {
    auto bytes =
        std::make_shared<const kivo::ByteBuffer>(kivo::ByteBuffer{'<', 'a', '>', 'h', 'i', '<', '/', 'a', '>'});
    XmlPullReader r = XmlPullReader::fromUtf8(kivo::ByteView(bytes));
    // Drops the test's own reference. The reader must hold a share of the buffer through the view,
    // or the text below would be read from freed memory.
    bytes.reset();
    r.next();
    r.next();
    EXPECT_EQ(r.text(), u"hi");
}
