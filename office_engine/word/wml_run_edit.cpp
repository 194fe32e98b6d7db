/*
 * Edits a paragraph's runs by text offset while keeping formatting, links and comment ids attached
 * to the right characters. Range edits share one path: the offsets are normalised, the runs are
 * split at both edges so that each lies wholly inside or outside, whole runs are changed or
 * replaced, and equal neighbours are merged again. Inlines other than runs take no offsets and are
 * carried along in place. Splitting and merging replace or drop run objects, so a run pointer
 * taken before an edit may no longer belong to the paragraph afterwards.
 */
#include "office_engine/word/wml_run_edit.h"

#include "office_engine/text/utf16.h"

#include <algorithm>

namespace kivo {

namespace {

// Half-open, in UTF-16 units. Ranges from `normalise` have start <= end <= text size, so they can
// be used as indexes without further checks.
struct Range {
    size_t start;
    size_t end;
};

// The range ordered, clamped to the text and widened to whole code points.
Range normalise(std::u16string_view text, int start, int end) {
    // Reversed and oversized input is accepted: start 9 and end 2 in a text of 5 units become [2,
    // 5).
    int64_t length = static_cast<int64_t>(text.size());
    int64_t s = std::clamp<int64_t>(std::min(start, end), 0, length);
    int64_t e = std::clamp<int64_t>(std::max(start, end), 0, length);
    // An empty range stays empty: a caret inside a pair stands before it.
    if (s == e) return {WmlRunEdit::snapDown(text, size_t(s)), WmlRunEdit::snapDown(text, size_t(s))};
    // The edges move outwards: if a pair takes units 1 and 2, the range [2, 3) becomes [1, 3), so
    // both halves are edited together.
    return {WmlRunEdit::snapDown(text, size_t(s)), WmlRunEdit::snapUp(text, size_t(e))};
}

// The first target that is set, in the order url, path, anchor, stands for the link. A link
// without a target gives an empty view, which differs from the nullopt of an unlinked run. The
// view points into the link's own strings and must not outlive them.
std::optional<std::u16string_view> linkKey(const WmlRun& run) {
    if (!run.hyperlink) return std::nullopt;
    const WmlHyperlink& link = *run.hyperlink;
    if (link.url) return std::u16string_view(*link.url);
    if (link.path) return std::u16string_view(*link.path);
    if (link.anchor) return std::u16string_view(*link.anchor);
    return std::u16string_view();
}

} // namespace

// Offsets at 0 or at the text's end, or past it, come back unchanged; the bounds are tested first
// because both neighbouring units are read.
size_t WmlRunEdit::snapDown(std::u16string_view text, size_t offset) {
    if (offset > 0 && offset < text.size() && utf16::isHighSurrogate(text[offset - 1]) &&
        utf16::isLowSurrogate(text[offset]))
        return offset - 1;
    return offset;
}

size_t WmlRunEdit::snapUp(std::u16string_view text, size_t offset) {
    if (offset > 0 && offset < text.size() && utf16::isHighSurrogate(text[offset - 1]) &&
        utf16::isLowSurrogate(text[offset]))
        return offset + 1;
    return offset;
}

// The properties are copied so that a later change to the piece can't reach the run it came from.
std::shared_ptr<WmlRun> WmlRunEdit::piece(const WmlRun& run, std::u16string text) {
    return std::make_shared<WmlRun>(std::move(text), run.properties->copy(), run.hyperlink, run.commentIds);
}

namespace {

// The run at an offset, as propsAt describes; null without runs.
const WmlRun* runAt(const WmlParagraph& paragraph, int64_t offset) {
    const WmlRun* last = nullptr;
    int64_t position = 0;
    for (const auto& item : paragraph.inlines) {
        auto* run = item->inlineKind == WmlInlineKind::run ? static_cast<const WmlRun*>(item.get()) : nullptr;
        if (!run) continue;
        position += static_cast<int64_t>(run->text.size());
        // Strictly greater, so a boundary belongs to the run that starts there: with "ab" and
        // "cd", offset 2 gives "cd". Offset 4 passes no run's end and falls back to the last run.
        if (position > offset) return run;
        last = run;
    }
    return last;
}

} // namespace

// Returns the run's own record, not a copy, so writing to it changes the run. Only the defaults
// for a paragraph without runs are detached.
std::shared_ptr<WmlRunProps> WmlRunEdit::propsAt(const WmlParagraph& paragraph, int offset) {
    if (const WmlRun* run = runAt(paragraph, offset)) return run->properties;
    return std::make_shared<WmlRunProps>();
}

std::vector<int> WmlRunEdit::commentIdsAt(const WmlParagraph& paragraph, int offset) {
    if (const WmlRun* run = runAt(paragraph, offset)) return run->commentIds;
    return {};
}

void WmlRunEdit::splitAt(WmlParagraph& paragraph, int offset) {
    // Nothing can be split at or before 0, and a negative offset must not reach the conversion to
    // size_t.
    if (offset <= 0) return;
    size_t cut = snapDown(paragraph.text(), size_t(offset));
    size_t position = 0;
    for (size_t i = 0; i < paragraph.inlines.size(); ++i) {
        auto run = wmlAs<WmlRun>(paragraph.inlines[i]);
        if (!run) continue;
        size_t start = position, end = position + run->text.size();
        position = end;
        // Both comparisons are strict, so neither piece is ever empty. For a run covering 3 to 8
        // and a cut at 5, `at` is 2: two units go before, three after.
        if (start < cut && cut < end) {
            size_t at = cut - start;
            auto before = piece(*run, run->text.substr(0, at));
            auto after = piece(*run, run->text.substr(at));
            paragraph.inlines[i] = before;
            paragraph.inlines.insert(paragraph.inlines.begin() + std::ptrdiff_t(i) + 1, after);
            return;
        }
        if (start >= cut) return;
    }
}

void WmlRunEdit::replaceRange(WmlParagraph& paragraph, int start, int end, std::u16string_view text) {
    std::u16string current = paragraph.text();
    Range r = normalise(current, start, end);
    // At the end of the text the last character gives the format: for 5 units the offset is 4. In
    // an empty text it becomes -1, which makes `runAt` return the first run even though it is
    // empty, so its formatting survives.
    int64_t formatOffset = r.start == current.size() ? int64_t(current.size()) - 1 : int64_t(r.start);
    const WmlRun* formatRun = runAt(paragraph, formatOffset);
    // Copied before the splits, which may replace the very run that `formatRun` points to.
    std::shared_ptr<WmlRunProps> props = formatRun ? formatRun->properties->copy() : std::make_shared<WmlRunProps>();
    std::vector<int> ids = formatRun ? formatRun->commentIds : std::vector<int>{};

    // Splitting moves no text, so the second cut can use the same offsets. The loop below relies
    // on no run crossing either edge.
    splitAt(paragraph, int(r.end));
    splitAt(paragraph, int(r.start));

    std::shared_ptr<WmlRun> replacement;
    if (!text.empty()) replacement = std::make_shared<WmlRun>(std::u16string(text), props, nullptr, ids);
    // Empty text means a plain deletion: counting it as placed already keeps the null replacement
    // out of the list.
    bool placed = replacement == nullptr;
    std::vector<std::shared_ptr<WmlInline>> rebuilt;
    rebuilt.reserve(paragraph.inlines.size() + 1);
    size_t position = 0;
    for (auto& item : paragraph.inlines) {
        auto run = wmlAs<WmlRun>(item);
        if (!run) {
            rebuilt.push_back(std::move(item));
            continue;
        }
        size_t runStart = position, runEnd = position + run->text.size();
        position = runEnd;
        // Drops the runs inside the range, including empty ones on its edges; the replacement
        // takes the position of the first one dropped.
        if (runStart >= r.start && runEnd <= r.end) {
            if (!placed) {
                rebuilt.push_back(replacement);
                placed = true;
            }
            continue;
        }
        // Reached when no run was dropped, as for an insertion at a run boundary. Breaks before
        // this run are already in the list, so the new text follows them.
        if (!placed && runStart >= r.end) {
            rebuilt.push_back(replacement);
            placed = true;
        }
        rebuilt.push_back(std::move(item));
    }
    // No run starts at or after the range, so the text goes to the very end, behind any trailing
    // breaks.
    if (!placed) rebuilt.push_back(replacement);
    bool hasRun = std::any_of(rebuilt.begin(), rebuilt.end(),
                              [](const auto& item) { return item->inlineKind == WmlInlineKind::run; });
    // Deleting all text leaves an empty run that carries the old formatting on to what is typed
    // next.
    if (!hasRun) rebuilt.push_back(std::make_shared<WmlRun>(std::u16string(), props->copy()));
    paragraph.inlines = std::move(rebuilt);
    coalesce(paragraph);
}

std::vector<std::shared_ptr<WmlRun>> WmlRunEdit::extractRuns(const WmlParagraph& paragraph, int start, int end) {
    std::vector<std::shared_ptr<WmlRun>> result;
    Range r = normalise(paragraph.text(), start, end);
    if (r.start == r.end) return result;
    eachRun(paragraph, [&](const WmlRun& run, size_t runStart, size_t runEnd) {
        if (runStart < r.end && runEnd > r.start) {
            // The overlap is made relative to the run: for the range [3, 7) and a run covering 5
            // to 9, it takes units 0 to 2 of that run.
            size_t from = std::max(r.start, runStart) - runStart;
            size_t to = std::min(r.end, runEnd) - runStart;
            result.push_back(piece(run, run.text.substr(from, to - from)));
        }
    });
    return result;
}

void WmlRunEdit::insertRuns(WmlParagraph& paragraph, int offset, const std::vector<std::shared_ptr<WmlRun>>& runs) {
    if (runs.empty()) return;
    std::u16string current = paragraph.text();
    size_t at = snapDown(current, size_t(std::clamp<int64_t>(offset, 0, int64_t(current.size()))));
    splitAt(paragraph, int(at));
    size_t place = paragraph.inlines.size();
    std::optional<size_t> afterLastRun;
    size_t position = 0;
    for (size_t i = 0; i < paragraph.inlines.size(); ++i) {
        auto run = wmlAs<WmlRun>(paragraph.inlines[i]);
        if (!run) continue;
        // The first run starting at or after the offset marks the place, so breaks in front of it
        // stay ahead of the inserted runs. If there is none, they go directly after the last run,
        // before trailing breaks; without any run they go to the end.
        if (position >= at) {
            afterLastRun.reset();
            place = i;
            break;
        }
        position += run->text.size();
        afterLastRun = i + 1;
    }
    if (afterLastRun) place = *afterLastRun;
    std::vector<std::shared_ptr<WmlInline>> copies;
    copies.reserve(runs.size());
    // Copies are needed because `coalesce` may append text to an inserted run, which would
    // otherwise change the caller's objects.
    for (const auto& run : runs) copies.push_back(piece(*run, run->text));
    paragraph.inlines.insert(paragraph.inlines.begin() + std::ptrdiff_t(place), copies.begin(), copies.end());
    coalesce(paragraph);
}

void WmlRunEdit::applyRange(WmlParagraph& paragraph, int start, int end,
                            const std::function<void(WmlRunProps&)>& change) {
    Range r = normalise(paragraph.text(), start, end);
    if (r.start == r.end) {
        bool hasRun = WmlRunEdit::hasRun(paragraph);
        if (!hasRun) {
            auto props = std::make_shared<WmlRunProps>();
            change(*props);
            paragraph.inlines.push_back(std::make_shared<WmlRun>(std::u16string(), props));
        }
        return;
    }
    splitAt(paragraph, int(r.end));
    splitAt(paragraph, int(r.start));
    eachRun(paragraph, [&](WmlRun& run, size_t runStart, size_t runEnd) {
        // After the two splits a run is either wholly inside the range or left alone. Empty runs
        // keep their formatting.
        if (run.text.empty() || runStart < r.start || runEnd > r.end) return;
        // Copy on write: a record held anywhere else must not see this change.
        if (run.properties.use_count() > 1) run.properties = run.properties->copy();
        change(*run.properties);
    });
    // Joins the pieces again where the change made neighbours equal or had no effect.
    coalesce(paragraph);
}

// Text is appended to the earlier run object in place. Only directly adjacent runs merge: a break
// between them becomes the last item in `merged` and keeps them apart.
void WmlRunEdit::coalesce(WmlParagraph& paragraph) {
    if (paragraph.inlines.size() < 2) return;
    std::vector<std::shared_ptr<WmlInline>> merged;
    merged.reserve(paragraph.inlines.size());
    for (auto& item : paragraph.inlines) {
        auto run = wmlAs<WmlRun>(item);
        if (run && !merged.empty()) {
            auto previous = wmlAs<WmlRun>(merged.back());
            if (previous && sameRun(*previous, *run)) {
                previous->text += run->text;
                continue;
            }
        }
        merged.push_back(std::move(item));
    }
    paragraph.inlines = std::move(merged);
}

// Any property that must keep runs apart has to be compared here, because `coalesce` discards the
// second run's record when this says they are equal.
bool WmlRunEdit::sameProps(const WmlRunProps& a, const WmlRunProps& b) {
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strike == b.strike &&
           a.color == b.color && a.highlight == b.highlight && a.halfPoints == b.halfPoints &&
           a.asciiFont == b.asciiFont && a.csFont == b.csFont && a.vertAlign == b.vertAlign;
}

bool WmlRunEdit::sameRun(const WmlRun& a, const WmlRun& b) {
    return sameProps(*a.properties, *b.properties) && linkKey(a) == linkKey(b) && a.commentIds == b.commentIds;
}

} // namespace kivo
