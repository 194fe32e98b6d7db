/*
 * Checks the XML writer against exact output strings, so a change in quoting or tag closing fails
 * a test. The first case follows a document from its declaration to automatic closing, the second
 * sends attribute values through escaping and back through the pull reader, and the third makes
 * calls out of order. Each case builds its own writer, so no state passes between them.
 */
#include "office_engine/xml/xml_writer.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <gtest/gtest.h>

using kivo::XmlWriter;

namespace {

// Catches StateError alone: another exception type escapes and fails the test, and a call that
// throws nothing yields a text unlike the expected messages.
std::string badState(const std::function<void()>& f) {
    try {
        f();
    } catch (const kivo::StateError& e) {
        return e.toString();
    }
    return "no error";
}

} // namespace

TEST(XmlWriter, WritesElementsAndAttributes) {
    XmlWriter w;
    w.writeStartDocument();
    w.writeStartElement(u"Types", u"urn:ct");
    w.writeStartElement(u"Default");
    w.writeAttribute(u"Extension", u"xml");
    w.writeEndElement();
    w.writeStartElement(u"Override");
    w.writeStartElement(u"x:Child");
    // The last tag has no ">" yet, because an attribute or a child may still follow; toXml then
    // ends it as "/>".
    EXPECT_EQ(w.toString(),
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types xmlns=\"urn:ct\">"
              u"<Default Extension=\"xml\"/><Override><x:Child");
    // toXml closes what is open, innermost first.
    EXPECT_EQ(w.toXml(),
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types xmlns=\"urn:ct\">"
              u"<Default Extension=\"xml\"/><Override><x:Child/></Override></Types>");
}

TEST(XmlWriter, EscapesAttributeValuesForDoubleQuotes) {
    XmlWriter w;
    w.writeStartElement(u"a");
    w.writeAttribute(u"v", u"\"<>&'\t\r\n");
    EXPECT_EQ(w.toXml(), u"<a v=\"&quot;&lt;&gt;&amp;'\t\r\n\"/>");
    EXPECT_EQ(kivo::encodeXmlAttribute(u"plain é"), u"plain é");
    // What the writer escapes, the reader gives back.
    kivo::XmlPullReader r(u"<a v=\"" + kivo::encodeXmlAttribute(u"x\"<>&'y") + u"\"/>");
    r.next();
    EXPECT_EQ(r.getAttribute("v"), u"x\"<>&'y");
}

TEST(XmlWriter, MisuseIsABadStateAndChangesNothing) {
    XmlWriter w;
    EXPECT_EQ(badState([&] { w.writeEndElement(); }), "Bad state: No open element to close");
    EXPECT_EQ(badState([&] { w.writeAttribute(u"a", u"b"); }),
              "Bad state: Attributes can only be written on an open start tag");
    w.writeStartDocument();
    EXPECT_EQ(badState([&] { w.writeStartDocument(); }), "Bad state: XML declaration already written");
    w.writeStartElement(u"p");
    w.writeStartElement(u"c");
    w.writeEndElement();
    std::u16string before = w.toString();
    // The parent's start tag was closed by the child.
    EXPECT_EQ(badState([&] { w.writeAttribute(u"late", u"1"); }),
              "Bad state: Attributes can only be written on an open start tag");
    EXPECT_EQ(w.toString(), before);
    // Ending the document closes p, the one element still open, which leaves nothing for
    // writeEndElement to close.
    w.writeEndDocument();
    EXPECT_EQ(badState([&] { w.writeEndElement(); }), "Bad state: No open element to close");
    EXPECT_EQ(w.toString(), u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p><c/></p>");
}
