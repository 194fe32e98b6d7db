#pragma once

#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/wml_document.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// The fast path of a local relayout: after an edit of one body paragraph's text, only that
// paragraph is laid out again, in place of its lines in the previous layout, when nothing else on
// any page can move: the paragraph stands directly in a one-column section, keeps its lines on one
// page, gets as many lines at the same heights, and carries nothing whose layout reaches beyond its
// lines (breaks, notes, drop caps, shading, headers that quote text). Every other page object is
// shared with the previous layout, which stays unchanged. When any condition fails the caller lays
// the section out again.
class WordParagraphRelayout {
public:
    // What the body looked like when a layout was made: its paragraphs by identity and the change
    // counters of the section lists. A layout can be patched only for the body it was made of.
    struct Stamp {
        std::vector<const WmlParagraph*> paragraphs;
        std::vector<uint64_t> versions;
        // Each section's top-level blocks by identity.
        std::vector<std::vector<const WmlBlock*>> blocks;

        static Stamp of(const WmlDocument& document, const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs);
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    // The previous layout with the paragraph's lines made anew, or null when the fast path does not
    // apply.
    static std::shared_ptr<LaidOutDocument> relayout(WordLayoutEngine& engine, const WmlDocument& document,
                                                     const LaidOutDocument& previous, int paragraphIndex,
                                                     const WmlParagraph& paragraph);

    // What an edit at the caret changed between the body a layout was made of (`before`) and the
    // body now: the section, the blocks to lay out again and how far the later ones moved. The
    // edit touched the caret's paragraph (new index `caretParagraph`) and the one before it (the
    // head of a split), and added or removed whole blocks; paragraphs changed anywhere else are not
    // seen. None when more than one section changed or the change is not at the caret.
    static std::optional<WordLayoutEngine::BlockEdit> blockEdit(const Stamp& before, const Stamp& now,
                                                                const WmlDocument& document,
                                                                const LaidOutDocument& previous, int caretParagraph);
};

} // namespace kivo
