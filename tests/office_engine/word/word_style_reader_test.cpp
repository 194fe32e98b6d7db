/*
 * Feeds small Word documents through the reader and checks what becomes of their styles. Each body
 * goes into a fixture beside a shared styles part and is read once. The result is then examined in
 * two places: the style list kept on the document, where a style still has its basedOn link, and
 * the paragraphs and runs, whose properties already hold the values baked in from their style. The
 * last test leaves the styles part out and passes in a registry of its own.
 */
#include "office_engine/word/word_style_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::readDocx;

// Values are in file units: sz in half-points (28 is 14 pt), spacing and indents in twentieths of
// a point (240 is 12 pt). Heading1 reuses a built-in id and Twice appears two times, so adding,
// removing or reordering a style here shifts the indexes and counts the first test expects.
const std::string kStyles =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Big\"><w:name w:val=\"Big one\"/><w:rPr><w:sz w:val=\"28\"/>"
    "</w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Small\"><w:basedOn w:val=\"Big\"/><w:rPr><w:sz w:val=\"22\"/></w:rPr>"
    "</w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Spaced\"><w:pPr><w:spacing w:after=\"240\"/>"
    "<w:ind w:left=\"12.5\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/>"
    "<w:rFonts w:ascii=\"Georgia\"/><w:color w:val=\"C00000\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:rPr><w:color w:val=\"123456\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Twice\"><w:rPr><w:color w:val=\"111111\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Twice\"><w:rPr><w:color w:val=\"222222\"/></w:rPr></w:style>";

// Holding the document here keeps it alive for the look-ups that take only a raw pointer to it.
struct Read {
    std::shared_ptr<WmlDocument> document;
    std::vector<WmlStyleRef> extras;
};

Read readWithStyles(const std::string& body) {
    DocxFixture f;
    f.body = body;
    f.parts = {{"word/styles.xml", f.xml("w:styles", kStyles)}};
    auto result = readDocx(f);
    return {result.document, result.extras};
}

std::shared_ptr<WmlParagraph> paragraph(const Read& read, size_t index) {
    return wmlAs<WmlParagraph>(read.document->sections[0]->blocks[index]);
}

std::shared_ptr<WmlRun> runAt(const Read& read, size_t index, size_t runIndex = 0) {
    return wmlAs<WmlRun>(paragraph(read, index)->inlines.at(runIndex));
}

// The paragraph additions follow pStyle inside pPr, while rPr lands on the single run, so a test
// can set direct values against those of the style.
std::string styled(const std::string& style, const std::string& rPr = "", const std::string& pPr = "") {
    return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" + pPr + "</w:pPr><w:r><w:rPr>" + rPr +
           "</w:rPr><w:t>x</w:t></w:r></w:p>";
}

TEST(WordStyleReader, StylesAreReadFlatAndListed) {
    auto read = readWithStyles(styled("Big"));
    // Seven counts both Twice entries, as the document's list keeps duplicates; docDefaults adds
    // none.
    ASSERT_EQ(read.document->styles.size(), 7u);
    EXPECT_EQ(read.document->styles[0]->name, u"Big one");
    EXPECT_EQ(read.document->styles[0]->size, 14);
    EXPECT_EQ(read.document->styles[1]->basedOn, u"Big");
    // 12.5 / 20 = 0.625 pt, so fractions of a file unit survive.
    EXPECT_NEAR(read.document->styles[2]->indent->left, 0.625, 1e-12);
    // Outline levels count from 0 in the file, heading levels from 1.
    EXPECT_EQ(read.document->styles[3]->headingLevel, 1);
    // Heading1 is built in, so it stays out of the extras yet is the document's own; of two
    // styles with one id the first is found.
    std::vector<std::u16string> extraIds;
    for (const auto& s : read.extras) extraIds.push_back(s->id);
    // The extras follow file order and take a repeated id once.
    EXPECT_EQ(extraIds, (std::vector<std::u16string>{u"Big", u"Small", u"Spaced", u"Strong", u"Twice"}));
    EXPECT_EQ(WordStyles::byId(u"Heading1", read.document.get())->color, u"123456");
    EXPECT_EQ(WordStyles::byId(u"Twice", read.document.get())->color, u"111111");
}

TEST(WordStyleReader, BakingFillsOnlyDefaultLookingValues) {
    auto read = readWithStyles(styled("Small") + styled("Big") + styled("Spaced", "", "<w:spacing w:after=\"160\"/>") +
                               styled("Spaced", "", "<w:spacing w:after=\"200\"/>") +
                               styled("Strong", "<w:b w:val=\"0\"/><w:rFonts w:ascii=\"Calibri\"/>") +
                               styled("Strong", "<w:rFonts w:ascii=\"Courier New\"/>") + styled("Heading1") +
                               "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>plain</w:t></w:r></w:p>");
    EXPECT_EQ(runAt(read, 0)->properties->halfPoints, 22); // size is never inherited
    EXPECT_EQ(runAt(read, 1)->properties->halfPoints, 28);
    // 160 / 20 = 8 pt equals the default, so the style's 240 / 20 = 12 pt replaces it; the 200 /
    // 20 = 10 pt of the next paragraph stays.
    EXPECT_EQ(paragraph(read, 2)->properties->spacingAfter, 12); // 8 counts as unset
    EXPECT_EQ(paragraph(read, 3)->properties->spacingAfter, 10);
    EXPECT_NEAR(paragraph(read, 2)->properties->indent.left, 0.625, 1e-12);
    auto off = runAt(read, 4)->properties;
    // The run's own w:b of 0 outranks the bold of Strong, whereas its Calibri looks like the
    // default font and gives way to Georgia.
    EXPECT_FALSE(off->bold);
    EXPECT_EQ(off->asciiFont, u"Georgia");
    EXPECT_EQ(off->color, u"C00000");
    EXPECT_EQ(paragraph(read, 4)->properties->headingLevel, 1);
    auto on = runAt(read, 5)->properties;
    EXPECT_TRUE(on->bold);
    EXPECT_EQ(on->asciiFont, u"Courier New");
    EXPECT_EQ(runAt(read, 6)->properties->color, u"123456");
    EXPECT_TRUE(runAt(read, 7)->properties->bold);
}

TEST(WordStyleReader, WithoutAStylesPartTheExtrasStay) {
    WordStyleRegistry styles;
    styles.extras() = {std::make_shared<WmlStyle>(WmlStyle{u"Kept"})};
    DocxFixture f;
    f.body = styled("Title");
    // The registry is moved into the call, so afterwards the extras are read from the result.
    auto result = readDocx(f, std::move(styles));
    ASSERT_EQ(result.extras.size(), 1u);
    EXPECT_EQ(result.extras[0]->id, u"Kept");
    EXPECT_TRUE(result.document->styles.empty());
    // The built-in Title still bakes.
    auto title = wmlAs<WmlParagraph>(result.document->sections[0]->blocks[0]);
    // 22 half-points is the 11 pt default, so another size shows that Title reached the run.
    EXPECT_NE(wmlAs<WmlRun>(title->inlines[0])->properties->halfPoints, 22);
}

} // namespace
} // namespace kivo
