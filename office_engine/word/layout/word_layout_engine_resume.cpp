// A layout made again from an edited block of one section, which takes the rest of the previous
// layout over once the flow falls back into step with it. Typing Enter on page 1 of a long document
// then lays out a page or two instead of every page after it: the lines a page pushes on are
// absorbed wherever a page ended with room to spare, or, when they make a page more (or one less),
// where the next chapter starts a page; the pages from there on are the old ones renumbered.
#include "office_engine/word/layout/word_layout_engine.h"

#include <algorithm>

namespace kivo {

const LaidOutBlockStart* WordLayoutEngine::findStart(const std::vector<LaidOutBlockStart>& starts, int section,
                                                     int block) {
    auto it = std::lower_bound(starts.begin(), starts.end(), std::pair{section, block},
                               [](const LaidOutBlockStart& s, const std::pair<int, int>& key) {
                                   return std::pair{s.sectionIndex, s.blockIndex} < key;
                               });
    if (it == starts.end() || it->sectionIndex != section || it->blockIndex != block) return nullptr;
    return &*it;
}

std::shared_ptr<LaidOutDocument> WordLayoutEngine::relayoutBlocks(const std::shared_ptr<WmlDocument>& document,
                                                                  const std::shared_ptr<LaidOutDocument>& previous,
                                                                  const BlockEdit& edit) {
    if (!document || !previous) return nullptr;
    const WmlDocument& doc = *document;
    const auto& sections = doc.sections;
    if (edit.sectionIndex < 0 || size_t(edit.sectionIndex) >= sections.size() || !sections[size_t(edit.sectionIndex)])
        return nullptr;
    // Notes and line numbers belong to the pages of one whole run: pages taken over would keep
    // those of the paragraphs they held before.
    if (!doc.footnotes.empty() || !doc.endnotes.empty()) return nullptr;
    for (const auto& s : sections)
        if (s && s->lineNumbers) return nullptr;
    const WmlSection& section = *sections[size_t(edit.sectionIndex)];
    const int blockCount = int(section.blocks.size());
    if (edit.fromBlock < 0 || edit.fromBlock > edit.changedEnd || edit.changedEnd > blockCount) return nullptr;

    const auto& old = previous->blockStarts;
    const LaidOutBlockStart* from = findStart(old, edit.sectionIndex, edit.fromBlock);
    if (!from || from->pageIndex < 0 || size_t(from->pageIndex) >= previous->pages.size()) return nullptr;
    const LaidOutPage& fromPage = *previous->pages[size_t(from->pageIndex)];
    if (fromPage.index != from->pageIndex || from->lineCount > fromPage.lines.size() ||
        from->boxCount > std::min(fromPage.bodyBoxCount, fromPage.boxes.size()))
        return nullptr;

    document_ = document;
    prepareRun(doc);
    starts_.clear();
    for (const auto& s : old) {
        if (s.sectionIndex > edit.sectionIndex ||
            (s.sectionIndex == edit.sectionIndex && s.blockIndex >= edit.fromBlock))
            break;
        starts_.push_back(s);
    }
    // The flow as it stood before the block: the pages before its page, and what that page held.
    LaidOutPageList pages(previous->pages.begin(), previous->pages.begin() + from->pageIndex);
    LayoutFlow flow(section, edit.sectionIndex, pages, pageMaker());
    flow.pageIndex = from->pageIndex;
    flow.column = from->column;
    flow.y = from->y;
    flow.columnTop = from->columnTop;
    flow.holdsPage = from->holdsPage;
    flow.firstSectionIndex = from->firstSectionIndex;
    flow.lines.assign(fromPage.lines.begin(), fromPage.lines.begin() + std::ptrdiff_t(from->lineCount));
    flow.boxes.assign(fromPage.boxes.begin(), fromPage.boxes.begin() + std::ptrdiff_t(from->boxCount));

    int paragraphIndex = from->paragraphIndex;
    const LaidOutBlockStart* matched = nullptr;
    const bool ownsPrevious = previous.use_count() == 1;
    const Resume resume{previous.get(), &edit, ownsPrevious};
    struct ResumeScope {
        const Resume*& slot;
        ~ResumeScope() { slot = nullptr; }
    } scope{resume_ = &resume};
    // Pages taken over at another index show other page numbers and may pick other headers; the
    // padding before a later odd-page or even-page section depends on the parity of the count.
    bool parityPadded = false;
    for (size_t s = size_t(edit.sectionIndex) + 1; s < sections.size(); ++s)
        if (sections[s] && (sections[s]->breakKind == WmlSectionBreakKind::oddPage ||
                            sections[s]->breakKind == WmlSectionBreakKind::evenPage))
            parityPadded = true;
    int pageShift = 0;
    layoutBlocks(section, flow, edit.fromBlock, paragraphIndex, [&](const LaidOutBlockStart& now) {
        if (now.blockIndex < edit.changedEnd) return false;
        const LaidOutBlockStart* before = findStart(old, edit.sectionIndex, now.blockIndex - edit.blockShift);
        if (!before || before->paragraphIndex + edit.paragraphShift != now.paragraphIndex) return false;
        // The flow may stand at the same place of a page with another index: the edit added or
        // removed whole pages before it.
        LaidOutBlockStart moved = *before;
        moved.pageIndex = now.pageIndex;
        if (!moved.samePlace(now)) return false;
        const int shift = now.pageIndex - before->pageIndex;
        if (shift % 2 != 0 && parityPadded) return false;
        // The page being filled must be the very page the previous layout went on filling.
        const size_t p = size_t(before->pageIndex);
        if (p >= previous->pages.size() || previous->pages[p]->index != before->pageIndex ||
            previous->pages[p]->sectionIndex != edit.sectionIndex ||
            before->lineCount > previous->pages[p]->lines.size() ||
            before->boxCount > std::min(previous->pages[p]->bodyBoxCount, previous->pages[p]->boxes.size()))
            return false;
        matched = before;
        pageShift = shift;
        return true;
    });

    if (!matched) {
        // No point of agreement before the section's end: the later sections are laid out again.
        for (size_t s = size_t(edit.sectionIndex) + 1; s < sections.size(); ++s)
            if (const auto& later = sections[s]) paragraphIndex = layoutSection(*later, pages, paragraphIndex, int(s));
    } else {
        // Old paragraph indexes from the matched block on move by the shift; those before stay.
        const int shift = edit.paragraphShift;
        const int firstMoved = matched->paragraphIndex;
        auto moveIndex = [&](int& index) {
            if (index >= firstMoved) index += shift;
        };
        auto moveLine = [&](LaidOutLine& line) { moveIndex(line.paragraphIndex); };
        auto moveBox = [&](LaidOutBox& box) {
            // A contents entry names its heading by the index the contents keep, which only a full
            // layout binds again (as it does for the entries laid out here anew).
            if (box.kind == LaidOutBoxKind::tocEntry) return;
            if (box.paragraphIndex) moveIndex(*box.paragraphIndex);
            if (box.paragraphEnd) moveIndex(*box.paragraphEnd);
        };
        auto movePage = [&](LaidOutPage& page) {
            for (auto& line : page.lines) moveLine(line);
            for (size_t i = 0; i < page.bodyBoxCount && i < page.boxes.size(); ++i) moveBox(page.boxes[i]);
        };

        // The page being filled: its new part, then the rest of what the old page held.
        const LaidOutPage& oldPage = *previous->pages[size_t(matched->pageIndex)];
        for (size_t i = matched->lineCount; i < oldPage.lines.size(); ++i) {
            flow.lines.push_back(oldPage.lines[i]);
            moveLine(flow.lines.back());
            flow.lines.back().pageIndex += pageShift;
        }
        for (size_t i = matched->boxCount; i < std::min(oldPage.bodyBoxCount, oldPage.boxes.size()); ++i) {
            flow.boxes.push_back(oldPage.boxes[i]);
            moveBox(flow.boxes.back());
        }
        const bool firstInSection = pages.empty() || pages.back()->sectionIndex != edit.sectionIndex;
        pages.push_back(makePage(section, flow.pageIndex, flow.lines, flow.boxes, edit.sectionIndex, firstInSection,
                                 flow.firstSectionIndex));

        // The pages after it are the old ones. Their paragraph indexes change and, when pages came
        // or went before them, their numbers and with them their headers and footers: a page nothing
        // else holds is changed in place, a shared one is copied.
        for (size_t p = size_t(matched->pageIndex) + 1; p < previous->pages.size(); ++p) {
            const std::shared_ptr<LaidOutPage>& held = previous->pages[p];
            if (shift == 0 && pageShift == 0) {
                pages.push_back(held);
                continue;
            }
            auto page = ownsPrevious && held.use_count() == 1 ? held : std::make_shared<LaidOutPage>(*held);
            movePage(*page);
            if (pageShift != 0) renumberPage(doc, *page, pageShift, pages.back()->sectionIndex != page->sectionIndex);
            pages.push_back(std::move(page));
        }
        for (auto s = std::lower_bound(
                 old.begin(), old.end(), *matched,
                 [](const LaidOutBlockStart&a, const LaidOutBlockStart&b) {
                     return std::pair{a.sectionIndex, a.blockIndex} < std::pair{b.sectionIndex, b.blockIndex};
                 });
             s != old.end(); ++s) {
            LaidOutBlockStart moved = *s;
            if (moved.sectionIndex == edit.sectionIndex) moved.blockIndex += edit.blockShift;
            moveIndex(moved.paragraphIndex);
            moved.pageIndex += pageShift;
            starts_.push_back(moved);
        }
    }

    refreshPageCounts(doc, pages, previous.get());
    footnotes_.clear();
    paragraphNotes_.clear();
    auto result = std::make_shared<LaidOutDocument>();
    result->pages = std::move(pages);
    result->pageSize = previous->pageSize;
    result->blockStarts = std::move(starts_);
    starts_.clear();
    return result;
}

void WordLayoutEngine::renumberPage(const WmlDocument& document, LaidOutPage& page, int pageShift,
                                    bool firstInSection) const {
    page.index += pageShift;
    for (auto& line : page.lines) line.pageIndex += pageShift;
    // Past the body's boxes stand only the header's and footer's pictures: notes and line
    // numbers never reach a resumed layout.
    page.boxes.resize(std::min(page.bodyBoxCount, page.boxes.size()));
    const auto& sections = document.sections;
    const size_t s = size_t(page.sectionIndex);
    if (s < sections.size() && sections[s]) attachChrome(page, *sections[s], firstInSection);
}

bool WordLayoutEngine::replaceParagraph(const WmlParagraph& paragraph, LayoutFlow& flow, int block,
                                        int paragraphIndex) {
    const Resume& resume = *resume_;
    const BlockEdit& edit = *resume.edit;
    if (block < edit.changedEnd || flow.sectionIndex != edit.sectionIndex || flow.columnCount() != 1) return false;
    // Only what `layoutParagraph` decides from the paragraph alone may be kept: its line breaks
    // and glyphs. Breaks, drop caps and shading depend on where the paragraph lands.
    const WmlParagraphProps& props = *paragraph.properties;
    if (props.pageBreakBefore || props.columnBreakBefore || props.dropCapLines >= 1 || props.noteId ||
        (props.shadingFill && !props.shadingFill->empty()) || (props.borderColor && !props.borderColor->empty()))
        return false;
    for (const auto& item : paragraph.inlines)
        if (item && item->inlineKind == WmlInlineKind::break_) {
            const auto type = static_cast<const WmlBreak&>(*item).type;
            if (type == WmlBreakType::page || type == WmlBreakType::column) return false;
        }

    // The old lines lie between the old starts of this block and the next one, on one page or
    // running over several; a paragraph that showed nothing has none and is laid out as before.
    const auto& starts = resume.previous->blockStarts;
    const LaidOutBlockStart* start = findStart(starts, edit.sectionIndex, block - edit.blockShift);
    const LaidOutBlockStart* next = findStart(starts, edit.sectionIndex, block - edit.blockShift + 1);
    if (!start || !next || start->pageIndex < 0 || next->pageIndex < start->pageIndex) return false;
    const auto& pages = resume.previous->pages;
    if (size_t(next->pageIndex) >= pages.size()) return false;
    size_t count = 0;
    double height = 0;
    for (int p = start->pageIndex; p <= next->pageIndex; ++p) {
        const LaidOutPage& page = *pages[size_t(p)];
        const size_t from = p == start->pageIndex ? start->lineCount : 0;
        const size_t to = p == next->pageIndex ? next->lineCount : page.lines.size();
        const size_t boxesFrom = p == start->pageIndex ? start->boxCount : 0;
        const size_t boxesTo = p == next->pageIndex ? next->boxCount : page.bodyBoxCount;
        if (page.index != p || from > to || to > page.lines.size() || boxesFrom != boxesTo) return false;
        for (size_t i = from; i < to; ++i)
            if (page.lines[i].paragraphIndex != start->paragraphIndex) return false;
        // The first line may stand on a later page than the start, when it did not fit.
        if (count == 0 && to > from) height = page.lines[from].height;
        count += to - from;
    }
    if (count == 0) return false;

    // The lines move as `layoutParagraph` moves them: each one that does not fit goes on to the
    // next page, and everything in it shifts with its top.
    const double bottomLimit = flow.bottomLimit();
    double cursor = flow.y + props.spacingBefore;
    for (int p = start->pageIndex; p <= next->pageIndex; ++p) {
        LaidOutPage& page = *pages[size_t(p)];
        const bool take = resume.ownsPrevious && pages[size_t(p)].use_count() == 1;
        const size_t from = p == start->pageIndex ? start->lineCount : 0;
        const size_t to = p == next->pageIndex ? next->lineCount : page.lines.size();
        for (size_t i = from; i < to; ++i) {
            if (cursor + height > bottomLimit) {
                flow.y = cursor;
                flow.nextColumn();
                cursor = flow.y;
            }
            LaidOutLine& old = page.lines[i];
            LaidOutLine& line = flow.lines.emplace_back(take ? std::move(old) : old);
            line.y = cursor;
            line.height = height;
            line.pageIndex = flow.pageIndex;
            line.paragraphIndex = paragraphIndex;
            cursor += height;
        }
    }
    flow.y = cursor + props.spacingAfter;
    return true;
}

} // namespace kivo
