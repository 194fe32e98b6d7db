/*
 * Keeps an open Word document, its carets and its laid-out pages in step. Opening replaces the
 * model, drops what pointed into the old one, lays out and only then notifies. After a local edit
 * `relayout` tries the caret's paragraph, then the changed blocks, then a layout from the caret's
 * section on; any other change refreshes bookmarks and contents and lays out everything. These
 * steps share one paragraph walk, which must be invalidated when the list may have changed, and a
 * stamp of the body last laid out, which decides whether pages can be patched. A selected comment
 * has a layout of its own.
 */
#include "office_editor/editor_word/word_editor_controller.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/open/office_open.h"
#include "office_engine/word/word_comment.h"
#include "office_engine/word/word_link.h"
#include "office_engine/word/word_toc.h"

#include <algorithm>
#include <utility>

namespace kivo {

// Comments and tables receive `document_` by reference, so replacing the pointer later reaches
// them without new wiring. Their structure callback drops the shared paragraph walk.
WordEditorController::WordEditorController(WordEditorServices services, QObject* parent)
    : OfficeController(services.opener, "word", parent),
      bodyCaret_(services.clock),
      runText_(services.runText),
      clock_(services.clock),
      headerFooter_(services.clock),
      comments_(WordEditContext{document_, pipeline(), [walk = &walk_] { walk->invalidate(); }}, services.clock,
                std::move(services.utcMillis)),
      tables_(WordEditContext{document_, pipeline(), [walk = &walk_] { walk->invalidate(); }}),
      pictures_(pipeline()),
      equation_(pipeline()) {
    clipboard_ = services.clipboard;
    if (!clipboard_) {
        // The platform is made first because the clipboard is built on a reference to it. A
        // clipboard passed in stays owned by the caller.
        ownPlatform_ = std::make_unique<QtOfficeClipboardPlatform>();
        ownClipboard_ = std::make_unique<OfficeClipboard>(*ownPlatform_);
        clipboard_ = ownClipboard_.get();
    }
    // An empty document is laid out at once, because `laidOut()` dereferences the document's
    // layout without a check.
    document_ = WmlDocument::empty();
    relayout();
    input_ = std::make_unique<OfficeInputBridge>(
        services.textInput, [this](const OfficeEditingValue& value) { onIme(value); },
        [this](OfficeInputAction action) { onImeAction(action); },
        [this](const QString& name) { onImeSelector(name); });
}

WordEditorController::~WordEditorController() = default;

CaretEngine& WordEditorController::caret() {
    // A comment being edited comes before a header or footer, and the body is what remains. The
    // reference is to a different caret once the story changes, so fetch it again after such a
    // switch.
    if (comments_.editing()) return comments_.caret();
    if (headerFooter_.editing()) return headerFooter_.caret();
    return bodyCaret_;
}

const LaidOutDocument& WordEditorController::laidOut() const {
    // Editing can begin before the comment has been laid out; until then the document's layout is
    // given.
    if (comments_.editing() && commentLaidOut_) return *commentLaidOut_;
    return *documentLaidOut_;
}

// ---- Loading ---------------------------------------------------------------------------------

void WordEditorController::acceptOpened(OfficeOpenResult opened) {
    auto* payload = std::get_if<WordOpenPayload>(&opened);
    // Thrown before anything is replaced, so a wrong payload leaves the open document as it was.
    if (!payload || !payload->document) throw StateError("Word open isolate returned an unexpected payload");
    acceptOpenedWord(std::move(payload->document));
}

void WordEditorController::acceptOpenedWord(std::shared_ptr<WmlDocument> opened) {
    if (!opened) return;
    document_ = std::move(opened);
    // The steps of the old document would act on a document that is gone.
    pipeline().clear();
    invalidateParagraphs();
    // The stamp describes the old body; without one, both partial relayouts decline.
    layoutStamp_.reset();
    // No selection may point into the document that is gone: the header or footer story, the
    // selected frame, table, band and comment all belonged to it.
    headerFooter_.reset();
    pictures_.clear();
    tables_.clear();
    comments_.reset();
    commentLaidOut_ = nullptr;
    for (CaretEngine* c : {&bodyCaret_}) {
        c->paragraph = 0;
        c->offset = 0;
        c->collapseSelection();
    }
    equation_.select(nullptr);
    stickyCaretX_.reset();
    typedDirection_.reset();
    // Pages are made before the listeners hear of the change, so what they read belongs to the new
    // document.
    relayout();
    notifyListeners();
}

// ---- Layout ----------------------------------------------------------------------------------

WordLayoutEngine& WordEditorController::engine() {
    if (!layoutEngine_) {
        PaintRunText* runs = &runText_;
        // Made on first use and kept. Widths come from the same `runText_` that fits lines for
        // painting, so line breaking and drawing measure alike.
        layoutEngine_ =
            std::make_unique<WordLayoutEngine>(0.5, [runs](char32_t code, double size, const WmlRunProps& props) {
                return runs->advanceOf(code, props, size);
            });
    }
    return *layoutEngine_;
}

std::shared_ptr<LaidOutDocument> WordEditorController::runLayout(const std::shared_ptr<WmlDocument>& doc,
                                                                 const WordLayoutEngine::Options& options) {
    // Counts layouts run here, comments included; the two partial relayouts have counters of their
    // own.
    ++layoutCount_;
    return engine().layout(doc, options);
}

void WordEditorController::relayout(bool localEdit) {
    WordOperationScope scope(walk_);
    // Comes before any layout, so a direction set on an empty paragraph is already in the pages
    // made below.
    syncEmptyParagraphDirection();
    if (!localEdit) {
        WordLink::ensureHeadingBookmarks(*document_);
        WordToc::refreshEmpty(*document_);
        WordToc::rebindHeadings(*document_);
        invalidateParagraphs(); // contents may have gained their entry paragraphs
    }
    // Read and cleared on every call, full ones included, so the flag widens one relayout and does
    // not carry over to the next edit.
    const bool wide = std::exchange(wideLocalEdit_, false);
    // Tried from the smallest amount of work up: the block relayout runs only when the paragraph
    // one declines, and a wide edit skips both.
    if (localEdit && !wide && (relayoutParagraphOnly() || relayoutChangedBlocks())) {
        if (!comments_.editing()) return;
        layoutComment();
        return;
    }
    WordLayoutEngine::Options options;
    options.updateFields = !localEdit;
    // An edit in section 2 starts there and hands over the old layout for reuse; a full layout
    // starts at 0 with nothing to reuse.
    options.fromSectionIndex = localEdit ? sectionIndexAtCaret() : 0;
    options.reuse = localEdit ? documentLaidOut_.get() : nullptr;
    // The previous layout stays alive through this call: the new one shares its pages.
    std::shared_ptr<LaidOutDocument> previous = documentLaidOut_;
    documentLaidOut_ = runLayout(document_, options);
    // A full layout brings fields and contents up to date, which may change the paragraph list;
    // a local one changes nothing in the model.
    if (!localEdit) invalidateParagraphs();
    // Page numbers in the contents are known only once there are pages, so they are filled in
    // after the first layout. If that changed them, a second layout shows them; there is no third
    // pass.
    if (!localEdit && WordToc::syncPageNumbers(*document_, *documentLaidOut_))
        documentLaidOut_ = runLayout(document_, {});
    // Taken after the last change to the model, so that it matches the body these pages were made
    // from.
    layoutStamp_ = WordParagraphRelayout::Stamp::of(*document_, bodyParagraphs());
    // A local body edit leaves the comment's layout as it is; a full relayout or an edit inside
    // the comment renews it.
    if (localEdit && !comments_.editing()) return;
    layoutComment();
}

const std::vector<std::shared_ptr<WmlParagraph>>& WordEditorController::bodyParagraphs() {
    return walk_.paragraphs(document_);
}

bool WordEditorController::relayoutParagraphOnly() {
    // The patch assumes the edit lies at the body caret, which does not hold while a header,
    // footer or comment is edited.
    if (!paragraphRelayoutEnabled_ || !layoutStamp_ || !documentLaidOut_ || headerFooter_.editing() ||
        comments_.editing())
        return false;
    const auto& body = bodyParagraphs();
    if (body.empty()) return false;
    // Only a layout of this very body can be patched: no paragraph or block came or went since.
    auto stamp = WordParagraphRelayout::Stamp::of(*document_, body);
    if (stamp != *layoutStamp_) return false;
    // The empty list was ruled out above, so the bounds are valid: with 4 paragraphs a caret at 9
    // gives 3.
    const int index = std::clamp(bodyCaret_.paragraph, 0, int(body.size()) - 1);
    auto patched =
        WordParagraphRelayout::relayout(engine(), *document_, *documentLaidOut_, index, *body[size_t(index)]);
    if (!patched) return false;
    // Replaced only on success, so after a refusal the next attempt still has the old layout. The
    // stamp needs no update, being equal.
    documentLaidOut_ = std::move(patched);
    ++paragraphRelayoutCount_;
    return true;
}

bool WordEditorController::relayoutChangedBlocks() {
    if (!paragraphRelayoutEnabled_ || !layoutStamp_ || !documentLaidOut_ || headerFooter_.editing() ||
        comments_.editing())
        return false;
    const auto& body = bodyParagraphs();
    auto stamp = WordParagraphRelayout::Stamp::of(*document_, body);
    // The old and new stamps are compared to find which blocks changed; no result means a larger
    // layout is needed.
    const auto edit =
        WordParagraphRelayout::blockEdit(*layoutStamp_, stamp, *document_, *documentLaidOut_, bodyCaret_.paragraph);
    if (!edit) return false;
    // The previous layout is held here alone, so the pages it alone holds can be taken over.
    auto laid = engine().relayoutBlocks(document_, documentLaidOut_, *edit);
    if (!laid) return false;
    documentLaidOut_ = std::move(laid);
    // The block structure has moved, so the new stamp must go with the new pages, or the next
    // keystroke would be checked against the old body.
    layoutStamp_ = std::move(stamp);
    ++blockRelayoutCount_;
    return true;
}

void WordEditorController::layoutComment() {
    // Asks for a selected comment, not an edited one: its text is laid out while it is merely
    // selected too.
    if (!comments_.selected()) {
        commentLaidOut_ = nullptr;
        return;
    }
    commentLaidOut_ = runLayout(comments_.storyDocument(), {});
}

void WordEditorController::fitPaintMetrics() {
    relayout();
    WordOperationScope scope(walk_);
    // Walks the document directly, not through `bodyParagraphs`, so the walk is counted by hand.
    const auto body = document_->paragraphs().toVector();
    walk_.countWalk();
    fitLaidOut(*documentLaidOut_, body);
    // Paragraph indices in these lines refer to the comment's own list, so the body's paragraphs
    // would give the wrong text.
    if (commentLaidOut_)
        if (auto comment = comments_.selected()) fitLaidOut(*commentLaidOut_, comment->paragraphs);
}

void WordEditorController::fitLaidOut(LaidOutDocument& laid,
                                      const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs) const {
    // Texts by paragraph, each made once: a paragraph spans many lines.
    std::vector<std::optional<std::u16string>> texts(paragraphs.size());
    auto textOf = [&](const LaidOutLine& line) -> std::u16string {
        // A line that carries its own text uses it and ignores the index; other lines find theirs
        // through the paragraph list.
        if (line.sourceText) return *line.sourceText;
        if (paragraphs.empty()) return {};
        const size_t i = size_t(std::clamp(line.paragraphIndex, 0, int(paragraphs.size()) - 1));
        if (!texts[i]) texts[i] = paragraphs[i]->text();
        return *texts[i];
    };
    // Lines are fitted in place, and those already marked are skipped, so pages kept from an
    // earlier layout cost little.
    for (const auto& page : laid.pages) {
        for (auto* lines : {&page->lines, &page->headerLines, &page->footerLines})
            for (LaidOutLine& line : *lines)
                if (!line.paintFitted) runText_.fitLine(line, textOf(line));
    }
}

void WordEditorController::refreshMetrics() {
    fitPaintMetrics();
    notifyListeners();
}

// ---- History -----------------------------------------------------------------------------------

void WordEditorController::beforeHistoryStep() {
    WordOperationScope scope(walk_);
    // Read before the step runs, because afterwards the text it replaced is gone;
    // `afterHistoryChange` hands it on.
    previousText_ = activeParagraph()->text();
}

void WordEditorController::afterHistoryChange() {
    WordOperationScope scope(walk_);
    // Undo or redo may have added or removed paragraphs, and `relayout` reads the list in its very
    // first step.
    invalidateParagraphs();
    relayout();
    CaretEngine& c = caret();
    // The restored text can be shorter: offset 12 in a text of 5 becomes 5. The input method is
    // told only after this.
    c.offset = std::clamp(c.offset, 0, int(activeParagraph()->text().size()));
    c.collapseSelection();
    markLocalEdit(previousText_);
    syncImeSelection();
    notifyListeners();
}

void WordEditorController::markLocalEdit(std::optional<std::u16string> previous) {
    lastLocalEditMicros_ = clock_.nowMicros();
    // Without a text only the time is renewed and the earlier text stays.
    if (previous) previousText_ = std::move(previous);
}

// ---- Direction rules -------------------------------------------------------------------------

void WordEditorController::syncEmptyParagraphDirection() {
    const auto& list = paragraphs();
    if (list.empty()) return;
    const auto& paragraph = list[size_t(std::clamp(caret().paragraph, 0, int(list.size()) - 1))];
    // Text that trims to nothing counts as empty, so a paragraph of three spaces is still synced.
    if (trimView16(paragraph->text()).empty()) typedDirection_.sync(paragraph);
}

void WordEditorController::disposeKind() {
    if (input_) input_->detach();
}

} // namespace kivo
