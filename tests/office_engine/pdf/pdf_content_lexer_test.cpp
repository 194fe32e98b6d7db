// The content lexer: keywords, numbers, names, both string forms, arrays and inline dictionaries,
// stray bytes, and the nesting bound.

#include "office_engine/pdf/interp/pdf_content_lexer.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Turns content bytes into tokens and writes the tokens back as text, so that a case is just a
// pair of strings. The lexer is asked for tokens until it has none left; keywords are copied as
// they are and operands are rendered recursively, with bytes outside printable ASCII shown as \x
// and two hex digits. The nesting cases go the same way, while the last test drives the lexer by
// hand to check how it hands out raw data after a keyword.
std::string bytesText(const ByteBuffer& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            out += char(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

// Tries the kinds in turn and takes whatever is left to be a dictionary, so a new kind of operand
// needs a branch before the end. With %g whole numbers carry no decimal point: 10 prints as "10"
// and -.5 as "-0.5".
std::string operandText(const PdfOperand& operand) {
    if (const double* v = operand.number()) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", *v);
        return text;
    }
    if (const PdfOpName* name = operand.name()) return "/" + name->text;
    if (const PdfOpString* s = operand.string())
        return s->hex ? "<" + bytesText(s->bytes) + ">" : "(" + bytesText(s->bytes) + ")";
    if (const PdfOpArray* array = operand.array()) {
        std::string out = "[";
        // The size test tells whether an item has been written after the bracket, so only later
        // items get a space before them.
        for (const auto& item : *array) out += (out.size() > 1 ? " " : "") + operandText(item);
        return out + "]";
    }
    std::string out = "<<";
    for (const auto& [key, value] : operand.dict()->entries)
        out += (out.size() > 2 ? " /" : "/") + key + " " + operandText(value);
    return out + ">>";
}

// One space between tokens makes the boundaries visible: "m10" comes back as "m 10" because the
// digit ended the keyword.
std::string lex(std::string_view content) {
    // Kept in a variable because the lexer works on these bytes throughout the loop.
    const auto bytes = bytesOf(content);
    PdfContentLexer lexer(bytes);
    std::string out;
    while (auto token = lexer.next()) {
        if (!out.empty()) out += " ";
        out += token->isKeyword() ? std::string(token->keyword) : operandText(*token->operand);
    }
    return out;
}

TEST(PdfContentLexerTest, Tokens) {
    // Some rows worked through: "1.2.3" splits at the second point into 1.2 and 0.3, and a lone
    // sign or point is 0. In "(a\(b)c)" the escaped bracket opens no level, so the string ends
    // after b, c is a keyword and the last bracket is dropped. "\1011" is octal 101, the letter A,
    // then the digit 1. An odd hex digit is padded with zero, so "<4>" is 0x40, "@". Keywords
    // inside an array, keys without a value and null entries vanish.
    const struct {
        const char* content;
        const char* tokens;
    } cases[] = {
        {"0 0 m10 10 l S", "0 0 m 10 10 l S"},
        {"/F1 12 Tf(Hello)Tj", "/F1 12 Tf (Hello) Tj"},
        {"d0 d1", "d 0 d 1"},      // digits end a keyword
        {"abcdefgh", "abcde fgh"}, // five bytes at most
        {"T* ' \"", "T* ' \""},
        {"- . 1.2.3 +4 -.5 5.", "0 0 1.2 0.3 4 -0.5 5"},
        {"/ /A#20B /x1", "/ /A#20B /x1"}, // empty name; #xx kept
        {"(a\\(b\\)c) (a(b)c)", "(a(b)c) (a(b)c)"},
        {"(a\\(b)c)", "(a(b) c"},           // ends at the first unescaped close
        {"(\\101\\7\\1011)", "(A\\x07A1)"}, // three octal digits at most
        {"(\\n\\t\\\\\\q)", "(\\x0a\\x09\\q)"},
        {"(abc", "(abc)"}, // unterminated: what was read
        {"(ab\\", "(ab\\)"},
        {"(a\\\r\nb\\\nc\\\rd)", "(abcd)"}, // a backslash ending a line continues the string
        {"<48 65 6C6C 6F>", "<Hello>"},
        {"<4> <4G> <>", "<@> <@> <>"},
        {"[1 true /X]", "[1 /X]"},
        {"[1 [2 (x)] <</K 3>>]", "[1 [2 (x)] <</K 3>>]"},
        {"<< /A 1 /B >>", "<</A 1>>"},
        {"<< /A 1 /A 2 /C null /D /E >>", "<</A 2 /D /E>>"},
        {"<< 5 /A [1] >>", "<</A [1]>>"},
        {"[1 2", "[1 2]"},
        {") ] > { } \xff q % comment\nQ", "q Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(lex(c.content), c.tokens);
    }
}

TEST(PdfContentLexerTest, NestingIsBounded) {
    // Exactly at the bound and never closed: the end of the content closes the open arrays, so
    // this still lexes.
    const std::string ok = std::string(PdfContentLexer::kMaxNesting, '[') + "1";
    EXPECT_EQ(lex(ok).substr(0, 3), "[[[");
    // Far past the bound, one level past it, and dictionaries instead of arrays. The last input
    // has 100 levels, so it fails only while the bound is below 100.
    for (const std::string& deep : {std::string(10'000, '['), std::string(PdfContentLexer::kMaxNesting + 1, '['), [] {
                                        std::string s;
                                        for (int i = 0; i < 100; ++i) s += "<< /A ";
                                        return s;
                                    }()}) {
        SCOPED_TRACE(deep.size());
        EXPECT_EQ(failure([&] { lex(deep); }), "PdfContentTooDeep: Content nested too deeply");
    }
}

TEST(PdfContentLexerTest, TakeReturnsViewsCutAtTheEnd) {
    const auto bytes = bytesOf("ID abcdef");
    PdfContentLexer lexer(bytes);
    ASSERT_TRUE(lexer.next());
    // Reading "ID" stops at offset 2. This steps over the space, so the data starts at offset 3.
    lexer.skip();
    auto data = lexer.take(4);
    EXPECT_EQ(data.data(), bytes.data() + 3); // a view, not a copy
    EXPECT_EQ(std::string(data.begin(), data.end()), "abcd");
    // A negative count gives nothing and does not move back: the next call still finds the two
    // bytes "ef".
    EXPECT_EQ(lexer.take(-1).size(), 0u);
    EXPECT_EQ(lexer.take(100).size(), 2u);
    // The shortened take used up the content, so no token is left.
    EXPECT_FALSE(lexer.next());
}

} // namespace
