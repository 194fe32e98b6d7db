/*
 * Keeps a document's comments and their anchors in step, and records tracked changes. A comment
 * lives in two places: its record in the document's list, and its id on the runs it covers.
 * Lookups by id, thread or range scan these directly, with no index to maintain. Anchoring cuts
 * runs at the ends of the range before it tags them, while removal clears both places.
 */
#include "office_engine/word/word_comment.h"

#include "office_engine/word/wml_document.h"
#include "office_engine/word/wml_run_edit.h"

#include <algorithm>
#include <set>

namespace kivo {

std::shared_ptr<WmlComment> WordComment::byId(const WmlDocument& document, int id) {
    for (const auto& comment : document.comments)
        if (comment && comment->id == id) return comment;
    return nullptr;
}

int WordComment::nextId(const WmlDocument& document) {
    if (document.comments.empty()) return 0;
    int largest = INT32_MIN;
    for (const auto& comment : document.comments) largest = std::max(largest, comment->id);
    // The largest int is returned as it is, because adding one would overflow.
    return largest == INT32_MAX ? largest : largest + 1;
}

int WordComment::threadRootId(const WmlDocument& document, int id) {
    auto current = byId(document, id);
    if (!current) return id;
    // Parents that form a ring would otherwise keep the walk going for ever. With 3 → 1 → 2 → 1,
    // starting at 3, the second visit to 1 ends the loop and 1 is the root.
    std::set<int> visited;
    while (current->parentId) {
        if (!visited.insert(current->id).second) break;
        auto parent = byId(document, *current->parentId);
        if (!parent) return id;
        current = parent;
    }
    return current->id;
}

std::vector<std::shared_ptr<WmlComment>> WordComment::repliesOf(const WmlDocument& document, int id) {
    std::vector<std::shared_ptr<WmlComment>> replies;
    for (const auto& comment : document.comments)
        if (comment->parentId == id) replies.push_back(comment);
    return replies;
}

std::optional<WmlCommentRange> WordComment::rangeOf(const WmlDocument& document, int id) {
    int index = 0;
    for (const auto& paragraph : document.paragraphs()) {
        std::optional<WmlCommentRange> range;
        int position = 0;
        for (const auto& item : paragraph->inlines) {
            auto run = wmlAs<WmlRun>(item);
            // Inlines that are not runs neither advance the position nor end the stretch, so an
            // anchor may reach across a break.
            if (!run) continue;
            int end = position + int(run->text.size());
            bool carries = std::find(run->commentIds.begin(), run->commentIds.end(), id) != run->commentIds.end();
            if (carries) {
                if (!range)
                    range = WmlCommentRange{index, position, end};
                else
                    range->end = end;
            } else if (range) {
                // A run without the id ends the stretch. For runs "ab", "cde" and "f" with the id
                // on the last two, the range is 2 to 6.
                break;
            }
            position = end;
        }
        if (range) return range;
        ++index;
    }
    return std::nullopt;
}

void WordComment::removeId(WmlDocument& document, int id) {
    // The replies are gathered before anything is erased, since repliesOf reads the same list that
    // is about to shrink.
    std::vector<int> ids{id};
    auto comment = byId(document, id);
    if (!comment || !comment->parentId)
        for (const auto& reply : repliesOf(document, id)) ids.push_back(reply->id);
    auto removed = [&](int value) { return std::find(ids.begin(), ids.end(), value) != ids.end(); };
    std::erase_if(document.comments, [&](const auto& c) { return removed(c->id); });
    for (const auto& paragraph : document.paragraphs())
        for (const auto& item : paragraph->inlines)
            if (auto run = wmlAs<WmlRun>(item)) std::erase_if(run->commentIds, removed);
}

void WordComment::applyRange(WmlParagraph& paragraph, int start, int end, int id) {
    std::u16string text = paragraph.text();
    int n = int(std::min<size_t>(text.size(), INT32_MAX));
    // Offsets may come reversed or outside the text: on five characters, 9 and 2 become 2 and 5.
    int s = std::clamp(std::min(start, end), 0, n);
    int e = std::clamp(std::max(start, end), 0, n);
    bool hasRun = WmlRunEdit::hasRun(paragraph);
    // With no run there is nothing to carry the id, so an empty run is added to hold it.
    if (s == e && !hasRun) {
        paragraph.inlines.push_back(std::make_shared<WmlRun>(std::u16string(), nullptr, nullptr, std::vector<int>{id}));
        return;
    }
    if (s == e) {
        // One character: the next one, or the last at the end, whole even when it is a pair.
        e = int(WmlRunEdit::snapUp(text, size_t(std::min(s + 1, n))));
        // At the end of "abc" both offsets are still 3 here, so the start steps back to 2 and the
        // last character is taken.
        if (s == e) s = int(WmlRunEdit::snapDown(text, size_t(std::max(e - 1, 0))));
    }
    s = int(WmlRunEdit::snapDown(text, size_t(s)));
    e = int(WmlRunEdit::snapUp(text, size_t(e)));
    // The loop below tags only runs that lie wholly inside the range, so both of its ends must
    // first be run boundaries.
    WmlRunEdit::splitAt(paragraph, e);
    WmlRunEdit::splitAt(paragraph, s);
    WmlRunEdit::eachRun(paragraph, [&](WmlRun& run, size_t runStart, size_t runEnd) {
        if (runStart >= size_t(s) && runEnd <= size_t(e) &&
            std::find(run.commentIds.begin(), run.commentIds.end(), id) == run.commentIds.end())
            run.commentIds.push_back(id);
    });
    WmlRunEdit::coalesce(paragraph);
}

void WordComment::applyDocumentRange(WmlDocument& document, int startParagraph, int startOffset, int endParagraph,
                                     int endOffset, int id) {
    auto paragraphs = document.paragraphs().toVector();
    if (paragraphs.empty()) return;
    int last = int(paragraphs.size()) - 1;
    int first = std::clamp(startParagraph, 0, last);
    int final = std::clamp(endParagraph, 0, last);
    for (int i = first; i <= final; ++i) {
        WmlParagraph& paragraph = *paragraphs[size_t(i)];
        // Paragraphs between the first and the last are covered from 0 to their full length.
        int s = i == first ? startOffset : 0;
        int e = i == final ? endOffset : int(std::min<size_t>(paragraph.text().size(), INT32_MAX));
        applyRange(paragraph, s, e, id);
    }
}

WmlRevision WordRevisions::record(WmlDocument& document, WmlRevisionKind kind, int paragraphIndex, int start, int end,
                                  std::u16string text, std::u16string author) {
    document.trackRevisions = true;
    int largest = 0;
    for (const auto& revision : document.revisions) largest = std::max(largest, revision.id);
    WmlRevision revision{largest == INT32_MAX ? largest : std::max(largest + 1, 1),
                         kind,
                         paragraphIndex,
                         start,
                         end,
                         std::move(text),
                         std::move(author)};
    document.revisions.push_back(revision);
    return revision;
}

} // namespace kivo
