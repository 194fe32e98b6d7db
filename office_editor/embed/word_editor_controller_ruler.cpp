// Ruler edits of the Word editor controller: a drag on the ruler opens an edit, every step of it
// applies the dragged indent, tab stops or margins at once so the pages follow the pointer, and
// the release turns the whole drag into one undo step (none when nothing changed).
#include "office_editor/embed/word_editor_controller.h"

#include "office_editor/core/office_command.h"

#include <algorithm>

namespace kivo {

namespace {

bool sameIndent(const WmlIndent& a, const WmlIndent& b) {
    return a.left == b.left && a.right == b.right && a.firstLine == b.firstLine && a.hanging == b.hanging;
}

bool sameTabs(const std::vector<WmlTabStop>& a, const std::vector<WmlTabStop>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].position != b[i].position || a[i].alignment != b[i].alignment || a[i].leader != b[i].leader)
            return false;
    return true;
}

} // namespace

void WordEditorController::beginRulerEdit() {
    if (config()->mode != OfficeInteractionMode::editing) return;
    WordOperationScope scope(*this);
    const auto list = paragraphs();
    if (list.empty()) return;
    CaretEngine& c = caret();
    const int last = int(list.size()) - 1;
    int first = std::clamp(c.paragraph, 0, last);
    int end = first;
    if (c.anchorParagraph != c.paragraph || c.anchorOffset != c.offset) {
        const CaretRange range = c.normalizedRange();
        first = std::clamp(range.startParagraph, 0, last);
        end = std::clamp(range.endParagraph, 0, last);
    }
    ruler_ = RulerEdit{};
    for (int i = first; i <= end; ++i) {
        ruler_.paragraphs.push_back(list[size_t(i)]);
        ruler_.propsBefore.push_back(list[size_t(i)]->properties->copy());
    }
    ruler_.section = sectionAtCaret();
    ruler_.marginsBefore = ruler_.section ? std::optional(ruler_.section->margins) : std::nullopt;
    ruler_.blocks = rulerBlockEdit();
    ruler_.active = true;
}

void WordEditorController::previewRulerEdit(const WordRulerEdit& edit) {
    if (!ruler_.active || config()->mode != OfficeInteractionMode::editing) return;
    WordOperationScope scope(*this);
    for (const auto& paragraph : ruler_.paragraphs) {
        if (edit.indent) paragraph->properties->indent = *edit.indent;
        if (edit.tabs) paragraph->properties->tabs = *edit.tabs;
    }
    if (edit.margins && ruler_.section) ruler_.section->margins = *edit.margins;
    if (edit.margins)
        relayout();
    else
        relayoutRulerParagraphs();
    notifyListeners();
}

void WordEditorController::commitRulerEdit() {
    if (!ruler_.active) return;
    RulerEdit edit = std::move(ruler_);
    ruler_ = RulerEdit{};

    bool changed = false;
    using Props = std::vector<std::pair<std::shared_ptr<WmlParagraph>, std::shared_ptr<WmlParagraphProps>>>;
    auto before = std::make_shared<Props>();
    auto after = std::make_shared<Props>();
    for (size_t i = 0; i < edit.paragraphs.size(); ++i) {
        const auto& paragraph = edit.paragraphs[i];
        const WmlParagraphProps& was = *edit.propsBefore[i];
        const WmlParagraphProps& now = *paragraph->properties;
        if (!sameIndent(was.indent, now.indent) || !sameTabs(was.tabs, now.tabs)) changed = true;
        before->emplace_back(paragraph, edit.propsBefore[i]);
        after->emplace_back(paragraph, now.copy());
    }
    const std::shared_ptr<WmlSection> section = edit.section;
    const std::optional<WmlPageMargins> marginsBefore = edit.marginsBefore;
    const std::optional<WmlPageMargins> marginsAfter = section ? std::optional(section->margins) : std::nullopt;
    if (section && marginsBefore && !marginsBefore->matches(*marginsAfter)) changed = true;
    // Nothing to undo: what the previews applied stays, and the layout is already theirs.
    if (!changed) return;

    auto apply = [section](const std::shared_ptr<Props>& props, const std::optional<WmlPageMargins>& margins) {
        // A fresh copy for every run, so no paragraph ever shares a record the history keeps.
        for (const auto& [paragraph, saved] : *props) paragraph->properties = saved->copy();
        if (section && margins) section->margins = *margins;
    };
    pipeline().commit(
        std::make_shared<CallbackCommand>([apply, after, marginsAfter] { apply(after, marginsAfter); },
                                          [apply, before, marginsBefore] { apply(before, marginsBefore); }));
    relayout();
    notifyListeners();
}

std::optional<WordLayoutEngine::BlockEdit> WordEditorController::rulerBlockEdit() {
    // Body paragraphs that stand directly in one section's block list can be laid out again on
    // their own, the rest of the layout taken over (or re-placed) behind them.
    if (editingHeaderFooter || isEditingComment() || ruler_.paragraphs.empty()) return std::nullopt;
    for (size_t s = 0; s < document->sections.size(); ++s) {
        const auto& section = document->sections[s];
        if (!section) continue;
        int from = -1, to = -1;
        size_t found = 0;
        for (size_t b = 0; b < section->blocks.size(); ++b) {
            const WmlBlock* block = section->blocks[b].get();
            for (const auto& paragraph : ruler_.paragraphs)
                if (paragraph.get() == block) {
                    if (from < 0) from = int(b);
                    to = int(b);
                    ++found;
                }
        }
        if (found == 0) continue;
        if (found != ruler_.paragraphs.size()) return std::nullopt;
        WordLayoutEngine::BlockEdit edit;
        edit.sectionIndex = int(s);
        edit.fromBlock = from;
        edit.changedEnd = to + 1;
        return edit;
    }
    return std::nullopt;
}

void WordEditorController::relayoutRulerParagraphs() {
    if (ruler_.blocks && documentLaidOut && paragraphRelayoutEnabled) {
        if (auto laid = engine().relayoutBlocks(document, documentLaidOut, *ruler_.blocks)) {
            documentLaidOut = std::move(laid);
            ++blockRelayoutCount_;
            return;
        }
    }
    // The caret's section from its start: every paragraph under edit lies in it.
    markWideLocalEdit();
    relayout(true);
}

} // namespace kivo
