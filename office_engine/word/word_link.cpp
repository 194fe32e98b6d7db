/*
 * Finds the link at a text offset, turns an internal anchor into a paragraph index, and names
 * headings so that links can reach them. ensureHeadingBookmarks stores the names built by
 * headingBookmark in the paragraphs' properties, and paragraphIndexForAnchor searches those
 * properties before it falls back on paragraph text. A returned index counts positions in
 * document.paragraphs(), so it holds only until paragraphs are added or removed. No state is kept
 * between calls.
 */
#include "office_engine/word/word_link.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/base/utf16_text.h"
#include "office_engine/text/unicode_tables.h"
#include "office_engine/text/utf16.h"
#include "office_engine/word/wml_document.h"

#include <algorithm>
#include <unordered_set>

namespace kivo {

namespace {

constexpr unicode_tables::CodePointRange kMarksAndNumbers[] = {
#include "office_engine/word/word_link_tables.inc"
};

// Binary search for the first range that ends at or after cp; cp may still lie in the gap before
// it, hence the second test. The table must stay sorted and free of overlaps.
bool isMarkOrNumber(char32_t cp) {
    auto it = std::lower_bound(std::begin(kMarksAndNumbers), std::end(kMarksAndNumbers), cp,
                               [](const unicode_tables::CodePointRange& r, char32_t c) { return r.last < c; });
    return it != std::end(kMarksAndNumbers) && it->first <= cp;
}

bool keptInBookmark(char32_t cp) {
    if (cp == u'_' || cp == u'-') return true;
    if (cp < 0x80) return isAsciiLetter(cp) || isAsciiDigit(cp);
    // This block is kept whole, punctuation included, without asking the tables.
    if (cp >= 0x0600 && cp <= 0x06FF) return true;
    return unicode_tables::isLetter(cp) || isMarkOrNumber(cp);
}

bool isTocStyle(const std::optional<std::u16string>& styleId) {
    std::u16string id = asciiLower(trimView16(styleId.value_or(u"")));
    if (id == u"tocheading" || id == u"toc heading") return true;
    return id.size() == 4 && id.compare(0, 3, u"toc") == 0 && id[3] >= u'0' && id[3] <= u'9';
}

} // namespace

// An offset on a boundary belongs to the following run: with runs "ab" and "cd", offset 2 gives
// the link of "cd". An unlinked run at the offset gives null, even after a linked one.
std::shared_ptr<WmlHyperlink> WordLink::at(const WmlParagraph& paragraph, int offset) {
    std::shared_ptr<WmlHyperlink> lastSeen;
    int64_t position = 0;
    for (const auto& item : paragraph.inlines) {
        auto run = wmlAs<WmlRun>(item);
        if (!run) continue;
        position += int64_t(run->text.size());
        if (position > offset) return run->hyperlink;
        if (run->hyperlink) lastSeen = run->hyperlink;
    }
    return lastSeen;
}

std::shared_ptr<WmlHyperlink> WordLink::firstIn(const WmlParagraph& paragraph) {
    for (const auto& item : paragraph.inlines)
        if (auto run = wmlAs<WmlRun>(item); run && run->hyperlink) return run->hyperlink;
    return nullptr;
}

std::shared_ptr<WmlRun> WordLink::linkedRun(std::u16string text, std::shared_ptr<WmlHyperlink> link) {
    auto run = std::make_shared<WmlRun>(std::move(text), nullptr, std::move(link));
    applyLook(*run);
    return run;
}

void WordLink::applyLook(WmlRun& run) {
    run.properties->color = u"0563C1";
    run.properties->underline = WmlUnderline::single;
}

std::optional<int> WordLink::paragraphIndexForAnchor(const WmlDocument& document, std::u16string_view anchor) {
    if (!anchor.empty() && anchor[0] == u'#') anchor.remove_prefix(1);
    if (anchor.empty()) return std::nullopt;
    auto paragraphs = document.paragraphs().toVector();
    for (size_t i = 0; i < paragraphs.size(); ++i)
        if (paragraphs[i]->properties->bookmarkName == anchor) return int(i);
    // Letter case is compared through full upper-casing, which serves every cased script; the
    // suffix test is the exact one a lower-case heading gives.
    std::u16string anchorUpper = toUpper16(anchor);
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        std::u16string text = paragraphs[i]->text();
        std::u16string t(trimView16(text));
        // An empty text would be a suffix of every anchor and match at once.
        if (t.empty()) continue;
        if (toUpper16(t) == anchorUpper) return int(i);
        std::u16string lowered = asciiLower(t);
        std::replace(lowered.begin(), lowered.end(), u' ', u'_');
        // The size test keeps the subtraction from wrapping round. Anchor "_heading1_my_plan" ends
        // with "my_plan", so it finds the paragraph "My Plan".
        if (anchor.size() >= lowered.size() && anchor.substr(anchor.size() - lowered.size()) == lowered) return int(i);
    }
    return std::nullopt;
}

std::u16string WordLink::headingBookmark(std::u16string_view text, int level) {
    std::u16string_view trimmed = trimView16(text);
    std::u16string cleaned;
    bool inBlank = false;
    for (size_t i = 0; i < trimmed.size();) {
        utf16::Decoded d = utf16::decodeAt(trimmed, i);
        i += d.length;
        // Only single-unit characters may be narrowed to char16_t; U+10020 would otherwise be cut
        // to a space.
        bool blank = d.length == 1 && isTrimSpace(char16_t(d.cp)) && d.cp != 0x85;
        if (blank) {
            if (!inBlank) cleaned.push_back(u'_');
            inBlank = true;
            continue;
        }
        inBlank = false;
        // A dropped character still ends a run of blanks, so "A & B" becomes "A__B" while "A  B"
        // becomes "A_B".
        if (keptInBookmark(d.cp)) appendUtf16(cleaned, d.cp);
    }
    level = std::clamp(level, 1, 9);
    return u"_Heading" + ascii16(std::to_string(level)) + u"_" + (cleaned.empty() ? u"Heading" : cleaned);
}

void WordLink::ensureHeadingBookmarks(WmlDocument& document) {
    auto paragraphs = document.paragraphs().toVector();
    std::unordered_set<std::u16string> taken;
    // All existing names are gathered first, so a generated name can't clash with a bookmark
    // further down the document.
    for (const auto& paragraph : paragraphs)
        if (paragraph->properties->bookmarkName) taken.insert(*paragraph->properties->bookmarkName);
    for (const auto& paragraph : paragraphs) {
        WmlParagraphProps& props = *paragraph->properties;
        if (isTocStyle(props.styleId) || !props.headingLevel || props.bookmarkName) continue;
        std::u16string base = headingBookmark(paragraph->text(), *props.headingLevel);
        std::u16string name = base;
        for (int n = 2; taken.count(name); ++n) name = base + u"_" + ascii16(std::to_string(n));
        taken.insert(name);
        props.bookmarkName = std::move(name);
    }
}

} // namespace kivo
