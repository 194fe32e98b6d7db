#pragma once

#include "office_editor/core/command_pipeline.h"
#include "office_engine/word/wml_document.h"

#include <functional>
#include <memory>

namespace kivo {

// What a part of the Word editor is handed of the editor it belongs to: the open document (replaced
// whole when another one opens), the history its steps go to, and the word that a step changed the
// document's block lists, so the editor walks its paragraphs again.
struct WordEditContext {
    const std::shared_ptr<WmlDocument>& document;
    CommandPipeline& pipeline;
    std::function<void()> structureChanged;
};

} // namespace kivo
