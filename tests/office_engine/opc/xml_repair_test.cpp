/*
 * Holds the XML repair to two promises: damaged text comes out in a form the engine's own pull
 * reader accepts, and text that needs no repair comes back unchanged. Fixed tables give exact
 * results for the repair, the byte decoding and the quick check for XML; a random test then
 * damages whole parts and asks just that the result parses. The reader is the judge in both, so
 * the measure is what it accepts and not the full XML standard: two root elements in a row pass.
 */
#include "office_engine/opc/xml_repair.h"

#include "office_engine/io/raw_deflate.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>

#include <random>

namespace kivo {
namespace {

std::string u8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

// Reads the whole text with the engine's reader, decoding every text and attribute on the way.
void parseAll(std::u16string_view text) {
    // The decoded values are thrown away. The calls matter because a reference that turns out to
    // be bad only on decoding then throws here as well.
    XmlPullReader reader(text);
    while (reader.next()) {
        if (reader.eventType() == XmlEventType::characters) reader.text();
        if (reader.eventType() == XmlEventType::startElement)
            for (const auto& a : reader.attributes()) a.decodedValue(reader.source());
    }
}

// The input is a plain pointer and so ends at its first NUL; NUL bytes are covered by the decode
// test instead.
struct SanitizeCase {
    const char16_t* input;
    const char16_t* expected; // null: returned unchanged
};

TEST(XmlRepair, SanitizeCases) {
    // Some results follow from an earlier step of the repair. In the row with c="2/> the unclosed
    // attribute goes but the tag still ends in "/>", so a is already closed and the later </a> is
    // stray. A start tag that is rebuilt gets double quotes, hence &quot; inside 'say "hi"', while
    // an intact tag keeps its single quotes.
    const SanitizeCase cases[] = {
        // Ampersands: only references the reader resolves stay.
        {u"<a>fish & chips</a>", u"<a>fish &amp; chips</a>"},
        {u"<a>&amp; &lt;&gt;&quot;&apos; &#169; &#xA9; &#XA9;</a>", nullptr},
        {u"<a>&frac12;</a>", u"<a>&amp;frac12;</a>"},
        {u"<a>&nbsp2;</a>", u"<a>&amp;nbsp2;</a>"},
        {u"<a>&#0000000065;</a>", nullptr},                       // ";" 12 positions after "&"
        {u"<a>&#00000000065;</a>", u"<a>&amp;#00000000065;</a>"}, // 13 positions
        {u"<a>&#0;&#xD800;&#x110000;</a>", u"<a>&amp;#0;&amp;#xD800;&amp;#x110000;</a>"},
        {u"<a>&#x;&#;&;</a>", u"<a>&amp;#x;&amp;#;&amp;;</a>"},
        {u"<a b=\"x & y\" c='&lt;'/>", u"<a b=\"x &amp; y\" c='&lt;'/>"},
        // Less-than signs that begin no tag.
        {u"<a>1 < 2</a>", u"<a>1 &lt; 2</a>"},
        {u"<a>x<", u"<a>x&lt;</a>"},
        {u"<a><1></a>", u"<a>&lt;1></a>"},
        // Control characters.
        {u"<a>x\u000Cy\u007Fz\u0001</a>", u"<a>xyz</a>"},
        {u"<a>\t\r\n</a>", nullptr},
        // Stray and unclosed tags.
        {u"<a><b>x</a>", u"<a><b>x</b></a>"},
        {u"<a>x</b></a>", u"<a>x</a>"},
        {u"<a>x</>y</a>", u"<a>xy</a>"},
        {u"<a><b>text", u"<a><b>text</b></a>"},
        {u"<a/><b/>", nullptr},
        {u"<a><b/>text", u"<a><b/>text</a>"},
        {u"<w:p><w:r>x</w:p>", u"<w:p><w:r>x</w:r></w:p>"},
        // End tags: white space before ">" alone is no change; anything else is dropped.
        {u"<a>x</a >", nullptr},
        {u"<a>x</a\n>", nullptr},
        {u"<a>x</ a>", u"<a>x</a>"},
        {u"<a>x</a junk>", u"<a>x</a>"},
        {u"<a>x</a", u"<a>x</a>"},
        // Processing instructions, comments, CDATA, document types.
        {u"<?xml version=\"1.0\"?><a/>", nullptr},
        {u"<a>x<?pi unterminated", u"<a>x</a>"},
        {u"x<?pi unterminated", u"x"},
        {u"<a><!-- c & < --></a>", nullptr},
        {u"<a><![CDATA[<&>]]></a>", nullptr},
        {u"<a><!-- open", u"<a><!-- open--></a>"},
        {u"<a><![CDATA[open", u"<a><![CDATA[open]]></a>"},
        {u"<!DOCTYPE a [<!ENTITY x \"y\">]><a/>", nullptr},
        {u"<a><!bogus></a>", u"<a>&lt;!bogus></a>"},
        // Names the reader takes: non-ASCII letters belong to the name.
        {u"<wé>x", u"<wé>x</wé>"},
        {u"<a>x</aé></a>", u"<a>x</a>"},
        // Malformed start tags keep their sound attributes.
        {u"<a b=\"1\" c>x</a>", u"<a b=\"1\">x</a>"},
        {u"<a b=\"1\" c=\"2/>x", u"<a b=\"1\"/>x"},
        {u"<a b=\"1\" c=\"2/>x</a>", u"<a b=\"1\"/>x"},
        {u"<a b=\"x>y\">z</a>", nullptr},
        {u"<a b='say \"hi\"' c>z</a>", u"<a b=\"say &quot;hi&quot;\">z</a>"},
        {u"<a / >z", u"<a>z</a>"},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.input));
        std::u16string_view input = c.input;
        std::optional<std::u16string> repaired = XmlRepair::sanitizeIfNeeded(input);
        if (!c.expected) {
            // The streamed part runs only when the check fails, that is when there is a value, so
            // the dereference is sound.
            EXPECT_FALSE(repaired.has_value()) << u8(*repaired);
            EXPECT_EQ(XmlRepair::sanitize(input), input);
        } else {
            // Must be an assertion: the next line reads the value. A failure here ends the whole
            // table, not just this row.
            ASSERT_TRUE(repaired.has_value());
            EXPECT_EQ(u8(*repaired), u8(c.expected));
        }
        // Applied to unchanged rows too, which shows that text passed as needing no repair is text
        // the reader takes.
        EXPECT_NO_THROW(parseAll(XmlRepair::sanitize(input)));
    }
}

TEST(XmlRepair, DecodeDropsNulAndReplacesMalformedSequences) {
    // The number of U+FFFD follows how far a sequence was valid. E0 A0 is a good beginning cut
    // short and gives one; after ED the byte A0 is not allowed, so ED, A0 and 80 are replaced one
    // by one and give three.
    struct Case {
        std::vector<uint8_t> bytes;
        std::u16string expected;
    } cases[] = {
        {{'<', 0, 'a', '>'}, u"<a>"},
        {{0xE2, 0, 0x82, 0xAC}, u"\u20AC"}, // a sequence a NUL interrupts still decodes
        {{0xC3, 0xA9}, u"\u00E9"},
        {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
        {{0xFF, 'a'}, u"\uFFFDa"},
        {{0xE2, 0x82, 'a'}, u"\uFFFDa"},             // one replacement for the maximal subpart
        {{0xED, 0xA0, 0x80}, u"\uFFFD\uFFFD\uFFFD"}, // no surrogates
        {{0xF4, 0x90, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {{0xC0, 0xAF}, u"\uFFFD\uFFFD"},
        {{0xE0, 0xA0}, u"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlRepair::decode(c.bytes), c.expected);
}

TEST(XmlRepair, LooksLikeXml) {
    auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    EXPECT_TRUE(XmlRepair::looksLikeXml(bytes("  \n<a/>")));
    EXPECT_FALSE(XmlRepair::looksLikeXml(bytes("\xEF\xBB\xBF<a/>")));
    EXPECT_FALSE(XmlRepair::looksLikeXml(bytes("")));
    EXPECT_FALSE(XmlRepair::looksLikeXml(bytes("PK\x03\x04")));
    // With 256 spaces the "<" stands at index 256 and is not found; with 255 it stands at index
    // 255 and is. The check thus reaches over the first 256 bytes.
    EXPECT_FALSE(XmlRepair::looksLikeXml(bytes(std::string(256, ' ') + "<a/>")));
    EXPECT_TRUE(XmlRepair::looksLikeXml(bytes(std::string(255, ' ') + "<a/>")));
}

// Whatever the damage, the repaired text parses: XML parts of the corpus and a hand-written part,
// cut, spliced and sprinkled with markup characters at random.
TEST(XmlRepair, EveryRepairedTextParses) {
    // This part mixes references, a comment, CDATA and non-ASCII names, so that random edits can
    // hit all of them, and it keeps the test meaningful when the corpus gives no packages.
    std::vector<std::u16string> seeds = {
        u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        u"<w:document xmlns:w=\"urn:w\"><w:body><w:p w:rsidR=\"00A1\"><w:r><w:t xml:space=\"preserve\">Fish &amp; "
        u"chips &#169;</w:t></w:r></w:p><!-- note --><w:p><w:r><w:t><![CDATA[a<b]]></w:t></w:r></w:p>"
        u"<é:x é:y='1'/></w:body></w:document>"};
    auto packages = testing::corpusPackages();
    // Takes a thin sample: one package in 37, at most one part from each, and no more than 12
    // seeds in all, which bounds the running time.
    for (size_t i = 0; i < packages.size() && seeds.size() < 12; i += 37) {
        for (const auto& member : testing::zipMembers(testing::readFile(packages[i]))) {
            // The length test comes first because size() - 4 would wrap around for a shorter name
            // and make compare throw.
            if (member.name.size() < 4 || member.name.compare(member.name.size() - 4, 4, ".xml") != 0) continue;
            if (member.size > 20000) continue;
            // Method 8 is deflate; other members are taken as stored bytes.
            ByteBuffer raw = member.method == 8 ? RawDeflate::inflate(member.compressed, member.size)
                                                : ByteBuffer(member.compressed.begin(), member.compressed.end());
            seeds.push_back(XmlRepair::decode(raw));
            break;
        }
    }
    // A fixed seed and plain remainders instead of library distributions give the same damage on
    // each run over the same corpus, so a failure can be repeated.
    std::mt19937 random(20261214);
    // The array holds 18 characters, one of them a NUL. Its length is therefore taken from sizeof,
    // less one for the terminator, and not by looking for the end of the string.
    const char16_t noise[] = u"<>&/\"'; =!?-\u0000\u00E9[]#x";
    int iterations = 0;
    for (const auto& seed : seeds) {
        EXPECT_NO_THROW(parseAll(XmlRepair::sanitize(seed)));
        for (int round = 0; round < 150; ++round, ++iterations) {
            // A fresh copy for each round, so damage does not pile up from one round to the next.
            std::u16string text = seed;
            int edits = 1 + int(random() % 6);
            // A cut at position 0 empties the text, and the remainder by its size would then
            // divide by zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                size_t at = random() % text.size();
                switch (random() % 4) {
                case 0: text.erase(at, 1 + random() % 8); break;
                case 1: text.insert(at, 1, noise[random() % (sizeof(noise) / 2 - 1)]); break;
                case 2: text[at] = noise[random() % (sizeof(noise) / 2 - 1)]; break;
                case 3: text.resize(at); break;
                }
            }
            std::u16string repaired = XmlRepair::sanitize(text);
            // Caught by hand so that the message can show both the damaged input and the repaired
            // text.
            try {
                parseAll(repaired);
            } catch (const EngineException& e) {
                ADD_FAILURE() << e.toString() << "\ninput: " << u8(text) << "\nrepaired: " << u8(repaired);
                return;
            }
        }
    }
    // Guards against a loop that tested nothing: the hand-written seed alone brings 150 rounds.
    EXPECT_GT(iterations, 100);
}

} // namespace
} // namespace kivo
