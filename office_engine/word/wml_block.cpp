/*
 * Prints the document model's enums, sorts link targets into bookmarks, addresses and paths, reads
 * a paragraph's text and gives a table of contents its title paragraph. Both text readers walk the
 * same inline list and pick runs through wmlAs, which returns null for null items as well as other
 * kinds, so neither fails on a null entry.
 */
#include "office_engine/word/wml_block.h"

#include "office_engine/base/text_trim.h"

namespace kivo {

// The table is indexed by the enumerator's number, here and in the functions below, so a new
// enumerator needs its name at the same position.
std::string toString(WmlBreakType value) {
    static constexpr const char* names[] = {"page", "column", "textWrapping"};
    return std::string("WmlBreakType.") + names[static_cast<int>(value)];
}

std::string toString(WmlVMerge value) {
    static constexpr const char* names[] = {"none", "restart", "cont"};
    return std::string("WmlVMerge.") + names[static_cast<int>(value)];
}

std::string toString(WmlFrameAnchor value) {
    static constexpr const char* names[] = {"page", "margin"};
    return std::string("WmlFrameAnchor.") + names[static_cast<int>(value)];
}

std::string toString(WmlFrameWrap value) {
    static constexpr const char* names[] = {"none", "square"};
    return std::string("WmlFrameWrap.") + names[static_cast<int>(value)];
}

std::string toString(WmlStoryKind value) {
    static constexpr const char* names[] = {"body", "header", "footer", "footnote", "endnote", "comment"};
    return std::string("WmlStoryKind.") + names[static_cast<int>(value)];
}

std::string toString(WmlContainerKind value) {
    static constexpr const char* names[] = {"story", "tableCell", "frame", "contents"};
    return std::string("WmlContainerKind.") + names[static_cast<int>(value)];
}

// The first matching test decides, so their order matters: a target starting with # is a bookmark
// even if it contains a backslash, and a web address with a backslash stays an address instead of
// becoming a path.
std::shared_ptr<WmlHyperlink> WmlHyperlink::fromTarget(std::u16string_view target) {
    std::u16string_view text = trimView16(target);
    if (text.empty()) return nullptr;
    auto link = std::make_shared<WmlHyperlink>();
    // substr stops at the end of the text, so a target shorter than the prefix simply compares
    // unequal.
    auto startsWith = [&](std::u16string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    // The length test comes first because it guards the three indexed reads. D:/a has no backslash
    // and no leading slash, so only this test makes it a path; D:a fails it and ends as a
    // bookmark.
    bool driveLetter = text.size() >= 3 &&
                       ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')) &&
                       text[1] == u':' && (text[2] == u'\\' || text[2] == u'/');
    if (text[0] == u'#') {
        // A lone # gives an anchor that is set but empty, for which isInternal returns false.
        link->anchor = std::u16string(text.substr(1));
    } else if (startsWith(u"http://") || startsWith(u"https://") || startsWith(u"mailto:")) {
        link->url = std::u16string(text);
    } else if (startsWith(u"file:") || text[0] == u'/' || text.find(u'\\') != std::u16string_view::npos ||
               driveLetter) {
        link->path = std::u16string(text);
    } else {
        link->anchor = std::u16string(text);
    }
    return link;
}

std::u16string WmlParagraph::text() const {
    std::u16string result;
    for (const auto& item : inlines)
        if (auto run = wmlAs<WmlRun>(item)) result += run->text;
    return result;
}

// Page and column breaks count like line breaks. For a run "ab", a break and a run "cd", text
// gives "abcd" with c at offset 2, while here c is at offset 3.
std::u16string WmlParagraph::textWithBreaks() const {
    std::u16string result;
    for (const auto& item : inlines) {
        if (auto run = wmlAs<WmlRun>(item))
            result += run->text;
        else if (item && item->inlineKind == WmlInlineKind::break_)
            result += u'\n';
    }
    return result;
}

WmlToc::WmlToc(int minLevel, int maxLevel, std::u16string title, std::vector<WmlTocEntry> entries,
               std::shared_ptr<WmlParagraph> titleParagraph, WalkedList<std::shared_ptr<WmlParagraph>> itemParagraphs)
    : WmlBlock(kKind),
      minLevel(minLevel),
      maxLevel(maxLevel),
      title(std::move(title)),
      entries(std::move(entries)),
      titleParagraph(std::move(titleParagraph)),
      itemParagraphs(std::move(itemParagraphs)) {
    // The parameter of the same name hides the member and has been moved from, so it is null by
    // now; without this-> the test would replace every title paragraph passed in.
    if (!this->titleParagraph) {
        auto props = std::make_shared<WmlParagraphProps>();
        props->styleId = u"TOCHeading";
        props->spacingBefore = 0;
        props->spacingAfter = 10;
        auto runProps = std::make_shared<WmlRunProps>();
        runProps->bold = true;
        runProps->color = u"1F4E79";
        runProps->halfPoints = 28;
        // The run takes its own copy of the title, so a later change to title does not reach this
        // paragraph.
        this->titleParagraph = std::make_shared<WmlParagraph>(
            std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(this->title, runProps)}, props);
    }
}

} // namespace kivo
