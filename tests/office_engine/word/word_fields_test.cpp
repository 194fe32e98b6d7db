/*
 * Pins down how field instructions are parsed, evaluated and written back into paragraphs. The
 * first tests cover plain string work: the kind, the argument and the default instruction.
 * Evaluation then combines an instruction with the document, the page numbers and a clock that the
 * caller hands in. The last tests cover update, which rewrites the paragraphs of a whole document
 * in place, chromeText, which returns the text of one header or footer paragraph for a given page,
 * and stamp, which writes one result. A thread through them is that text which is more than a bare
 * result must survive.
 */
#include "office_engine/word/word_fields.h"

#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::dump;
using testing::para;
using testing::paragraphOf;
using testing::run;

// Instruction and text are set independently, so the text can play a stale, empty or hand-edited
// result. The pageNumberField flag is not touched.
std::shared_ptr<WmlParagraph> field(std::u16string instruction, std::u16string text) {
    auto paragraph = para(std::move(text));
    paragraph->properties->fieldInstruction = std::move(instruction);
    return paragraph;
}

TEST(WordFields, KindOf) {
    // Case and leading spaces do not matter, and some names match without a clear end: "REFabc" is
    // a ref and "1PAGE_" a page. Others need a boundary, as HYPERLINKS is unknown. Names that
    // contain one another must stay apart, so NUMPAGES may not be read as PAGE, nor PAGEREF as
    // REF; a PAGEREF counts as toc only when its target is a _Toc bookmark.
    const struct {
        std::optional<std::u16string> instruction;
        WmlFieldKind kind;
    } cases[] = {
        {u" numpages ", WmlFieldKind::numPages},
        {u" PAGE ", WmlFieldKind::page},
        {u"PAGE\\* MERGEFORMAT", WmlFieldKind::page},
        {u" PAGEREF _Toc123456 \\h ", WmlFieldKind::toc},
        {u" PAGEREF Intro \\h ", WmlFieldKind::unknown},
        {u"REFabc", WmlFieldKind::ref},
        {u" REF _Ref1 \\h ", WmlFieldKind::ref},
        {u" SEQ Figure \\* ARABIC ", WmlFieldKind::seq},
        {u"  seqTable", WmlFieldKind::seq},
        {u" DATE \\@ \"d MMMM yyyy\" ", WmlFieldKind::date},
        {u" TIME ", WmlFieldKind::time},
        {u" HYPERLINK \"https://a.b\" ", WmlFieldKind::hyperlink},
        {u" HYPERLINKS ", WmlFieldKind::unknown},
        {u" MERGEFIELD First_Name ", WmlFieldKind::mergeField},
        {u" FILENAME \\p ", WmlFieldKind::filename},
        {u" FILESIZE ", WmlFieldKind::filesize},
        {u" AUTHOR ", WmlFieldKind::author},
        {u" TITLE ", WmlFieldKind::title},
        {u" TOC \\o \"1-3\" ", WmlFieldKind::toc},
        {u" CITATION Smi20 ", WmlFieldKind::citation},
        {u" INDEX \\e ", WmlFieldKind::indexList},
        {u"1PAGE_", WmlFieldKind::page},
        {u" XE \"term\" ", WmlFieldKind::unknown},
        {u"", WmlFieldKind::unknown},
        {u"   ", WmlFieldKind::unknown},
        {std::nullopt, WmlFieldKind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.instruction.value_or(u"(null)")));
        // The view borrows from the case, which outlives the call. A missing instruction stays
        // nullopt, so it is tested apart from an empty one.
        std::optional<std::u16string_view> in;
        if (c.instruction) in = *c.instruction;
        EXPECT_EQ(WordFields::kindOf(in), c.kind);
    }
}

TEST(WordFields, ArgumentsAndDisplays) {
    // A bare argument ends at the first character that cannot belong to it: "First_Name-x" gives
    // First_Name, and "_Ref12\\h" stops at the backslash even without a space. For a hyperlink the
    // first quoted string is the target and the second the display text, but a quoted string after
    // a switch such as \\l is not a target.
    const struct {
        std::u16string instruction;
        std::u16string argument;
        std::u16string display;
    } cases[] = {
        {u" SEQ Figure \\* ARABIC ", u"Figure", u""},
        {u" MERGEFIELD First_Name-x ", u"First_Name", u""},
        {u" mergefield  City ", u"City", u""},
        {u" HYPERLINK \\l \"intro\" ", u"", u""},
        {u" HYPERLINK \"https://a.b/c\" ", u"https://a.b/c", u""},
        {u" HYPERLINK \"https://a.b\" \"Click here\" ", u"https://a.b", u"Click here"},
        {u" REF _Ref12\\h ", u"_Ref12", u""},
        {u" PAGEREF _Toc5 \\h ", u"_Toc5", u""},
        {u" CITATION Smi20 \\l 1033 ", u"Smi20", u""},
        {u" PAGE ", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.instruction));
        EXPECT_EQ(WordFields::argumentOf(c.instruction), c.argument);
        EXPECT_EQ(WordFields::hyperlinkDisplayOf(c.instruction), c.display);
    }
    EXPECT_EQ(WordFields::argumentOf(std::nullopt), u"");
}

TEST(WordFields, DefaultInstructionsAreByteExact) {
    // Arguments are mostly trimmed, but a SEQ name keeps its leading space, so " Table" yields two
    // spaces after SEQ. Blank arguments fall back to Figure for SEQ and Field for MERGEFIELD. A
    // hyperlink target gets quotes unless it already comes quoted, which lets a target and display
    // pair pass through whole. For an unknown kind the argument is the instruction.
    const struct {
        WmlFieldKind kind;
        std::u16string argument;
        std::u16string instruction;
    } cases[] = {
        {WmlFieldKind::page, u"", u" PAGE "},
        {WmlFieldKind::numPages, u"", u" NUMPAGES "},
        {WmlFieldKind::date, u"", u" DATE \\@ \"yyyy-MM-dd\" "},
        {WmlFieldKind::time, u"", u" TIME \\@ \"HH:mm\" "},
        {WmlFieldKind::ref, u"  _Ref1 ", u" REF _Ref1 "},
        {WmlFieldKind::seq, u" Table", u" SEQ  Table "},
        {WmlFieldKind::seq, u"  ", u" SEQ Figure "},
        {WmlFieldKind::toc, u"", u" TOC \\o \"1-3\" \\h \\z \\u "},
        {WmlFieldKind::citation, u" Smi20 ", u" CITATION Smi20 "},
        {WmlFieldKind::indexList, u"", u" INDEX \\e \"\\t\" \\c \"1\" "},
        {WmlFieldKind::hyperlink, u" https://a.b ", u" HYPERLINK \"https://a.b\" "},
        {WmlFieldKind::hyperlink, u"", u" HYPERLINK \"\" "},
        {WmlFieldKind::hyperlink, u"\"x\" \"y\"", u" HYPERLINK \"x\" \"y\" "},
        {WmlFieldKind::filename, u"", u" FILENAME "},
        {WmlFieldKind::filesize, u"", u" FILESIZE "},
        {WmlFieldKind::author, u"", u" AUTHOR "},
        {WmlFieldKind::title, u"", u" TITLE "},
        {WmlFieldKind::mergeField, u"", u" MERGEFIELD Field "},
        {WmlFieldKind::mergeField, u" City ", u" MERGEFIELD City "},
        {WmlFieldKind::unknown, u"raw", u"raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.kind));
        EXPECT_EQ(WordFields::instructionOf(c.kind, c.argument), c.instruction);
    }
}

TEST(WordFields, Evaluate) {
    FixedEngineEnvironment environment;
    WmlDocument document;
    document.properties.title = u"  Annual Report  ";
    document.properties.creator = u"Ann";
    document.citations.push_back({u"Smi20", u"Smith", u"2020"});
    document.citations.push_back({u"Doe", u"Doe", u""});
    // The spaces round the heading show that a REF result is trimmed; the bookmark name is what
    // the REF case looks up.
    auto heading = para(u"  Results  ");
    heading->properties->bookmarkName = u"_Ref1";
    document.sections[0]->blocks.push_back(heading);
    // Lookups that fail show the name they looked for: a missing bookmark gives "Missing", an
    // unknown source "(Nope)". A source without a year drops the gap too, giving "(Doe)". The file
    // name comes from the trimmed title. The merge field is empty because no records have been
    // added yet.
    const struct {
        WmlFieldKind kind;
        std::u16string instruction;
        std::u16string result;
    } cases[] = {
        {WmlFieldKind::page, u" PAGE ", u"7"},
        {WmlFieldKind::numPages, u" NUMPAGES ", u"12"},
        {WmlFieldKind::ref, u" REF _Ref1 \\h ", u"Results"},
        {WmlFieldKind::ref, u" REF Missing ", u"Missing"},
        {WmlFieldKind::citation, u" CITATION Smi20 ", u"(Smith 2020)"},
        {WmlFieldKind::citation, u" CITATION Doe ", u"(Doe)"},
        {WmlFieldKind::citation, u" CITATION Nope ", u"(Nope)"},
        {WmlFieldKind::citation, u" CITATION ", u""},
        {WmlFieldKind::indexList, u" INDEX ", u"Index"},
        {WmlFieldKind::filename, u" FILENAME ", u"Annual Report"},
        {WmlFieldKind::filesize, u" FILESIZE ", u""},
        {WmlFieldKind::toc, u" TOC ", u""},
        {WmlFieldKind::author, u" AUTHOR ", u"Ann"},
        {WmlFieldKind::hyperlink, u" HYPERLINK \"https://a.b\" ", u"https://a.b"},
        {WmlFieldKind::mergeField, u" MERGEFIELD City ", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.instruction));
        // The page count comes before the current page: 12 pages in all, evaluated on page 7.
        EXPECT_EQ(WordFields::evaluate(c.kind, document, c.instruction, 12, 7, environment), c.result);
    }
    // The last argument is the sequence number; evaluate only prints it, and the counting is left
    // to the caller.
    EXPECT_EQ(WordFields::evaluate(WmlFieldKind::seq, document, u" SEQ Figure ", 1, 1, environment, 4), u"4");
    WmlDocument untitled;
    EXPECT_EQ(WordFields::evaluate(WmlFieldKind::filename, untitled, u" FILENAME ", 1, 1, environment), u"Document");

    // Date and time always take their fixed forms, whatever picture the instruction asks for.
    std::u16string date =
        WordFields::evaluate(WmlFieldKind::date, document, u" DATE \\@ \"d MMMM\" ", 1, 1, environment);
    // Here isResultAlone checks the form of the result, so the test need not name the day.
    EXPECT_TRUE(WordFields::isResultAlone(WmlFieldKind::date, date, u"", u"")) << utf16ToUtf8(date);
    std::u16string time = WordFields::evaluate(WmlFieldKind::time, document, u" TIME ", 1, 1, environment);
    EXPECT_TRUE(WordFields::isResultAlone(WmlFieldKind::time, time, u"", u"")) << utf16ToUtf8(time);
    // Both read the clock they are handed: a repeatable layout fixes the day. Noon UTC keeps the
    // local date the same in every zone within eleven hours of it.
    FixedEngineEnvironment fixed(1'767'268'800'000); // 2026-01-01T12:00:00Z
    EXPECT_EQ(WordFields::evaluate(WmlFieldKind::date, document, u" DATE ", 1, 1, fixed), u"2026-01-01");
    // Moving the same environment on by 86,400,000 ms, one day, shows that the clock is read at
    // each call and not remembered.
    fixed.setNow(1'767'268'800'000 + 86'400'000);
    EXPECT_EQ(WordFields::evaluate(WmlFieldKind::date, document, u" DATE ", 1, 1, fixed), u"2026-01-02");

    document.mergeRecords.push_back({{u"City", u"Oslo"}, {u"Name", u"Kari"}});
    document.mergeRecords.push_back({{u"City", u"Bergen"}});
    // Values come from the first record, so Oslo wins over Bergen. Field names are matched with
    // their case, and an unknown or empty name gives an empty string.
    EXPECT_EQ(WordMailMerge::valueFor(document, u"City"), u"Oslo");
    EXPECT_EQ(WordMailMerge::valueFor(document, u"city"), u"");
    EXPECT_EQ(WordMailMerge::valueFor(document, u""), u"");
}

TEST(WordFields, UpdateNumbersSequencesAcrossBodyAndFooters) {
    FixedEngineEnvironment environment;
    auto f1 = field(u" SEQ Figure ", u"9"), f2 = field(u" SEQ Figure \\* ARABIC ", u"9"),
         t1 = field(u" SEQ Table ", u""), f3 = field(u" SEQ Figure ", u"");
    auto footer = field(u" SEQ Figure ", u"0");
    // Numbers follow document order, including into tables: f1 is 1, f2 in the cell is 2 and f3
    // after it is 3. Table has a counter of its own, so t1 is 1 as well.
    auto document = testing::documentOf({f1, t1, testing::tableOf({{testing::cellOf({f2})}}), f3});
    document->sections[0]->footer = {footer};
    WordFields::update(*document, environment);
    EXPECT_EQ(f1->text(), u"1");
    EXPECT_EQ(t1->text(), u"1");
    EXPECT_EQ(f2->text(), u"2");
    EXPECT_EQ(f3->text(), u"3");
    EXPECT_EQ(footer->text(), u"4"); // the footer continues the body's count
    EXPECT_TRUE(f1->properties->fieldBegin && f1->properties->fieldEnd);
    // The Figure count ended at 4, so counters kept between passes would turn f1 into 5.
    WordFields::update(*document, environment); // every pass starts again
    EXPECT_EQ(f1->text(), u"1");
    EXPECT_EQ(footer->text(), u"4");
}

TEST(WordFields, UpdateRewritesOnlyAParagraphThatIsTheResultAlone) {
    FixedEngineEnvironment environment;
    auto caption = paragraphOf({run(u"Figure "), run(u"3", true), run(u": Overview")});
    caption->properties->fieldInstruction = u" SEQ Figure \\* ARABIC ";
    auto pageOf = field(u" PAGE  NUMPAGES ", u"Page 2 of 9");
    auto author = field(u" AUTHOR ", u"Written by Bob");
    auto bare = field(u" AUTHOR ", u"");
    // The name in guillemets is the usual merge placeholder and counts as a bare result, so a
    // value may replace it.
    auto merge = field(u" MERGEFIELD City ", u"\u00ABCity\u00BB");
    auto mergeWithout = field(u" MERGEFIELD Name ", u"\u00ABName\u00BB");
    // This paragraph has only the flag and no instruction; update has to treat it as a page field
    // all the same.
    auto pageOnly = para(u"12 | Report");
    pageOnly->properties->pageNumberField = true;
    auto document = testing::documentOf({caption, pageOf, author, bare, merge, mergeWithout, pageOnly});
    document->properties.creator = u"Ann";
    document->mergeRecords.push_back({{u"City", u"Oslo"}});
    WordFields::update(*document, environment, 9);

    // In a dump a slash parts the runs and stars surround bold text, so this also shows that the
    // three runs were left unmerged.
    EXPECT_EQ(dump(*caption), "Figure /*3*/: Overview"); // a caption keeps its words and number
    EXPECT_EQ(pageOf->text(), u"Page 2 of 9");
    EXPECT_EQ(author->text(), u"Written by Bob");
    EXPECT_EQ(bare->text(), u"Ann");
    EXPECT_EQ(merge->text(), u"Oslo");
    EXPECT_EQ(mergeWithout->text(), u"\u00ABName\u00BB"); // no value: not stamped
    EXPECT_EQ(mergeWithout->properties->fieldBegin, false);
    // The 9 passed to update is the page count, not this paragraph's page. The number becomes 1
    // and the text from the bar on is kept, while the instruction that was missing is filled in.
    EXPECT_EQ(pageOnly->text(), u"1 | Report");
    EXPECT_EQ(pageOnly->properties->fieldInstruction, u" PAGE ");
    EXPECT_TRUE(pageOnly->properties->pageNumberField);

    // Without any records a merge field keeps its old text instead of being emptied, although
    // evaluate alone would return an empty string.
    WmlDocument noRecords;
    auto lonely = field(u" MERGEFIELD City ", u"old");
    noRecords.sections[0]->blocks.push_back(lonely);
    WordFields::update(noRecords, environment);
    EXPECT_EQ(lonely->text(), u"old");
    EXPECT_EQ(lonely->properties->fieldInstruction, u" MERGEFIELD City ");
}

TEST(WordFields, HyperlinkStamping) {
    FixedEngineEnvironment environment;
    auto linked = field(u" HYPERLINK \"https://a.b\" \"Click here\" ", u"Click here");
    // The break and the empty run make the paragraph more than one plain run. The loop below skips
    // the break but expects the link on the empty run too.
    linked->inlines.push_back(std::make_shared<WmlBreak>(WmlBreakType::textWrapping));
    linked->inlines.push_back(run(u""));
    auto targetOnly = field(u" HYPERLINK \"https://c.d\" ", u"");
    // The \\l switch leaves this field without a target, so there is nothing to link to and the
    // text stays.
    auto noTarget = field(u" HYPERLINK \\l intro ", u"keep me");
    auto document = testing::documentOf({linked, targetOnly, noTarget});
    WordFields::update(*document, environment);

    EXPECT_EQ(linked->text(), u"Click here");
    std::shared_ptr<WmlHyperlink> link;
    for (const auto& item : linked->inlines) {
        auto r = wmlAs<WmlRun>(item);
        if (!r) continue;
        ASSERT_NE(r->hyperlink, nullptr);
        if (!link) link = r->hyperlink;
        // Pointers are compared: every run must share one object, not hold equal copies.
        EXPECT_EQ(r->hyperlink, link); // one link object
        EXPECT_EQ(r->properties->color, u"0563C1");
        EXPECT_EQ(r->properties->underline, WmlUnderline::single);
    }
    EXPECT_EQ(link->url, u"https://a.b");
    EXPECT_EQ(link->anchor, std::nullopt);
    // With no display text in the instruction, the target itself is shown.
    EXPECT_EQ(targetOnly->text(), u"https://c.d");
    EXPECT_EQ(noTarget->text(), u"keep me");
}

TEST(WordFields, ChromeText) {
    FixedEngineEnvironment environment;
    WmlDocument document;
    auto footer = para(u"12 | Report");
    footer->properties->pageNumberField = true;
    // The arguments are the page count, then the page, so this is page 3 of 5. The flag alone is
    // enough to swap the number.
    EXPECT_EQ(WordFields::chromeText(*footer, document, 5, 3, environment), u"3 | Report");
    auto plain = field(u" PAGE ", u"1");
    EXPECT_EQ(WordFields::chromeText(*plain, document, 5, 4, environment), u"4");
    auto total = field(u" NUMPAGES ", u"1");
    EXPECT_EQ(WordFields::chromeText(*total, document, 5, 4, environment), u"5");
    auto words = field(u" PAGE ", u"Page 1 of 5");
    // The words make this more than a bare result, so the stored text comes back unchanged even on
    // page 2.
    EXPECT_EQ(WordFields::chromeText(*words, document, 5, 2, environment), u"Page 1 of 5");
    auto none = para(u"Header text");
    EXPECT_EQ(WordFields::chromeText(*none, document, 5, 2, environment), u"Header text");
    // Only what stands before the bar is replaced; outer spaces go, but the spacing round the bar
    // stays. Text without a bar is replaced whole, so "Page 7" becomes "2", and a caller that
    // wants to keep such words must check before calling.
    EXPECT_EQ(WordFields::pageResultWithSuffix(u"  7 |Draft ", u"2"), u"2 |Draft");
    EXPECT_EQ(WordFields::pageResultWithSuffix(u"Page 7", u"2"), u"2");
}

TEST(WordFields, StampWritesTheField) {
    auto empty = paragraphOf({});
    // The paragraph has no runs at all, so stamp has to supply one for the result.
    WordFields::stamp(*empty, WmlFieldKind::date, u"", std::nullopt, u"2024-01-02");
    EXPECT_EQ(empty->text(), u"2024-01-02");
    EXPECT_EQ(empty->properties->fieldInstruction, u" DATE \\@ \"yyyy-MM-dd\" ");
    EXPECT_FALSE(empty->properties->pageNumberField);
    auto bold = paragraphOf({run(u"old", true)});
    WordFields::stamp(*bold, WmlFieldKind::page, u"", std::nullopt, u"5");
    // The new text takes over the bold of the run it replaces.
    EXPECT_EQ(dump(*bold), "*5*");
    // The flag follows the kind: stamping a page sets it, while the date above leaves it false.
    EXPECT_TRUE(bold->properties->pageNumberField);
}

} // namespace
} // namespace kivo
