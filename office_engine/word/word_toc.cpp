/*
 * Maintains table of contents blocks, whose entries (text, level, page, heading position) run
 * parallel to their item paragraphs, index for index. Entries come either from the stored result
 * of a field, one paragraph at a time through absorbResult, or from the document's headings
 * through refresh, which replaces both lists. rebindHeadings and refresh store each found
 * heading's position in the document walk, and syncPageNumbers looks up pages by that position, so
 * one of them has to run first and again after paragraphs move. Style ids tie the parts together:
 * generated items carry "TOC" plus a level, which keeps them from being collected as headings.
 */
#include "office_engine/word/word_toc.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/checked.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/wml_document.h"
#include "office_engine/word/wml_run_edit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kivo {

namespace {

// Decimal digits as a number; runs too long for an int saturate, which every caller clamps.
int saturatingNumber(std::u16string_view digits) {
    // The 64-bit sum cannot overflow, because the check follows each digit: "4294967296" leaves
    // the loop at its tenth digit with INT32_MAX. No digits give 0.
    int64_t value = 0;
    for (char16_t c : digits) {
        value = value * 10 + (c - u'0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int(value);
}

// The paragraphs of every table of contents, for identity tests during one call.
std::unordered_set<const WmlParagraph*> tocParagraphs(const WmlDocument& document) {
    // Raw pointers, valid while the tables keep these paragraphs. Identity is compared rather than
    // text, since a heading and its entry read the same.
    std::unordered_set<const WmlParagraph*> result;
    for (const auto& toc : WordToc::tocs(document)) {
        if (toc->titleParagraph) result.insert(toc->titleParagraph.get());
        for (const auto& item : toc->itemParagraphs) result.insert(item.get());
    }
    return result;
}

bool collectible(const WmlParagraph& paragraph, const std::unordered_set<const WmlParagraph*>& inToc, int highest,
                 int lowest) {
    // Excluding the tables' own paragraphs keeps a refresh from listing its earlier output. Both
    // level bounds are inclusive, and a heading of blanks alone gives no entry.
    if (WordToc::isFieldParagraph(paragraph) || inToc.count(&paragraph)) return false;
    std::optional<int> level = WordToc::headingLevelOf(paragraph);
    if (!level || *level < lowest || *level > highest) return false;
    return !trimView16(paragraph.text()).empty();
}

} // namespace

std::vector<std::shared_ptr<WmlToc>> WordToc::tocs(const WmlDocument& document) {
    std::vector<std::shared_ptr<WmlToc>> result;
    for (const auto& section : document.sections)
        for (const auto& block : section->blocks)
            if (auto toc = wmlAs<WmlToc>(block)) result.push_back(toc);
    return result;
}

std::optional<int> WordToc::headingLevelFromStyle(std::optional<std::u16string_view> styleId) {
    if (!styleId || styleId->empty()) return std::nullopt;
    std::u16string_view id = trimView16(*styleId);
    std::u16string_view rest;
    for (std::u16string_view word : {std::u16string_view(u"Heading"), std::u16string_view(u"heading"),
                                     std::u16string_view(u"\u0639\u0646\u0648\u0627\u0646")}) {
        if (id.substr(0, word.size()) == word) {
            rest = id.substr(word.size());
            break;
        }
    }
    // Empty for an id that starts with none of the three words, and equally for a bare "Heading";
    // both mean no level.
    if (rest.empty()) return std::nullopt;
    while (rest.size() > 1 && isPatternSpace(rest.front())) rest.remove_prefix(1);
    // Exactly one digit may remain: "Heading 2" leaves "2" and gives 2, while "Heading10" leaves
    // "10" and "Heading2Char" leaves "2Char", which give no level.
    if (rest.size() != 1 || !isAsciiDigit(rest[0])) return std::nullopt;
    int level = rest[0] - u'0';
    if (level < 1) return std::nullopt;
    return level;
}

std::optional<int> WordToc::headingLevelOf(const WmlParagraph& paragraph) {
    const auto& level = paragraph.properties->headingLevel;
    // The paragraph's own level wins over its style. A value outside 1..9 is no error; the style
    // id decides then.
    if (level && *level >= 1 && *level <= 9) return level;
    return headingLevelFromStyle(paragraph.properties->styleId);
}

std::optional<int> WordToc::tocLevelFromStyle(std::optional<std::u16string_view> styleId) {
    if (!styleId || styleId->empty()) return std::nullopt;
    std::u16string_view id = trimView16(*styleId);
    // The length test comes first so that id[3] exists. Only the two spellings match, so "Toc1"
    // and "TOC10" give no level.
    if (id.size() != 4 || !(id.substr(0, 3) == u"TOC" || id.substr(0, 3) == u"toc") || !isAsciiDigit(id[3]))
        return std::nullopt;
    return id[3] - u'0';
}

bool WordToc::isTocHeadingStyle(std::optional<std::u16string_view> styleId) {
    std::u16string id = asciiLower(trimView16(styleId.value_or(u"")));
    return id == u"tocheading" || id == u"toc heading";
}

bool WordToc::isFieldParagraph(const WmlParagraph& paragraph) {
    const auto& style = paragraph.properties->styleId;
    return isTocHeadingStyle(style) || tocLevelFromStyle(style).has_value();
}

bool WordToc::isInsideToc(const WmlDocument& document, const WmlParagraph& paragraph) {
    // Gathers the whole set for one question. Loops over many paragraphs build the set once
    // instead, as refresh and rebindHeadings do.
    return tocParagraphs(document).count(&paragraph) > 0;
}

std::pair<int, int> WordToc::rangeFromInstruction(std::optional<std::u16string_view> instruction) {
    if (!instruction) return {1, 3};
    std::u16string_view text = *instruction;
    // Looks for the form \o "1-3", with blanks allowed around the dash. An occurrence that departs
    // from it is passed over and the next one tried; the default range applies when none fits.
    for (size_t pos = text.find(u"\\o"); pos != std::u16string_view::npos; pos = text.find(u"\\o", pos + 1)) {
        size_t p = pos + 2, q = p;
        while (q < text.size() && isPatternSpace(text[q])) ++q;
        // At least one blank must separate the switch from its opening quote.
        if (q == p || q >= text.size() || text[q] != u'"') continue;
        size_t a = ++q;
        while (q < text.size() && isAsciiDigit(text[q])) ++q;
        if (q == a) continue;
        std::u16string_view first = text.substr(a, q - a);
        while (q < text.size() && isPatternSpace(text[q])) ++q;
        if (q >= text.size() || text[q] != u'-') continue;
        ++q;
        while (q < text.size() && isPatternSpace(text[q])) ++q;
        size_t b = q;
        while (q < text.size() && isAsciiDigit(text[q])) ++q;
        if (q == b || q >= text.size() || text[q] != u'"') continue;
        // The upper bound is clamped against the lower one already clamped, so the pair stays
        // ordered: "5-2" gives (5, 5) and "0-12" gives (1, 9). std::clamp also requires its low
        // limit not to exceed its high one.
        int lowest = std::clamp(saturatingNumber(first), 1, 9);
        int highest = std::clamp(saturatingNumber(text.substr(b, q - b)), lowest, 9);
        return {lowest, highest};
    }
    return {1, 3};
}

bool WordToc::isTocInstruction(std::optional<std::u16string_view> instruction) {
    if (!instruction) return false;
    std::u16string lower = asciiLower(*instruction);
    // Looks for "toc" as a word of its own, in either case. Letters inside a longer word such as
    // "stock" do not count, and the search goes on behind them for a later match.
    for (size_t pos = lower.find(u"toc"); pos != std::u16string::npos; pos = lower.find(u"toc", pos + 1)) {
        bool before = pos == 0 || !isAsciiWordChar(lower[pos - 1]);
        bool after = pos + 3 >= lower.size() || !isAsciiWordChar(lower[pos + 3]);
        if (before && after) return true;
    }
    return false;
}

void WordToc::keepPrefix(WmlParagraph& paragraph, std::u16string_view text) {
    std::u16string current = paragraph.text();
    if (text.empty() || current == text) return;
    size_t at = current.find(text);
    // Text that does not occur as one stretch leaves the paragraph as it is.
    if (at == std::u16string::npos) return;
    // The tail goes first, because removing the head would shift the offsets. For "  Intro 12" and
    // "Intro", at is 2: first 7..10 is removed, then 0..2.
    WmlRunEdit::replaceRange(paragraph, int(at + text.size()), int(current.size()), u"");
    WmlRunEdit::replaceRange(paragraph, 0, int(at), u"");
}

void WordToc::absorbResult(WmlToc& toc, const std::shared_ptr<WmlParagraph>& paragraph) {
    const WmlParagraphProps& props = *paragraph->properties;
    if (isTocHeadingStyle(props.styleId)) {
        toc.titleParagraph = paragraph;
        WalkedListBase::structureChanged(); // walks now find this title
        std::u16string title = trim16(paragraph->text());
        // A blank title paragraph is still kept as the title paragraph, but the title text known
        // so far stands.
        if (!title.empty()) toc.title = std::move(title);
        return;
    }
    std::u16string text = paragraph->text();
    if (props.fieldInstruction && isTocInstruction(props.fieldInstruction) && trimView16(text).empty()) return;
    // Only this copy changes; the entry's text then holds blanks where the paragraph has tabs.
    std::replace(text.begin(), text.end(), u'\t', u' ');
    std::u16string t = trim16(text);
    if (t.empty()) return;
    int page = 1;
    // A page number at the end: blanks, digits, optional blanks.
    size_t end = t.size();
    size_t digitsEnd = end;
    while (digitsEnd > 0 && isPatternSpace(t[digitsEnd - 1])) --digitsEnd;
    size_t digitsStart = digitsEnd;
    while (digitsStart > 0 && isAsciiDigit(t[digitsStart - 1])) --digitsStart;
    // The digits count as a page number only with a blank and some text before them. "Intro 12"
    // has digitsEnd 8, digitsStart 6 and cut 5, giving "Intro" and page 12; "Intro12" and a lone
    // "12" stay text with page 1.
    if (digitsStart < digitsEnd && digitsStart > 0 && isPatternSpace(t[digitsStart - 1])) {
        size_t cut = digitsStart;
        while (cut > 0 && isPatternSpace(t[cut - 1])) --cut;
        page = saturatingNumber(std::u16string_view(t).substr(digitsStart, digitsEnd - digitsStart));
        t = trim16(std::u16string_view(t).substr(0, cut));
        if (t.empty()) return;
    }
    keepPrefix(*paragraph, t);
    std::optional<int> level = tocLevelFromStyle(props.styleId);
    if (!level) {
        // Without a TOC level style the indent tells the level, the reverse of what entryParagraph
        // writes: 36 is two steps of 18, so level 3. A quotient that does not convert counts as no
        // step, and a negative indent clamps to level 1.
        auto steps = toInt64Checked(std::round(props.indent.left / 18));
        level = int(std::clamp<int64_t>(steps.value_or(0) + 1, 1, 9));
    }
    // The third value is the entry's ordinal, a placeholder until rebindHeadings or refresh puts a
    // document position there. Entry and paragraph are appended together, which keeps the two
    // lists parallel.
    toc.entries.push_back(WmlTocEntry{t, *level, int(toc.entries.size()), page});
    toc.itemParagraphs.push_back(paragraph);
}

std::shared_ptr<WmlParagraph> WordToc::entryParagraph(const WmlTocEntry& entry, std::shared_ptr<WmlHyperlink> link) {
    auto props = std::make_shared<WmlParagraphProps>();
    // This id is what tocLevelFromStyle reads back and what isFieldParagraph recognises, so the
    // item is not taken for a heading later.
    props->styleId = u"TOC" + ascii16(std::to_string(entry.level));
    props->spacingAfter = 4;
    props->spacingBefore = 0;
    props->indent = WmlIndent{(entry.level - 1) * 18.0, 0, 0, 0};
    auto runProps = std::make_shared<WmlRunProps>();
    runProps->color = u"2E75B6";
    return std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(entry.text, runProps, std::move(link))},
        props);
}

void WordToc::ensureBody(WmlToc& toc) {
    // Existing item paragraphs are left alone, even when their number differs from that of the
    // entries.
    if (!toc.itemParagraphs.empty() || toc.entries.empty()) return;
    for (const auto& entry : toc.entries) toc.itemParagraphs.push_back(entryParagraph(entry));
}

void WordToc::refresh(WmlToc& toc, const WmlDocument& document) {
    if (toc.titleParagraph) {
        std::u16string title = trim16(toc.titleParagraph->text());
        if (!title.empty()) toc.title = std::move(title);
    }
    // Taken before the items are replaced, so that the walk below can tell the old items from real
    // headings.
    auto inToc = tocParagraphs(document);
    std::vector<std::shared_ptr<WmlParagraph>> headings;
    for (const auto& paragraph : document.paragraphs())
        if (collectible(*paragraph, inToc, toc.maxLevel, toc.minLevel)) headings.push_back(paragraph);

    std::map<std::pair<std::u16string, int>, int> oldPages;
    // Pages are remembered by text and level. Of two entries equal in both, the later page is kept
    // and serves both afterwards.
    for (const auto& entry : toc.entries) oldPages[{entry.text, entry.level}] = entry.page;

    toc.entries.clear();
    std::vector<std::shared_ptr<WmlParagraph>> items;
    for (const auto& heading : headings) {
        // The level has a value here, since collectible let through only paragraphs with one. A
        // heading not seen before starts on page 1 until syncPageNumbers corrects it.
        WmlTocEntry entry{trim16(heading->text()), *headingLevelOf(*heading), -1, 1};
        if (auto it = oldPages.find({entry.text, entry.level}); it != oldPages.end()) entry.page = it->second;
        auto link = std::make_shared<WmlHyperlink>();
        // Without a bookmark name the heading's text serves as the link target.
        link->anchor = heading->properties->bookmarkName.value_or(entry.text);
        // The paragraph is built before the entry is moved from on the next line.
        items.push_back(entryParagraph(entry, link));
        toc.entries.push_back(std::move(entry));
    }
    toc.itemParagraphs.assign(std::move(items));

    // Positions are counted after the new items are in place: the walk includes a table's
    // paragraphs, so going from three items to five moves a heading behind the table by two.
    std::unordered_map<const WmlParagraph*, int> positions;
    int index = 0;
    for (const auto& paragraph : document.paragraphs()) positions.emplace(paragraph.get(), index++);
    for (size_t i = 0; i < headings.size(); ++i) {
        auto it = positions.find(headings[i].get());
        toc.entries[i].paragraphIndex = it == positions.end() ? -1 : it->second;
    }
}

void WordToc::refreshEmpty(const WmlDocument& document) {
    // Tables that already have entries keep them, including the pages read with them.
    for (const auto& toc : tocs(document))
        if (toc->entries.empty()) refresh(*toc, document);
}

void WordToc::rebindHeadings(const WmlDocument& document) {
    auto all = document.paragraphs().toVector();
    std::unordered_map<const WmlParagraph*, int> positions;
    for (size_t i = 0; i < all.size(); ++i) positions.emplace(all[i].get(), int(i));
    auto inToc = tocParagraphs(document);
    for (const auto& toc : tocs(document)) {
        std::vector<std::shared_ptr<WmlParagraph>> headings;
        for (const auto& paragraph : all)
            if (collectible(*paragraph, inToc, toc->maxLevel, toc->minLevel)) headings.push_back(paragraph);
        for (size_t j = 0; j < toc->entries.size(); ++j) {
            WmlTocEntry& entry = toc->entries[j];
            std::shared_ptr<WmlParagraph> heading;
            // The heading at the same ordinal is tried first, on text alone. That keeps repeated
            // titles apart: two entries "Summary" each bind to their own heading as long as the
            // order still agrees.
            if (j < headings.size() && trim16(headings[j]->text()) == entry.text) {
                heading = headings[j];
            } else {
                // Once the lists have drifted apart, the first heading with equal text and level
                // is taken.
                for (const auto& candidate : headings) {
                    if (trim16(candidate->text()) == entry.text && headingLevelOf(*candidate) == entry.level) {
                        heading = candidate;
                        break;
                    }
                }
            }
            // An entry whose heading is gone keeps its old position and link.
            if (!heading) continue;
            entry.paragraphIndex = positions[heading.get()];
            const auto& bookmark = heading->properties->bookmarkName;
            if (bookmark && !bookmark->empty() && j < toc->itemParagraphs.size()) {
                for (const auto& item : toc->itemParagraphs[j]->inlines) {
                    if (auto run = wmlAs<WmlRun>(item)) {
                        // Each run gets a link object of its own in place of the old one, so a
                        // link shared with other runs is not altered.
                        auto link = std::make_shared<WmlHyperlink>();
                        link->anchor = *bookmark;
                        run->hyperlink = std::move(link);
                    }
                }
            }
        }
    }
}

bool WordToc::syncPageNumbers(const WmlDocument& document, const LaidOutDocument& laidOut) {
    std::unordered_map<int, int> pages;
    for (const auto& page : laidOut.pages) {
        if (!page) continue;
        // emplace keeps the first page met for a paragraph, so a heading that runs over from page
        // index 4 to 5 counts as page 5. Lines with a negative index are left out, hence entries
        // at -1 find nothing and keep their page.
        for (const auto& line : page->lines)
            if (line.paragraphIndex >= 0) pages.emplace(line.paragraphIndex, page->index + 1);
    }
    bool changed = false;
    for (const auto& toc : tocs(document)) {
        for (auto& entry : toc->entries) {
            auto it = pages.find(entry.paragraphIndex);
            if (it != pages.end() && it->second != entry.page) {
                entry.page = it->second;
                changed = true;
            }
        }
    }
    return changed;
}

double WordToc::leaderEndX(double inset, double width, double right) {
    // The leader stops 4 short of the number: with right 500, inset 10 and width 20 it ends at 466
    // and the number starts at 470. A number wider than the line clamps both to 0.
    return clampSafe(right - inset - width - 4, 0.0, right);
}

double WordToc::pageNumberX(double inset, double width, double right) {
    return clampSafe(right - inset - width, 0.0, right);
}

} // namespace kivo
