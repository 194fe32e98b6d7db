/*
 * Parses equations typed as linear text and compares the resulting trees, written out by dumpSeq,
 * with expected dumps. A table of inputs fixes the grammar, random strings show that typed
 * characters survive in text nodes, and very long repeated openings show that nesting stays within
 * kOmmlMaxDepth while the last character is kept.
 */
#include "office_engine/word/omml_linear.h"

#include "office_engine/base/utf8_text.h"
#include "office_engine/word/omml_edit.h"
#include "tests/office_engine/word/omml_dump.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kivo {
namespace {

using testing::dumpSeq;
using testing::ommlDepth;

// Turns the tree into a string while seq is still alive, so cases compare plain text and a
// mismatch prints both trees.
std::string parsed(const std::u16string& text) {
    OmmlSeq seq = OmmlLinear::parse(text);
    return dumpSeq(&seq);
}

TEST(OmmlLinear, Grammar) {
    struct Case {
        std::u16string text;
        std::string expected;
    };
    // In the dumps a dash holds the place of an absent part and {} is a part that is present but
    // empty. Division groups to the left and takes just the factor before it: 2x/3 gives '2' and
    // then x over 3, while x/2y puts 2 and y below the line. Scripts combine only with the
    // subscript first: x_i^2 becomes one subSup, but in x^2_i the underscore stays as text.
    const std::vector<Case> cases = {
        {u"a+b", "{a '+' b}"},
        {u"a+-b", "{a '+' '-' b}"},
        {u"x^2", "{sup({x},-,{'2'})}"},
        {u"x_i^2", "{subSup({x},{i},{'2'})}"},
        {u"x^2_i", "{sup({x},-,{'2'}) '_' i}"},
        {u"1/2", "{frac({'1'},{'2'})}"},
        {u"2x/3", "{'2' frac({x},{'3'})}"},
        {u"a/b/c", "{frac({frac({a},{b})},{c})}"},
        {u"x/2y", "{frac({x},{'2' y})}"},
        {u"√x", "{rad(-,{x})}"},
        {u"sqrt x", "{rad(-,{x})}"},
        {u"\\sqrt x", "{rad(-,{x})}"},
        {u"√(x+1)", "{rad(-,{delim((,),{x '+' '1'})})}"},
        {u"∑_i x_i", "{nary(∑,{i},-,{sub({x},{i},-)})[supHide]}"},
        {u"∫", "{nary(∫,-,-,{})[subHide][supHide]}"},
        {u"∑_(i=1)^n k", "{nary(∑,{delim((,),{i '=' '1'})},{n},{k})}"},
        {u"sin x", "{func(sin,{x})}"},
        {u"sinh", "{s i n h}"},
        {u"ln2", "{func(ln,{'2'})}"},
        {u"\\alpha", "{α}"},
        {u"\\Gamma", "{Γ}"},
        {u"Γ", "{'Γ'}"},
        {u"\\foo", "{'foo'}"},
        {u"\\lim(x→0)", "{limLow({'lim'},{delim((,),{x '→' '0'})})}"},
        {u"3.14", "{'3.14'}"},
        {u"1.2.", "{'1.2.'}"},
        {u"(x", "{delim((,),{x})}"},
        {u"n!", "{n '!'}"},
        {u"x^)", "{sup({x},-,{')'})}"},
        {u"  a b \u3000", "{a b}"},
        {u"|x|", "{delim(|,|,{x})}"},
        {u"|a|+|b|", "{delim(|,|,{a}) '+' delim(|,|,{b})}"},
        {u"[a]{b}", "{delim([,],{a}) delim({,},{b})}"},
        {u"\\sum", "{nary(∑,-,-,{})[subHide][supHide]}"}, // at a unary the operator rule reads it
        {u"x^\\sum", "{sup({x},-,{nary(∑,{},{},{})})}"},  // where an atom is read, the command
        {u"x^\\int", "{sup({x},-,{nary(∫,-,-,{})[subHide][supHide]})}"},
        {u"x_\\sqrt", "{sub({x},{'sqrt'},-)}"},
        {u"\\sin(x)", "{func(sin,{delim((,),{x})})}"},
        {u"\\cos x", "{func(cos,{}) x}"},
        {u"\\pm \\le \\infty", "{'±' '≤' '∞'}"},
        {u"lim x", "{func(lim,{x})}"},
        {u"∞", "{'∞'}"},
        {u"\\integral", "{nary(∫,-,-,{e})[subHide][supHide] g r a l}"}, // prefix match; a one-unary operand
        {u"", "{}"},
        // Characters that stop an expression are kept, and reading goes on after them.
        {u"a!b!c", "{a '!' b '!' c}"},
        {u"x)+1", "{x ')' '+' '1'}"},
        {u"a,b", "{a ',' b}"},
        {u"f(a,b)", "{f delim((,),{a ',' b})}"},
        {u"(a]b)", "{delim((,),{a ']' b})}"},
        {u"\\", "{'\\'}"},
        {u"a\\+b", "{a '\\' '+' b}"},
        {u"x\U0001D465", "{x '\U0001D465'}"}, // a supplementary character stays whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(parsed(c.text), c.expected);
    }
}

// Every letter, digit and punctuation mark typed shows up in some text node, however the
// grammar takes the input apart.
TEST(OmmlLinear, NoCharacterIsDropped) {
    // The only letters are a, b, α and Γ, so no function name such as sin can form; its letters
    // would end up in the func node's name instead of in a text node.
    const std::u16string alphabet = u"ab1.+-=,;!()[]{}|/_^ ?\u03B1\u0393";
    // Leaves out brackets, bars, slashes, script marks and spaces, which the grammar may turn into
    // structure instead of text.
    const std::u16string counted = u"ab1.+-=,;!?\u03B1\u0393";
    // The fixed seed and the plain modulo below give the same strings on every platform, so a
    // failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        const int length = 1 + int(random() % 14);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        OmmlSeq seq = OmmlLinear::parse(text);
        std::map<char16_t, int> expected;
        for (char16_t c : text)
            if (counted.find(c) != std::u16string::npos) ++expected[c];
        std::map<char16_t, int> found;
        std::u16string texts;
        for (const OmmlCharRef& ref : OmmlEdit::chars(seq)) texts += ref.node->text[size_t(ref.index)];
        for (char16_t c : texts)
            if (counted.find(c) != std::u16string::npos) ++found[c];
        // Comparing whole maps catches duplicated characters as well as lost ones.
        ASSERT_EQ(found, expected) << utf16ToUtf8(text) << " -> " << dumpSeq(&seq);
    }
}

TEST(OmmlLinear, NestingIsCapped) {
    // Each unit opens a new level through a different rule, alone or mixed with another, so the
    // limit has to hold on every one of these paths. None of them contains z, which marks the
    // innermost position.
    const std::vector<std::u16string> units = {u"(",       u"|(",  u"[",   u"a/",     u"\u222B", u"sin ",
                                               u"\u221A(", u"x^(", u"x_(", u"\\sin(", u"(a)^(",  u"\\lim("};
    for (const auto& unit : units) {
        SCOPED_TRACE(utf16ToUtf8(unit));
        std::u16string text;
        for (int i = 0; i < 3000; ++i) text += unit;
        text += u"z";
        OmmlSeq seq = OmmlLinear::parse(text);
        EXPECT_LE(ommlDepth(seq), kOmmlMaxDepth);
        // The lower bound keeps the test from passing with a parser that avoids depth by
        // flattening everything.
        EXPECT_GE(ommlDepth(seq), 100);
        // The innermost character is still there.
        std::string dump = dumpSeq(&seq);
        EXPECT_NE(dump.find('z'), std::string::npos);
    }
}

} // namespace
} // namespace kivo
