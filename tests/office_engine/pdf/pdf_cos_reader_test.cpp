// The COS value model and the byte-level parser: every kind of value, the failures with their fixed
// messages, stream bodies, the header check and the nesting budget.

#include "office_engine/pdf/file/cos/pdf_cos_reader.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// A compact, unambiguous text of a value: strings as hex bytes, names with their slash.
std::string describeCos(const PdfCosPtr& value) {
    // The kind decides which cast is made, so the casts below are used without a null check. The
    // value pointer itself must not be null.
    switch (value->kind()) {
    case PdfCosKind::null: return "null";
    case PdfCosKind::boolean: return pdfAs<PdfCosBool>(value)->value ? "true" : "false";
    case PdfCosKind::integer: return std::to_string(pdfAs<PdfCosInt>(value)->value);
    case PdfCosKind::real: {
        char text[32];
        // The word "real" keeps a real apart from an integer that would print the same, such as
        // 1.0 and 1.
        std::snprintf(text, sizeof text, "%g", pdfAs<PdfCosReal>(value)->value);
        return std::string("real ") + text;
    }
    case PdfCosKind::name: return "/" + pdfAs<PdfCosName>(value)->name;
    case PdfCosKind::string: {
        const auto* s = pdfAs<PdfCosString>(value);
        // The brackets record which form the string was written in; the contents are hex in both
        // cases.
        return std::string(s->isHex ? "<" : "(") + hexOf(s->bytes) + (s->isHex ? ">" : ")");
    }
    case PdfCosKind::array: {
        std::string out = "[";
        for (const auto& item : pdfAs<PdfCosArray>(value)->items)
            out += (out.size() > 1 ? " " : "") + describeCos(item);
        return out + "]";
    }
    case PdfCosKind::dict: {
        std::string out = "<<";
        // Entries appear in the dictionary's own order, so a comparison of texts also checks the
        // order.
        for (const auto& [key, item] : pdfAs<PdfCosDict>(value)->entries()) out += " " + key + "=" + describeCos(item);
        return out + " >>";
    }
    // The body is not shown; the stream test compares it directly.
    case PdfCosKind::stream: return "stream";
    case PdfCosKind::ref: {
        const auto* r = pdfAs<PdfCosRef>(value);
        return std::to_string(r->num) + " " + std::to_string(r->gen) + " R";
    }
    }
    return "?";
}

struct ParseCase {
    std::string input;
    std::string value;
    int64_t end; // position after the value
};

TEST(PdfCosReaderTest, ParsesEveryKindOfValue) {
    // In "12 0 RG" the R is not a word of its own, so the value is 12 and the position returns to
    // 2, right after it. "\0053" takes three octal digits, 005, and leaves the digit 3, hence
    // 0533. The lone last digit in "<414>" counts as 40, and the G in "<4G1>" is skipped. "/A#20B"
    // decodes to a space, while the incomplete "/A#2" stays as written.
    const ParseCase cases[] = {
        {"12 0 R", "12 0 R", 6},
        {"12 0 RG", "12", 2},
        {"12 0", "12", 2},
        {"12 0 R]", "12 0 R", 6},
        {"1.5 0 R", "0 0 R", 7},
        {"-.5", "real -0.5", 3},
        {"1.2.3", "real 1.2", 3},
        {"+", "0", 1},
        {"99999999999999999999", "0", 20},
        {"(a(b)c)", "(" + hexOf(bytesOf("a(b)c")) + ")", 7},
        {"(a\\)b)", "(" + hexOf(bytesOf("a)b")) + ")", 6},
        {"(\\101)", "(41)", 6},
        {"(\\0053)", "(0533)", 7},
        {"(a\\\nb)", "(6162)", 6},
        {"(a\\\r\nb)", "(6162)", 7},
        {"(\\n\\t\\q)", "(0a0971)", 8},
        {"(abc", "(616263)", 4},
        {"<48 65 6C6C 6F>", "<48656c6c6f>", 15},
        {"<414>", "<4140>", 5},
        {"<4G1>", "<41>", 5},
        {"/A#20B", "/A B", 6},
        {"/A#2", "/A#2", 4},
        {"/", "/", 1},
        {"/Name/Other", "/Name", 5},
        {"<< /K 1 /K 2 >>", "<< K=2 >>", 15},
        {"[1 [true false] null]", "[1 [true false] null]", 21},
        {"% comment\n  true", "true", 16},
        {"nullx", "null", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        PdfCosReader reader(shareText(c.input));
        EXPECT_EQ(describeCos(reader.parseValue()), c.value);
        // The position matters as much as the value, because the next parse starts there.
        EXPECT_EQ(reader.pos, c.end);
    }
}

TEST(PdfCosReaderTest, MalformedValuesFailWithFixedMessages) {
    // Offsets count from the start of the input: in "<< /K >>" the closing bracket at 6 stands
    // where a value was expected. The long row of "<" fails on depth and not on the key, so a key
    // is parsed as a value before it is checked to be a name.
    const std::pair<std::string, std::string> cases[] = {
        {"<< 1 2 >>", "PdfOpenException.PdfOpenError.badXref: Dictionary key is not a name"},
        {"[1 2", "PdfOpenException.PdfOpenError.badXref: Unclosed array"},
        {"<< /K >>", "PdfOpenException.PdfOpenError.badXref: Unexpected byte 0x3e at 6"},
        {"<< /K 1", "PdfOpenException.PdfOpenError.badXref: Unexpected EOF"},
        {"   ", "PdfOpenException.PdfOpenError.badXref: Unexpected EOF"},
        {"tru", "PdfOpenException.PdfOpenError.badXref: Unexpected byte 0x74 at 0"},
        {")", "PdfOpenException.PdfOpenError.badXref: Unexpected byte 0x29 at 0"},
        // Nesting is bounded instead of exhausting the stack.
        {std::string(100'000, '['), "PdfOpenException.PdfOpenError.badXref: Nesting too deep"},
        {std::string(50'000, '<') + std::string(50'000, '>'),
         "PdfOpenException.PdfOpenError.badXref: Nesting too deep"},
    };
    for (const auto& [input, expected] : cases) {
        // Only the beginning is shown, as some inputs are 100,000 characters long.
        SCOPED_TRACE(input.substr(0, 20));
        PdfCosReader reader(shareText(input));
        EXPECT_EQ(failure([&] { reader.parseValue(); }), expected);
    }
    // Just inside the budget still parses.
    PdfCosReader deep(shareText(std::string(256, '[') + std::string(256, ']')));
    // 256 levels, opened and properly closed.
    EXPECT_NO_THROW(deep.parseValue());
}

TEST(PdfCosReaderTest, StreamBodies) {
    struct Case {
        std::string object;
        std::string body;
    };
    // With /Length 5 the keyword does not follow the fifth byte, so the body runs to the line end
    // before "endstream". With /Length 10 only white space stands between, so the length is kept
    // and the two blanks are left out. A length given as a reference is measured to the keyword
    // and keeps its line end, "abc\r\n". A length of 3.4 counts as 3, and 999 is cut at the end of
    // the data.
    const Case cases[] = {
        // A length that does not reach "endstream" is a writer's mistake: the keyword decides.
        {"1 0 obj << /Length 5 >> stream\n0123456789\nendstream endobj", "0123456789"},
        {"1 0 obj << /Length 20 >> stream\n0123456789\r\nendstream endobj", "0123456789"},
        {"1 0 obj << /Length 3 >> stream\n01234 endstream 56789\nendstream endobj", "01234 endstream 56789"},
        {"1 0 obj << /Length 10 >> stream\n0123456789  \n endstream endobj", "0123456789"},
        {"1 0 obj << /Length 9 0 R >> stream\nabc\r\nendstream endobj", "abc\r\n"},
        {"1 0 obj << /Length 3 >> stream\r\nabc\nendstream endobj", "abc"},
        {"1 0 obj << /Length 3 >> stream\rabc\nendstream endobj", "abc"},
        {"1 0 obj << /Length 3.4 >> stream\nabcdef", "abc"},
        {"1 0 obj << /Length 999 >> stream\nabc", "abc"},
        {"1 0 obj << >> stream\nabc", "abc"},
        {"1 0 obj [1] stream\nab endstream", "ab "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        // Four blanks in front put the object at offset 4, which shows that parsing starts where
        // it is told to.
        PdfCosReader reader(shareText("    " + c.object));
        auto stream = pdfShare<PdfCosStream>(reader.parseObjectAt(4));
        ASSERT_TRUE(stream);
        EXPECT_EQ(std::string(stream->data.begin(), stream->data.end()), c.body);
    }
    // A negative length is an error of its own, although "endstream" could be found here.
    PdfCosReader negative(shareText("1 0 obj << /Length -4 >> stream\nabc\nendstream"));
    EXPECT_EQ(failure([&] { negative.parseObjectAt(0); }),
              "PdfOpenException.PdfOpenError.badXref: Negative stream length");
    PdfCosReader plain(shareText("7 0 obj (text) endobj 8 0 obj"));
    EXPECT_EQ(describeCos(plain.parseObjectAt(0)), "(74657874)");
    // The string ends at 14 and "endobj" at 21, so the closing keyword is consumed and the next
    // object is not touched.
    EXPECT_EQ(plain.pos, 21);
}

TEST(PdfCosReaderTest, HeaderAndStartxref) {
    PdfCosReader good(shareText("%PDF-1.7\nrest"));
    EXPECT_EQ(good.readHeaderVersion(), "1.7");
    // No digit after the point, a blank before the mark, and a misspelt mark. The version is read
    // only from the very start of the bytes.
    for (std::string bad : {"%PDF-1.", " %PDF-1.7\n", "%PDX-1.7 abc"}) {
        SCOPED_TRACE(bad);
        PdfCosReader reader(shareText(bad));
        EXPECT_EQ(failure([&] { reader.readHeaderVersion(); }), "PdfOpenException.PdfOpenError.badHeader");
    }
    // The last keyword counts, so 10 is passed over, and the comment between the keyword and its
    // number is skipped like white space.
    PdfCosReader xref(shareText("startxref 10\n%%EOF startxref % note\n 1234\n%%EOF"));
    EXPECT_EQ(xref.findLastStartXref(), 1234);
    PdfCosReader none(shareText("no keyword here"));
    EXPECT_EQ(none.findLastStartXref(), -1);
    // A keyword without a number gives 0, which callers can tell from -1 for no keyword.
    PdfCosReader empty(shareText("startxref\n%%EOF"));
    EXPECT_EQ(empty.findLastStartXref(), 0);
}

TEST(PdfCosTest, ValueFunctions) {
    auto text = [](std::vector<uint8_t> bytes) { return PdfCosString(std::move(bytes), false).asText(); };
    // The first two bytes mark UTF-16 with the high byte first. D800 has no partner after it, so
    // it becomes the replacement character U+FFFD.
    EXPECT_EQ(text({0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x00}), "A\xEF\xBF\xBD");
    EXPECT_EQ(text({0x41, 0xE9}), "A\xC3\xA9");
    // D83D and DE00 combine to U+1F600; the odd byte at the end is dropped.
    EXPECT_EQ(text({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00}), "\xF0\x9F\x98\x80");
    // One byte is too short to be the mark, so it is read as the single character U+00FE.
    EXPECT_EQ(text({0xFE}), "\xC3\xBE");

    // Halves round away from zero, in both directions.
    EXPECT_EQ(pdfCosInt(std::make_shared<const PdfCosReal>(2.5)), 3);
    EXPECT_EQ(pdfCosInt(std::make_shared<const PdfCosReal>(-2.5)), -3);
    // A value too large for the integer type, or not a number, gives no result instead of a
    // converted one.
    EXPECT_EQ(pdfCosInt(std::make_shared<const PdfCosReal>(1e300)), std::nullopt);
    EXPECT_EQ(pdfCosInt(std::make_shared<const PdfCosReal>(NAN)), std::nullopt);
    // A reference is not followed here; it has to be resolved before it is asked for an integer.
    EXPECT_EQ(pdfCosInt(std::make_shared<const PdfCosRef>(4, 0)), std::nullopt);
    EXPECT_EQ(pdfCosInt(PdfCosNull::instance()), std::nullopt);

    // One reader holds three arrays and each parse moves on to the next, so the order of the calls
    // below matters. The fifth number of the first array is ignored, the second array is too
    // short, and the third holds a string.
    PdfCosReader rect(shareText("[1 2.5 3 4 5] [1 2 3] [1 2 (x) 4]"));
    auto r = pdfCosRect(rect.parseValue());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::array<double, 4>{1, 2.5, 3, 4}));
    EXPECT_FALSE(pdfCosRect(rect.parseValue()));
    EXPECT_FALSE(pdfCosRect(rect.parseValue()));

    EXPECT_EQ(PdfOpenException(PdfOpenError::limit, "File too large").toString(),
              "PdfOpenException.PdfOpenError.limit: File too large");
    // Without a message the colon is left out as well.
    EXPECT_EQ(PdfOpenException(PdfOpenError::encrypted).toString(), "PdfOpenException.PdfOpenError.encrypted");
}

TEST(PdfCosTest, LargeDictionariesKeepOrderAndReplaceInPlace) {
    std::string text = "<<";
    for (int i = 0; i < 40; ++i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
    // Repeats a key from near the start, with a value of another kind so that a replacement can be
    // seen.
    text += " /K3 (x) >>";
    PdfCosReader reader(shareText(text));
    auto dict = pdfShare<PdfCosDict>(reader.parseValue());
    ASSERT_TRUE(dict);
    ASSERT_EQ(dict->size(), 40u);
    // The repeated key keeps its first position, index 3, and the size stays 40; only the value is
    // new.
    EXPECT_EQ(dict->entries()[3].first, "K3");
    EXPECT_TRUE(pdfAs<PdfCosString>((*dict)["K3"]));
    EXPECT_EQ(pdfCosInt((*dict)["K39"]), 39);
    // Looking up a key that is not there gives an empty pointer and does not throw.
    EXPECT_FALSE((*dict)["K40"]);
}

} // namespace
