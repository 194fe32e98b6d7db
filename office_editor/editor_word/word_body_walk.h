#pragma once

#include "office_engine/word/wml_document.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// The body's paragraph list as the editor's operations see it: walked once per operation and kept
// while the document's block structure has not moved since (typing and formatting never move it).
// An operation that changes the body itself either says so (`invalidate`) or says how (`follow`).
class WordBodyWalk {
public:
    // The body's paragraphs of `document`. Within an operation the list stays as it was until the
    // operation invalidates it; a new operation (or a call outside any) takes it over while it was
    // walked in this very document and no list of any document changed since.
    const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs(const std::shared_ptr<WmlDocument>& document);
    // Whether the list held is that of `document` as it stands.
    bool fresh(const std::shared_ptr<WmlDocument>& document) const;
    // After the editor added `added` right after `paragraph` in the list holding it, or (`added`
    // null) took `paragraph` out: the list follows when it was fresh before the change, else it
    // is dropped.
    void follow(bool wasFresh, const std::shared_ptr<WmlParagraph>& paragraph,
                const std::shared_ptr<WmlParagraph>& added);
    void invalidate() { list_.reset(); }

    // How many times the body was walked; a walk made elsewhere counts too (`countWalk`).
    int walks() const { return walks_; }
    void countWalk() { ++walks_; }

private:
    friend class WordOperationScope;

    std::optional<std::vector<std::shared_ptr<WmlParagraph>>> list_;
    // The document the list was walked in (held, so its address cannot come back for another) and
    // the structure's epoch then; an operation that begins checks them once.
    std::shared_ptr<WmlDocument> of_;
    uint64_t epoch_ = 0;
    bool check_ = false;
    int depth_ = 0;
    int walks_ = 0;
};

// Holds the body's paragraph list for one operation, so that it is walked once.
class WordOperationScope {
public:
    explicit WordOperationScope(WordBodyWalk& walk) : walk_(walk) { ++walk_.depth_; }
    ~WordOperationScope() {
        if (--walk_.depth_ == 0) walk_.check_ = true;
    }
    WordOperationScope(const WordOperationScope&) = delete;
    WordOperationScope& operator=(const WordOperationScope&) = delete;

private:
    WordBodyWalk& walk_;
};

} // namespace kivo
