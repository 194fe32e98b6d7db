/*
 * Builds word-processing documents, tells paragraphs which container holds them, and finds the
 * section a paragraph sits in. Placing goes through the whole document: section blocks are
 * descended recursively, while headers, footers, notes and comments are flat paragraph lists
 * stamped in one pass. The stamps are stored on the paragraphs themselves, so they describe the
 * structure as it was at the last call. The section lookup ignores them and walks the body afresh.
 */
#include "office_engine/word/wml_document.h"

namespace kivo {

WmlDocument::WmlDocument(std::optional<WalkedList<std::shared_ptr<WmlSection>>> sections,
                         OfficeDocumentProperties properties)
    : properties(std::move(properties)) {
    // The parameter hides the member, hence `this->`. A list that is given but empty is kept
    // empty; the default section is added only for nullopt.
    if (sections)
        this->sections = std::move(*sections);
    else
        this->sections.push_back(std::make_shared<WmlSection>());
}

std::shared_ptr<WmlDocument> WmlDocument::empty() {
    auto paragraph =
        std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>()});
    auto section = std::make_shared<WmlSection>(WmlBlockList{paragraph});
    return std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
}

namespace {

// Stamps the paragraphs at this level with `place` and gives each container's content a new place
// naming that container. The innermost container wins: a paragraph in a frame inside a table cell
// records the frame, not the cell. Story and story id are passed down unchanged.
void placeBlocks(const WmlBlockList& blocks, const WmlParagraphPlace& place, int depth) {
    for (const auto& block : blocks) {
        if (!block) continue;
        switch (block->blockKind) {
        case WmlBlockKind::paragraph: static_cast<WmlParagraph&>(*block).place = place; break;
        case WmlBlockKind::table: {
            if (depth >= WmlBlockCursor::kMaxDepth) break;
            auto table = std::static_pointer_cast<WmlTable>(block);
            for (const auto& row : table->rows) {
                if (!row) continue;
                for (const auto& cell : row->cells) {
                    if (!cell) continue;
                    WmlParagraphPlace inCell{place.story, WmlContainerKind::tableCell, place.storyId, table, cell, {},
                                             {}};
                    placeBlocks(cell->blocks, inCell, depth + 1);
                }
            }
            break;
        }
        case WmlBlockKind::frame: {
            if (depth >= WmlBlockCursor::kMaxDepth) break;
            auto frame = std::static_pointer_cast<WmlFrame>(block);
            WmlParagraphPlace inFrame{place.story, WmlContainerKind::frame, place.storyId, {}, {}, frame, {}};
            placeBlocks(frame->blocks, inFrame, depth + 1);
            break;
        }
        // A contents block holds plain paragraphs and no nested blocks, so it needs no recursion
        // and no depth check.
        case WmlBlockKind::toc: {
            auto toc = std::static_pointer_cast<WmlToc>(block);
            WmlParagraphPlace inContents{place.story, WmlContainerKind::contents, place.storyId, {}, {}, {}, toc};
            if (toc->titleParagraph) toc->titleParagraph->place = inContents;
            for (const auto& item : toc->itemParagraphs)
                if (item) item->place = inContents;
            break;
        }
        case WmlBlockKind::equation:
        case WmlBlockKind::visual: break;
        }
    }
}

void placeStory(const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs, WmlStoryKind story, int storyId) {
    for (const auto& paragraph : paragraphs)
        if (paragraph) paragraph->place = WmlParagraphPlace{story, WmlContainerKind::story, storyId, {}, {}, {}, {}};
}

} // namespace

// Const because only the shared paragraph objects are written, not the document's own lists. A
// paragraph object reachable from two places keeps the stamp of the later one in this order.
void WmlDocument::placeParagraphs() const {
    for (const auto& section : sections) {
        if (!section) continue;
        placeBlocks(section->blocks, WmlParagraphPlace{}, 0);
        for (const WmlStory* header : {&section->header, &section->firstHeader, &section->evenHeader})
            placeStory(*header, WmlStoryKind::header, 0);
        for (const WmlStory* footer : {&section->footer, &section->firstFooter, &section->evenFooter})
            placeStory(*footer, WmlStoryKind::footer, 0);
    }
    for (const auto& note : footnotes)
        if (note) placeStory(note->paragraphs, WmlStoryKind::footnote, note->id);
    for (const auto& note : endnotes)
        if (note) placeStory(note->paragraphs, WmlStoryKind::endnote, note->id);
    for (const auto& comment : comments)
        if (comment) placeStory(comment->paragraphs, WmlStoryKind::comment, comment->id);
}

// Compares addresses, not content, in a linear walk. A result of 0 can also mean the first
// section, so it doesn't prove that the paragraph was found.
size_t WmlDocument::sectionIndexOf(const WmlParagraph* paragraph) const {
    WmlBlockCursor cursor(*this);
    while (auto block = cursor.next())
        if (block.get() == paragraph) return cursor.sectionIndex();
    return 0;
}

} // namespace kivo
