/*
 * Feeds small hand-built presentation packages to SlideDeserializer and checks what comes out,
 * from the slide list and slide size down to single shapes, notes, pictures and charts. The
 * helpers in the unnamed namespace return XML fragments as strings. A typical test nests them in
 * SlideDeckBuilder calls, edits the deck's parts and relationships for its odd case, then opens
 * the deck as a package and reads it, so edits have to come before open(). Some tests go below
 * read() and call isHiddenSlide, backgroundColor or SlideTemplates directly. Tests share no state,
 * since each builds its own input.
 */
#include "office_engine/base/engine_exception.h"
#include "office_engine/slide/serial/slide_deserializer.h"
#include "office_engine/slide/serial/slide_templates.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/slide/slide_deck_builder.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::slide;
using kivo::testing::SlideDeckBuilder;

namespace {

// Builds one p:sp element. ph goes verbatim into p:nvPr, so an empty ph gives an ordinary shape
// that inherits nothing. An empty xfrm leaves p:spPr empty, which is how a test asks for an
// inherited position. An empty text drops p:txBody altogether. The text is not escaped, so it must
// not contain characters such as < or &.
std::string placeholder(int id, const std::string& ph, const std::string& text = "", const std::string& xfrm = "") {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"P" + std::to_string(id) + "\"/><p:nvPr>" +
           ph + "</p:nvPr></p:nvSpPr><p:spPr>" + xfrm + "</p:spPr>" +
           (text.empty() ? "" : "<p:txBody><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody>") + "</p:sp>";
}

// The values are written as they stand, in the file's own units (EMU, 12700 to a point). The four
// arguments come back in the same order as the first four members of PmlTransform in the
// expectations.
std::string at(int x, int y, int cx, int cy) {
    return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
           std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// The id and name are fixed, so several pictures on one slide share id 7. Tests tell them apart by
// their order in the shape list.
std::string picture(const std::string& relationshipId, const std::string& xfrm) {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"Picture 6\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
           relationshipId + "\"/></p:blipFill><p:spPr>" + xfrm + "</p:spPr></p:pic>";
}

// The text as UTF-16 with a byte-order mark (ASCII text only).
std::string utf16(const std::string& text, bool littleEndian) {
    // Neither mark contains a zero byte, so building the string from a literal keeps both bytes.
    std::string out = littleEndian ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (char c : text) {
        // The braces matter: they make a string of exactly these two characters, zero byte
        // included. Little-endian 'A' becomes 41 00, big-endian 00 41. Passing the character as a
        // C string would lose the zero.
        if (littleEndian)
            out += std::string{c, '\0'};
        else
            out += std::string{'\0', c};
    }
    return out;
}

ByteView viewOf(const std::string& text) {
    // The text is copied into a shared buffer because callers pass temporaries. In ThemeColourMap
    // the master's string is gone after its statement, while the view made from it is used for
    // several more.
    auto bytes = std::make_shared<ByteBuffer>(text.begin(), text.end());
    return ByteView(bytes);
}

} // namespace

// A package that opens but has no presentation part is not an error: the result has no slides, yet
// still one layout named Blank, so the layout list is not empty.
TEST(SlideDeserializer, PackageWithoutPresentationHasNoSlides) {
    auto package = OpcPackage::openBytes(kivo::testing::zipOf({{"docProps/core.xml", "<x/>"}}));
    auto presentation = SlideDeserializer::read(*package);
    EXPECT_TRUE(presentation->slides.empty());
    ASSERT_EQ(presentation->layouts.size(), 1u);
    EXPECT_EQ(presentation->layouts[0].name, u"Blank");
}

TEST(SlideDeserializer, SlidesComeFromTheSlideListOnly) {
    auto deck = SlideDeckBuilder::standard();
    deck.addSlide(SlideDeckBuilder::slide(placeholder(2, "", "first")));
    deck.addSlide(SlideDeckBuilder::slide(placeholder(2, "", "second")));
    // The third entry names no relationship that exists: its part is found by its position.
    deck.slideIds.push_back("<p:sldId id=\"300\" r:id=\"rId99\"/>");
    deck.parts["ppt/slides/slide3.xml"] = SlideDeckBuilder::slide(placeholder(2, "", "third"));
    // A fourth whose part is missing stays blank.
    deck.slideIds.push_back("<p:sldId id=\"301\"/>");
    // The section list of the extension list repeats the ids and adds no slide.
    deck.afterSlideList =
        "<p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\">"
        "<p14:sectionLst xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\">"
        "<p14:section name=\"One\" id=\"{A}\"><p14:sldIdLst><p14:sldId id=\"256\"/><p14:sldId id=\"257\"/>"
        "</p14:sldIdLst></p14:section><p14:section name=\"Two\" id=\"{B}\"><p14:sldIdLst><p14:sldId id=\"300\"/>"
        "</p14:sldIdLst></p14:section></p14:sectionLst></p:ext></p:extLst>";
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    // Two slides come from addSlide and two from the hand-written entries. Taking the three
    // p14:sldId elements of the sections for slides as well would give seven.
    ASSERT_EQ(presentation->slides.size(), 4u);
    EXPECT_EQ(presentation->sections.size(), 2u);
    EXPECT_EQ(presentation->slideWidth, 12192000);
    EXPECT_EQ(presentation->slideHeight, 6858000);
    const char16_t* texts[] = {u"first", u"second", u"third"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(presentation->slides[i]->shapes.size(), 1u) << i;
        EXPECT_EQ(presentation->slides[i]->shapes[0]->text, texts[i]);
    }
    EXPECT_EQ(presentation->slides[2]->layoutName, u"Blank"); // slide 3 has no relationships
    EXPECT_EQ(presentation->slides[0]->layoutName, u"Title and Content");
    EXPECT_TRUE(presentation->slides[3]->shapes.empty());
    EXPECT_EQ(presentation->slides[3]->layoutName, u"Blank");
}

// The two attributes are judged separately. "12.5" is not a whole number, so the width stays at
// 9144000 and one issue is recorded. 7000000000 is larger than an unsigned 32-bit value can hold
// (4294967295) but is accepted without an issue, so the height needs a 64-bit type.
TEST(SlideDeserializer, SlideSizeThatIsNoNumberKeepsTheSizeWithAnIssue) {
    auto deck = SlideDeckBuilder::standard();
    deck.addSlide(SlideDeckBuilder::slide(""));
    deck.afterSlideList = "<p:sldSz cx=\"12.5\" cy=\"7000000000\"/>";
    auto package = deck.open();
    std::vector<OfficeIssue> issues;
    auto presentation = SlideDeserializer::read(*package, &issues);
    EXPECT_EQ(presentation->slideWidth, 9144000);
    EXPECT_EQ(presentation->slideHeight, 7000000000);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].code, OfficeIssueCode::invalidAttribute);
    EXPECT_EQ(issues[0].part, "/ppt/presentation.xml");
}

// isHiddenSlide works on the slide's XML text, so the cases cover spellings that a text search
// could get wrong: either quote character, spaces around the equals sign, and an attribute whose
// name merely ends in show. The value has to be exactly 0 or false; "00" and "False" leave the
// slide visible.
TEST(SlideDeserializer, HiddenSlides) {
    struct Case {
        const char* attributes;
        bool hidden;
    };
    const Case cases[] = {
        {"", false},
        {" show=\"0\"", true},
        {" show='0'", true},
        {" show=\"false\"", true},
        {" show='false'", true},
        {" show=\"1\"", false},
        {" show = \"0\"", true},
        {" noshow=\"0\"", false},
        {" show=\"00\"", false},
        {" show=\"False\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(SlideDeserializer::isHiddenSlide(SlideDeckBuilder::slide("", c.attributes)), c.hidden);
    }
    // The tag is looked for with its p: prefix, so an unprefixed sld does not count.
    EXPECT_FALSE(SlideDeserializer::isHiddenSlide("<sld show=\"0\">"));
    // A start tag that is never closed gives false, even though its show attribute is complete.
    EXPECT_FALSE(SlideDeserializer::isHiddenSlide("<p:sld show=\"0\""));

    // The same answer has to reach the hidden flag of the slides when a whole deck is read.
    auto deck = SlideDeckBuilder::standard();
    deck.addSlide(SlideDeckBuilder::slide("", " show=\"0\""));
    deck.addSlide(SlideDeckBuilder::slide("", " show=\"1\""));
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    EXPECT_TRUE(presentation->slides[0]->hidden);
    EXPECT_FALSE(presentation->slides[1]->hidden);
}

// backgroundColor gives a literal RGB value set in the slide's own p:bg, and an empty string
// otherwise.
TEST(SlideDeserializer, Background) {
    const std::string solid = "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FFEEDD\"/></a:solidFill></p:bgPr></p:bg>";
    const std::string scheme = "<p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";
    EXPECT_EQ(SlideDeserializer::backgroundColor(viewOf(SlideDeckBuilder::slide("", "", solid))), u"FFEEDD");
    // Two traps in one slide: the background is a style reference with a scheme colour, which is
    // not resolved here, and a shape has a literal fill. Returning 123456 would mean that a
    // shape's fill was taken for the background.
    EXPECT_EQ(SlideDeserializer::backgroundColor(viewOf(SlideDeckBuilder::slide(
                  "<p:sp><p:spPr><a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill></p:spPr></p:sp>", "", scheme))),
              u"");
    // A slide without p:bg gives the same empty string as one with a scheme colour, so a caller
    // cannot tell the two apart from this result.
    EXPECT_EQ(SlideDeserializer::backgroundColor(viewOf(SlideDeckBuilder::slide(""))), u"");
}

TEST(SlideDeserializer, PlaceholdersTakeTheirLayoutsAndMastersPositions) {
    auto deck = SlideDeckBuilder::standard();
    // The layout: a body placeholder of index 1 with its own position, a subtitle of index 13
    // with one, a title without one (it takes the master's), a date only the master lacks.
    deck.parts["ppt/slideLayouts/slideLayout1.xml"] = SlideDeckBuilder::layout(
        "Custom", placeholder(2, "<p:ph type=\"title\"/>") +
                      placeholder(3, "<p:ph idx=\"1\"/>", "layout text", at(1000, 2000, 3000, 4000)) +
                      placeholder(4, "<p:ph type=\"body\" idx=\"13\"/>", "", at(5, 6, 7, 8)) +
                      placeholder(5, "<p:ph type=\"dt\" idx=\"10\"/>"));
    // Each shape takes another route: title by family, body by index 1, subtitle with an unknown
    // index, a centred title with its own position, a date without any position to inherit, and a
    // second shape of index 1.
    deck.addSlide(SlideDeckBuilder::slide(placeholder(2, "<p:ph type=\"title\"/>", "Title") +
                                          placeholder(3, "<p:ph idx=\"1\"/>", "Body") +
                                          placeholder(4, "<p:ph type=\"subTitle\" idx=\"77\"/>", "Sub") +
                                          placeholder(5, "<p:ph type=\"ctrTitle\"/>", "", at(1, 1, 1, 1)) +
                                          placeholder(6, "<p:ph type=\"dt\"/>") + placeholder(7, "<p:ph idx=\"1\"/>")));
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    const auto& shapes = presentation->slides[0]->shapes;
    ASSERT_EQ(shapes.size(), 6u);
    EXPECT_EQ(presentation->slides[0]->layoutName, u"Custom");
    // The layout's title took the master's position, and hands it on.
    EXPECT_EQ(shapes[0]->transform, (PmlTransform{10, 10, 100, 10, 0}));
    EXPECT_EQ(shapes[0]->text, u"Title");
    EXPECT_EQ(shapes[1]->transform, (PmlTransform{1000, 2000, 3000, 4000, 0}));
    EXPECT_EQ(shapes[1]->text, u"Body");
    // No index matches 77: the subtitle takes the layout's first body-family placeholder.
    EXPECT_EQ(shapes[2]->transform, (PmlTransform{1000, 2000, 3000, 4000, 0}));
    // A position of the shape's own wins, although ctrTitle would match the layout's title by
    // family.
    EXPECT_EQ(shapes[3]->transform, (PmlTransform{1, 1, 1, 1, 0}));
    // The layout's date has no position and the master has no date: nothing matches.
    EXPECT_EQ(shapes[4]->transform, PmlTransform{});
    // A layout placeholder is not used up by its first match: both slide shapes of index 1 get its
    // position.
    EXPECT_EQ(shapes[5]->transform, shapes[1]->transform);

    ASSERT_EQ(presentation->layouts.size(), 1u);
    EXPECT_EQ(presentation->layouts[0].name, u"Custom");
    // The layout part declares four placeholders but the layout offers three.
    ASSERT_EQ(presentation->layouts[0].placeholders.size(), 3u);
    EXPECT_EQ(presentation->layouts[0].placeholders[0]->transform, (PmlTransform{10, 10, 100, 10, 0}));
    // Layout placeholders are handed out without their prompt text: "layout text" is dropped, so
    // it cannot end up as content of a new slide.
    EXPECT_EQ(presentation->layouts[0].placeholders[1]->text, u"");
}

// Pins the search order of inheritPlaceholders: a list is tried by index and then by family before
// the next list is looked at. With index 5 and no type, the shape fails the layout's index 9 but
// matches its body family, so it gets {2, 2, 2, 2}. Trying the index across both lists first would
// give the master's {1, 1, 1, 1}.
TEST(SlideDeserializer, EachCandidateListIsSearchedByIndexThenFamily) {
    // The master's placeholder of index 5 would match by index; the layout's body placeholder
    // matches by family and comes first.
    const auto masterBody = std::make_shared<PmlShape>(1, u"m");
    masterBody->placeholder = true;
    masterBody->placeholderIndex = 5;
    masterBody->transform = PmlTransform{1, 1, 1, 1, 0};
    const auto layoutBody = std::make_shared<PmlShape>(2, u"l");
    layoutBody->placeholder = true;
    layoutBody->placeholderType = u"body";
    layoutBody->placeholderIndex = 9;
    layoutBody->transform = PmlTransform{2, 2, 2, 2, 0};
    auto shape = std::make_shared<PmlShape>(3, u"s");
    shape->placeholder = true;
    shape->placeholderIndex = 5;
    PmlShapeSet positioned;
    // The call takes pointers to these vectors, so they are named locals that outlive it. Their
    // order in the argument is the order of precedence, layout before master.
    const std::vector<std::shared_ptr<PmlShape>> layoutList = {layoutBody}, masterList = {masterBody};
    SlideTemplates::inheritPlaceholders({shape}, positioned, {&layoutList, &masterList});
    EXPECT_EQ(shape->transform, layoutBody->transform);
    // A shape that received a position is also entered in the set, keyed by its raw pointer.
    EXPECT_TRUE(positioned.contains(shape.get()));

    // Family matching folds several types together: ctrTitle counts as title, while a missing
    // type, obj and subTitle count as body. Types such as dt and sldNum stand for themselves, so a
    // date cannot take a body's position.
    struct Case {
        const char16_t* type;
        const char16_t* family;
    };
    const Case families[] = {{u"title", u"title"}, {u"ctrTitle", u"title"}, {u"", u"body"}, {u"obj", u"body"},
                             {u"body", u"body"},   {u"subTitle", u"body"},  {u"dt", u"dt"}, {u"sldNum", u"sldNum"}};
    for (const auto& c : families) EXPECT_EQ(SlideTemplates::placeholderFamily(c.type), c.family);
}

// A colour map joins the theme's colour slots with the names that slides use, such as bg1 and tx1,
// which the master points at slots.
TEST(SlideDeserializer, ThemeColourMap) {
    const std::string theme = SlideDeckBuilder::theme("4472c4", "000000", "FFFFFF");
    const ByteView themeBytes = viewOf(theme);
    // This master swaps the usual roles: bg1 points at dk1 (000000) and tx1 at lt1 (FFFFFF), so a
    // reader that ignored p:clrMap would return the two colours the wrong way round.
    const ByteView masterBytes = viewOf(SlideDeckBuilder::master("", "<p:clrMap bg1=\"dk1\" tx1=\"lt1\"/>"));
    PmlColorMap mapped = SlideTemplates::colorMap(&themeBytes, &masterBytes);
    EXPECT_EQ(mapped[u"bg1"], u"000000");
    EXPECT_EQ(mapped[u"tx1"], u"FFFFFF");
    EXPECT_EQ(mapped[u"dk1"], u"000000"); // from sysClr's lastClr
    // The theme was given 4472c4: stored values are in upper case, so colours can be compared as
    // plain strings.
    EXPECT_EQ(mapped[u"accent1"], u"4472C4");
    EXPECT_FALSE(mapped.contains(u"dk2")); // an eight-digit value is not stored
    EXPECT_FALSE(mapped.contains(u"tx2"));

    // Without a master the usual mapping applies, bg1 to lt1 and tx1 to dk1. Without a theme there
    // are no colours to point at, so the map is empty even though the master has a mapping.
    PmlColorMap plain = SlideTemplates::colorMap(&themeBytes, nullptr);
    EXPECT_EQ(plain[u"bg1"], u"FFFFFF");
    EXPECT_EQ(plain[u"tx1"], u"000000");
    EXPECT_TRUE(SlideTemplates::colorMap(nullptr, &masterBytes).empty());

    // A slide's scheme colours follow its master's mapping.
    auto deck = SlideDeckBuilder::standard();
    deck.parts["ppt/slideMasters/slideMaster1.xml"] = SlideDeckBuilder::master("", "<p:clrMap bg1=\"dk1\"/>");
    deck.addSlide(
        SlideDeckBuilder::slide("<p:sp><p:spPr><a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill></p:spPr></p:sp>"));
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    EXPECT_EQ(presentation->slides[0]->shapes[0]->fillColor, u"000000");
}

// SlideTemplates caches by normalised part name, so slides that share a layout share one parsed
// object.
TEST(SlideDeserializer, LayoutsAndMastersAreParsedOnce) {
    auto deck = SlideDeckBuilder::standard();
    deck.addSlide(SlideDeckBuilder::slide(""));
    deck.addSlide(SlideDeckBuilder::slide(""));
    auto package = deck.open();
    SlideTemplates templates(*package, nullptr);
    // The first name contains a ".." step and resolves to the second one. If the raw string were
    // the key, the layout would be parsed twice and the pointers would differ.
    auto first = templates.layout("/ppt/slides/../slideLayouts/slideLayout1.xml");
    auto second = templates.layout("/ppt/slideLayouts/slideLayout1.xml");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Two parts for two requests: the layout and the master it pulls in. Asking for that master by
    // name afterwards returns the same object.
    EXPECT_EQ(templates.partsParsed(), 2u);
    EXPECT_EQ(first->master, templates.master("/ppt/slideMasters/slideMaster1.xml"));
    EXPECT_EQ(templates.layout("/ppt/slideLayouts/missing.xml"), nullptr);
    // A missing layout gives null and does not raise the count.
    EXPECT_EQ(templates.partsParsed(), 2u);
}

// Layouts are collected in two steps: first those that slides use, then the others listed by the
// masters reached through them. No slide refers to slideLayout2 here; it is found by way of slide,
// layout 1 and master.
TEST(SlideDeserializer, LayoutsOfEveryReachedMaster) {
    auto deck = SlideDeckBuilder::standard();
    deck.parts["ppt/slideLayouts/slideLayout2.xml"] =
        SlideDeckBuilder::layout("Unused", placeholder(2, "<p:ph type=\"title\"/>", "Click", at(1, 2, 3, 4)));
    deck.relationships["ppt/slideLayouts/slideLayout2.xml"] = {
        {"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}};
    // The unused layout is put at the front of the master's relationships, so the order checked
    // below cannot come from relationship order alone.
    deck.relationships["ppt/slideMasters/slideMaster1.xml"].insert(
        deck.relationships["ppt/slideMasters/slideMaster1.xml"].begin(),
        {"rId9", "slideLayout", "../slideLayouts/slideLayout2.xml"});
    deck.addSlide(SlideDeckBuilder::slide(""));
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    ASSERT_EQ(presentation->layouts.size(), 2u);
    EXPECT_EQ(presentation->layouts[0].name, u"Title and Content"); // used by a slide: first
    EXPECT_EQ(presentation->layouts[1].name, u"Unused");
    ASSERT_EQ(presentation->layouts[1].placeholders.size(), 1u);
    EXPECT_EQ(presentation->layouts[1].placeholders[0]->text, u"");
    EXPECT_EQ(presentation->layouts[1].placeholders[0]->transform, (PmlTransform{1, 2, 3, 4, 0}));

    // A deck whose slides reach no layout keeps the blank one.
    auto bare = SlideDeckBuilder();
    // The slide part is added by hand and without relationships, so no layout can be reached from
    // it.
    bare.parts["ppt/slides/slide1.xml"] = SlideDeckBuilder::slide("");
    bare.slideIds.push_back("<p:sldId id=\"256\"/>");
    auto barePackage = bare.open();
    auto barePresentation = SlideDeserializer::read(*barePackage);
    ASSERT_EQ(barePresentation->layouts.size(), 1u);
    EXPECT_EQ(barePresentation->layouts[0].name, u"Blank");
}

// The text of each notes shape is trimmed and the pieces are joined with a line break. The slide
// image has no text and adds no empty line, while the slide number's "2" is kept like other text.
TEST(SlideDeserializer, NotesAreTheNotesSlidesTexts) {
    auto deck = SlideDeckBuilder::standard();
    deck.addSlide(SlideDeckBuilder::slide(""), {{"rId5", "notesSlide", "../notesSlides/notesSlide1.xml"}});
    deck.parts["ppt/notesSlides/notesSlide1.xml"] =
        "<p:notes " + std::string(kivo::testing::kPmlNamespaces) + "><p:cSld><p:spTree>" +
        placeholder(2, "<p:ph type=\"sldImg\"/>") + placeholder(3, "<p:ph type=\"body\" idx=\"1\"/>", "  Say hello ") +
        placeholder(4, "<p:ph type=\"sldNum\" idx=\"5\"/>", "2") + "</p:spTree></p:cSld></p:notes>";
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    EXPECT_EQ(presentation->slides[0]->notes, u"Say hello\n2");
}

// Shapes keep document order, so index 0 is the rotated picture, 1 the linked one, 2 the second
// use of rId2, 3 the chart and 4 the picture whose relationship does not exist.
TEST(SlideDeserializer, PicturesAndCharts) {
    auto deck = SlideDeckBuilder::standard();
    deck.parts["ppt/media/image1.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    deck.parts["ppt/charts/chart1.xml"] =
        "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
        "<c:pieChart><c:ser><c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>3</c:v></c:pt></c:numCache></c:numRef>"
        "</c:val></c:ser></c:pieChart></c:plotArea></c:chart></c:chartSpace>";
    const std::string chartFrame =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Chart 8\"/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"254000\" cy=\"127000\"/></p:xfrm><a:graphic><a:graphicData>"
        "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId3\"/>"
        "</a:graphicData></a:graphic></p:graphicFrame>";
    // DrawingML counts angles in 60000ths of a degree, so 5400000 is 90 degrees. The extents
    // divide by 12700 to 100 by 50.
    const std::string rotated =
        "<a:xfrm rot=\"5400000\" flipV=\"1\"><a:off x=\"0\" y=\"0\"/>"
        "<a:ext cx=\"1270000\" cy=\"635000\"/></a:xfrm>";
    deck.addSlide(
        SlideDeckBuilder::slide(picture("rId2", rotated) + picture("rId4", at(0, 0, 12700, 12700)) +
                                picture("rId2", at(0, 0, 25400, 25400)) + chartFrame + picture("rIdMissing", "")),
        {{"rId2", "image", "../media/image1.png"},
         {"rId3", "chart", "../charts/chart1.xml"},
         {"rId4", "image", "file:///C:/pictures/linked.png", true}});
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    const auto& shapes = presentation->slides[0]->shapes;
    ASSERT_EQ(shapes.size(), 5u);

    const OfficeVisual& bound = *shapes[0]->visual;
    EXPECT_EQ(bound.kind, OfficeVisualKind::picture);
    EXPECT_EQ(bound.width, 100);
    EXPECT_EQ(bound.height, 50);
    ASSERT_NE(bound.imageBytes, nullptr);
    // Eight signature bytes plus the six of "pixels".
    EXPECT_EQ(bound.imageBytes->size(), 14u);
    EXPECT_EQ(bound.picture.rotation, 90);
    EXPECT_TRUE(bound.picture.flipV);
    EXPECT_EQ(bound.title, u""); // the picture visual read with the shape has no title

    ASSERT_NE(shapes[1]->visual, nullptr);
    EXPECT_EQ(shapes[1]->visual->imageBytes, nullptr); // linked: no part, no bytes
    // Not the frame's own extent, which would come to 12700 / 12700 = 1.
    EXPECT_EQ(shapes[1]->visual->width, 360);
    EXPECT_EQ(shapes[2]->visual->width, 2);
    // Both pictures use the same image part but need separate visuals, because the size is stored
    // in the visual: 100 wide here, 2 there.
    EXPECT_NE(shapes[2]->visual, shapes[0]->visual);

    ASSERT_NE(shapes[3]->visual, nullptr);
    EXPECT_EQ(shapes[3]->visual->kind, OfficeVisualKind::chartPie);
    // Neither the chart part nor this expectation uses the frame's name, "Chart 8".
    EXPECT_EQ(shapes[3]->visual->title, u"Chart");
    EXPECT_EQ(shapes[3]->visual->width, 20);
    EXPECT_EQ(shapes[3]->visual->height, 10);
    // An unknown relationship id still leaves a picture visual on the shape, just without bytes,
    // and the read goes on.
    EXPECT_EQ(shapes[4]->visual->imageBytes, nullptr);
}

// Strict files use other namespace and relationship type URIs for the same content. The test
// changes both and expects layout, inherited position, picture bytes and notes to be found as
// before.
TEST(SlideDeserializer, StrictDecksReadLikeTransitionalOnes) {
    auto deck = SlideDeckBuilder::standard();
    deck.typeBase = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
    // These three bytes are no real PNG; the picture still gets them, so reading does not depend
    // on decoding the image.
    deck.parts["ppt/media/image1.png"] = "png";
    deck.addSlide(SlideDeckBuilder::slide(placeholder(2, "<p:ph type=\"title\"/>", "T") +
                                          picture("rId2", at(0, 0, 12700, 12700))),
                  {{"rId2", "image", "../media/image1.png"}, {"rId5", "notesSlide", "../notesSlides/n1.xml"}});
    deck.parts["ppt/notesSlides/n1.xml"] = "<p:notes " + std::string(kivo::testing::kPmlNamespaces) +
                                           "><p:cSld><p:spTree>" + placeholder(3, "", "note") +
                                           "</p:spTree></p:cSld></p:notes>";
    // The replaced part names rId100 itself, so it depends on the id the builder gives to the
    // first slide's relationship.
    deck.parts["ppt/presentation.xml"] =
        "<p:presentation xmlns:p=\"http://purl.oclc.org/ooxml/presentationml/main\" "
        "xmlns:r=\"http://purl.oclc.org/ooxml/officeDocument/relationships\"><p:sldIdLst>"
        "<p:sldId id=\"256\" r:id=\"rId100\"/></p:sldIdLst></p:presentation>";
    // The slide's part has an unusual name, reachable only through its relationship.
    deck.relationships["ppt/presentation.xml"][0].target = "slides/intro.xml";
    // The part is moved, not copied: a slide1.xml left behind could be found by its position and
    // hide a failure to follow the relationship.
    deck.parts["ppt/slides/intro.xml"] = deck.parts["ppt/slides/slide1.xml"];
    deck.parts.erase("ppt/slides/slide1.xml");
    // Relationships are stored under the name of their part, so they have to move with it, or the
    // slide would lose its layout, picture and notes.
    deck.relationships["ppt/slides/intro.xml"] = deck.relationships["ppt/slides/slide1.xml"];
    deck.relationships.erase("ppt/slides/slide1.xml");
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    ASSERT_EQ(presentation->slides.size(), 1u);
    const PmlSlide& slide = *presentation->slides[0];
    EXPECT_EQ(slide.layoutName, u"Title and Content");
    ASSERT_EQ(slide.shapes.size(), 2u);
    EXPECT_EQ(slide.shapes[0]->transform, (PmlTransform{10, 10, 100, 10, 0}));
    ASSERT_NE(slide.shapes[1]->visual->imageBytes, nullptr);
    EXPECT_EQ(slide.notes, u"note");
}

// Malformed XML and undecodable text inside a slide stop the whole read with an exception, in
// contrast to a bad attribute value, which is reported as an issue while reading continues.
TEST(SlideDeserializer, FailuresThatEndTheRead) {
    auto deck = SlideDeckBuilder::standard();
    // The p:sp is never closed, so the next end tag does not match it.
    deck.addSlide(SlideDeckBuilder::slide("<p:sp>"));
    auto package = deck.open();
    EXPECT_THROW(SlideDeserializer::read(*package), XmlParseException);

    auto badText = SlideDeckBuilder::standard();
    // C3 starts a two-byte UTF-8 sequence, but a "<" follows it. The tags themselves are well
    // formed, and the failure is a FormatException.
    badText.addSlide(
        SlideDeckBuilder::slide("<p:sp><p:txBody><a:p><a:r><a:t>\xC3</a:t></a:r></a:p></p:txBody></p:sp>"));
    auto badPackage = badText.open();
    EXPECT_THROW(SlideDeserializer::read(*badPackage), FormatException);

    // A shape id that is no number is not one of them.
    auto odd = SlideDeckBuilder::standard();
    odd.addSlide(SlideDeckBuilder::slide("<p:sp><p:nvSpPr><p:cNvPr id=\"two\" name=\"x\"/></p:nvSpPr></p:sp>"));
    auto oddPackage = odd.open();
    std::vector<OfficeIssue> issues;
    auto presentation = SlideDeserializer::read(*oddPackage, &issues);
    // The 2 is a substitute id, not the word "two" understood as a number; the one issue records
    // that the attribute was bad.
    EXPECT_EQ(presentation->slides[0]->shapes[0]->id, 2);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].part, "/ppt/slides/slide1.xml");
}

// Both byte orders are covered in one deck, little-endian for the layout and big-endian for the
// slide. The slide's title has no position, so getting {4, 5, 6, 7} requires both parts to be
// decoded and matched with each other.
TEST(SlideDeserializer, PartsInUtf16WithAByteOrderMarkRead) {
    auto deck = SlideDeckBuilder::standard();
    deck.parts["ppt/slideLayouts/slideLayout1.xml"] =
        utf16("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>" +
                  SlideDeckBuilder::layout("Wide", placeholder(2, "<p:ph type=\"title\"/>", "", at(4, 5, 6, 7))),
              true);
    deck.addSlide(utf16(SlideDeckBuilder::slide(placeholder(2, "<p:ph type=\"title\"/>", "Hi")), false));
    auto package = deck.open();
    auto presentation = SlideDeserializer::read(*package);
    const PmlSlide& slide = *presentation->slides[0];
    EXPECT_EQ(slide.layoutName, u"Wide");
    ASSERT_EQ(slide.shapes.size(), 1u);
    EXPECT_EQ(slide.shapes[0]->text, u"Hi");
    EXPECT_EQ(slide.shapes[0]->transform, (PmlTransform{4, 5, 6, 7, 0}));

    auto odd = SlideDeckBuilder::standard();
    // The mark and the text take an even number of bytes, so the extra "x" leaves half a UTF-16
    // code unit at the end, which is refused rather than dropped.
    odd.addSlide(utf16(SlideDeckBuilder::slide(""), true) + "x");
    auto oddPackage = odd.open();
    EXPECT_THROW(SlideDeserializer::read(*oddPackage), FormatException);
}
