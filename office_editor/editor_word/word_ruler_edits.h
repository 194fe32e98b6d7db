#pragma once

#include "office_editor/core/command_pipeline.h"
#include "office_editor/editor_word/word_ruler.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/wml_document.h"

#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// The edit a ruler drag makes: opened on the press with the paragraphs (indents, tab stops) and the
// section (margins) it acts on, every step applied to them at once so the pages can follow the
// pointer, and the release recorded as one undo step, or none when nothing changed. Laying out is
// the caller's: a step says how much of the layout it touched.
class WordRulerEdits {
public:
    explicit WordRulerEdits(CommandPipeline& pipeline) : pipeline_(pipeline) {}

    // Opens an edit of `paragraphs` and `section` (none: the margins stay). `body` is the document
    // the paragraphs stand in as body paragraphs, so that a step can lay out only their blocks;
    // null for a header's, footer's or comment's.
    void begin(std::vector<std::shared_ptr<WmlParagraph>> paragraphs, std::shared_ptr<WmlSection> section,
               const WmlDocument* body);
    bool active() const { return edit_.active; }

    // What a step asks to be laid out again: the paragraphs' blocks (`blocks()`, else the caret's
    // section from its start) or, when the margins moved, the whole document.
    enum class Relayout { paragraphs, whole };
    Relayout preview(const WordRulerEdit& edit);
    // The blocks the paragraphs under edit fill in one section's block list; none when they are not
    // all of one section's own blocks.
    const std::optional<WordLayoutEngine::BlockEdit>& blocks() const { return edit_.blocks; }

    // Closes the edit. Whether a step was recorded: what the previews applied stays either way.
    bool commit();

    static std::optional<WordLayoutEngine::BlockEdit> blocksOf(
        const WmlDocument& document, const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs);

private:
    struct Edit {
        bool active = false;
        std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
        std::vector<std::shared_ptr<WmlParagraphProps>> propsBefore;
        std::shared_ptr<WmlSection> section;
        std::optional<WmlPageMargins> marginsBefore;
        std::optional<WordLayoutEngine::BlockEdit> blocks;
    };
    CommandPipeline& pipeline_;
    Edit edit_;
};

} // namespace kivo
