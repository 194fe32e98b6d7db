/*
 * Reads math markup into equation trees and compares their text dumps with expected strings.
 * onRoot puts a pull reader on the first start element, an OmmlIo function reads from there, and
 * dumpSeq or dumpOmml renders the result. Further tests cover how much input a read consumes, how
 * broken markup and extreme nesting are handled, and whether equations from real documents can be
 * read and laid out. The OmmlIo functions expect the reader to stand on the element they read, so
 * its position carries over from one call to the next.
 */
#include "office_engine/word/omml_io.h"

#include "office_engine/word/omml_edit.h"
#include "office_engine/word/omml_layout.h"

#include "office_engine/opc/opc_package.h"
#include "office_engine/io/memory_byte_source.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/word/omml_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace kivo {
namespace {

using testing::dumpOmml;
using testing::dumpSeq;

// Goes into a root start tag right after the element name and a space, and binds both prefixes for
// everything inside.
constexpr const char* kNs =
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The reader standing on the document's first start element.
XmlPullReader onRoot(const std::string& xml) {
    XmlPullReader reader(utf8ToUtf16(xml));
    // next() must run before eventType() is looked at. The loop also ends when input runs out, so
    // markup without an element gives back a reader at its end.
    while (reader.next() && reader.eventType() != XmlEventType::startElement) {}
    return reader;
}

// The outermost braces in the result stand for the m:oMath added here, so an empty body gives {}.
std::string readOMath(const std::string& body) {
    auto reader = onRoot(std::string("<m:oMath ") + kNs + ">" + body + "</m:oMath>");
    OmmlSeq root = OmmlIo::_readSeq(reader);
    return dumpSeq(&root);
}

std::string runXml(const std::string& text) {
    // The text goes in unescaped, so callers must not pass markup characters; the CDATA row writes
    // its own run for that reason.
    return "<m:r><m:t>" + text + "</m:t></m:r>";
}

// Each row fixes one reading rule. Required arguments are filled in when missing, optional ones
// stay absent: a noBar fraction without m:den gives frac.noBar({n},{}), while an n-ary without
// limits gives nary(∫,-,-,{}).
TEST(OmmlIo, Structures) {
    struct Case {
        const char* name;
        // Hide flags act differently by structure. A radical drops its degree when it is hidden
        // and empty, giving rad(-,{x}), but keeps a hidden degree that has content. An n-ary keeps
        // hidden empty limits as {} and records the flags, which "on" and "1" set and "0" clears.
        std::string body;
        // The braces show which wrappers nest. w:ins and w:del add no level, so their run lands in
        // the surrounding sequence as {a b}, while m:box keeps its m:e as a sequence of its own,
        // {a}. The upper limit gives {{{x} {y}}}: the root, one sequence for the structure, then
        // base and limit inside it.
        std::string expected;
    };
    // Several delimiter arguments become one sequence with upright separators between them.
    // Arguments a, empty and c with a comma give {a ',' ',' c}: the empty one adds no content but
    // still gets its separator. Function names have two fallbacks: without m:fName the name is
    // sin, while an m:fName holding only a structure gives an empty name.
    const std::vector<Case> cases = {
        {"a run joins its texts", "<m:r><m:t>a</m:t><m:t>b</m:t></m:r>", "{ab}"},
        {"style p is upright", "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>sin</m:t></m:r>", "{'sin'}"},
        {"other styles are italic", "<m:r><m:rPr><m:sty m:val=\"bi\"/></m:rPr><m:t>x</m:t></m:r>", "{x}"},
        {"a bare t is italic text", "<m:t>y</m:t>", "{y}"},
        {"bar fraction", "<m:f><m:num>" + runXml("1") + "</m:num><m:den>" + runXml("2") + "</m:den></m:f>",
         "{frac({1},{2})}"},
        {"noBar fraction", "<m:f><m:fPr><m:type m:val=\"noBar\"/></m:fPr><m:num>" + runXml("n") + "</m:num></m:f>",
         "{frac.noBar({n},{})}"},
        {"skewed fraction", "<m:f><m:fPr><m:type m:val=\"skw\"/></m:fPr></m:f>", "{frac.skewed({},{})}"},
        {"linear fraction", "<m:f><m:fPr><m:type m:val=\"lin\"/></m:fPr></m:f>", "{frac.linear({},{})}"},
        {"unknown fraction type", "<m:f><m:fPr><m:type m:val=\"odd\"/></m:fPr></m:f>", "{frac({},{})}"},
        {"self-closing structure takes its defaults", "<m:f/>", "{frac({},{})}"},
        {"sub", "<m:sSub><m:e>" + runXml("x") + "</m:e><m:sub>" + runXml("i") + "</m:sub></m:sSub>",
         "{sub({x},{i},-)}"},
        {"sup", "<m:sSup><m:e>" + runXml("x") + "</m:e><m:sup>" + runXml("2") + "</m:sup></m:sSup>",
         "{sup({x},-,{2})}"},
        {"subSup",
         "<m:sSubSup><m:e>" + runXml("x") + "</m:e><m:sub>" + runXml("i") + "</m:sub><m:sup>" + runXml("2") +
             "</m:sup></m:sSubSup>",
         "{subSup({x},{i},{2})}"},
        {"pre-scripts",
         "<m:sPre><m:sub>" + runXml("a") + "</m:sub><m:sup>" + runXml("b") + "</m:sup><m:e>" + runXml("X") +
             "</m:e></m:sPre>",
         "{pre({X},{a},{b})}"},
        {"radical with an empty shown degree", "<m:rad><m:deg/><m:e>" + runXml("x") + "</m:e></m:rad>",
         "{rad({},{x})}"},
        {"square root: the hidden empty degree is dropped",
         "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + runXml("x") + "</m:e></m:rad>",
         "{rad(-,{x})}"},
        {"a hidden degree with content stays",
         "<m:rad><m:radPr><m:degHide/></m:radPr><m:deg>" + runXml("3") + "</m:deg><m:e/></m:rad>", "{rad({3},{})}"},
        {"radical without degree", "<m:rad><m:e>" + runXml("x") + "</m:e></m:rad>", "{rad(-,{x})}"},
        {"n-ary without chr is an integral",
         "<m:nary><m:naryPr><m:limLoc m:val=\"subSup\"/></m:naryPr><m:sub>" + runXml("0") + "</m:sub><m:sup>" +
             runXml("1") + "</m:sup><m:e>" + runXml("f") + "</m:e></m:nary>",
         "{nary(∫,{0},{1},{f})}"},
        {"n-ary limits hidden by their flags",
         "<m:nary><m:naryPr><m:chr m:val=\"∑\"/><m:subHide m:val=\"on\"/><m:supHide m:val=\"1\"/></m:naryPr>"
         "<m:sub/><m:sup/><m:e>" +
             runXml("k") + "</m:e></m:nary>",
         "{nary(∑,{},{},{k})[subHide][supHide]}"},
        {"n-ary hide flag off", "<m:nary><m:naryPr><m:subHide m:val=\"0\"/></m:naryPr><m:sub/></m:nary>",
         "{nary(∫,{},-,{})}"},
        {"chr without val keeps the default", "<m:nary><m:naryPr><m:chr/></m:naryPr></m:nary>", "{nary(∫,-,-,{})}"},
        {"delimiter defaults", "<m:d><m:e>" + runXml("x") + "</m:e></m:d>", "{delim((,),{x})}"},
        {"delimiter with an empty opening side",
         "<m:d><m:dPr><m:begChr m:val=\"\"/><m:endChr m:val=\"]\"/></m:dPr><m:e>" + runXml("x") + "</m:e></m:d>",
         "{delim(,],{x})}"},
        {"several arguments joined with the default separator",
         "<m:d><m:e>" + runXml("a") + "</m:e><m:e>" + runXml("b") + "</m:e></m:d>", "{delim((,),{a '|' b})}"},
        {"several arguments joined with the given separator",
         "<m:d><m:dPr><m:sepChr m:val=\",\"/></m:dPr><m:e>" + runXml("a") + "</m:e><m:e/><m:e>" + runXml("c") +
             "</m:e></m:d>",
         "{delim((,),{a ',' ',' c})}"},
        {"matrix with ragged rows",
         "<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val=\"2\"/></m:mcPr></m:mc></m:mcs></m:mPr>"
         "<m:mr><m:e>" +
             runXml("a") + "</m:e><m:e>" + runXml("b") + "</m:e></m:mr><m:mr><m:e>" + runXml("c") +
             "</m:e></m:mr></m:m>",
         "{m[{a},{b};{c}]}"},
        {"matrix without rows takes two by two", "<m:m/>", "{m[{},{};{},{}]}"},
        {"a row without cells stays empty", "<m:m><m:mr/><m:mr><m:e/></m:mr></m:m>", "{m[;{}]}"},
        {"accent default", "<m:acc><m:e>" + runXml("a") + "</m:e></m:acc>", "{acc(ˆ,{a})}"},
        {"accent with chr", "<m:acc><m:accPr><m:chr m:val=\"~\"/></m:accPr><m:e>" + runXml("a") + "</m:e></m:acc>",
         "{acc(~,{a})}"},
        {"function with a name",
         "<m:func><m:fName>" + runXml("log") + "</m:fName><m:e>" + runXml("x") + "</m:e></m:func>", "{func(log,{x})}"},
        {"function without a name is sin", "<m:func><m:e>" + runXml("x") + "</m:e></m:func>", "{func(sin,{x})}"},
        {"function named by a structure only",
         "<m:func><m:fName><m:limLow><m:e>" + runXml("lim") + "</m:e><m:lim>" + runXml("n") +
             "</m:lim></m:limLow></m:fName><m:e>" + runXml("x") + "</m:e></m:func>",
         "{func(,{x})}"},
        {"lower limit", "<m:limLow><m:e>" + runXml("max") + "</m:e><m:lim>" + runXml("i") + "</m:lim></m:limLow>",
         "{limLow({max},{i})}"},
        {"bar", "<m:bar><m:barPr><m:pos m:val=\"top\"/></m:barPr><m:e>" + runXml("z") + "</m:e></m:bar>", "{bar({z})}"},
        {"bar without e", "<m:bar/>", "{bar({})}"},
        {"an argument element directly in a sequence nests", "<m:e>" + runXml("x") + "</m:e>", "{{x}}"},
        {"foreign wrappers are transparent",
         "<w:ins w:id=\"1\"><w:del>" + runXml("a") + "</w:del></w:ins>" + runXml("b"), "{a b}"},
        {"Word runs inside math give nothing", "<w:r><w:t>zz</w:t></w:r>" + runXml("q"), "{q}"},
        {"unknown math and control properties are skipped",
         "<m:ctrlPr><w:rPr><w:i/></w:rPr></m:ctrlPr><m:foo>" + runXml("gone") + "</m:foo>" + runXml("k"), "{k}"},
        {"equation array as a one-column matrix",
         "<m:eqArr><m:eqArrPr/><m:e>" + runXml("a") + "</m:e><m:e>" + runXml("b") + "</m:e></m:eqArr>", "{m[{a};{b}]}"},
        {"box, border box, phantom and group character keep their argument",
         "<m:box><m:e>" + runXml("a") + "</m:e></m:box><m:borderBox><m:e>" + runXml("b") +
             "</m:e></m:borderBox><m:phantom><m:e>" + runXml("c") +
             "</m:e></m:phantom><m:groupChr><m:groupChrPr><m:chr m:val=\"⏟\"/></m:groupChrPr><m:e>" + runXml("d") +
             "</m:e></m:groupChr>",
         "{{a} {b} {c} {d}}"},
        {"upper limit keeps base and limit",
         "<m:limUpp><m:e>" + runXml("x") + "</m:e><m:lim>" + runXml("y") + "</m:lim></m:limUpp>", "{{{x} {y}}}"},
        {"CDATA text", "<m:r><m:t><![CDATA[<a>]]></m:t></m:r>", "{<a>}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // readOMath builds a fresh reader for each row, so one row cannot shift the position of
        // the next.
        EXPECT_EQ(readOMath(c.body), c.expected);
    }
}

// An element counts as math if its prefix is m, whatever that is bound to, or if its namespace is
// the math one, whatever the prefix. With neither, as for y:r, it is foreign and its text gives
// nothing.
TEST(OmmlIo, MathElementsByPrefixOrNamespace) {
    struct Case {
        const char* name;
        std::string xml;
        std::string expected;
    };
    // These rows are whole documents, because readOMath would bind m through kNs and hide the
    // unbound and rebound cases.
    const std::vector<Case> cases = {
        {"m unbound is still math", "<m:oMath><m:r><m:t>a</m:t></m:r></m:oMath>", "{a}"},
        {"another prefix bound to math",
         "<x:oMath xmlns:x=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><x:r><x:t>b</x:t></x:r>"
         "</x:oMath>",
         "{b}"},
        {"a default namespace of math",
         "<oMath xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><r><t>c</t></r></oMath>", "{c}"},
        {"m bound elsewhere is still math by its prefix",
         "<m:oMath xmlns:m=\"urn:other\"><m:r><m:t>d</m:t></m:r></m:oMath>", "{d}"},
        {"another prefix not bound to math is foreign", "<m:oMath><y:r xmlns:y=\"urn:y\"><y:t>e</y:t></y:r></m:oMath>",
         "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = onRoot(c.xml);
        OmmlSeq root = OmmlIo::_readSeq(reader);
        EXPECT_EQ(dumpSeq(&root), c.expected);
    }
}

TEST(OmmlIo, MathParagraphAndConsumption) {
    // Siblings follow the math paragraph and the empty m:oMath, so a read that takes too much or
    // too little shows up in the names met afterwards.
    auto reader =
        onRoot(std::string("<w:p ") + kNs + "><m:oMathPara><m:oMathParaPr/><m:oMath>" + runXml("a") +
               "</m:oMath><m:oMath>" + runXml("b") + "</m:oMath></m:oMathPara><w:r/><m:oMath/><w:tail/></w:p>");
    ASSERT_TRUE(reader.next());
    ASSERT_EQ(reader.localName(), "oMathPara");
    OmmlEquation para = OmmlIo::_readMathPara(reader);
    // With two m:oMath in one paragraph the later one is the result; a does not appear.
    EXPECT_EQ(dumpSeq(&para.root), "{b}");
    EXPECT_EQ(para.display, OmmlDisplay::display);
    EXPECT_EQ(para.view, OmmlView::professional);
    // The paragraph was consumed: the next start element is the one after it.
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.localName(), "r");
    ASSERT_TRUE(reader.next()); // its synthetic end
    ASSERT_TRUE(reader.next());
    ASSERT_EQ(reader.localName(), "oMath");
    // A self-closing m:oMath gives an empty sequence and does not run on into the sibling after
    // it.
    OmmlSeq empty = OmmlIo::_readSeq(reader);
    EXPECT_TRUE(empty.isEmpty());
    ASSERT_TRUE(reader.next());
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.localName(), "tail");

    auto node = onRoot(std::string("<m:f ") + kNs + "><m:num>" + runXml("1") + "</m:num></m:f>");
    auto frac = OmmlIo::_readNode(node);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer and must not run on
    // null.
    ASSERT_NE(frac, nullptr);
    EXPECT_EQ(dumpOmml(*frac), "frac({1},{})");
    auto unknown = onRoot(std::string("<m:zzz ") + kNs + ">" + runXml("1") + "</m:zzz>");
    // An unknown math element gives null rather than an empty node, which lets a caller skip it.
    EXPECT_EQ(OmmlIo::_readNode(unknown), nullptr);
    auto named = onRoot(std::string("<m:box ") + kNs + "><m:e>" + runXml("1") + "</m:e></m:box>");
    auto seq = OmmlIo::_readNamedSeq(named);
    ASSERT_NE(seq, nullptr);
    // The reader stands on m:box, yet the result is {1} and not {{1}}: the function returns the
    // sequence of the child argument itself. With no such child, as in the self-closing box below,
    // it returns null.
    EXPECT_EQ(dumpSeq(seq.get()), "{1}");
    auto none = onRoot(std::string("<m:box ") + kNs + "/>");
    EXPECT_EQ(OmmlIo::_readNamedSeq(none), nullptr);
}

TEST(OmmlIo, MalformedMarkupRaisesFromTheXmlLayer) {
    // m:t is still open when m:r closes. The mismatch lies beyond the root's start tag, so onRoot
    // returns normally and the exception has to come out of _readSeq.
    auto reader = onRoot(std::string("<m:oMath ") + kNs + "><m:r><m:t>a</m:r></m:oMath>");
    EXPECT_THROW(OmmlIo::_readSeq(reader), XmlParseException);
}

TEST(OmmlIo, DeepNestingIsCapped) {
    // Both ways of nesting are tried: sequences directly inside sequences, and sequences reached
    // through a structure. Each repetition adds one sequence level in either form.
    for (const char* open : {"<m:e>", "<m:f><m:num>"}) {
        SCOPED_TRACE(open);
        // Converted to std::string because comparing two const char pointers would compare
        // addresses, not text.
        const std::string close = std::string(open) == "<m:e>" ? "</m:e>" : "</m:num></m:f>";
        std::string body;
        for (int i = 0; i < 5000; ++i) body += open;
        body += runXml("deep");
        for (int i = 0; i < 5000; ++i) body += close;
        // The run "after" is a sibling of the deep subtree, so it is reached only if the reader
        // skips the rest of that subtree correctly.
        auto reader = onRoot(std::string("<m:oMath ") + kNs + ">" + body + runXml("after") + "</m:oMath>");
        OmmlSeq root = OmmlIo::_readSeq(reader);
        EXPECT_LE(testing::ommlDepth(root), kOmmlMaxDepth);
        // The lower bound catches a reader that gives up too early; without it, a tree cut off
        // near the root would pass the check above.
        EXPECT_GE(testing::ommlDepth(root), kOmmlMaxDepth - 1);
        // The content after the refused subtree is still read.
        ASSERT_FALSE(root.children.empty());
        EXPECT_EQ(dumpOmml(*root.children.back()), "after");
    }
}

void expectLaysOut(const OmmlEquation& equation) {
    LaidOutOmml laid = OmmlLayout::layout(equation, 16);
    // isfinite is needed next to the lower bound because infinity would pass the comparison alone.
    // The same goes for the height.
    EXPECT_TRUE(std::isfinite(laid.width) && laid.width >= 36);
    EXPECT_TRUE(std::isfinite(laid.height) && laid.height >= 25.6);
    // Every slot of the walk has its rectangle, unless it is a hidden limit.
    EXPECT_LE(laid.slots.size(), OmmlEdit::slots(equation.root).size());
}

// Every equation of the corpus documents reads without an exception and lays out.
TEST(OmmlIo, CorpusEquations) {
    auto dir = testing::corpusDir() / "docx";
    std::error_code ec;
    // The error-code overload returns false instead of throwing, so a missing corpus skips the
    // test rather than failing it.
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
    int equations = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        // The extension is compared exactly, so a file ending in .DOCX is passed over.
        if (!entry.is_regular_file() || entry.path().extension() != ".docx") continue;
        SCOPED_TRACE(entry.path().string());
        auto bytes = std::make_shared<ByteBuffer>(testing::readFile(entry.path()));
        // Declared outside the try block so that it outlives it and the loop over the parts can
        // use it.
        std::unique_ptr<OpcPackage> package;
        try {
            package = OpcPackage::openBytes(bytes);
        } catch (const EngineException&) {
            continue; // damaged packages are the repair layer's business
        }
        for (const auto& part : package->parts()) {
            // These are substring tests, not suffix tests, so a name such as
            // word/document.xml.rels would pass too.
            if (part->name().find("word/") == std::string::npos || part->name().find(".xml") == std::string::npos)
                continue;
            std::u16string text;
            try {
                text = package->getPart(part->name())->readText();
            } catch (const EngineException&) {
                // Only this part is given up; the package's other parts are still read.
                continue;
            }
            // A cheap filter before parsing. Searching for the local name finds it under any
            // prefix and covers oMathPara as well; a chance hit in plain text costs only a parse,
            // since isMathElement decides below.
            if (text.find(u"oMath") == std::u16string::npos) continue;
            XmlPullReader reader(text);
            while (reader.next()) {
                if (reader.eventType() != XmlEventType::startElement || !OmmlIo::isMathElement(reader)) continue;
                // Reading the paragraph consumes the m:oMath elements inside it, so the outer loop
                // does not meet them again and the paragraph counts once.
                if (reader.localName() == "oMathPara") {
                    // The braces matter: with OmmlSeq() this line would declare a function. The
                    // variable sits outside the macro because it is used after it; if the read
                    // throws, the failure is recorded and the test goes on with the empty
                    // equation.
                    OmmlEquation eq(OmmlSeq{});
                    EXPECT_NO_THROW(eq = OmmlIo::_readMathPara(reader));
                    // Any value of the variable turns printing on, even an empty one, since only a
                    // null result counts as unset.
                    if (std::getenv("OMML_DUMP")) std::printf("%s\n", dumpSeq(&eq.root).c_str());
                    expectLaysOut(eq);
                    ++equations;
                } else if (reader.localName() == "oMath") {
                    OmmlSeq seq;
                    EXPECT_NO_THROW(seq = OmmlIo::_readSeq(reader));
                    if (std::getenv("OMML_DUMP")) std::printf("%s\n", dumpSeq(&seq).c_str());
                    // The sequence is moved into the equation here, so the dump has to come
                    // before. A lone m:oMath is laid out inline, while _readMathPara sets the
                    // display mode itself.
                    expectLaysOut(OmmlEquation(std::move(seq), OmmlDisplay::inline_));
                    ++equations;
                }
            }
        }
    }
    RecordProperty("equations", equations);
    // A corpus folder that yields no equations fails, unlike a missing one, so a filter above that
    // rejects everything cannot pass unnoticed.
    EXPECT_GT(equations, 0);
    if (std::getenv("OMML_DUMP")) std::printf("%d corpus equations\n", equations);
}

} // namespace
} // namespace kivo
