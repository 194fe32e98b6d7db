/*
 * Checks how styles are looked up, merged along their basedOn chain and written onto a paragraph
 * and its runs. Styles are built by hand and pushed onto a document, which is passed as a raw
 * pointer. Resolving onto a paragraph changes the paragraph and run objects in place, so the tests
 * keep their own pointers to the runs and inspect them afterwards. The last test covers where a
 * style id is searched for: the document, a registry and the built-in styles.
 */
#include "office_engine/word/word_styles.h"

#include "office_engine/word/word_style_registry.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::paragraphOf;
using testing::run;

// Fields other than id and basedOn keep their defaults, so a test sets just the values it expects
// to see win.
std::shared_ptr<WmlStyle> style(std::u16string id, std::optional<std::u16string> basedOn = std::nullopt) {
    auto s = std::make_shared<WmlStyle>();
    s->id = std::move(id);
    s->basedOn = std::move(basedOn);
    return s;
}

std::shared_ptr<WmlParagraph> styledParagraph(std::u16string styleId, std::vector<std::shared_ptr<WmlRun>> runs) {
    auto paragraph = paragraphOf({});
    // The runs are shared, not copied, so a caller sees the resolved values through the pointers
    // it passed in.
    for (auto& r : runs) paragraph->inlines.push_back(r);
    paragraph->properties->styleId = std::move(styleId);
    return paragraph;
}

TEST(WordStyles, Heading1OntoADefaultParagraph) {
    WmlDocument document;
    auto first = run(u"a"), second = run(u"b");
    auto paragraph = styledParagraph(u"Heading1", {first, second});
    WordStyles::resolveOntoParagraph(*paragraph, &document, {}, {});
    EXPECT_EQ(paragraph->properties->spacingBefore, 12);
    EXPECT_EQ(paragraph->properties->spacingAfter, 6);
    EXPECT_EQ(paragraph->properties->headingLevel, 1);
    for (const auto& r : {first, second}) {
        EXPECT_EQ(r->properties->halfPoints, 32);
        EXPECT_TRUE(r->properties->bold);
        EXPECT_EQ(r->properties->asciiFont, u"Arial"); // built-in headings name no font
    }
}

TEST(WordStyles, RunValuesThatGiveWayToTheStyle) {
    WmlDocument document;
    auto custom = style(u"Custom");
    // Style sizes are in points and run sizes in half-points: 10.25 * 2 = 20.5, which has to be
    // rounded to a whole number.
    custom->size = 10.25;
    custom->bold = true;
    custom->asciiFont = u"Cambria";
    custom->csFont = u"Amiri";
    custom->color = u"112233";
    custom->spaceAfter = 14;
    custom->indent = WmlIndent{18, 0, 0, 0};
    custom->numId = 3;
    custom->ilvl = 1;
    document.styles.push_back(custom);

    auto calibri = run(u"a");
    // Calibri counts as a font that was not chosen and yields to Cambria; Times New Roman on the
    // next run is kept as a direct choice.
    calibri->properties->asciiFont = u"Calibri";
    auto times = run(u"b");
    times->properties->asciiFont = u"Times New Roman";
    times->properties->halfPoints = 30;
    times->properties->color = u"00FF00";
    auto off = run(u"c");
    auto paragraph = styledParagraph(u"Custom", {calibri, times, off});
    paragraph->properties->spacingAfter = 8; // explicit 8 counts as not given
    paragraph->properties->explicitSpacingAfter = true;
    // A false bold looks the same whether bold was never mentioned or was switched off. The
    // properties listed in the third argument tell the two apart: calibri and off both start
    // without bold, yet only calibri takes it from the style. Entries are pointers, so they must
    // point at the very properties the run holds.
    WordStyles::resolveOntoParagraph(*paragraph, &document, {off->properties.get()}, {});

    EXPECT_EQ(calibri->properties->halfPoints, 21); // 20.5 goes away from zero
    EXPECT_EQ(calibri->properties->asciiFont, u"Cambria");
    EXPECT_EQ(calibri->properties->csFont, u"Amiri");
    EXPECT_EQ(calibri->properties->color, u"112233");
    EXPECT_TRUE(calibri->properties->bold);
    EXPECT_EQ(times->properties->asciiFont, u"Times New Roman");
    EXPECT_EQ(times->properties->halfPoints, 30);
    EXPECT_EQ(times->properties->color, u"00FF00");
    EXPECT_FALSE(off->properties->bold); // switched off in the file
    EXPECT_EQ(paragraph->properties->spacingAfter, 14);
    EXPECT_EQ(paragraph->properties->indent.left, 18);
    EXPECT_EQ(paragraph->properties->numId, 3);
    EXPECT_EQ(paragraph->properties->ilvl, 1);

    // A style never switches bold off, and a paragraph without a style is left alone.
    auto bold = run(u"x", true);
    auto plainStyle = styledParagraph(u"Normal", {bold});
    WordStyles::resolveOntoParagraph(*plainStyle, &document, {}, {});
    EXPECT_TRUE(bold->properties->bold);
    auto unstyled = paragraphOf({run(u"y")});
    WordStyles::resolveOntoParagraph(*unstyled, &document, {}, {});
    // 8 pt is the default spacing, so this shows that nothing was written.
    EXPECT_EQ(unstyled->properties->spacingAfter, 8);
}

TEST(WordStyles, ResolveMergesAlongBasedOn) {
    WmlDocument document;
    auto child = style(u"Child", u"Heading2");
    child->italic = true;
    document.styles.push_back(child);
    auto merged = WordStyles::resolve(u"Child", &document);
    // Child names no size of its own, so the default 11 pt stands.
    EXPECT_EQ(merged->size, 11);        // sizes are not inherited
    EXPECT_EQ(merged->headingLevel, 2); // heading level is
    EXPECT_TRUE(merged->bold);
    EXPECT_TRUE(merged->italic);
    EXPECT_EQ(merged->spaceBefore, 10);
    // The merged style carries the id that was asked for, not that of the style it is based on.
    EXPECT_EQ(merged->id, u"Child");

    // A and B based on each other: A merges B and stops when A comes round again.
    auto a = style(u"A", u"B");
    auto b = style(u"B", u"A");
    b->bold = true;
    b->color = u"ABCDEF";
    a->spaceBefore = 3;
    document.styles.push_back(a);
    document.styles.push_back(b);
    auto cycle = WordStyles::resolve(u"A", &document);
    EXPECT_EQ(cycle->id, u"A");
    EXPECT_TRUE(cycle->bold);
    EXPECT_EQ(cycle->color, u"ABCDEF");
    EXPECT_EQ(cycle->spaceBefore, 3);

    // Unlike byId, which returns null, resolve falls back to Normal for an unknown id.
    EXPECT_EQ(WordStyles::resolve(u"Missing", &document)->id, u"Normal");
    // A null document is accepted, and the built-in styles are still found.
    EXPECT_EQ(WordStyles::resolve(u"Title", nullptr)->size, 28);

    // A long chain resolves without deep recursion.
    WmlDocument chain;
    // Each style is based on the next, so S19999 at first points at S20000, which is not in the
    // list. Redirecting it to Heading3 gives the chain an end whose heading level has to travel
    // back over 20000 links.
    for (int i = 0; i < 20000; ++i) {
        auto s = style(u"S" + utf8ToUtf16(std::to_string(i)), u"S" + utf8ToUtf16(std::to_string(i + 1)));
        chain.styles.push_back(s);
    }
    chain.styles.back()->basedOn = u"Heading3";
    EXPECT_EQ(WordStyles::resolve(u"S0", &chain)->headingLevel, 3);
}

TEST(WordStyles, LookupOrder) {
    WmlDocument document;
    auto normal = style(u"Normal");
    normal->size = 12;
    document.styles.push_back(normal);
    // The document's Normal hides the built-in one: 12 with the document, 11 without it.
    EXPECT_EQ(WordStyles::byId(u"Normal", &document)->size, 12);
    EXPECT_EQ(WordStyles::byId(u"Normal")->size, 11);
    EXPECT_EQ(WordStyles::byId(u"normal"), nullptr); // ids compare exactly
    EXPECT_EQ(WordStyles::byId(u"Caption")->color, u"666666");

    WordStyleRegistry registry;
    registry.extras().push_back(style(u"Extra"));
    // Nine built-in styles plus the one extra.
    EXPECT_EQ(registry.all().size(), 10u);
    EXPECT_EQ(registry.byId(u"Extra")->id, u"Extra");
    EXPECT_EQ(registry.byId(u"Normal", &document)->size, 12);
    // The registry stays apart from the thread's, which the static look-ups use.
    EXPECT_EQ(WordStyles::byId(u"Extra"), nullptr);
    // Passing the registry makes Extra visible. Without it the thread's registry is used, Extra is
    // not found there and the result is Normal.
    EXPECT_EQ(WordStyles::resolve(u"Extra", nullptr, &registry)->id, u"Extra");
    EXPECT_EQ(WordStyles::resolve(u"Extra", nullptr)->id, u"Normal");
    // Comparing addresses shows that both calls reach one and the same list, so a change made
    // through either is seen through the other.
    EXPECT_EQ(&WordStyles::extras(), &WordStyleRegistry::threadDefault().extras());
    // The thread's extras may outlive a single test, so their number is taken at run time instead
    // of being assumed to be zero.
    EXPECT_EQ(WordStyles::all().size(), 9u + WordStyles::extras().size());
    ASSERT_EQ(WordStyles::builtIns().size(), 9u);
    EXPECT_EQ(WordStyles::builtIns()[8]->id, u"IntenseQuote");
    EXPECT_EQ(WordStyles::builtIns()[8]->name, u"Intense Quote");
}

} // namespace
} // namespace kivo
