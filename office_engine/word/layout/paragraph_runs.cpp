/*
 * Finds the run, properties or hyperlink at a character offset of a paragraph by binary search
 * over the cumulative ends of its non-empty runs. It holds plain pointers to the runs, so they
 * must outlive it.
 */
#include "office_engine/word/layout/paragraph_runs.h"

#include <algorithm>

namespace kivo {

ParagraphRuns::ParagraphRuns(const WmlParagraph& paragraph) {
    int64_t position = 0;
    for (const auto& item : paragraph.inlines) {
        if (!item || item->inlineKind != WmlInlineKind::run) continue;
        const auto* run = static_cast<const WmlRun*>(item.get());
        // Set before the empty-text check, so a paragraph with only empty runs still has a run to
        // fall back on.
        last_ = run;
        if (run->hyperlink) lastLink_ = run->hyperlink;
        if (run->text.empty()) continue; // an empty run never covers an offset
        position += int64_t(run->text.size());
        ends_.emplace_back(int(std::min<int64_t>(position, INT32_MAX)), run);
    }
}

const WmlRun* ParagraphRuns::runAt(int offset) const {
    // Ends are exclusive: with runs ending at 3 and 8, offset 2 gives the first, 3 the second, and
    // 8 falls back to last_.
    auto it = std::upper_bound(ends_.begin(), ends_.end(), offset,
                               [](int value, const std::pair<int, const WmlRun*>& end) { return value < end.first; });
    return it != ends_.end() ? it->second : last_;
}

const WmlRunProps& ParagraphRuns::propsAt(int offset) const {
    const WmlRun* run = runAt(offset);
    return run && run->properties ? *run->properties : defaults_;
}

const std::shared_ptr<WmlHyperlink>& ParagraphRuns::linkAt(int offset) const {
    auto it = std::upper_bound(ends_.begin(), ends_.end(), offset,
                               [](int value, const std::pair<int, const WmlRun*>& end) { return value < end.first; });
    // Past the end this gives the last link seen on any run, even if later runs had none.
    return it != ends_.end() ? it->second->hyperlink : lastLink_;
}

} // namespace kivo
