#pragma once

#include "office_engine/word/wml_document.h"

#include <memory>
#include <vector>

namespace kivo::word_editor {

// A run-for-run copy of a paragraph's inlines for undo: new runs with copied properties, comment
// ids and note references, the same links; other inlines shared.
std::vector<std::shared_ptr<WmlInline>> cloneInlines(const WmlParagraph& paragraph);
std::vector<std::shared_ptr<WmlInline>> cloneInlinesFrom(const std::vector<std::shared_ptr<WmlInline>>& inlines);

} // namespace kivo::word_editor
