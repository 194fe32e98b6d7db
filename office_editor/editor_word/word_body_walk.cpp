/*
 * Keeps a flat list of the document's paragraphs so that repeated reads need not walk it again.
 * The list belongs to one document and one structure epoch; a mismatch found on reading rebuilds
 * it, while a single insertion or removal can be patched in place.
 */
#include "office_editor/editor_word/word_body_walk.h"

#include <algorithm>

namespace kivo {

const std::vector<std::shared_ptr<WmlParagraph>>& WordBodyWalk::paragraphs(
    const std::shared_ptr<WmlDocument>& document) {
    // While depth_ is above 0, one check serves until check_ is set again.
    if (list_ && (depth_ == 0 || check_)) {
        if (of_ != document || epoch_ != WalkedListBase::structureEpoch()) list_.reset();
        if (depth_ > 0) check_ = false;
    }
    if (!list_) {
        epoch_ = WalkedListBase::structureEpoch();
        of_ = document;
        list_ = document->paragraphs().toVector();
        ++walks_;
        check_ = false;
    }
    return *list_;
}

bool WordBodyWalk::fresh(const std::shared_ptr<WmlDocument>& document) const {
    return list_ && of_ == document && epoch_ == WalkedListBase::structureEpoch();
}

// wasFresh must describe the list before the edit: patching a stale list would stamp it as
// current.
void WordBodyWalk::follow(bool wasFresh, const std::shared_ptr<WmlParagraph>& paragraph,
                          const std::shared_ptr<WmlParagraph>& added) {
    if (!list_) return;
    auto& list = *list_;
    const auto at = wasFresh ? std::find(list.begin(), list.end(), paragraph) : list.end();
    if (at == list.end()) {
        invalidate();
        return;
    }
    if (added)
        list.insert(at + 1, added);
    else
        list.erase(at);
    epoch_ = WalkedListBase::structureEpoch();
}

} // namespace kivo
