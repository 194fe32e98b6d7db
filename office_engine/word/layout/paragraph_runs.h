#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <utility>
#include <vector>

namespace kivo {

// The runs of one paragraph indexed by text offset, for the layout's per-glyph look-ups. Answers as
// `WmlRunEdit::propsAt`, `WmlRunEdit::commentIdsAt` and `WordLink::at` do, but in logarithmic time:
// those walk the runs from the start on every call, which over the glyphs of a paragraph of many
// runs would make the layout quadratic.
class ParagraphRuns {
public:
    explicit ParagraphRuns(const WmlParagraph& paragraph);

    // The run covering the offset; the last run at or past the end; null without runs.
    const WmlRun* runAt(int offset) const;
    // Its properties; defaults (11 pt Arial, black) without runs.
    const WmlRunProps& propsAt(int offset) const;
    // The link of the run covering the offset; past the end the last link of the paragraph.
    const std::shared_ptr<WmlHyperlink>& linkAt(int offset) const;

private:
    std::vector<std::pair<int, const WmlRun*>> ends_; // end offset of each non-empty run, ascending
    const WmlRun* last_ = nullptr;
    std::shared_ptr<WmlHyperlink> lastLink_;
    WmlRunProps defaults_;
};

} // namespace kivo
