#pragma once

#include "office_engine/word/wml_comment.h"

#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class WmlDocument;
class WmlParagraph;

// Where a comment is anchored: a stretch of one paragraph's text.
struct WmlCommentRange {
    int paragraphIndex = 0;
    int start = 0;
    int end = 0;
    friend bool operator==(const WmlCommentRange&, const WmlCommentRange&) = default;
};

// Comments of a document: ids, reply threads and their anchors, which are the comment ids on the
// runs they cover.
class WordComment {
public:
    static std::shared_ptr<WmlComment> byId(const WmlDocument& document, int id);
    // One more than the largest id; 0 without comments.
    static int nextId(const WmlDocument& document);
    // The root of the comment's thread; the id itself when the comment or a parent is missing; on
    // a cycle of parents, the comment where the cycle closes.
    static int threadRootId(const WmlDocument& document, int id);
    static std::vector<std::shared_ptr<WmlComment>> repliesOf(const WmlDocument& document, int id);
    // The first stretch of runs carrying the id, in the first paragraph that has one.
    static std::optional<WmlCommentRange> rangeOf(const WmlDocument& document, int id);
    // Removes the comment (with its direct replies when it is a root or unknown) and its anchors.
    static void removeId(WmlDocument& document, int id);
    // Anchors the id on the range; an empty range takes the next character (the last one at the
    // end of the paragraph).
    static void applyRange(WmlParagraph& paragraph, int start, int end, int id);
    static void applyDocumentRange(WmlDocument& document, int startParagraph, int startOffset, int endParagraph,
                                   int endOffset, int id);
};

class WordRevisions {
public:
    // Appends a tracked change with the next id (from 1) and turns tracking on.
    static WmlRevision record(WmlDocument& document, WmlRevisionKind kind, int paragraphIndex, int start, int end,
                              std::u16string text, std::u16string author = u"Kivo Office");
};

} // namespace kivo
