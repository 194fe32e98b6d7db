/*
 * Assembles small numbering definitions as XML strings, has a whole document read with them, and
 * compares the labels the paragraphs end up with. Levels go into an abstract definition, item()
 * paragraphs point at a list number, and labels() packs both into a fixture of its own, so
 * counting starts afresh with each call. The last test also looks at the document itself, because
 * a level can supply an indent as well as a label.
 */
#include "office_engine/word/word_numbering_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::readDocx;

// The w:pPr is written only when ind is given, so by default a level brings no paragraph
// properties of its own.
std::string level(int ilvl, const std::string& format, const std::string& text, int start = 1,
                  const std::string& ind = "") {
    return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
           "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text + "\"/>" +
           (ind.empty() ? "" : "<w:pPr>" + ind + "</w:pPr>") + "</w:lvl>";
}

// pPr lands after the numPr in the same w:pPr, which lets a test add direct formatting that
// competes with what the level supplies.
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
    // Labels end in a space, so a list whose bullet is a hyphen yields "- " and stays distinct
    // from the "-" of an unlabelled paragraph.
    for (const auto& p : doc->paragraphs())
        out += (out.empty() ? "" : "|") + utf16ToUtf8(p->properties->listLabel.value_or(u"-"));
    return out;
}

// Ties list 1 to abstract definition 0, so a body has to use numId 1 to reach the given levels.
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
    // In the second case the counters run 1, 2, then 2.1 for the child; going back to level 0
    // gives 3 and resets the child, so the next one is 3.1. A numId of 0 means no label, while the
    // undefined numId 7 gets a plain bullet. Level 5 is not defined either, yet its item is still
    // labelled "1. ".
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
    // The same bullet is the fallback when the package has no numbering part at all.
    EXPECT_EQ(labels("", item(3, 0)), "\xE2\x80\xA2 ");
}

TEST(WordNumberingReader, LevelOverridesChangeTheirOwnListOnly) {
    // Two lists sharing nothing: a bullet list (abstract 0, numId 1) and a decimal list
    // (abstract 1, numId 2) whose num overrides its level 0 with letters in parentheses. The
    // override used to be stored into the abstract definition read last, here the bullets' one:
    // the bullets then read "(1) (2)" and the decimal list kept "1."
    std::string definitions = "<w:abstractNum w:abstractNumId=\"1\">" + level(0, "decimal", "%1.") +
                              "</w:abstractNum><w:abstractNum w:abstractNumId=\"0\">" + level(0, "bullet", "o") +
                              "</w:abstractNum>";
    std::string nums =
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
        "<w:startOverride w:val=\"3\"/>" +
        level(0, "lowerLetter", "(%1)") +
        "</w:lvlOverride></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num>";
    // The lists are interleaved to show that each keeps its own counter. List 3 shares its
    // abstract definition with list 2 but has no override, so its "1. " proves that the override
    // stays with list 2.
    std::string body = item(1, 0) + item(2, 0) + item(1, 0) + item(2, 0) + item(3, 0);
    EXPECT_EQ(labels(definitions + nums, body), "\xE2\x97\xA6 |(1) |\xE2\x97\xA6 |(2) |1. ");
    // An override level without its own ilvl takes the override's; a list whose abstract
    // definition is missing still takes its own override.
    std::string bare =
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"1\"><w:lvl>"
        "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1-%2\"/></w:lvl></w:lvlOverride></w:num>"
        "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"9\"/><w:lvlOverride w:ilvl=\"0\">" +
        level(0, "decimal", "%1)") + "</w:lvlOverride></w:num>";
    // Abstract definition 1 describes level 0 alone, so the level 1 text comes from the override:
    // %1 is the parent's count and %2 its own, giving "1-1".
    EXPECT_EQ(labels(definitions + bare, item(2, 0) + item(2, 1) + item(4, 0)), "1. |1-1 |1) ");
}

TEST(WordNumberingReader, StyleListsAndIndents) {
    std::string styles =
        "<w:style w:type=\"paragraph\" w:styleId=\"Listed\"><w:pPr><w:numPr><w:numId w:val=\"1\"/>"
        "</w:numPr></w:pPr></w:style>";
    std::string body = "<w:p><w:pPr><w:pStyle w:val=\"Listed\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>" + item(1, 0);
    // The first paragraph is in list 1 through its style and the second directly; both advance one
    // counter, and the style's lack of an ilvl means level 0.
    EXPECT_EQ(labels(numbering(level(0, "decimal", "%1.")), body, styles), "1. |2. ");

    DocxFixture f;
    f.body = item(1, 0) + item(1, 0, "<w:ind w:left=\"720\"/>");
    f.parts = {{"word/numbering.xml",
                f.xml("w:numbering",
                      numbering(level(0, "decimal", "%1.", 1, "<w:ind w:left=\"360\" w:hanging=\"180.5\"/>")))}};
    auto doc = readDocx(f).document;
    auto first = wmlAs<WmlParagraph>(doc->sections[0]->blocks[0])->properties;
    auto second = wmlAs<WmlParagraph>(doc->sections[0]->blocks[1])->properties;
    // Indents are stored in twentieths of a point: 360 / 20 = 18, and the fractional 180.5 gives
    // 9.025.
    EXPECT_EQ(first->indent.left, 18);
    EXPECT_NEAR(first->indent.hanging, 9.025, 1e-12);
    EXPECT_EQ(second->indent.left, 36);
    // A direct w:ind replaces the level's indent as a whole: it names no hanging value, so the
    // level's 9.025 is not carried over.
    EXPECT_EQ(second->indent.hanging, 0);
}

} // namespace
} // namespace kivo
