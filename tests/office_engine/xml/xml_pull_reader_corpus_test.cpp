// The reader against libxml2's xmlTextReader on every well-formed XML part of the corpus's Office
// packages. Both event streams are brought to one form that leaves out what the reader does on
// purpose differently: the declaration is an event here, an empty element gets a synthetic end,
// line ends and attribute white space are normalised by libxml2 everywhere (here only in texts
// with references), an end event's namespace is resolved in the enclosing scope, and white space
// outside the root is reported here. Documents with a DTD are left out (no DTD processing here).

#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>
#include <libxml/xmlreader.h>
#include <zlib.h>

#include <cstdlib>

namespace {

// CR LF and CR to LF; attribute values also turn TAB, LF and CR into spaces, as libxml2 does.
std::string canonical(std::string_view s, bool attribute) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Stepping over the LF of a CR LF pair makes the pair one character, while a lone CR still
        // becomes an LF.
        if (c == '\r') {
            c = '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        }
        // Runs after the CR step, so a CR in an attribute ends up as a space too: a, CR, LF, b
        // becomes "a b".
        if (attribute && (c == '\n' || c == '\t')) c = ' ';
        out.push_back(c);
    }
    return out;
}

// One event per line, all in one buffer.
void append(std::string& out, const std::string& line) {
    // Line ends inside a text are not escaped, so one event may span several lines; that does no
    // harm as both streams are written the same way.
    out += line;
    out += '\n';
}

std::string str(const xmlChar* s) {
    // libxml2 returns null where a node has no such string, for instance no namespace; the empty
    // string matches what the reader's empty view turns into.
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

bool isXmlName(std::string_view name) {
    // The size test comes first because name.size() - e.size() would wrap round for a name shorter
    // than the ending, and substr would then throw.
    auto ends = [&](std::string_view e) { return name.size() >= e.size() && name.substr(name.size() - e.size()) == e; };
    return ends(".xml") || ends(".rels") || ends(".vml");
}

// libxml2's stream; false when libxml2 finds the document malformed or it has a DTD.
bool libxmlEvents(const std::vector<uint8_t>& doc, std::string& out) {
    // Network access is off and the size limits are lifted, so a large part is not left out for
    // its size. Entity substitution is not asked for, so a reference to an undefined or declared
    // entity can show up as a node of its own.
    xmlTextReaderPtr r = xmlReaderForMemory(reinterpret_cast<const char*>(doc.data()), int(doc.size()), nullptr,
                                            nullptr, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING);
    if (!r) return false;
    bool errors = false;
    // The lambda captures nothing, as it has to convert to a C function pointer, so the flag
    // travels through the void pointer. Recoverable errors count as well, even though reading goes
    // on after them; warnings do not.
    xmlTextReaderSetStructuredErrorHandler(
        r,
        [](void* arg, xmlErrorPtr e) {
            if (e && e->level >= XML_ERR_ERROR) *static_cast<bool*>(arg) = true;
        },
        &errors);
    // Kept outside the loop because the last value matters: 1 means a node was read, 0 the end of
    // the document and -1 a failure.
    int rc;
    bool ok = true;
    while ((rc = xmlTextReaderRead(r)) == 1) {
        int type = xmlTextReaderNodeType(r);
        switch (type) {
        case XML_READER_TYPE_ELEMENT: {
            // Name and emptiness are taken before the attribute walk: once the cursor stands on an
            // attribute, the same calls describe the attribute. The end line below needs the
            // element's name, not the inner variable that hides it.
            std::string name = str(xmlTextReaderConstName(r));
            std::string line = "S " + name + " " + str(xmlTextReaderConstLocalName(r)) + " {" +
                               str(xmlTextReaderConstNamespaceUri(r)) + "}";
            bool empty = xmlTextReaderIsEmptyElement(r);
            // Declarations and attributes are gathered apart because libxml2 reports the namespace
            // declarations first, wherever they stood in the tag. ourEvents splits them in the
            // same way, so their relative order cannot cause a difference.
            std::string decls, attrs;
            while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                std::string name = str(xmlTextReaderConstName(r));
                std::string value = canonical(str(xmlTextReaderConstValue(r)), true);
                if (name == "xmlns" || name.rfind("xmlns:", 0) == 0)
                    decls += " ns " + name + "=" + value;
                else
                    attrs += " @" + name + " " + str(xmlTextReaderConstLocalName(r)) + " {" +
                             str(xmlTextReaderConstNamespaceUri(r)) + "}=" + value;
            }
            append(out, line + decls + attrs);
            if (empty) append(out, "E " + name);
            break;
        }
        case XML_READER_TYPE_END_ELEMENT: append(out, "E " + str(xmlTextReaderConstName(r))); break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            // libxml2 sorts blank text into node types of its own; the reader has a single
            // characters event, so the three types share the letter T.
            append(out, "T " + canonical(str(xmlTextReaderConstValue(r)), false));
            break;
        case XML_READER_TYPE_CDATA: append(out, "C " + canonical(str(xmlTextReaderConstValue(r)), false)); break;
        case XML_READER_TYPE_COMMENT: append(out, "M " + canonical(str(xmlTextReaderConstValue(r)), false)); break;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            append(out,
                   "P " + str(xmlTextReaderConstName(r)) + " " + canonical(str(xmlTextReaderConstValue(r)), false));
            break;
        case XML_READER_TYPE_DOCUMENT_TYPE:
        // The loop still runs to the end; out then holds a partial stream that the caller drops
        // because of the false result.
        case XML_READER_TYPE_ENTITY_REFERENCE: ok = false; break;
        default: break;
        }
    }
    xmlFreeTextReader(r);
    return ok && rc == 0 && !errors;
}

// Writes the same line format as libxmlEvents, so a change to one must be made in the other.
// Declaration, DTD and end of document leave no line. Errors of the reader pass through to the
// caller.
std::string ourEvents(kivo::XmlPullReader& r) {
    std::string out;
    auto u8 = [](const std::u16string& s) { return kivo::utf16ToUtf8(s); };
    while (r.next()) {
        switch (r.eventType()) {
        case kivo::XmlEventType::startElement: {
            std::string line = "S " + std::string(r.qualifiedName()) + " " + std::string(r.localName()) + " {" +
                               std::string(r.namespaceUri()) + "}";
            std::string decls, attrs;
            for (const auto& a : r.attributes()) {
                std::string value = canonical(u8(a.decodedValue(r.source())), true);
                if (a.isNamespaceDeclaration)
                    decls += " ns " + std::string(a.name(r.source())) + "=" + value;
                else
                    attrs += " @" + std::string(a.name(r.source())) + " " + std::string(a.local(r.source())) + " {" +
                             std::string(r.namespaceUriOf(a)) + "}=" + value;
            }
            append(out, line + decls + attrs);
            break;
        }
        case kivo::XmlEventType::endElement: append(out, "E " + std::string(r.qualifiedName())); break;
        case kivo::XmlEventType::characters: {
            std::string text = canonical(u8(r.text()), false);
            // Other text outside the root is kept, so it would show up as a difference.
            if (r.depth() == 0 && text.find_first_not_of(" \t\n") == std::string::npos) break;
            append(out, "T " + text);
            break;
        }
        case kivo::XmlEventType::cdata: append(out, "C " + canonical(u8(r.text()), false)); break;
        case kivo::XmlEventType::comment: append(out, "M " + canonical(u8(r.text()), false)); break;
        case kivo::XmlEventType::processingInstruction:
            append(out, "P " + std::string(r.qualifiedName()) + " " + canonical(u8(r.text()), false));
            break;
        default: break;
        }
    }
    return out;
}

// Returns the plain bytes of a stored or deflated member, or an empty vector when inflating fails,
// which the caller passes over without counting it.
std::vector<uint8_t> inflateMember(const kivo::testing::ZipMember& m) {
    if (m.method == 0) return m.compressed;
    // At least one byte, so that zlib gets a valid output pointer and some room even when the
    // stated size is 0.
    std::vector<uint8_t> out(std::max<uint64_t>(m.size, 1));
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header, the form used inside ZIP files;
    // 15 is the largest window.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(m.compressed.data());
    z.avail_in = uInt(m.compressed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // Input and output are complete, so one call has to finish. A cut stream, or one that unpacks
    // to more than the stated size, does not reach Z_STREAM_END and gives an empty result.
    int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) out.clear();
    return out;
}

} // namespace

TEST(XmlPullReaderCorpus, EventStreamsEqualLibxml2) {
    auto packages = kivo::testing::corpusPackages();
    if (packages.empty()) GTEST_SKIP() << "no corpus at " << kivo::testing::corpusDir();
    xmlInitParser();
    size_t compared = 0, skipped = 0, mismatches = 0, bytes = 0;
    for (const auto& path : packages) {
        for (const auto& m : kivo::testing::zipMembers(kivo::testing::readFile(path))) {
            if (!isXmlName(m.name) || (m.method != 0 && m.method != 8)) continue;
            std::vector<uint8_t> doc = inflateMember(m);
            if (doc.empty()) continue;
            std::string expected;
            // libxml2 goes first and decides what is well-formed; a part it rejects says nothing
            // about the reader.
            if (!libxmlEvents(doc, expected)) {
                ++skipped;
                continue;
            }
            std::string_view text(reinterpret_cast<const char*>(doc.data()), doc.size());
            // The byte-order mark is cut off for this check alone; the reader gets the text with
            // the mark.
            if (kivo::findInvalidUtf8(text.substr(text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0)) != std::string::npos) {
                ++skipped; // UTF-16 parts, declared encodings other than UTF-8
                continue;
            }
            std::string actual;
            try {
                auto reader = kivo::XmlPullReader::fromUtf8(text);
                actual = ourEvents(reader);
            } catch (const std::exception& e) {
                // An exception replaces the stream, so it counts as a mismatch of this part and
                // the run goes on with the next one.
                actual = std::string("exception ") + e.what();
            }
            ++compared;
            bytes += doc.size();
            if (actual != expected) {
                // Every mismatch is counted, but only the first five are printed in detail.
                if (++mismatches <= 5) {
                    size_t i = 0;
                    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
                    // Finds the start of the line with the first difference. Both streams agree up
                    // to i, so the same start serves both: with a difference at 9 and the last
                    // line end at 5, both are printed from 6.
                    size_t line = actual.rfind('\n', i);
                    line = line == std::string::npos ? 0 : line + 1;
                    ADD_FAILURE() << path << " " << m.name << ":\n  ours:    " << actual.substr(line, 300)
                                  << "\n  libxml2: " << expected.substr(line, 300);
                }
            }
        }
    }
    std::printf("compared %zu XML parts (%zu bytes), %zu left out, %zu differ\n", compared, bytes, skipped, mismatches);
    EXPECT_EQ(mismatches, 0u);
    // Without a lower bound the test would also pass if nearly every part were left out. The bound
    // shrinks with the stride of the corpus.
    EXPECT_GT(compared, 20000u / kivo::testing::corpusStride());
}
