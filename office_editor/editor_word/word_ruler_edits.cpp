// Ruler edits: a drag on the ruler opens an edit, every step of it applies the dragged indent, tab
// stops or margins at once so the pages follow the pointer, and the release turns the whole drag
// into one undo step (none when nothing changed).
#include "office_editor/editor_word/word_ruler_edits.h"

#include "office_editor/core/office_command.h"

#include <utility>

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

void WordRulerEdits::begin(std::vector<std::shared_ptr<WmlParagraph>> paragraphs, std::shared_ptr<WmlSection> section,
                           const WmlDocument* body) {
    edit_ = Edit{};
    for (const auto& paragraph : paragraphs) edit_.propsBefore.push_back(paragraph->properties->copy());
    edit_.paragraphs = std::move(paragraphs);
    edit_.section = std::move(section);
    edit_.marginsBefore = edit_.section ? std::optional(edit_.section->margins) : std::nullopt;
    if (body && !edit_.paragraphs.empty()) edit_.blocks = blocksOf(*body, edit_.paragraphs);
    edit_.active = true;
}

WordRulerEdits::Relayout WordRulerEdits::preview(const WordRulerEdit& edit) {
    for (const auto& paragraph : edit_.paragraphs) {
        if (edit.indent) paragraph->properties->indent = *edit.indent;
        if (edit.tabs) paragraph->properties->tabs = *edit.tabs;
    }
    if (edit.margins && edit_.section) edit_.section->margins = *edit.margins;
    return edit.margins ? Relayout::whole : Relayout::paragraphs;
}

bool WordRulerEdits::commit() {
    if (!edit_.active) return false;
    Edit edit = std::exchange(edit_, Edit{});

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
    if (!changed) return false;

    auto apply = [section](const std::shared_ptr<Props>& props, const std::optional<WmlPageMargins>& margins) {
        // A fresh copy for every run, so no paragraph ever shares a record the history keeps.
        for (const auto& [paragraph, saved] : *props) paragraph->properties = saved->copy();
        if (section && margins) section->margins = *margins;
    };
    pipeline_.commit(
        std::make_shared<CallbackCommand>([apply, after, marginsAfter] { apply(after, marginsAfter); },
                                          [apply, before, marginsBefore] { apply(before, marginsBefore); }));
    return true;
}

std::optional<WordLayoutEngine::BlockEdit> WordRulerEdits::blocksOf(
    const WmlDocument& document, const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs) {
    // Body paragraphs that stand directly in one section's block list can be laid out again on
    // their own, the rest of the layout taken over (or re-placed) behind them.
    if (paragraphs.empty()) return std::nullopt;
    for (size_t s = 0; s < document.sections.size(); ++s) {
        const auto& section = document.sections[s];
        if (!section) continue;
        int from = -1, to = -1;
        size_t found = 0;
        for (size_t b = 0; b < section->blocks.size(); ++b) {
            const WmlBlock* block = section->blocks[b].get();
            for (const auto& paragraph : paragraphs)
                if (paragraph.get() == block) {
                    if (from < 0) from = int(b);
                    to = int(b);
                    ++found;
                }
        }
        if (found == 0) continue;
        if (found != paragraphs.size()) return std::nullopt;
        WordLayoutEngine::BlockEdit edit;
        edit.sectionIndex = int(s);
        edit.fromBlock = from;
        edit.changedEnd = to + 1;
        return edit;
    }
    return std::nullopt;
}

} // namespace kivo
