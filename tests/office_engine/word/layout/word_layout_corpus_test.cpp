// The Word layout over every word-processing package of the shared corpus that the reader reads:
// each lays out within the hang guard into pages whose lines name real paragraphs and spell their
// characters, sit on their own page and hold finite positions; a relayout from any section with
// the pages reused gives the same pages, chrome and notes; and the tables of contents get the
// pages of their headings. Header and footer fields show the page and the page count at their own
// places, and a table of contents stays one block.

#include "office_engine/base/utf16_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/word_deserializer.h"
#include "office_engine/word/word_fields.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/word/word_styles.h"
#include "office_engine/word/word_toc.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/processor_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo {
namespace {

// Everything a layout decides, rounded to hundredths of a point, so that two layouts compare as
// strings.
std::string summary(const LaidOutDocument& laidOut) {
    // Reads only the layout passed in. What it leaves out, such as line widths and which
    // characters the glyphs are, can differ without the strings differing.
    std::ostringstream out;
    // Rounding to whole hundredths hides floating-point noise: 72.0 and 72.001 both print as 7200.
    auto at = [](double v) { return std::lround(v * 100); };
    // The name is a prefix that keeps the four line lists apart: body lines have none, so "3@" is
    // body paragraph 3 and "h3@" is paragraph 3 of the header.
    auto lines = [&](const char* name, const std::vector<LaidOutLine>& list) {
        for (const auto& line : list) {
            // A body line of paragraph 3 at x 72, y 90.5 with 12 glyphs prints as
            // "3@7200,9050/12".
            out << " " << name << line.paragraphIndex << "@" << at(line.x) << "," << at(line.y) << "/"
                << line.glyphs.size();
            // Overlay text is optional and is compared by content, so a header field showing
            // another number is a difference even when its line has not moved.
            if (line.overlayText) out << "'" << utf16ToUtf8(*line.overlayText) << "'";
        }
    };
    for (const auto& page : laidOut.pages) {
        out << "page " << page->index << " s" << page->sectionIndex << ":";
        lines("", page->lines);
        lines("h", page->headerLines);
        lines("f", page->footerLines);
        lines("n", page->noteLines);
        for (const auto& box : page->boxes)
            out << " b" << int(box.kind) << "@" << at(box.x) << "," << at(box.y) << "/" << at(box.width) << "x"
                << at(box.height);
        // The newline closes the page's record, so the whole summary holds one row for each page,
        // in page order.
        out << " bands " << at(page->headerBand.height) << "," << at(page->footerBand.height) << "\n";
    }
    return out.str();
}

// True for U+0600 to U+08FF and for the two blocks of Arabic presentation forms, which shaping can
// put in place of the stored letters. The first range also spans Syriac, Thaana and other
// right-to-left scripts between the Arabic blocks.
bool isArabic(char32_t c) {
    return (c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The index must lie inside the text, which the caller checks first. A high surrogate followed by
// a low one is joined, so D83D DE00 gives U+1F600; an unpaired surrogate, or an index at the low
// half, comes back as the single unit.
char32_t codePointAt(const std::u16string& text, size_t i) {
    const char16_t a = text[i];
    if (isHighSurrogate(a) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        return combineSurrogates(a, text[i + 1]);
    return a;
}

// Problems are gathered as strings and reported once after the loop, so one bad package does not
// hide those after it. For each package the order matters: the first layout is checked line by
// line, its pages are then written into the contents entries, and only after that is the reference
// for the relayouts made.
TEST(WordLayoutCorpus, EveryReadablePackageLaysOut) {
    size_t laidOutCount = 0, pages = 0, withTocs = 0, withEntries = 0, entriesFilled = 0, multiSection = 0;
    std::vector<std::string> problems;
    for (const auto& path : testing::corpusPackages()) {
        std::string ext = path.extension().string();
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold in a path that is not ASCII.
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
        std::shared_ptr<WmlDocument> document;
        // The document is declared outside this block because it has to outlive the package, the
        // style registry and the reader. Only engine exceptions mean "skip"; another kind of
        // exception leaves the test and fails it.
        try {
            auto package = OfficeRepair::open(std::make_shared<ByteBuffer>(testing::readFile(path)));
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            document = reader.read(*package);
        } catch (const EngineException&) {
            continue; // encrypted or unreadable: the reader's own test covers these
        }
        SCOPED_TRACE(path.string());
        const std::string name = path.filename().string();
        const double started = testing::processorSeconds();
        WordLayoutEngine engine;
        // Default options let this layout update the document's fields, unlike the relayouts
        // further down.
        auto laidOut = engine.layout(document);
        EXPECT_LT(testing::processorSeconds() - started, testing::hangGuardSeconds()) << "processor seconds";
        ++laidOutCount;
        pages += laidOut->pages.size();
        // Taken after the layout, because a table of contents can get its entry paragraphs during
        // it and the line indexes count those too.
        const auto paragraphs = document->paragraphs().toVector();
        // A failed ASSERT returns from the whole test, so the later packages and the closing
        // report are skipped too.
        ASSERT_FALSE(laidOut->pages.empty());
        std::unordered_map<int, int> firstPage; // paragraph index -> page number of its first line
        for (size_t p = 0; p < laidOut->pages.size(); ++p) {
            const auto& page = *laidOut->pages[p];
            EXPECT_EQ(page.index, int(p));
            EXPECT_LT(page.sectionIndex, int(document->sections.size()));
            for (const auto& line : page.lines) {
                // These bounds have to hold before the paragraph index is used as a subscript
                // further down. The negative test comes before the cast to size_t.
                if (line.pageIndex != int(p) || line.paragraphIndex < 0 ||
                    size_t(line.paragraphIndex) >= paragraphs.size() || !std::isfinite(line.x) ||
                    !std::isfinite(line.y) || !std::isfinite(line.width)) {
                    problems.push_back(name + ": line of paragraph " + std::to_string(line.paragraphIndex) +
                                       " on page " + std::to_string(p));
                    // One report is enough for a page; the loop goes on with the next page.
                    break;
                }
                // emplace leaves an existing entry alone, so a paragraph running over several
                // pages keeps the first. A paragraph whose lines are on pages with index 2 and 3
                // is stored with page number 3.
                firstPage.emplace(line.paragraphIndex, int(p) + 1);
                // Each glyph is the character at its offset in the line's own paragraph; shaped
                // Arabic and mirrored right-to-left characters are drawn as other code points.
                const std::u16string text = paragraphs[size_t(line.paragraphIndex)]->text();
                for (const auto& glyph : line.glyphs) {
                    const auto& g = glyph.glyph;
                    // The offset counts UTF-16 units of the paragraph's text, and it must be
                    // checked before codePointAt reads there.
                    if (g.sourceIndex < 0 || size_t(g.sourceIndex) >= text.size()) {
                        problems.push_back(name + ": glyph past the text of paragraph " +
                                           std::to_string(line.paragraphIndex));
                        break;
                    }
                    const char32_t source = codePointAt(text, size_t(g.sourceIndex));
                    // A glyph passes if it matches the text, stands for a letter in the Arabic
                    // ranges, has an odd bidi level, which means right to left, or carries code
                    // point 0.
                    if (g.codePoint == source || isArabic(source) || (g.level & 1) || g.codePoint == 0) continue;
                    problems.push_back(name + ": glyph U+" + std::to_string(uint32_t(g.codePoint)) +
                                       " is not the character of paragraph " + std::to_string(line.paragraphIndex) +
                                       " at " + std::to_string(g.sourceIndex));
                    // Ends this line only, so each line adds at most one glyph problem.
                    break;
                }
            }
            for (const auto& box : page.boxes)
                if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.height)) {
                    problems.push_back(name + ": box of kind " + std::to_string(int(box.kind)) + " on page " +
                                       std::to_string(p));
                    break;
                }
        }
        // The tables of contents get the page of each heading's first line.
        auto tocs = WordToc::tocs(*document);
        if (!tocs.empty()) {
            ++withTocs;
            // Writes page numbers into the document's own entries, so it has to run before the
            // loop that compares them with firstPage.
            WordToc::syncPageNumbers(*document, *laidOut);
            bool anyEntry = false;
            for (const auto& toc : tocs) anyEntry = anyEntry || !toc->entries.empty();
            // The bool adds 0 or 1, so this counts packages, not tables.
            withEntries += anyEntry;
            for (const auto& toc : tocs)
                for (const auto& entry : toc->entries) {
                    auto it = firstPage.find(entry.paragraphIndex);
                    if (it == firstPage.end()) continue; // a heading that shows no line keeps its page
                    ++entriesFilled;
                    // Both sides count pages from 1: a heading whose first line is on the page
                    // with index 4 needs an entry showing 5.
                    if (entry.page != it->second)
                        problems.push_back(name + ": contents entry of paragraph " +
                                           std::to_string(entry.paragraphIndex) + " shows page " +
                                           std::to_string(entry.page));
                }
        }
        // Relayout from each section reusing the earlier pages gives the full layout's pages.
        WordLayoutEngine::Options full;
        // Field updates are off so that the reference and the relayouts work from the same text. A
        // field rewritten between two layouts could change a line's length and make equal layouts
        // look different.
        full.updateFields = false;
        auto reference = engine.layout(document, full);
        // Taken before the first relayout, so the comparison after the loop can still detect a
        // change to the reference itself.
        std::string expected = summary(*reference);
        if (document->sections.size() > 1) ++multiSection;
        // Starts at 1 because section 0 has no earlier pages to reuse. A document of three
        // sections is laid out again from 1 and from 2, and one of a single section skips the
        // loop.
        for (int k = 1; k < int(document->sections.size()); ++k) {
            WordLayoutEngine::Options options = full;
            options.fromSectionIndex = k;
            // A plain pointer without ownership: reference has to stay alive through the loop.
            options.reuse = reference.get();
            if (summary(*engine.layout(document, options)) != expected) {
                problems.push_back(name + ": relayout from section " + std::to_string(k));
                break;
            }
        }
        // A relayout may share page objects with its source, so writing to a reused page would
        // show up here.
        if (summary(*reference) != expected) problems.push_back(name + ": a relayout changed the earlier pages");
    }
    EXPECT_TRUE(problems.empty()) << problems.size()
                                  << " problems, first: " << (problems.empty() ? std::string() : problems.front());
    // The list stops at 20 entries; the expectation above gives the full count.
    for (size_t i = 0; i < problems.size() && i < 20; ++i) std::printf("  %s\n", problems[i].c_str());
    // An empty corpus passes, but if there are packages at least one has to be laid out.
    if (!testing::corpusPackages().empty()) {
        EXPECT_GT(laidOutCount, 0u);
    }
    std::printf(
        "laid out %zu packages into %zu pages; %zu with several sections relaid from each; %zu with contents "
        "(%zu with entries), %zu entries given their heading's page\n",
        laidOutCount, pages, multiSection, withTocs, withEntries, entriesFilled);
}

// For each page this finds the header and footer story that applies, picks the paragraphs with a
// page or page count field, and looks for the expected numbers in the overlay text of their lines.
TEST(WordLayoutCorpus, ChromeFieldsShowAtTheirPlacesAndContentsStayWhole) {
    size_t fieldParagraphs = 0, severalFields = 0, checkedLines = 0, contents = 0, entries = 0;
    std::vector<std::string> problems;
    for (const auto& path : testing::corpusPackages()) {
        std::string ext = path.extension().string();
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
        std::shared_ptr<WmlDocument> document;
        try {
            auto package = OfficeRepair::open(std::make_shared<ByteBuffer>(testing::readFile(path)));
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            document = reader.read(*package);
        } catch (const EngineException&) {
            continue;
        }
        const std::string name = path.filename().string();
        // Contents whose entries hold fields of their own (page references, links) stay one block.
        for (const auto& section : document->sections) {
            // Starts again for each section, so a table ending one section and another opening the
            // next do not count as a split.
            bool previousToc = false;
            for (const auto& block : section->blocks) {
                auto toc = wmlAs<WmlToc>(block);
                if (toc && previousToc) problems.push_back(name + ": contents split into neighbouring blocks");
                // The comma operator keeps both counts under the one condition.
                if (toc) ++contents, entries += toc->entries.size();
                previousToc = bool(toc);
            }
        }
        WordLayoutEngine engine;
        auto laidOut = engine.layout(document);
        // Taken from the finished layout, since the total is known only once the last page exists.
        const std::string count = std::to_string(laidOut->pages.size());
        for (size_t p = 0; p < laidOut->pages.size(); ++p) {
            const LaidOutPage& page = *laidOut->pages[p];
            if (page.sectionIndex < 0 || size_t(page.sectionIndex) >= document->sections.size()) continue;
            const WmlSection& section = *document->sections[size_t(page.sectionIndex)];
            const int number = int(p) + 1;
            // A page is the first of its section when the page before it belongs to another
            // section. Page 0 has none before it, and testing that first keeps p - 1 from wrapping
            // around.
            const bool first = p == 0 || laidOut->pages[p - 1]->sectionIndex != page.sectionIndex;
            for (bool footer : {false, true}) {
                const WmlStory& story =
                    footer ? section.footerForPage(number, first) : section.headerForPage(number, first);
                const auto& lines = footer ? page.footerLines : page.headerLines;
                for (size_t i = 0; i < story.size(); ++i) {
                    // In header and footer lines the paragraph index counts within the story, not
                    // the document, so i can be matched with it directly.
                    const auto& sites = story[i]->properties->fields;
                    bool pageField = false, countField = false;
                    for (const auto& site : sites) {
                        // Accumulated over all the sites, because one paragraph can hold both
                        // kinds, as in "Page 3 of 12".
                        pageField = pageField || WordFields::kindOf(site.instruction) == WmlFieldKind::page;
                        countField = countField || WordFields::kindOf(site.instruction) == WmlFieldKind::numPages;
                    }
                    if (!pageField && !countField) continue;
                    // Counted on the first page only, as the same story can return on later pages.
                    if (p == 0) ++fieldParagraphs, severalFields += sites.size() > 1;
                    std::string shown;
                    // A wrapped paragraph has several lines, so their overlays are joined. The
                    // space stops digits at the end of one line from running into the next, as "1"
                    // and "2" would into "12".
                    for (const auto& line : lines)
                        if (line.paragraphIndex == int(i) && line.overlayText)
                            shown += utf16ToUtf8(*line.overlayText) + " ";
                    ++checkedLines;
                    // A substring search, since other text may surround the number: "Page 3 of 12"
                    // satisfies both parts on page 3 of 12.
                    if ((pageField && shown.find(std::to_string(number)) == std::string::npos) ||
                        (countField && shown.find(count) == std::string::npos))
                        problems.push_back(name + ": page " + std::to_string(number) + " of " + count + " shows \"" +
                                           shown + "\"");
                }
            }
        }
    }
    EXPECT_TRUE(problems.empty()) << problems.size()
                                  << " problems, first: " << (problems.empty() ? std::string() : problems.front());
    for (size_t i = 0; i < problems.size() && i < 20; ++i) std::printf("  %s\n", problems[i].c_str());
    std::printf(
        "%zu header and footer paragraphs with page fields (%zu with several fields), %zu page lines "
        "checked; %zu contents blocks with %zu entries\n",
        fieldParagraphs, severalFields, checkedLines, contents, entries);
}

} // namespace
} // namespace kivo
