/*
 * Recognises field instructions, works out their values and writes or shows them. `kindOf` and
 * `argumentOf` parse the instruction and `evaluate` turns kind and argument into text. From there
 * `update` stamps results into the document's paragraphs, while `chromeText` and `textWithFields`
 * only compose the text for one page and leave the document alone. Paragraph-wide results replace
 * text only where `isResultAlone` finds that the paragraph holds nothing but the old result, which
 * protects text typed around a field. Paragraphs passed in must have their properties set.
 */
#include "office_engine/word/word_fields.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/word/wml_document.h"
#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_link.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

namespace kivo {

std::string toString(WmlFieldKind value) {
    // The enum value is the index, so this list has to follow the enum's order, and a new kind
    // needs its name added at the same place.
    static constexpr const char* names[] = {"page",   "numPages", "date",       "time",      "ref",      "seq",
                                            "toc",    "citation", "indexList",  "hyperlink", "filename", "filesize",
                                            "author", "title",    "mergeField", "unknown"};
    return std::string("WmlFieldKind.") + names[static_cast<int>(value)];
}

namespace {

// White space as the instruction patterns know it.

enum class After { nonLetter, wordBoundary, blank };

// The keyword stands in the upper-cased text with no capital letter glued before it, and the
// required boundary after it.
bool hasKeyword(std::u16string_view upper, std::u16string_view key, After after) {
    // Goes on after a rejected hit, since the keyword may stand properly further along. In
    // "NUMPAGES" the "PAGE" is refused for the "M" before it, and in "PAGEREF" for the "R" after
    // it.
    for (size_t pos = upper.find(key); pos != std::u16string_view::npos; pos = upper.find(key, pos + 1)) {
        if (pos > 0 && isAsciiUpper(upper[pos - 1])) continue;
        size_t end = pos + key.size();
        bool atEnd = end >= upper.size();
        switch (after) {
        case After::nonLetter:
            // Digits and punctuation are accepted here, unlike under `wordBoundary`, which also
            // refuses word characters that are not letters.
            if (atEnd || !isAsciiUpper(upper[end])) return true;
            break;
        case After::wordBoundary:
            if (atEnd || !isAsciiWordChar(upper[end])) return true;
            break;
        case After::blank:
            // The end of the text does not count as a blank, so a keyword standing last fails this
            // test.
            if (!atEnd && isPatternSpace(upper[end])) return true;
            break;
        }
    }
    return false;
}

// After a keyword: one or more blanks; the position after them, or none.
std::optional<size_t> afterBlanks(std::u16string_view text, size_t pos) {
    size_t p = pos;
    while (p < text.size() && isPatternSpace(text[p])) ++p;
    // No blank at all means the keyword runs straight into other text and takes no argument.
    if (p == pos) return std::nullopt;
    return p;
}

// A quoted text starting at pos: its content and the position after the closing quote.
std::optional<std::pair<std::u16string_view, size_t>> quoted(std::u16string_view text, size_t pos) {
    if (pos >= text.size() || text[pos] != u'"') return std::nullopt;
    // The next quote ends the text, whatever stands before it: there is no escape for a quote
    // inside. Without a closing quote there is no result at all.
    size_t close = text.find(u'"', pos + 1);
    if (close == std::u16string_view::npos) return std::nullopt;
    return std::make_pair(text.substr(pos + 1, close - pos - 1), close + 1);
}

std::u16string twoDigits(int value) {
    // Pads to two places, so 7 gives "07"; longer numbers stay whole.
    std::u16string text = ascii16(std::to_string(value));
    return text.size() < 2 ? u"0" + text : text;
}

// The environment's instant as a local calendar time.
std::tm localNow(EngineEnvironment& environment) {
    // The time comes from the environment and not from the system clock, so a caller that supplies
    // a fixed instant gets repeatable dates. `time_t` counts seconds, hence the division.
    std::time_t now = std::time_t(environment.nowMilliseconds() / 1000);
    std::tm local{};
#ifdef _WIN32
    // The two platform calls take their arguments in opposite order. Both fill the caller's
    // structure and not a shared static one.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

bool allDigits(std::u16string_view text) {
    // An empty text passes, so callers that need at least one digit have to rule it out first.
    for (char16_t c : text)
        if (!isAsciiDigit(c)) return false;
    return true;
}

// Digits, then optionally blanks, a bar and the rest of a line: the page-number form "12 | Report".
std::optional<std::u16string_view> barSuffix(std::u16string_view trimmed) {
    // The digits may be missing altogether: "| Report" is accepted too, with the whole text as its
    // suffix.
    size_t p = 0;
    while (p < trimmed.size() && isAsciiDigit(trimmed[p])) ++p;
    size_t q = p;
    while (q < trimmed.size() && isPatternSpace(trimmed[q])) ++q;
    if (q >= trimmed.size() || trimmed[q] != u'|') return std::nullopt;
    // The suffix has to stay on one line; any line break after the bar, the Unicode separators
    // included, means that this is not a page-number line.
    for (size_t r = q + 1; r < trimmed.size(); ++r) {
        char16_t c = trimmed[r];
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) return std::nullopt;
    }
    // Starts right after the digits, so the blanks before the bar are kept: "12 | Report" gives "
    // | Report".
    return trimmed.substr(p);
}

bool hasShape(std::u16string_view text, std::u16string_view shape) {
    if (text.size() != shape.size()) return false;
    // In the shape a "9" stands for any digit and other characters for themselves, so "2031-04-05"
    // fits "9999-99-99".
    for (size_t i = 0; i < text.size(); ++i)
        if (shape[i] == u'9' ? !isAsciiDigit(text[i]) : text[i] != shape[i]) return false;
    return true;
}

} // namespace

WmlFieldKind WordFields::kindOf(std::optional<std::u16string_view> instruction) {
    // Blank instructions are settled here, so the tests below have at least one visible character
    // to work on.
    if (!instruction || trimView16(*instruction).empty()) return WmlFieldKind::unknown;
    std::u16string upper = toUpper16(*instruction);
    std::u16string_view u = upper;
    // The tests run in a fixed order and the first hit wins, wherever in the instruction the word
    // stands. "MERGEFIELD Title" is a merge field because that keyword is tried before "TITLE";
    // moving a line can change the kind of existing fields.
    if (hasKeyword(u, u"NUMPAGES", After::nonLetter)) return WmlFieldKind::numPages;
    if (hasKeyword(u, u"PAGE", After::nonLetter)) return WmlFieldKind::page;
    if (hasKeyword(u, u"DATE", After::nonLetter)) return WmlFieldKind::date;
    if (hasKeyword(u, u"TIME", After::nonLetter)) return WmlFieldKind::time;
    if (hasKeyword(u, u"HYPERLINK", After::wordBoundary)) return WmlFieldKind::hyperlink;
    if (hasKeyword(u, u"MERGEFIELD", After::wordBoundary)) return WmlFieldKind::mergeField;
    if (hasKeyword(u, u"FILENAME", After::nonLetter)) return WmlFieldKind::filename;
    if (hasKeyword(u, u"FILESIZE", After::nonLetter)) return WmlFieldKind::filesize;
    if (hasKeyword(u, u"AUTHOR", After::nonLetter)) return WmlFieldKind::author;
    if (hasKeyword(u, u"TITLE", After::nonLetter)) return WmlFieldKind::title;
    std::u16string_view leading = u;
    while (!leading.empty() && isTrimSpace(leading.front())) leading.remove_prefix(1);
    // In the middle of an instruction the keyword needs a blank after it. At the very start that
    // is waived, so a bare "REF" is still recognised. The same goes for "SEQ" below.
    if (hasKeyword(u, u"REF", After::blank) || leading.substr(0, 3) == u"REF") return WmlFieldKind::ref;
    if (hasKeyword(u, u"SEQ", After::blank) || leading.substr(0, 3) == u"SEQ") return WmlFieldKind::seq;
    if (hasKeyword(u, u"TOC", After::nonLetter)) return WmlFieldKind::toc;
    if (hasKeyword(u, u"CITATION", After::nonLetter)) return WmlFieldKind::citation;
    if (hasKeyword(u, u"INDEX", After::nonLetter)) return WmlFieldKind::indexList;
    return WmlFieldKind::unknown;
}

std::u16string WordFields::argumentOf(std::optional<std::u16string_view> instruction) {
    // Keywords are searched for in the original text, ignoring case, because the argument has to
    // keep its own capitals.
    if (!instruction) return u"";
    std::u16string_view text = *instruction;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (!matchesIgnoringAsciiCase(text, pos, u"MERGEFIELD")) continue;
        // 10 is the length of "MERGEFIELD". For "MERGEFIELD City \* MERGEFORMAT" the name starts
        // after the blank and stops at the next one, giving "City".
        auto p = afterBlanks(text, pos + 10);
        if (!p) continue;
        size_t end = *p;
        while (end < text.size() && isAsciiWordChar(text[end])) ++end;
        if (end > *p) return std::u16string(text.substr(*p, end - *p));
    }
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (!matchesIgnoringAsciiCase(text, pos, u"HYPERLINK")) continue;
        auto p = afterBlanks(text, pos + 9);
        if (!p) continue;
        // A hyperlink's target counts only when quoted; an unquoted one is passed over and the
        // search goes on.
        if (auto target = quoted(text, *p)) return std::u16string(target->first);
    }
    for (size_t pos = 0; pos < text.size(); ++pos) {
        for (std::u16string_view key :
             {std::u16string_view(u"REF"), std::u16string_view(u"SEQ"), std::u16string_view(u"CITATION")}) {
            // Nothing is asked of the character before the keyword, so "PAGEREF _Toc1 \h" yields
            // "_Toc1" through its "REF".
            if (!matchesIgnoringAsciiCase(text, pos, key)) continue;
            auto p = afterBlanks(text, pos + key.size());
            if (!p) continue;
            // The argument also ends at a backslash, which begins a switch, so one written without
            // a blank before it is not swallowed.
            size_t end = *p;
            while (end < text.size() && !isPatternSpace(text[end]) && text[end] != u'\\') ++end;
            if (end > *p) return std::u16string(text.substr(*p, end - *p));
        }
    }
    return u"";
}

std::u16string WordFields::hyperlinkDisplayOf(std::optional<std::u16string_view> instruction) {
    if (!instruction) return u"";
    std::u16string_view text = *instruction;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (!matchesIgnoringAsciiCase(text, pos, u"HYPERLINK")) continue;
        auto p = afterBlanks(text, pos + 9);
        if (!p) continue;
        auto target = quoted(text, *p);
        if (!target) continue;
        // The display text is a second quoted text right behind the target: `HYPERLINK "a" "b"`
        // gives "b". A switch there, as in `HYPERLINK "a" \o "tip"`, is no display text and the
        // result is empty.
        auto q = afterBlanks(text, target->second);
        if (!q) continue;
        if (auto display = quoted(text, *q)) return std::u16string(display->first);
    }
    return u"";
}

std::u16string WordFields::hyperlinkInstruction(std::u16string_view target) {
    std::u16string_view t = trimView16(target);
    if (t.empty()) return u" HYPERLINK \"\" ";
    // A target with quotes in it goes in as it is, since another pair around it would end at the
    // first inner quote. A text such as `"a" "b"` thus keeps its target and display apart.
    if (t.find(u'"') != std::u16string_view::npos) return u" HYPERLINK " + std::u16string(t) + u" ";
    return u" HYPERLINK \"" + std::u16string(t) + u"\" ";
}

std::u16string WordFields::instructionOf(WmlFieldKind kind, std::u16string_view argument) {
    // The trimmed copy decides whether an argument was given at all; a sequence without one falls
    // back to "Figure" and a merge field to "Field".
    std::u16string trimmed(trimView16(argument));
    switch (kind) {
    case WmlFieldKind::page: return u" PAGE ";
    case WmlFieldKind::numPages: return u" NUMPAGES ";
    case WmlFieldKind::date: return u" DATE \\@ \"yyyy-MM-dd\" ";
    case WmlFieldKind::time: return u" TIME \\@ \"HH:mm\" ";
    case WmlFieldKind::ref: return u" REF " + trimmed + u" ";
    case WmlFieldKind::seq: return u" SEQ " + (trimmed.empty() ? u"Figure" : std::u16string(argument)) + u" ";
    case WmlFieldKind::toc: return u" TOC \\o \"1-3\" \\h \\z \\u ";
    case WmlFieldKind::citation: return u" CITATION " + trimmed + u" ";
    case WmlFieldKind::indexList: return u" INDEX \\e \"\\t\" \\c \"1\" ";
    case WmlFieldKind::hyperlink: return hyperlinkInstruction(argument);
    case WmlFieldKind::filename: return u" FILENAME ";
    case WmlFieldKind::filesize: return u" FILESIZE ";
    case WmlFieldKind::author: return u" AUTHOR ";
    case WmlFieldKind::title: return u" TITLE ";
    case WmlFieldKind::mergeField: return u" MERGEFIELD " + (trimmed.empty() ? u"Field" : trimmed) + u" ";
    // An unknown kind has no keyword to build from, so the argument is taken as the complete
    // instruction.
    case WmlFieldKind::unknown: return std::u16string(argument);
    }
    return std::u16string(argument);
}

std::u16string WordFields::evaluate(WmlFieldKind kind, const WmlDocument& document,
                                    std::optional<std::u16string_view> instruction, int pageCount, int pageNumber,
                                    EngineEnvironment& environment, int seqIndex) {
    // An empty result means that there is no value to show. `update` then leaves a paragraph alone
    // unless it is a hyperlink, so a stored table of contents or file size survives.
    switch (kind) {
    case WmlFieldKind::page: return ascii16(std::to_string(pageNumber));
    case WmlFieldKind::numPages: return ascii16(std::to_string(pageCount));
    case WmlFieldKind::date: {
        // The form is fixed to year, month and day, whatever format the instruction asks for;
        // `isResultAlone` looks for the same shape, so the two must change together.
        std::tm now = localNow(environment);
        std::u16string year = ascii16(std::to_string(now.tm_year + 1900));
        while (year.size() < 4) year.insert(year.begin(), u'0');
        // `tm_mon` counts from 0, so March is 2 and comes out as "03".
        return year + u"-" + twoDigits(now.tm_mon + 1) + u"-" + twoDigits(now.tm_mday);
    }
    case WmlFieldKind::time: {
        std::tm now = localNow(environment);
        return twoDigits(now.tm_hour) + u":" + twoDigits(now.tm_min);
    }
    // The name is parsed afresh from the instruction, so without an instruction these kinds work
    // with an empty name.
    case WmlFieldKind::ref: return refText(document, argumentOf(instruction));
    case WmlFieldKind::seq: return ascii16(std::to_string(seqIndex));
    case WmlFieldKind::toc: return u"";
    case WmlFieldKind::citation: return citationText(document, argumentOf(instruction));
    case WmlFieldKind::indexList: return indexText(document);
    case WmlFieldKind::hyperlink: return hyperlinkText(instruction);
    case WmlFieldKind::filename: return filename(document);
    case WmlFieldKind::filesize: return u"";
    case WmlFieldKind::author: return document.properties.creator;
    case WmlFieldKind::title: return document.properties.title;
    case WmlFieldKind::mergeField: return WordMailMerge::valueFor(document, argumentOf(instruction));
    case WmlFieldKind::unknown: return u"";
    }
    return u"";
}

std::u16string WordFields::refText(const WmlDocument& document, std::u16string_view name) {
    if (name.empty()) return u"";
    // The bookmark is resolved to a paragraph index, and the reference shows the trimmed text of
    // that whole paragraph. Where no paragraph is found the name itself stays visible, so a
    // dangling reference does not vanish.
    std::optional<int> index = WordLink::paragraphIndexForAnchor(document, name);
    if (!index || *index < 0) return std::u16string(name);
    int i = 0;
    // Counts along the document's paragraph sequence, so the index must be in that same order.
    for (const auto& paragraph : document.paragraphs())
        if (i++ == *index) return trim16(paragraph->text());
    return std::u16string(name);
}

std::u16string WordFields::citationText(const WmlDocument& document, std::u16string_view tag) {
    for (const auto& citation : document.citations)
        if (citation.tag == tag) return citation.inText();
    // A tag without a matching citation shows as itself, so "Doe31" becomes "(Doe31)".
    return tag.empty() ? u"" : u"(" + std::u16string(tag) + u")";
}

std::u16string WordFields::indexText(const WmlDocument&) {
    // Index marks carry no terms yet, so the index is its heading alone.
    return u"Index";
}

std::u16string WordFields::hyperlinkText(std::optional<std::u16string_view> instruction) {
    std::u16string display = hyperlinkDisplayOf(instruction);
    // Without display text the link shows its target.
    return display.empty() ? argumentOf(instruction) : display;
}

std::u16string WordFields::filename(const WmlDocument& document) {
    // A name of blanks only counts as missing, then the title is tried the same way, so the result
    // is never empty.
    std::u16string name = trim16(document.fileName);
    if (!name.empty()) return name;
    std::u16string title = trim16(document.properties.title);
    return title.empty() ? u"Document" : title;
}

std::u16string WordFields::pageResultWithSuffix(std::u16string_view text, std::u16string_view result) {
    // With the old text "12 | Report" and the result "3" this gives "3 | Report". Text without a
    // bar is replaced whole, so callers check with `isResultAlone` first.
    if (auto suffix = barSuffix(trimView16(text))) return std::u16string(result) + std::u16string(*suffix);
    return std::u16string(result);
}

bool WordFields::isResultAlone(WmlFieldKind kind, std::u16string_view text, std::u16string_view argument,
                               std::u16string_view result) {
    std::u16string_view t = trimView16(text);
    // Empty text has nothing to lose, and text equal to the new result is no change, so both may
    // be overwritten for every kind.
    if (t.empty() || t == trimView16(result)) return true;
    switch (kind) {
    // `t` is not empty here, so `allDigits` really means a number. A stale "7" passes although the
    // new result is "8", while "Page 7" does not and is left as typed.
    case WmlFieldKind::page: return allDigits(t) || barSuffix(t).has_value();
    case WmlFieldKind::numPages:
    case WmlFieldKind::seq: return allDigits(t);
    case WmlFieldKind::date: return hasShape(t, u"9999-99-99");
    case WmlFieldKind::time: return hasShape(t, u"99:99");
    case WmlFieldKind::mergeField:
        // The placeholder a document shows before it is merged.
        return t == u"\u00AB" + std::u16string(argument) + u"\u00BB";
    // Kinds without a recognisable form, such as titles and references, count as alone only
    // through the equality test above.
    default: return false;
    }
}

void WordFields::stamp(WmlParagraph& paragraph, WmlFieldKind kind, std::u16string_view argument,
                       std::optional<std::u16string_view> instruction, std::u16string_view result) {
    // Copied before any property is written, so `instruction` may safely be a view of the very
    // text that the next lines replace.
    std::u16string text = instruction ? std::u16string(*instruction) : instructionOf(kind, argument);
    WmlParagraphProps& props = *paragraph.properties;
    props.fieldInstruction = text;
    props.fieldBegin = true;
    props.fieldEnd = true;
    props.pageNumberField = kind == WmlFieldKind::page;
    // The paragraph is now this one field, its result the whole text.
    props.fields.clear();
    // Records the field's place as an offset and length in the paragraph's text, so it must be
    // called after the text has its final form.
    auto site = [&props, &text, kind](std::u16string_view shown) {
        // Lengths are stored as `int`; a longer text gets no site and not a wrong one.
        if (shown.size() > size_t(INT32_MAX)) return;
        // A page number keeps the " | word" that may follow it out of its result.
        size_t length = shown.size();
        if (kind == WmlFieldKind::page) {
            // For "12 | Report" the site covers the 2 digits alone, so a later replacement leaves
            // " | Report" standing. Text that does not start with a digit is covered whole.
            size_t digits = 0;
            while (digits < shown.size() && isAsciiDigit(shown[digits])) ++digits;
            if (digits > 0) length = digits;
        }
        props.fields.push_back({text, 0, int(length), std::u16string(shown.substr(0, length))});
    };
    if (kind == WmlFieldKind::hyperlink) {
        std::u16string target = argumentOf(text);
        // A hyperlink whose instruction holds no target cannot be linked and is handled like the
        // other fields below.
        if (!target.empty()) {
            stampHyperlink(paragraph, target, result.empty() ? std::u16string_view(target) : result);
            site(paragraph.text());
            return;
        }
    }
    // With no result the present text stays and is itself taken as the field's result.
    if (result.empty()) {
        site(paragraph.text());
        return;
    }
    // A paragraph without inlines has no run to put the text into, so one is made; otherwise the
    // whole text range is replaced within the existing runs.
    if (paragraph.inlines.empty())
        paragraph.inlines.push_back(std::make_shared<WmlRun>(std::u16string(result)));
    else
        WmlRunEdit::replaceRange(paragraph, 0, int(paragraph.text().size()), result);
    site(paragraph.text());
}

void WordFields::stampHyperlink(WmlParagraph& paragraph, std::u16string_view target, std::u16string_view display) {
    // One link object is shared by the runs of the paragraph, so a later change to its target
    // applies to all of them.
    auto link = std::make_shared<WmlHyperlink>();
    link->url = std::u16string(target);
    if (paragraph.inlines.empty()) {
        paragraph.inlines.push_back(WordLink::linkedRun(std::u16string(display), link));
        return;
    }
    WmlRunEdit::replaceRange(paragraph, 0, int(paragraph.text().size()), display);
    // Runs are marked after the replacement, since only then is it settled which ones remain.
    // Inlines of other types are left as they are.
    for (const auto& item : paragraph.inlines) {
        if (auto run = wmlAs<WmlRun>(item)) {
            run->hyperlink = link;
            WordLink::applyLook(*run);
        }
    }
}

std::u16string WordFields::chromeText(const WmlParagraph& paragraph, const WmlDocument& document, int pageCount,
                                      int pageNumber, EngineEnvironment& environment) {
    const WmlParagraphProps& props = *paragraph.properties;
    WmlFieldKind kind = kindOf(props.fieldInstruction);
    std::u16string text = paragraph.text();
    // A paragraph may be flagged as a page number without an instruction that can be recognised;
    // the flag then decides. Without the flag the text is shown as stored.
    if (kind == WmlFieldKind::unknown) {
        if (!props.pageNumberField) return text;
        kind = WmlFieldKind::page;
    }
    std::u16string result = evaluate(kind, document, props.fieldInstruction, pageCount, pageNumber, environment);
    std::u16string argument = argumentOf(props.fieldInstruction);
    // Text around the field would be lost by showing the bare result, so such a paragraph comes
    // back unchanged.
    if (!isResultAlone(kind, text, argument, result)) return text;
    if (kind == WmlFieldKind::page) return pageResultWithSuffix(text, result);
    return result;
}

std::optional<std::u16string> WordFields::textWithFields(const WmlParagraph& paragraph, const WmlDocument& document,
                                                         int pageCount, int pageNumber,
                                                         EngineEnvironment& environment) {
    const auto& sites = paragraph.properties->fields;
    // None tells the caller that sites give no answer here. One range outside the text is enough
    // for that, since the offsets then no longer describe this text.
    if (sites.empty()) return std::nullopt;
    const std::u16string text = paragraph.text();
    for (const auto& site : sites)
        if (site.start < 0 || site.length < 0 || size_t(site.start) + size_t(site.length) > text.size())
            return std::nullopt;
    // Sites in text order; of nested ones, the outer comes first and claims its range only when
    // its value replaces it, so a page number inside a field shown as stored still shows.
    std::vector<const WmlFieldSite*> order;
    order.reserve(sites.size());
    for (const auto& site : sites) order.push_back(&site);
    // Sorting by start lets the text be copied in one pass from left to right; at equal starts the
    // longer, enclosing site comes first.
    std::stable_sort(order.begin(), order.end(), [](const WmlFieldSite* a, const WmlFieldSite* b) {
        return a->start != b->start ? a->start < b->start : a->length > b->length;
    });
    std::u16string out;
    size_t at = 0; // the text before this offset is out
    for (const WmlFieldSite* site : order) {
        const size_t start = size_t(site->start), end = start + size_t(site->length);
        // With the text "Page 1 of 9", sites at 5 and 10, page 3 and count 12, the first site sets
        // `at` to 6, then " of " and "12" follow: "Page 3 of 12".
        if (start < at) continue; // inside a range already replaced
        std::optional<std::u16string> value;
        switch (WmlFieldKind kind = kindOf(site->instruction)) {
        case WmlFieldKind::page:
        case WmlFieldKind::numPages:
            value = evaluate(kind, document, site->instruction, pageCount, pageNumber, environment);
            break;
        case WmlFieldKind::author:
        case WmlFieldKind::title:
        case WmlFieldKind::filename:
            // An empty author or title is no reason to blank what the file stored, so the stored
            // text then stays.
            if (auto known = evaluate(kind, document, site->instruction, pageCount, pageNumber, environment);
                !known.empty())
                value = std::move(known);
            break;
        // Dates, references and the other kinds keep their stored text, since nothing in them
        // depends on the page being shown.
        default: break;
        }
        // A stored result the reader dropped (a page number after a PAGE field) comes back.
        if (!value && site->length == 0 && !site->storedResult.empty()) value = site->storedResult;
        // `at` is not moved, so the stored text is copied later, and a site nested in this one can
        // still put in its value.
        if (!value) continue;
        out.append(text, at, start - at);
        out += *value;
        at = end;
    }
    // The tail after the last replaced site. If nothing was replaced this is the whole text, which
    // is still returned as an answer.
    out.append(text, at, std::u16string::npos);
    return out;
}

bool WordFields::showsPageCount(const WmlParagraph& paragraph) {
    const WmlParagraphProps& props = *paragraph.properties;
    // A paragraph can carry its field as a whole or as sites within its text, so both places are
    // looked at.
    if (props.fieldInstruction && kindOf(*props.fieldInstruction) == WmlFieldKind::numPages) return true;
    return std::any_of(props.fields.begin(), props.fields.end(),
                       [](const WmlFieldSite& site) { return kindOf(site.instruction) == WmlFieldKind::numPages; });
}

void WordFields::update(WmlDocument& document, EngineEnvironment& environment, int pageCount) {
    // One counter for each sequence name, shared by the body and then the headers and footers in a
    // single run of numbers.
    std::unordered_map<std::u16string, int> sequences;
    auto visit = [&](WmlParagraph& paragraph) {
        const WmlParagraphProps& props = *paragraph.properties;
        // A copy, because `stamp` rewrites the property that this came from.
        std::optional<std::u16string> instruction = props.fieldInstruction;
        WmlFieldKind kind = kindOf(instruction);
        if (kind == WmlFieldKind::unknown) {
            if (!props.pageNumberField) return;
            kind = WmlFieldKind::page;
        }
        std::u16string argument = argumentOf(instruction);
        // The counter moves on before it is known whether the paragraph will be rewritten, so a
        // caption with text of its own still uses up its number and the next "SEQ Figure" gets the
        // following one.
        int seqIndex = kind == WmlFieldKind::seq ? ++sequences[argument] : 1;
        // No page position is known here, so page fields are stored as 1; the real number is
        // filled in when the text for a page is composed.
        std::u16string result = evaluate(kind, document, instruction, pageCount, 1, environment, seqIndex);
        std::u16string text = paragraph.text();
        if (kind == WmlFieldKind::page) result = pageResultWithSuffix(text, result);
        // Keeps an unmerged placeholder and other fields without a value from being wiped.
        if (result.empty() && kind != WmlFieldKind::hyperlink) return;
        if (kind == WmlFieldKind::hyperlink) {
            // A hyperlink is stamped only if its paragraph is empty or already reads as the
            // display text; a paragraph worded otherwise keeps its text.
            std::u16string display = result.empty() ? argument : result;
            if (!isResultAlone(kind, text, argument, display)) return;
        } else if (!isResultAlone(kind, text, argument, result)) {
            return;
        }
        stamp(paragraph, kind, argument, instruction, result);
    };
    // The body walk is gathered first: stamping changes runs, never the lists it walks, but the
    // order of visits must not depend on that.
    for (const auto& paragraph : document.paragraphs().toVector()) visit(*paragraph);
    // Headers and footers are not left to the body walk: each section's six stories are visited
    // after it, in this order, which also fixes their sequence numbers.
    for (const auto& section : document.sections) {
        for (const WmlStory* story : {&section->header, &section->footer, &section->firstHeader, &section->firstFooter,
                                      &section->evenHeader, &section->evenFooter})
            for (const auto& paragraph : *story) visit(*paragraph);
    }
}

const std::vector<std::pair<std::u16string, std::u16string>>* WordMailMerge::activeRecord(const WmlDocument& document) {
    // The first record supplies the values. The pointer leads into the document and holds only as
    // long as its records are not changed.
    if (document.mergeRecords.empty()) return nullptr;
    return &document.mergeRecords.front();
}

std::u16string WordMailMerge::valueFor(const WmlDocument& document, std::u16string_view name) {
    if (name.empty()) return u"";
    if (const auto* record = activeRecord(document))
        for (const auto& [key, value] : *record)
            if (key == name) return value;
    return u"";
}

} // namespace kivo
