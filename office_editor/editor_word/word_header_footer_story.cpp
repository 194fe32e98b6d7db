// The header or footer story of the Word editor: the section and side being edited and its caret.
#include "office_editor/editor_word/word_header_footer_story.h"

#include <algorithm>

namespace kivo {

namespace {

// Zero sections need their own case, since the upper bound would be -1, below the lower one. Index
// 5 of 3 sections becomes 2.
int clampToSections(int index, size_t count) {
    return count == 0 ? 0 : std::clamp(index, 0, int(count) - 1);
}

// The paragraph gets an empty run so that it carries text properties from the start; 22
// half-points are 11 points.
std::shared_ptr<WmlParagraph> emptyStoryParagraph() {
    auto props = std::make_shared<WmlRunProps>();
    props->halfPoints = 22;
    return std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"", props)});
}

} // namespace

std::optional<int> WordHeaderFooterStory::sectionOfPage(const LaidOutDocument* laidOut, int pageIndex) {
    if (laidOut && pageIndex >= 0 && size_t(pageIndex) < laidOut->pages.size())
        return laidOut->pages[size_t(pageIndex)]->sectionIndex;
    return std::nullopt;
}

// The section and side must be set before `paragraphs` is called, which reads both; it is called
// only to put a paragraph into an empty story.
void WordHeaderFooterStory::begin(WmlDocument& document, int section, bool footer) {
    section_ = clampToSections(section, document.sections.size());
    footer_ = footer;
    editing_ = true;
    paragraphs(document);
    caret_.paragraph = 0;
    caret_.offset = 0;
    caret_.collapseSelection();
}

void WordHeaderFooterStory::reset() {
    editing_ = false;
    footer_ = false;
    section_ = 0;
    caret_.paragraph = 0;
    caret_.offset = 0;
    caret_.collapseSelection();
}

// The reference is to the section's own list, so changes made through it go straight into the
// document. The section is clamped again because the document may have fewer sections than when
// the story was opened.
std::vector<std::shared_ptr<WmlParagraph>>& WordHeaderFooterStory::paragraphs(WmlDocument& document) {
    std::shared_ptr<WmlSection> section;
    if (document.sections.empty()) {
        if (!detached_) detached_ = std::make_shared<WmlSection>();
        section = detached_;
    } else {
        section = document.sections[size_t(clampToSections(section_, document.sections.size()))];
    }
    WmlStory& list = footer_ ? section->footer : section->header;
    if (list.empty()) list.push_back(emptyStoryParagraph());
    return list;
}

// Paragraphs are matched by identity, not by text, in whichever section holds them, open or not.
// The detached section is searched last.
bool WordHeaderFooterStory::remove(WmlDocument& document, const std::shared_ptr<WmlParagraph>& paragraph) {
    auto takeOut = [&](WmlSection& section) {
        for (WmlStory* story : {&section.header, &section.footer}) {
            if (auto at = std::find(story->begin(), story->end(), paragraph); at != story->end()) {
                story->erase(at);
                return true;
            }
        }
        return false;
    };
    for (const auto& section : document.sections)
        if (takeOut(*section)) return true;
    return detached_ && takeOut(*detached_);
}

} // namespace kivo
