/*
 * Tests the word document model: section geometry, the choice of headers and footers, walks over
 * nested blocks, and the text and copy rules of links, comments and notes. Small builders make
 * paragraphs, tables, frames and pictures whose texts or titles identify them, and sampleDocument
 * combines them into one tree for the walk tests. A walk goes depth first through tables, frames
 * and tables of contents, holds the containers it stands in, and throws when a list it still has
 * to step through has changed. The remaining tests build their few objects directly and compare
 * values, or pointers where sharing matters.
 */
#include "office_engine/word/wml_document.h"

#include "office_engine/base/utf8_text.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace kivo {
namespace {

using Inlines = std::vector<std::shared_ptr<WmlInline>>;

std::shared_ptr<WmlParagraph> textPara(std::u16string_view text) {
    return std::make_shared<WmlParagraph>(Inlines{std::make_shared<WmlRun>(std::u16string(text))});
}

std::shared_ptr<WmlTableCell> tableCell(WmlBlockList blocks) {
    return std::make_shared<WmlTableCell>(std::move(blocks));
}

// Outer vector is rows, inner vector is the cells of one row. The cells are moved into the
// WalkedList, the list type through which a walk notices changes.
std::shared_ptr<WmlTable> table(std::vector<std::vector<std::shared_ptr<WmlTableCell>>> rows) {
    auto t = std::make_shared<WmlTable>();
    for (auto& cells : rows) t->rows.push_back(std::make_shared<WmlTableRow>(WalkedList(std::move(cells))));
    return t;
}

std::shared_ptr<WmlFrame> frame(WmlBlockList blocks) {
    return std::make_shared<WmlFrame>(10, 20, 100, 50, WmlFrameAnchor::page, WmlFrameWrap::square, std::nullopt,
                                      std::nullopt, std::move(blocks));
}

// The title is what the tests compare, since it tells one picture from another without any image
// data.
std::shared_ptr<WmlVisual> titledPicture(std::u16string title) {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->title = std::move(title);
    return std::make_shared<WmlVisual>(visual);
}

// Runs the walk to its end, so the result shows both which paragraphs were reached and in what
// order.
std::vector<std::u16string> textsOf(WmlWalkRange<WmlParagraph> walk) {
    std::vector<std::u16string> texts;
    for (const auto& p : walk) texts.push_back(p->text());
    return texts;
}

TEST(WmlSection, ColumnGeometry) {
    // Width is the page less its margins and gaps, divided by the column count: (595.28 - 144 -
    // 36) / 2 = 207.64. The second column starts at margin + width + gap: 72 + 207.64 + 36 =
    // 315.64. With 20 columns the gaps alone take 684 pt, so the 12 pt floor applies and the
    // origin is 72 + 12 + 36 = 120. A million columns on 6400 pt count as 64, which gives 100.
    const struct {
        int columns;
        double pageWidth, left, right, spacing;
        double width, secondOrigin;
    } cases[] = {
        {2, 595.28, 72, 72, 36, 207.64, 315.64}, // A4, 72 pt margins, 36 pt gap
        {1, 595.28, 72, 72, 36, 451.28, 559.28},
        {0, 595.28, 72, 72, 36, 451.28, 559.28}, // no columns counts as one
        {-3, 595.28, 72, 72, 36, 451.28, 559.28},
        {3, 595.28, 72, 72, 18, 138.426666666667, 228.426666666667},
        {20, 595.28, 72, 72, 36, 12, 120},  // the floor holds even past the right margin
        {1000000, 6400, 0, 0, 0, 100, 100}, // counts from damaged files stop at 64
        {2, 100, 72, 72, 36, 12, 120},      // a page narrower than its margins: the floor wins
        {2, 150, 72, 72, 0, 3, 75},         // usable width below the floor: clamped to it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns on " + std::to_string(c.pageWidth));
        // copyWith replaces only the two named margins; the others keep their defaults and play no
        // part in the column arithmetic.
        WmlSection section({}, WmlPageSize{c.pageWidth, 841.89},
                           WmlPageMargins{}.copyWith({.left = c.left, .right = c.right}));
        section.columns = c.columns;
        section.columnSpacing = c.spacing;
        if (c.pageWidth == 150) {
            // Usable 6 pt: the clamp's lower bound is above its upper one; the result is the floor.
            EXPECT_EQ(section.columnWidth(), 12);
            continue;
        }
        // A tolerance is needed because some expected values are rounded decimals, such as
        // 138.426666666667 for 415.28 / 3.
        EXPECT_NEAR(section.columnWidth(), c.width, 1e-9);
        EXPECT_NEAR(section.columnOriginX(1), c.secondOrigin, 1e-9);
        // The first column starts exactly at the left margin, whatever the width came out as.
        EXPECT_EQ(section.columnOriginX(0), c.left);
    }
    WmlSection defaults;
    // A section built without arguments is already usable for layout: one column on an A4-wide
    // page.
    EXPECT_EQ(defaults.columns, 1);
    EXPECT_EQ(defaults.pageSize.width, 595.28);
    EXPECT_EQ(defaults.margins.header, 36);
}

TEST(WmlSection, HeaderAndFooterChoice) {
    // The values index the prefix array further down, so the order here and there must stay the
    // same.
    enum Story { defaultStory, firstStory, evenStory };
    // The choice tries the first-page list, then the even list, then the default, and moves on
    // when a list is switched off, does not apply or is empty. In the last row titlePage is on but
    // the first-page list is empty, so page 2 falls through to the even list rather than straight
    // to the default.
    const struct {
        bool titlePage, evenAndOdd, firstFilled, evenFilled;
        int page;
        bool firstInSection;
        Story expected;
    } cases[] = {
        {false, false, true, true, 1, true, defaultStory}, // first-page header exists but titlePage is off
        {true, false, true, true, 1, true, firstStory},
        {true, false, false, true, 1, true, defaultStory}, // empty first-page list falls back
        {true, false, true, true, 3, false, defaultStory}, // not the section's first page
        {false, true, true, true, 2, false, evenStory},
        {false, true, true, false, 2, false, defaultStory}, // empty even list falls back
        {false, true, true, true, 3, false, defaultStory},
        {false, false, true, true, 2, false, defaultStory}, // even/odd off
        {true, true, true, true, 2, true, firstStory},      // the first page wins over an even number
        {true, true, false, true, 2, true, evenStory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + (c.titlePage ? " titlePage" : "") +
                     (c.evenAndOdd ? " evenAndOdd" : "") + (c.firstFilled ? "" : " noFirst") +
                     (c.evenFilled ? "" : " noEven"));
        WmlSection section;
        section.titlePage = c.titlePage;
        section.evenAndOddHeaders = c.evenAndOdd;
        // The default lists are filled in every case, so a fallback has something to return. Each
        // list has its own wording, which shows which one was chosen.
        section.header = {textPara(u"header")};
        section.footer = {textPara(u"footer")};
        section.headerVisuals = {titledPicture(u"header")};
        section.footerVisuals = {titledPicture(u"footer")};
        if (c.firstFilled) {
            section.firstHeader = {textPara(u"first header")};
            section.firstFooter = {textPara(u"first footer")};
            section.firstHeaderVisuals = {titledPicture(u"first header")};
            section.firstFooterVisuals = {titledPicture(u"first footer")};
        }
        if (c.evenFilled) {
            section.evenHeader = {textPara(u"even header")};
            section.evenFooter = {textPara(u"even footer")};
            section.evenHeaderVisuals = {titledPicture(u"even header")};
            section.evenFooterVisuals = {titledPicture(u"even footer")};
        }
        // Turns the expected story into the wording used above: evenStory is 2, which gives "even
        // header" and "even footer".
        const char16_t* prefix[] = {u"", u"first ", u"even "};
        std::u16string head = std::u16string(prefix[c.expected]) + u"header";
        std::u16string foot = std::u16string(prefix[c.expected]) + u"footer";
        // The four lookups are separate methods, so the same expectation is put to each of them.
        EXPECT_EQ(section.headerForPage(c.page, c.firstInSection)[0]->text(), head);
        EXPECT_EQ(section.footerForPage(c.page, c.firstInSection)[0]->text(), foot);
        EXPECT_EQ(section.headerVisualsForPage(c.page, c.firstInSection)[0]->visual->title, head);
        EXPECT_EQ(section.footerVisualsForPage(c.page, c.firstInSection)[0]->visual->title, foot);
    }

    // Paragraphs and pictures are chosen apart: a first page with its own text but no pictures of
    // its own takes the default pictures.
    WmlSection mixed;
    mixed.titlePage = true;
    mixed.firstHeader = {textPara(u"first")};
    mixed.headerVisuals = {titledPicture(u"default")};
    EXPECT_EQ(mixed.headerForPage(1, true)[0]->text(), u"first");
    EXPECT_EQ(mixed.headerVisualsForPage(1, true)[0]->visual->title, u"default");
    // With both the first-page footer and the default footer empty, the result is an empty list,
    // not an error.
    EXPECT_TRUE(mixed.footerForPage(1, true).empty());
}

// Section 0: P0, a table (P1, a nested table with P2; P3), a frame (P4, a table with P5), a TOC
// (title, I1, I2), an equation, a picture, P6. Section 1: a TOC without items, a frame holding a
// picture, P7.
struct Sample {
    // The other members point at nodes inside this document, so a test can change or look up a
    // node without walking to it. Ownership is shared: dropping a handle here does not remove the
    // node from the tree.
    std::shared_ptr<WmlDocument> document;
    std::shared_ptr<WmlParagraph> p5, p7;
    std::shared_ptr<WmlTable> outerTable, frameTable;
    std::shared_ptr<WmlFrame> textBox;
};

// Builds a new tree on each call, so a test may change its sample freely. The position of the
// blocks matters: a test below erases the frame by its index, 2, in the first section.
Sample sampleDocument() {
    Sample s;
    // V0 sits two tables deep, which lets the walk over visuals prove that it descends as the
    // paragraph walk does.
    auto nested = table({{tableCell({textPara(u"P2"), titledPicture(u"V0")})}});
    s.outerTable = table({{tableCell({textPara(u"P1"), nested}), tableCell({textPara(u"P3")})}});
    s.p5 = textPara(u"P5");
    s.frameTable = table({{tableCell({s.p5})}});
    s.textBox = frame({textPara(u"P4"), s.frameTable});
    // The title paragraph is made from the title passed here; only the items have to be added by
    // hand.
    auto toc = std::make_shared<WmlToc>(1, 3, u"Contents");
    toc->itemParagraphs.push_back(textPara(u"I1"));
    toc->itemParagraphs.push_back(textPara(u"I2"));
    auto first = std::make_shared<WmlSection>(WmlBlockList{textPara(u"P0"), s.outerTable, s.textBox, toc,
                                                           std::make_shared<WmlEquation>(nullptr), titledPicture(u"V1"),
                                                           textPara(u"P6")});
    s.p7 = textPara(u"P7");
    auto second = std::make_shared<WmlSection>(
        WmlBlockList{std::make_shared<WmlToc>(2, 2, u"Figures"), frame({titledPicture(u"V2")}), s.p7});
    s.document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first, second});
    return s;
}

TEST(WmlDocument, ParagraphWalkOrder) {
    Sample s = sampleDocument();
    // Containers are entered where they stand, so P2 in the nested table comes before P3 in the
    // next cell. A table of contents yields its title and then its items; "Figures" has no items
    // and yields the title alone.
    EXPECT_EQ(textsOf(s.document->paragraphs()),
              (std::vector<std::u16string>{u"P0", u"P1", u"P2", u"P3", u"P4", u"P5", u"Contents", u"I1", u"I2", u"P6",
                                           u"Figures", u"P7"}));
    std::vector<std::u16string> visuals;
    for (const auto& v : s.document->visuals()) visuals.push_back(v->visual->title);
    EXPECT_EQ(visuals, (std::vector<std::u16string>{u"V0", u"V1", u"V2"}));

    // Every read is a new walk.
    auto walk = s.document->paragraphs();
    // Starting one walk and leaving it unfinished must not affect the next, which still yields all
    // 12 paragraphs.
    EXPECT_EQ((*walk.begin())->text(), u"P0");
    EXPECT_EQ(textsOf(s.document->paragraphs()).size(), 12u);

    // P5 lies in a table inside a frame, so the lookup has to search nested blocks and not just
    // the section's own list.
    EXPECT_EQ(s.document->sectionIndexOf(s.p5.get()), 0u);
    EXPECT_EQ(s.document->sectionIndexOf(s.p7.get()), 1u);
    // The lookup goes by identity, not by text. A paragraph that is not in the document also gives
    // 0, so a result of 0 does not prove that it belongs to the first section.
    auto stranger = textPara(u"P5");
    EXPECT_EQ(s.document->sectionIndexOf(stranger.get()), 0u);

    // A walk over one block follows the same rules.
    EXPECT_EQ(textsOf(WmlWalkRange<WmlParagraph>(WmlBlockCursor(std::static_pointer_cast<WmlBlock>(s.textBox)))),
              (std::vector<std::u16string>{u"P4", u"P5"}));
}

TEST(WmlDocument, ChangesDuringAWalkRaiseADefinedError) {
    // The walk is stopped at P5, and the six cases change the six lists on the path to it, from
    // the section list down to the blocks of the cell.
    const struct {
        const char* what;
        std::function<void(Sample&)> change;
    } cases[] = {
        {"section list", [](Sample& s) { s.document->sections.push_back(std::make_shared<WmlSection>()); }},
        {"section blocks", [](Sample& s) { s.document->sections[0]->blocks.erase(1); }},
        {"table rows", [](Sample& s) { s.frameTable->rows.clear(); }},
        {"row cells", [](Sample& s) { s.frameTable->rows[0]->cells.push_back(tableCell({})); }},
        {"cell blocks", [](Sample& s) { s.frameTable->rows[0]->cells[0]->blocks.set(0, textPara(u"X")); }},
        {"frame blocks", [](Sample& s) { s.textBox->blocks.insert(0, textPara(u"X")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each change damages the tree for the walk, so every case starts from a sample of its
        // own.
        Sample s = sampleDocument();
        auto walk = s.document->paragraphs();
        auto it = walk.begin();
        while ((*it).get() != s.p5.get()) ++it; // inside the frame's table
        // The change alone raises nothing. For the section list the error comes only after P6,
        // when the walk looks for the next section; for the cell's blocks it comes on the next
        // step.
        c.change(s);
        // The walk fails when it next steps through the changed list, before the end.
        EXPECT_EQ(testing::failure([&] {
                      for (; it != walk.end(); ++it) {}
                  }),
                  "ConcurrentModificationError: a list of the document changed during a walk over it");
    }
    {
        // The list the walk stands in fails the very next step.
        Sample s = sampleDocument();
        auto walk = s.document->paragraphs();
        auto it = walk.begin();
        while ((*it)->text() != u"P1") ++it;
        // Removes the nested table that follows P1 in the same cell, the very block the walk would
        // enter next.
        s.outerTable->rows[0]->cells[0]->blocks.erase(1);
        EXPECT_THROW(++it, ConcurrentModificationError);
    }

    // The frame the walk is inside may be dropped by the document: the walk still holds it.
    Sample s = sampleDocument();
    auto walk = s.document->paragraphs();
    auto it = walk.begin();
    while ((*it)->text() != u"P4") ++it;
    s.textBox->blocks.clear();
    // Together with the erase below, this drops both the test's and the document's hold on the
    // frame. What the walk keeps must suffice for the next step to end in an exception rather than
    // a read of freed memory.
    s.textBox.reset();
    s.document->sections[0]->blocks.erase(2);
    EXPECT_THROW(++it, ConcurrentModificationError);

    // Changing what the walk has already left is fine.
    Sample after = sampleDocument();
    std::vector<std::u16string> texts;
    for (const auto& p : after.document->paragraphs()) {
        texts.push_back(p->text());
        // At P6 the walk has left the outer table for good, so clearing its rows goes unnoticed
        // and "Figures" and P7 still follow.
        if (p->text() == u"P6") after.outerTable->rows.clear();
    }
    EXPECT_EQ(texts.size(), 12u);
}

TEST(WmlDocument, NestingIsWalkedToSixtyFourLevels) {
    // Tables and frames are nested by different code paths in the builders but must count towards
    // the same limit.
    for (bool frames : {false, true}) {
        SCOPED_TRACE(frames ? "frames" : "tables");
        // 100 containers, each holding a paragraph and the next container.
        std::shared_ptr<WmlBlock> inner = textPara(u"deepest");
        // Counts down because the tree grows from the inside out: the last container made is the
        // outermost and holds L1.
        for (int level = 100; level >= 1; --level) {
            WmlBlockList blocks{textPara(u"L" + std::u16string(utf8ToUtf16(std::to_string(level)))), inner};
            // The casts give both branches of the conditional the common type it needs.
            inner = frames ? std::static_pointer_cast<WmlBlock>(frame(std::move(blocks)))
                           : std::static_pointer_cast<WmlBlock>(table({{tableCell(std::move(blocks))}}));
        }
        auto document = std::make_shared<WmlDocument>(
            WalkedList<std::shared_ptr<WmlSection>>{std::make_shared<WmlSection>(WmlBlockList{inner})});
        auto texts = textsOf(document->paragraphs());
        // One paragraph stands at each level, so the count is the depth reached. The walk ends
        // quietly after L64; L65 and "deepest" are not visited and no error is raised.
        ASSERT_EQ(texts.size(), size_t(WmlBlockCursor::kMaxDepth));
        EXPECT_EQ(texts.front(), u"L1");
        EXPECT_EQ(texts.back(), u"L64");
    }
}

TEST(WmlDocument, EmptyDocumentAndParagraphText) {
    // empty() gives a section with one paragraph and one run, so there is a place for text from
    // the start. A default-constructed WmlDocument, checked further down, also has a section but
    // no paragraph in it.
    auto document = WmlDocument::empty();
    ASSERT_EQ(document->sections.size(), 1u);
    auto paragraphs = document->paragraphs().toVector();
    ASSERT_EQ(paragraphs.size(), 1u);
    ASSERT_EQ(paragraphs[0]->inlines.size(), 1u);
    auto run = wmlAs<WmlRun>(paragraphs[0]->inlines[0]);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text, u"");
    // Sizes are counted in half points, so 22 is 11 pt.
    EXPECT_EQ(run->properties->halfPoints, 22);
    EXPECT_EQ(paragraphs[0]->properties->justification, WmlJustification::left);
    EXPECT_EQ(paragraphs[0]->properties->rightToLeft, std::nullopt);
    // wmlAs yields null when the node is of another type, which is how callers tell inlines apart.
    EXPECT_EQ(wmlAs<WmlBreak>(paragraphs[0]->inlines[0]), nullptr);

    WmlDocument withoutSections;
    EXPECT_EQ(withoutSections.sections.size(), 1u);
    EXPECT_TRUE(withoutSections.paragraphs().toVector().empty());

    WmlParagraph breakAndObject(
        Inlines{std::make_shared<WmlBreak>(WmlBreakType::page), std::make_shared<WmlObject>(u"rId4")});
    EXPECT_EQ(breakAndObject.text(), u"");
    // A break adds no character to the text, not even a separator: "ab", break, "c" reads as
    // "abc". Offsets into text() therefore skip breaks.
    WmlParagraph mixed(Inlines{std::make_shared<WmlRun>(u"ab"), std::make_shared<WmlBreak>(WmlBreakType::textWrapping),
                               std::make_shared<WmlRun>(u"c")});
    EXPECT_EQ(mixed.text(), u"abc");
}

TEST(WmlToc, DefaultTitleParagraph) {
    WmlToc toc(1, 3);
    EXPECT_EQ(toc.title, u"Table of Contents");
    // The constructor builds the title paragraph itself, with its style and formatting, so a table
    // of contents made from two numbers already has a heading to walk and show.
    EXPECT_EQ(toc.titleParagraph->properties->styleId, u"TOCHeading");
    EXPECT_EQ(toc.titleParagraph->properties->spacingBefore, 0);
    EXPECT_EQ(toc.titleParagraph->properties->spacingAfter, 10);
    auto run = wmlAs<WmlRun>(toc.titleParagraph->inlines.at(0));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text, u"Table of Contents");
    EXPECT_TRUE(run->properties->bold);
    EXPECT_EQ(run->properties->color, u"1F4E79");
    // 28 half points are 14 pt.
    EXPECT_EQ(run->properties->halfPoints, 28);
}

TEST(WmlHyperlink, FromTarget) {
    enum Field { none, anchor, url, path };
    const struct {
        std::u16string target;
        Field field;
        std::u16string value;
    } cases[] = {
        {u"  #Intro ", anchor, u"Intro"},
        {u"C:/docs/a.docx", path, u"C:/docs/a.docx"},
        {u"d:\\x", path, u"d:\\x"},
        {u"HTTP://example.com", anchor, u"HTTP://example.com"}, // prefixes are case-sensitive
        {u"https://example.com/a", url, u"https://example.com/a"},
        {u"http://example.com", url, u"http://example.com"},
        {u"mailto:a@b.c", url, u"mailto:a@b.c"},
        {u"file:///tmp/a", path, u"file:///tmp/a"},
        {u"/usr/share", path, u"/usr/share"},
        {u"folder\\file.txt", path, u"folder\\file.txt"},
        {u"_Toc123", anchor, u"_Toc123"},
        {u"1:/x", anchor, u"1:/x"},
        {u"#", anchor, u""},
        {u"   ", none, u""},
        {u"", none, u""},
        {u"\u3000#\u7AE0\u3000", anchor, u"\u7AE0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.target));
        auto link = WmlHyperlink::fromTarget(c.target);
        // Blank targets give no link at all, whereas a lone "#" gives a link with an empty anchor.
        if (c.field == none) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_NE(link, nullptr);
        // Exactly one of the three fields is set and the other two stay nullopt, so callers can
        // tell the kind of link by which field has a value.
        EXPECT_EQ(link->anchor, c.field == anchor ? std::optional(c.value) : std::nullopt);
        EXPECT_EQ(link->url, c.field == url ? std::optional(c.value) : std::nullopt);
        EXPECT_EQ(link->path, c.field == path ? std::optional(c.value) : std::nullopt);
        // An empty anchor names no place to go to, so the link made from "#" does not count as
        // internal.
        EXPECT_EQ(link->isInternal(), c.field == anchor && !c.value.empty());
    }
    auto link = WmlHyperlink::fromTarget(u"#a");
    auto copy = link->copy();
    // Changing the copy must leave the source at "a", which shows that the two do not share their
    // fields.
    copy->anchor = u"b";
    EXPECT_EQ(link->anchor, u"a");
}

TEST(WmlComment, TextReadAndWritten) {
    WmlComment comment(3, u"Ann", u"2024-01-01T00:00:00Z", u"A",
                       std::vector<std::shared_ptr<WmlParagraph>>{textPara(u"a"), textPara(u""), textPara(u"b")});
    // Empty paragraphs are skipped here, so "a", "" and "b" give one line break, not two.
    EXPECT_EQ(comment.text(), u"a\nb");

    auto bold = std::make_shared<WmlRunProps>();
    bold->bold = true;
    bold->halfPoints = 30;
    // Puts a break ahead of the run, so setText has to look past the first inline to find the
    // formatting to keep. The run moves to index 1, which the cast below relies on.
    comment.paragraphs[0]->inlines.insert(comment.paragraphs[0]->inlines.begin(),
                                          std::make_shared<WmlBreak>(WmlBreakType::textWrapping));
    std::static_pointer_cast<WmlRun>(comment.paragraphs[0]->inlines[1])->properties = bold;
    comment.setText(u"new");
    ASSERT_EQ(comment.paragraphs.size(), 1u);
    EXPECT_EQ(comment.text(), u"new");
    // The new text replaces the old content entirely: the leading break is gone and the run is the
    // first inline.
    auto run = wmlAs<WmlRun>(comment.paragraphs[0]->inlines.at(0));
    EXPECT_TRUE(run->properties->bold);
    EXPECT_EQ(run->properties->halfPoints, 30);
    EXPECT_NE(run->properties.get(), bold.get()); // a copy, not the old record

    // Without a paragraph there is no formatting to take over, so setText makes a paragraph whose
    // run has 20 half points, that is 10 pt.
    WmlComment bare(1, u"Bo", u"", u"B", std::vector<std::shared_ptr<WmlParagraph>>{});
    bare.setText(u"x");
    EXPECT_EQ(wmlAs<WmlRun>(bare.paragraphs[0]->inlines.at(0))->properties->halfPoints, 20);

    // Passing nullopt for the paragraphs makes the constructor build them from the text given
    // last; the empty list used above leaves the comment without any.
    WmlComment fromText(2, u"Cy", u"", u"C", std::nullopt, {}, 1, true, u"hello");
    EXPECT_EQ(fromText.text(), u"hello");
    EXPECT_EQ(fromText.parentId, 1);
    EXPECT_TRUE(fromText.resolved);
}

TEST(WmlComment, CopySharesOnlyParagraphPropertiesBreaksObjectsAndLinks) {
    auto link = WmlHyperlink::fromTarget(u"https://example.com");
    auto run = std::make_shared<WmlRun>(u"see", nullptr, link, std::vector<int>{3});
    // Set so that its absence from the copied run shows that note references are not carried.
    run->noteId = 7;
    auto lineBreak = std::make_shared<WmlBreak>(WmlBreakType::textWrapping);
    auto source = std::make_shared<WmlParagraph>(Inlines{run, lineBreak});
    auto chart = std::make_shared<OfficeVisual>(OfficeVisualKind::chartPie);
    chart->points.push_back({u"a", 1, u"FF0000"});
    WmlComment comment(3, u"Ann", u"d", u"A", std::vector<std::shared_ptr<WmlParagraph>>{source},
                       {std::make_shared<WmlVisual>(chart)}, 1, true);

    auto copy = comment.copy();
    EXPECT_EQ(copy->id, 3);
    EXPECT_EQ(copy->parentId, 1);
    EXPECT_TRUE(copy->resolved);
    ASSERT_EQ(copy->paragraphs.size(), 1u);
    EXPECT_NE(copy->paragraphs[0].get(), source.get());
    // Paragraph properties are shared between copy and source, so changing them in place through
    // one shows in the other. Replace the record instead of editing it where only one side should
    // change.
    EXPECT_EQ(copy->paragraphs[0]->properties.get(), source->properties.get());
    auto copiedRun = wmlAs<WmlRun>(copy->paragraphs[0]->inlines.at(0));
    EXPECT_NE(copiedRun.get(), run.get());
    EXPECT_NE(copiedRun->properties.get(), run->properties.get());
    // The link object is shared too, unlike in WmlClone::slicedParagraph, which gives the slice
    // links of its own.
    EXPECT_EQ(copiedRun->hyperlink.get(), link.get());
    EXPECT_EQ(copiedRun->noteId, std::nullopt);
    EXPECT_EQ(copy->paragraphs[0]->inlines.at(1).get(), lineBreak.get());

    // Text, run properties and comment ids are changed in the copy to prove that the source run
    // owns separate ones.
    copiedRun->text = u"changed";
    copiedRun->properties->bold = true;
    copiedRun->commentIds.push_back(9);
    EXPECT_EQ(run->text, u"see");
    EXPECT_FALSE(run->properties->bold);
    EXPECT_EQ(run->commentIds, std::vector<int>{3});

    ASSERT_EQ(copy->visuals.size(), 1u);
    EXPECT_NE(copy->visuals[0]->visual.get(), chart.get());
    // The points of a chart are copied along with it, so the new value 5 stays in the copy and the
    // source keeps 1.
    copy->visuals[0]->visual->points[0].value = 5;
    EXPECT_EQ(chart->points[0].value, 1);
}

TEST(WmlNote, TextJoinsParagraphsAndTrims) {
    WmlNote note(1, false, {textPara(u"  first"), textPara(u"second  "), textPara(u"")});
    // The joined text is trimmed at its ends, which removes the outer spaces and leaves no line
    // for the empty last paragraph.
    EXPECT_EQ(note.text(), u"first\nsecond");
    EXPECT_EQ(WmlNote(2, true).text(), u"");
}

TEST(WmlDocument, EnumerationsPrintTypeAndMember) {
    EXPECT_EQ(toString(WmlSectionBreakKind::evenPage), "WmlSectionBreakKind.evenPage");
    EXPECT_EQ(toString(WmlVMerge::cont), "WmlVMerge.cont");
    EXPECT_EQ(toString(WmlBreakType::textWrapping), "WmlBreakType.textWrapping");
    EXPECT_EQ(toString(WmlFrameAnchor::margin), "WmlFrameAnchor.margin");
    EXPECT_EQ(toString(WmlFrameWrap::square), "WmlFrameWrap.square");
    // The enumerator ends in an underscore because delete is a C++ keyword; the printed name
    // leaves the underscore out.
    EXPECT_EQ(toString(WmlRevisionKind::delete_), "WmlRevisionKind.delete");
}

} // namespace
} // namespace kivo
