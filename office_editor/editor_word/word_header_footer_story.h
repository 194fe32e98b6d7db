#pragma once

#include "office_editor/core/caret_engine.h"
#include "office_engine/base/monotonic_clock.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/wml_document.h"

#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// The header or footer being edited: which section's default header or footer is the active story,
// and the caret in it. A document without sections keeps its header and footer in a section of
// their own here, never added to the document.
class WordHeaderFooterStory {
public:
    explicit WordHeaderFooterStory(const MonotonicClock& clock) : caret_(clock) {}

    bool editing() const { return editing_; }
    bool footer() const { return footer_; }
    int section() const { return section_; }
    CaretEngine& caret() { return caret_; }
    const CaretEngine& caret() const { return caret_; }

    // The section whose header a page shows, whatever header variant the page shows: editing
    // always works on the default lists. None for a page past the laid-out ones.
    static std::optional<int> sectionOfPage(const LaidOutDocument* laidOut, int pageIndex);
    // Opens the default header (or footer) of `section`, clamped to the document's sections, with
    // the caret at its start and one paragraph at least in it.
    void begin(WmlDocument& document, int section, bool footer);
    void end() { editing_ = false; }
    // A new document: no story of the old one stays open.
    void reset();

    // The open story's paragraphs (a header's or footer's by the section and side last opened),
    // given an empty paragraph when it has none.
    std::vector<std::shared_ptr<WmlParagraph>>& paragraphs(WmlDocument& document);
    // Takes the paragraph out of the header or footer story that holds it; whether one did.
    bool remove(WmlDocument& document, const std::shared_ptr<WmlParagraph>& paragraph);

private:
    CaretEngine caret_;
    bool editing_ = false;
    bool footer_ = false;
    int section_ = 0;
    std::shared_ptr<WmlSection> detached_;
};

} // namespace kivo
