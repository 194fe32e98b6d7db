#include "office_engine/word/word_numbering_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::readDocx;

std::string level(int ilvl, const std::string& format, const std::string& text, int start = 1,
                  const std::string& ind = "") {
    return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
           "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text + "\"/>" +
           (ind.empty() ? "" : "<w:pPr>" + ind + "</w:pPr>") + "</w:lvl>";
}

std::string item(int numId, int ilvl, const std::string& pPr = "") {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
           std::to_string(numId) + "\"/></w:numPr>" + pPr + "</w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
}

// Labels of the body paragraphs, "-" for none, joined by "|".
std::string labels(const std::string& numbering, const std::string& body, const std::string& styles = "") {
    DocxFixture f;
    f.body = body;
    if (!numbering.empty()) f.parts.push_back({"word/numbering.xml", f.xml("w:numbering", numbering)});
    if (!styles.empty()) f.parts.push_back({"word/styles.xml", f.xml("w:styles", styles)});
    auto doc = readDocx(f).document;
    std::string out;
    for (const auto& p : doc->paragraphs())
        out += (out.empty() ? "" : "|") + utf16ToUtf8(p->properties->listLabel.value_or(u"-"));
    return out;
}

std::string numbering(const std::string& levels) {
    return "<w:abstractNum w:abstractNumId=\"0\">" + levels +
           "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
}

TEST(WordNumberingReader, LabelsFromLevels) {
    struct Case {
        std::string levels;
        std::string body;
        std::string expected;
    };
    const std::string decimal = level(0, "decimal", "%1.") + level(1, "decimal", "%1.%2.");
    const std::vector<Case> cases = {
        {decimal, item(1, 0) + item(1, 0) + item(1, 0), "1. |2. |3. "},
        {decimal, item(1, 0) + item(1, 0) + item(1, 1) + item(1, 0) + item(1, 1), "1. |2. |2.1. |3. |3.1. "},
        // The level's start fills the parent counters that are still 0; its own counts from 1.
        {level(0, "decimal", "%1.") + level(1, "decimal", "%1.%2.", 4), item(1, 1), "4.1. "},
        {level(0, "decimal", "%1.", 5), item(1, 0), "1. "},
        {level(0, "upperRoman", "%1)"), item(1, 0) + item(1, 0), "1) |2) "},
        {level(0, "decimal", "%1.%2."), item(1, 0), "1. "},
        {level(0, "bullet", "\xEF\x82\xB7") + level(1, "bullet", "o") + level(2, "bullet", "-"),
         item(1, 0) + item(1, 1) + item(1, 2), "\xE2\x80\xA2 |\xE2\x97\xA6 |- "},
        {level(0, "decimal", "\xEF\x82\xA7") + level(1, "decimal", "%1.%2."), item(1, 0) + item(1, 1),
         "\xE2\x80\xA2 |1.1. "},
        {level(0, "none", "Step %1"), item(1, 0), "Step "},
        {level(0, "decimal", ""), item(1, 0), "-"},
        {decimal, item(1, 0) + item(0, 0) + item(7, 0), "1. |-|\xE2\x80\xA2 "},
        {decimal, item(1, 5), "1. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels + " / " + c.expected);
        EXPECT_EQ(labels(numbering(c.levels), c.body), c.expected);
    }
    EXPECT_EQ(labels("", item(3, 0)), "\xE2\x80\xA2 ");
}

TEST(WordNumberingReader, StyleListsAndIndents) {
    std::string styles = "<w:style w:type=\"paragraph\" w:styleId=\"Listed\"><w:pPr><w:numPr><w:numId w:val=\"1\"/>"
                         "</w:numPr></w:pPr></w:style>";
    std::string body = "<w:p><w:pPr><w:pStyle w:val=\"Listed\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>" + item(1, 0);
    EXPECT_EQ(labels(numbering(level(0, "decimal", "%1.")), body, styles), "1. |2. ");

    DocxFixture f;
    f.body = item(1, 0) + item(1, 0, "<w:ind w:left=\"720\"/>");
    f.parts = {{"word/numbering.xml",
                f.xml("w:numbering", numbering(level(0, "decimal", "%1.", 1,
                                                     "<w:ind w:left=\"360\" w:hanging=\"180.5\"/>")))}};
    auto doc = readDocx(f).document;
    auto first = wmlAs<WmlParagraph>(doc->sections[0]->blocks[0])->properties;
    auto second = wmlAs<WmlParagraph>(doc->sections[0]->blocks[1])->properties;
    EXPECT_EQ(first->indent.left, 18);
    EXPECT_NEAR(first->indent.hanging, 9.025, 1e-12);
    EXPECT_EQ(second->indent.left, 36);
    EXPECT_EQ(second->indent.hanging, 0);
}

} // namespace
} // namespace kivo
