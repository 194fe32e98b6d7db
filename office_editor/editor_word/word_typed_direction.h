#pragma once

#include "office_engine/word/wml_document.h"

#include <memory>
#include <string_view>
#include <vector>

namespace kivo {

// The direction typed text gives a paragraph: right-to-left text typed into an empty paragraph, or
// into a left-aligned one, makes it right to left and right-aligned; a paragraph that becomes empty
// again gives back only a direction typed text gave it, never one read from the file or chosen by
// a paragraph-format command.
class WordTypedDirection {
public:
    // Follows the paragraph's text and the text about to come in (`incoming`).
    void sync(const std::shared_ptr<WmlParagraph>& paragraph, std::u16string_view incoming = {});
    // A new document: no paragraph's direction came from typing.
    void reset() { fromText_.clear(); }

private:
    // Paragraphs whose right-to-left direction came from typed text; only those are taken back
    // when they become empty.
    std::vector<std::weak_ptr<WmlParagraph>> fromText_;
};

} // namespace kivo
