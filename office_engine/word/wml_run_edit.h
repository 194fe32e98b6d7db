#pragma once

#include "office_engine/word/wml_block.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kivo {

// Edits of one paragraph's runs by character offsets (UTF-16 code units of the run texts; breaks
// and objects take none). Ranges are half-open, ordered and clamped to the text. Offsets that fall
// between the two halves of a surrogate pair are moved to the pair's edge (a range grows to take
// the whole character), so no edit ever leaves a lone surrogate behind.
class WmlRunEdit {
public:
    // The properties record of the run at the offset: the run that starts there at a boundary, the
    // last run at or past the end, fresh defaults when the paragraph has no run.
    static std::shared_ptr<WmlRunProps> propsAt(const WmlParagraph& paragraph, int offset);
    // A new list of the comment ids of the run at the offset; empty without runs.
    static std::vector<int> commentIdsAt(const WmlParagraph& paragraph, int offset);

    // Splits the run that strictly contains the offset into two pieces with their own property
    // records; nothing at a run boundary.
    static void splitAt(WmlParagraph& paragraph, int offset);

    // Replaces the range by one unlinked run of `text` formatted like the character at the start
    // (the last character when the start is the end). Breaks and objects inside the range stay. A
    // paragraph is never left without a run.
    static void replaceRange(WmlParagraph& paragraph, int start, int end, std::u16string_view text);

    // Copies of the run pieces in the range; the paragraph is unchanged.
    static std::vector<std::shared_ptr<WmlRun>> extractRuns(const WmlParagraph& paragraph, int start, int end);

    // Inserts copies of the runs at the offset, after any break or object standing there.
    static void insertRuns(WmlParagraph& paragraph, int offset, const std::vector<std::shared_ptr<WmlRun>>& runs);

    // Calls `change` on the properties of every non-empty run in the range. A record that any
    // other holder shares (the pieces of one file run share one) is copied first, so the change
    // never reaches text outside the range. An empty range only formats a paragraph without runs,
    // which gets one empty run.
    static void applyRange(WmlParagraph& paragraph, int start, int end,
                           const std::function<void(WmlRunProps&)>& change);

    // Merges neighbouring runs that look the same; the first of them keeps its identity.
    static void coalesce(WmlParagraph& paragraph);

    // Equal formatting, equal link target and the same comment ids in the same order.
    static bool sameRun(const WmlRun& a, const WmlRun& b);
    static bool sameProps(const WmlRunProps& a, const WmlRunProps& b);

    // A new run with the text, copies of the run's properties and comment ids and the same link;
    // no note reference.
    static std::shared_ptr<WmlRun> piece(const WmlRun& run, std::u16string text);

    static bool hasRun(const WmlParagraph& paragraph) {
        for (const auto& item : paragraph.inlines)
            if (item->inlineKind == WmlInlineKind::run) return true;
        return false;
    }

    // Calls visit(run, start, end) for each run with its character range, in order.
    template <typename Visit>
    static void eachRun(const WmlParagraph& paragraph, Visit&& visit) {
        size_t position = 0;
        for (const auto& item : paragraph.inlines) {
            if (item->inlineKind != WmlInlineKind::run) continue;
            auto& run = static_cast<WmlRun&>(*item);
            size_t start = position;
            position += run.text.size();
            visit(run, start, position);
        }
    }

    // The offset moved off the middle of a surrogate pair: back to the pair's start, or (up)
    // past its end.
    static size_t snapDown(std::u16string_view text, size_t offset);
    static size_t snapUp(std::u16string_view text, size_t offset);
};

} // namespace kivo
