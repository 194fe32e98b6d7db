/*
 * Copies a list of inlines so that runs can be edited without touching the copy: each run is
 * rebuilt, and anything else goes into the new list as the same object, in the same order.
 */
#include "office_editor/editor_word/word_inline_copy.h"

namespace kivo::word_editor {

std::vector<std::shared_ptr<WmlInline>> cloneInlinesFrom(const std::vector<std::shared_ptr<WmlInline>>& inlines) {
    std::vector<std::shared_ptr<WmlInline>> out;
    out.reserve(inlines.size());
    for (const auto& item : inlines) {
        if (auto run = wmlAs<WmlRun>(item)) {
            // The properties are copied too, or a later formatting change would show up in both
            // runs.
            auto copy = std::make_shared<WmlRun>(run->text, run->properties->copy(), run->hyperlink, run->commentIds);
            // A restored run must still reference its footnote or endnote.
            copy->noteId = run->noteId;
            copy->endnoteRef = run->endnoteRef;
            out.push_back(std::move(copy));
        } else
            out.push_back(item);
    }
    return out;
}

std::vector<std::shared_ptr<WmlInline>> cloneInlines(const WmlParagraph& paragraph) {
    return cloneInlinesFrom(paragraph.inlines);
}

} // namespace kivo::word_editor
