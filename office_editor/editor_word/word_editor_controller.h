#pragma once

#include "office_editor/core/office_command.h"
#include "office_editor/core/office_input_bridge.h"
#include "office_editor/core/office_isolate_open.h"
#include "office_editor/core/caret_engine.h"
#include "office_engine/base/monotonic_clock.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_word/word_table_geom.h"
#include "office_editor/editor_word/word_ruler.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_controller.h"
#include "office_editor/editor_word/word_paragraph_relayout.h"
#include "office_editor/editor_word/word_body_walk.h"
#include "office_editor/editor_word/word_comments.h"
#include "office_editor/editor_word/word_equation_edit.h"
#include "office_editor/editor_word/word_header_footer_story.h"
#include "office_editor/editor_word/word_picture_edits.h"
#include "office_editor/editor_word/word_ruler_edits.h"
#include "office_editor/editor_word/word_table_edits.h"
#include "office_editor/editor_word/word_typed_direction.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/laid_out_omml.h"
#include "office_engine/word/omml_equation.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/wml_document.h"
#include "office_engine/word/word_table.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class WordTableShape;

// What a Word editor controller is handed by the composition root.
struct WordEditorServices {
    OfficeTextInput& textInput;
    // Opens documents on a worker thread; when it cannot start one, the controller decodes on
    // its own thread.
    OfficeIsolateOpen& opener;
    // The process's run-text painter: measuring for layout, fitting to painted glyphs.
    PaintRunText& runText;
    const MonotonicClock& clock = MonotonicClock::steady();
    // The editors' shared clipboard; without one the controller keeps a clipboard of its own over
    // the desktop's.
    OfficeClipboard* clipboard = nullptr;
    // Milliseconds since 1970 in UTC, for the dates of new comments; the system's clock when
    // none is given.
    std::function<int64_t()> utcMillis = nullptr;
};

// A slot: the position of a block in the list that holds it.
struct WordBlockSlot {
    int index = 0;
    WmlBlockList* blocks = nullptr;
};

// One call of the platform's editing selectors, as the selector table gives it.
enum class WordSelectorOperation {
    moveCaretVisual,
    moveCaretLine,
    moveCaret,
    selectAll,
    deleteSelectionOr,
    insertParagraphBreak,
    undo,
    redo,
    copyToClipboard,
    cutToClipboard,
    pasteFromClipboard,
};
std::string_view toString(WordSelectorOperation operation);

struct WordSelectorCall {
    WordSelectorOperation operation = WordSelectorOperation::moveCaret;
    int delta = 0;       // moveCaretVisual: 1 forward, −1 back; moveCaretLine and moveCaret: the step
    bool extend = false; // also deleteSelectionOr's "backward"
    friend bool operator==(const WordSelectorCall&, const WordSelectorCall&) = default;
};

// The controller of the word-processing editor: one open document with its laid-out form, one
// caret per text story (body, the comment being edited, the header or footer being edited), the
// selected objects, and the link to the platform's text input. Every operation checks the
// interaction mode, commits its change to the command pipeline, relays out, republishes the
// text input's value and notifies, in that order.
class WordEditorController : public OfficeController {
    Q_OBJECT
public:
    explicit WordEditorController(WordEditorServices services, QObject* parent = nullptr);
    ~WordEditorController() override;

    // ---- State -------------------------------------------------------------------------------
    // The open document, its layout and that of the selected comment's text (none without one).
    const std::shared_ptr<WmlDocument>& document() const { return document_; }
    const std::shared_ptr<LaidOutDocument>& documentLaidOut() const { return documentLaidOut_; }
    const std::shared_ptr<LaidOutDocument>& commentLaidOut() const { return commentLaidOut_; }
    // The body's caret, whichever story is active.
    CaretEngine& bodyCaret() { return bodyCaret_; }
    // The x a run of line moves keeps, from the first of them.
    std::optional<double> stickyCaretX() const { return stickyCaretX_; }
    // Asked when an operation wants the keyboard focus on the view (an equation or a comment
    // taking the text input).
    void setFocusRequest(std::function<void()> request) { focusRequest_ = std::move(request); }

    OfficeInputBridge& input() { return *input_; }
    PaintRunText& runText() { return runText_; }

    // The active caret and laid-out document.
    CaretEngine& caret();
    const LaidOutDocument& laidOut() const;

    // ---- Loading and layout ------------------------------------------------------------------
    // `loadBytesAsync` opens the bytes as a word-processing document and installs it. A failure (a
    // damaged or password-protected package) leaves the current document in place; a controller
    // disposed or destroyed meanwhile installs nothing.
    void acceptOpenedWord(std::shared_ptr<WmlDocument> opened);
    // Lays the document out again. A local relayout is for a text edit at the caret (typing,
    // deletion, joining and splitting paragraphs, platform text input): it keeps the pages before
    // the caret's section and updates no fields, and when the body's paragraphs and block lists
    // are those of the current layout it lays out only the caret's paragraph, as long as nothing
    // else on any page can move.
    void relayout(bool localEdit = false);
    WordLayoutEngine& engine();
    void fitPaintMetrics();
    void fitLaidOut(LaidOutDocument& laidOut, const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs) const;
    void refreshMetrics();
    // How many layouts the controller's engine ran (for tests of relayout counts), and how many
    // local relayouts only laid the edited paragraph out again.
    int layoutCount() const { return layoutCount_; }
    int paragraphRelayoutCount() const { return paragraphRelayoutCount_; }
    // How many local relayouts laid out only the changed blocks and took the rest over.
    int blockRelayoutCount() const { return blockRelayoutCount_; }
    // Local relayouts may take the one-paragraph fast path (on by default; tests compare both).
    void setParagraphRelayoutEnabled(bool enabled) { paragraphRelayoutEnabled_ = enabled; }

    // ---- Stories and addressing --------------------------------------------------------------
    std::vector<std::shared_ptr<WmlParagraph>>& ensureHeaderFooterParagraphs();

    // The paragraph list of the active story: the comment's or header's own list, or a snapshot
    // of the body's paragraphs (built once per operation).
    const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs();
    std::shared_ptr<WmlParagraph> activeParagraph();
    int sectionIndexAtCaret();
    std::shared_ptr<WmlSection> sectionAtCaret();
    WmlBlockList* parentBlocksOf(const std::shared_ptr<WmlBlock>& block) const;
    WmlBlockList* parentBlocksOfBlock(const std::shared_ptr<WmlBlock>& block) const;
    std::optional<WordBlockSlot> hostSlotOf(const std::shared_ptr<WmlBlock>& block) const;
    std::optional<int> paragraphIndexBefore(const std::shared_ptr<WmlBlock>& visual);
    std::optional<int> paragraphIndexBeforeBlock(const std::shared_ptr<WmlBlock>& block);
    bool isObjectBetweenParagraphs(const std::shared_ptr<WmlBlock>& block, int a, int b);
    void ensureBodyHasParagraph();
    void placeCaretAfterBlockRemoval(WmlBlockList& list, int index);
    // How many times the body's paragraph list was walked (for tests of the per-operation walk).
    int paragraphWalks() const { return walk_.walks(); }

    // ---- Text input and accessibility --------------------------------------------------------
    void attachInput();
    void detachInput();
    void syncImeSelection();
    // Replaces the paragraph's text by `text`, touching only the part that differs.
    static void setParagraphText(WmlParagraph& paragraph, std::u16string_view text);
    static std::optional<WordSelectorCall> imeSelectorCall(QString name, OfficeInteractionMode mode, bool shift);
    // The hardware keyboard's Shift state; the view's state by default.
    void setShiftPressed(std::function<bool()> pressed) { shiftPressed_ = std::move(pressed); }
    QString semanticsLabel();
    QString semanticsValue();
    // The equation being edited, its cell and caret.
    const WordEquationEdit& equationEdit() const { return equation_; }

    // ---- Operations the selectors reach -------------------------------------------------------
    void moveCaret(int delta, bool extend = false);
    void selectAll();

    // ---- Typing, paragraph breaks and deletion -------------------------------------------------
    // Types the text at the caret, over the selection, as one undo step.
    void insertText(std::u16string_view text);
    // Enter: splits the caret paragraph; the tail keeps its runs whole.
    void insertParagraphBreak();
    // Backspace (backward) and Delete.
    void deleteSelectionOr(bool backward);

    // ---- Copy, cut and paste ----------------------------------------------------------------------
    // The clipboard is synchronous: each of these has completed when it returns.
    bool canCopy() const;
    void copyToClipboard();
    // Copy, then the deletion of what was copied as its own undo step.
    void cutToClipboard();
    // One undo step; nothing outside the editing mode or with an empty clipboard.
    void pasteFromClipboard(OfficePasteMode mode = OfficePasteMode::keepSource);
    OfficeClipboard& clipboard() { return *clipboard_; }

    // ---- Caret movement ------------------------------------------------------------------------
    // One visual step on the caret's line (right to left aware), else onto the neighbouring line.
    void moveCaretVisual(bool forward, bool extend = false);
    // One laid-out line up (−1) or down (1), keeping the x of the first of a run of such moves.
    void moveCaretLine(int delta, bool extend = false);
    // The same offset in the neighbouring paragraph.
    void moveParagraph(int delta, bool extend = false);
    // In any mode: the body caret to the paragraph's start, brought into view.
    void jumpToParagraph(int index);
    // Follows a link inside the document; other links do nothing here.
    void followLink(const WmlHyperlink& link);
    std::vector<const LaidOutLine*> contentLines() const;
    int lineIndexOfCaret(const std::vector<const LaidOutLine*>& lines);
    double caretXOnLine(const LaidOutLine& line);

    // ---- Run and paragraph formatting -----------------------------------------------------------
    // The change applied to the selected text, or at a collapsed caret to the whole run under it.
    void applyRunFormat(std::function<void(WmlRunProps&)> change);
    // (start, end) of the non-empty run around the offset; the last run at the end of the text.
    static std::pair<int, int> runSpanAt(const WmlParagraph& paragraph, int offset);
    // The change applied to the selected paragraphs, or the caret's.
    void applyParagraphFormat(std::function<void(WmlParagraphProps&)> change);
    // Right-to-left turns a left alignment right; left-to-right turns a right one left.
    void setParagraphDirection(bool rightToLeft);

    // ---- Ruler edits --------------------------------------------------------------------------------
    // A ruler drag: begun on the press (editing mode; the caret's paragraph or the selected ones,
    // and the caret's section), previewed at every step (applied at once and laid out), and
    // committed at the release as one undo step, or none when nothing changed.
    void beginRulerEdit();
    void previewRulerEdit(const WordRulerEdit& edit);
    void commitRulerEdit();
    bool rulerEditActive() const { return ruler_.active(); }

    // Marks a local edit now, with the active paragraph's text before it: the platform's echo of
    // that text is then not taken for new input.
    void markLocalEdit(std::optional<std::u16string> previous = std::nullopt);

    // ---- Header and footer editing -----------------------------------------------------------
    // Edits the default header (or footer) of the page's section; a page past the laid-out pages
    // edits the caret's section.
    void beginHeaderFooterEdit(int pageIndex, bool footer);
    void endHeaderFooterEdit();
    // Which header or footer is edited, and its caret.
    const WordHeaderFooterStory& headerFooter() const { return headerFooter_; }

    // ---- Comments ------------------------------------------------------------------------------
    void selectComment(std::optional<int> id, bool jump = false);
    void jumpToComment(int id);
    void beginCommentEdit(int id);
    void endCommentEdit();
    // A root over the selection (a collapsed caret: its whole paragraph), or a reply to
    // `parentId`, as one undo step. Nothing while a header or footer is edited.
    void insertComment(std::optional<int> parentId = std::nullopt);
    void setCommentResolved(int id, bool resolved);
    void deleteComment(int id);
    // The selected comment, whether its text is edited, and its caret.
    const WordComments& comments() const { return comments_; }

    // ---- Tables --------------------------------------------------------------------------------
    void selectTable(std::shared_ptr<WmlTable> table);
    void selectTableBand(const std::shared_ptr<WmlTable>& table, bool column, int from, int to);
    struct TableCellRange {
        WmlTableLocation location;
        WmlGridRect rect;
    };
    std::optional<TableCellRange> tableCellRange();
    bool canMergeTableCells();
    bool canUnmergeTableCells();
    void insertTableRow(bool below, std::optional<int> row = std::nullopt, std::shared_ptr<WmlTable> table = nullptr);
    void insertTableColumn(bool right, std::optional<int> column = std::nullopt,
                           std::shared_ptr<WmlTable> table = nullptr);
    void insertTableRowAt(const std::shared_ptr<WmlTable>& table, int index);
    void insertTableColumnAt(const std::shared_ptr<WmlTable>& table, int index);
    void deleteTableRow(std::optional<int> row = std::nullopt, std::shared_ptr<WmlTable> table = nullptr);
    void deleteTableColumn(std::optional<int> column = std::nullopt, std::shared_ptr<WmlTable> table = nullptr);
    void deleteSelectedTableBand();
    void deleteTable(std::shared_ptr<WmlTable> table = nullptr);
    void mergeTableCells();
    void unmergeTableCells();
    void autoFitTable(WordTableAutoFit mode, std::shared_ptr<WmlTable> table = nullptr);
    void placeCaretInTable(const WmlTable& table, int row, int cell);
    // Border drags: previews change the table at once, the commit makes the drag one step.
    void beginTableResize(const std::shared_ptr<WmlTable>& table);
    void previewTableColumnWidth(const std::shared_ptr<WmlTable>& table, int column, double width);
    void previewTableRowHeight(const std::shared_ptr<WmlTable>& table, int row, double height);
    void commitTableResize(const std::shared_ptr<WmlTable>& table);
    // Tab and Shift+Tab: false when the caret is not in a table.
    bool moveTableCell(bool forward);
    // The selected table or band of rows or columns.
    const WordTableEdits& tables() const { return tables_; }

    // ---- Pictures ------------------------------------------------------------------------------
    // The selected picture or text box, and the crop mode.
    const WordPictureEdits& pictures() const { return pictures_; }
    std::vector<std::shared_ptr<WmlVisual>> visuals() const;
    std::vector<std::shared_ptr<WmlVisual>> visualsInSelection();
    bool isVisualInSelection(const OfficeVisual& visual);
    void selectVisual(std::shared_ptr<WmlVisual> visual);
    void selectVisualFromOffice(const std::shared_ptr<OfficeVisual>& visual);
    void extendSelectionThroughVisual(const std::shared_ptr<OfficeVisual>& visual);
    void togglePictureCropMode();
    void beginVisualTransform();
    void previewVisualMove(double dx, double dy = 0);
    void previewVisualResize(double width, double height);
    void previewVisualRotate(double degrees);
    void previewVisualCrop(double left, double top, double right, double bottom);
    void commitVisualTransform();
    void nudgeSelectedVisual(bool crop, bool resize, double dx, double dy);

    // ---- Frames --------------------------------------------------------------------------------
    void selectFrame(std::shared_ptr<WmlFrame> frame, bool editing = false);
    void beginFrameTransform();
    void previewFrameMove(double dx, double dy = 0);
    void previewFrameResize(double width, double height);
    void commitFrameTransform();
    void nudgeSelectedFrame(bool resize, double dx, double dy);
    void deleteSelectedFrame();

    // ---- Equations -----------------------------------------------------------------------------
    void selectEquation(std::shared_ptr<WmlEquation> equation, std::optional<int> caret = std::nullopt,
                        std::optional<int> slot = std::nullopt);
    void insertEquationText(std::u16string_view text);
    void deleteEquationContent(bool backward);
    void moveEquationArrow(int dx, int dy);
    void moveEquationSlot(int delta);
    void onEquationIme(std::u16string_view value);
    std::shared_ptr<LaidOutOmml> laidOmmlOf(const WmlEquation& equation) const;

protected:
    bool canCutKind() const override { return canCopy(); }
    void beforeHistoryStep() override;
    void afterHistoryStep() override { afterHistoryChange(); }
    void disposeKind() override;
    void acceptOpened(OfficeOpenResult opened) override;
    // The first and last paragraph (of `count`) the caret or the selection covers.
    std::pair<int, int> selectedParagraphs(int count);

private:
    // Operations the public ones are made of.
    enum class BlockCover { none, partial, full };
    // An edit of paragraphs away from the caret (a deletion across paragraphs) marks itself, so that
    // its local relayout lays the whole section out.
    void markWideLocalEdit() { wideLocalEdit_ = true; }
    WmlBlockList* parentBlocksOfVisual(const std::shared_ptr<WmlBlock>& block) const {
        return parentBlocksOfBlock(block);
    }
    static std::optional<WordBlockSlot> tableSlotOf(WmlTable& table, const std::shared_ptr<WmlBlock>& block,
                                                    int depth = 0);
    // Removes `block` from the list that holds it as one undo step: `removed` runs after the removal
    // and each redo, `restored` after each undo puts the block back at its index. Gives the list and
    // the index it stood at; none (and no step) when no list holds it.
    std::optional<std::pair<WmlBlockList*, size_t>> commitBlockRemoval(const std::shared_ptr<WmlBlock>& block,
                                                                       std::function<void()> removed,
                                                                       std::function<void()> restored);
    bool isImeEcho(std::u16string_view text) const;
    // The split without layout or notification, for batches (paste); false when the paragraph
    // has no place for a following one.
    bool splitActiveParagraph();
    bool insertParagraphAfter(const std::shared_ptr<WmlParagraph>& paragraph,
                              const std::shared_ptr<WmlParagraph>& added);
    // Takes the paragraph out of whichever story or list holds it.
    void removeParagraph(const std::shared_ptr<WmlParagraph>& paragraph);
    static int clusterStartBefore(std::u16string_view text, int at);
    static int clusterEndAfter(std::u16string_view text, int at);
    bool joinAdjacentParagraph(bool backward);
    bool deleteObjectBetweenParagraphs(const std::shared_ptr<WmlParagraph>& first,
                                       const std::shared_ptr<WmlParagraph>& second, bool backward);
    void deleteNormalizedSelection();
    void deleteNormalizedTextOnly();
    void deleteVisualsInSelection(int a, int b);
    bool isEntireDocumentSelected();
    void replaceDocumentWithEmptyParagraph();
    OfficeClipboardPayload captureWordClipboard();
    std::vector<std::shared_ptr<WmlBlock>> captureWordFragment();
    std::vector<std::shared_ptr<WmlBlock>> captureStructuredFragment();
    std::vector<std::shared_ptr<WmlBlock>> captureSlicedStoryParagraphs();
    static std::vector<std::vector<OfficeClipboardSpan>> spansFromBlocks(
        const std::vector<std::shared_ptr<WmlBlock>>& blocks);
    static std::vector<OfficeClipboardSpan> spansOfParagraph(const WmlParagraph& paragraph);
    bool wordBodyIsBlank() const;
    void revealParagraph(int index);
    void revealPage(int pageIndex);
    std::shared_ptr<WmlVisual> visualBetweenLines(const LaidOutLine& a, const LaidOutLine& b);
    std::shared_ptr<WmlBlock> siblingBlock(const std::shared_ptr<WmlBlock>& block, bool forward) const;
    // Selects the picture or equation block next to the caret's paragraph; whether one was.
    bool selectNeighborVisual(int delta, bool edgeOnly);
    void leaveSelectedVisual(bool forward);
    BlockCover coverageOf(const std::shared_ptr<WmlBlock>& block,
                          const std::vector<std::shared_ptr<WmlParagraph>>& list, int a, int aOff, int b, int bOff);
    void deleteStructuredSelection(const std::vector<std::shared_ptr<WmlParagraph>>& list, int a, int aOff, int b,
                                   int bOff);
    void syncEmptyParagraphDirection();
    std::optional<WmlTableLocation> tableAtCaret();
    void cycleSelectedVisualKind();
    void updateSelectedVisual(OfficeVisualKind kind);
    void deleteSelectedVisual();
    void deleteSelectedEquation();
    void setEquationSlotText(std::u16string_view text);
    // The layout after a preview changed one block's geometry (a picture or a table): laid out from
    // that block until the flow meets the old layout again when the block stands directly in a
    // section, else in full. Fields wait for the gesture's commit, which lays out in full.
    void relayoutChangedBlock(const std::shared_ptr<WmlBlock>& block);
    // Removes a block met by deletion through the owner of its kind.
    void deleteDocumentBlock(const std::shared_ptr<WmlBlock>& block);
    void afterHistoryChange();
    void writeImeValue();
    void onIme(const OfficeEditingValue& value);
    void onImeAction(OfficeInputAction action);
    void onImeSelector(const QString& name);
    void performSelector(const WordSelectorCall& call);
    void layoutComment();
    const std::vector<std::shared_ptr<WmlParagraph>>& bodyParagraphs();
    bool relayoutParagraphOnly();
    bool relayoutChangedBlocks();
    std::shared_ptr<LaidOutDocument> runLayout(const std::shared_ptr<WmlDocument>& doc,
                                               const WordLayoutEngine::Options& options);
    static std::shared_ptr<WmlParagraph> emptyParagraph(double halfPoints = 22);
    static std::shared_ptr<OfficeCommand> insertCommand(const std::shared_ptr<WmlParagraph>& paragraph, int at,
                                                        std::u16string_view text);
    static std::shared_ptr<OfficeCommand> deleteCommand(const std::shared_ptr<WmlParagraph>& paragraph, int start,
                                                        int end);
    // Records a tracked change as a step of the current batch, so undo removes it again.
    void commitRevision(WmlRevisionKind kind, int paragraphIndex, int start, int end, std::u16string text);
    bool tracksRevisions() const;
    void commitBlockRemoval(const std::shared_ptr<WmlBlock>& block);
    void commitBlockRemovalFrom(WmlBlockList& list, const std::shared_ptr<WmlBlock>& block);
    void afterStructureEdit();
    bool allowsCaretMoves() const;
    void placeCaretOnLine(const LaidOutLine& line, int offset, bool extend);
    void crossLaidOutLine(const std::vector<const LaidOutLine*>& lines, int i, bool extend, bool forward);
    void invalidateParagraphs() { walk_.invalidate(); }
    void pasteWordPlain(std::u16string_view text);
    void pasteWordRich(const std::vector<std::vector<OfficeClipboardSpan>>& paragraphs);
    void insertSpansAtCaret(const std::vector<OfficeClipboardSpan>& spans);
    void pasteWordBlocks(const std::vector<std::shared_ptr<WmlBlock>>& blocks);
    void insertWordBlocksAtCaret(const std::vector<std::shared_ptr<WmlBlock>>& blocks);
    void insertBlocksAfterCurrent(std::vector<std::shared_ptr<WmlBlock>> blocks);
    void placeCaretAtEndOf(const std::vector<std::shared_ptr<WmlBlock>>& blocks);
    std::optional<std::pair<std::shared_ptr<WmlSection>, int>> topLevelInsertSlot();
    void replaceBodyWith(std::vector<std::shared_ptr<WmlBlock>> blocks);
    void pasteWordVisual(const OfficeVisual& visual);
    void leaveObjectForText();
    void finishPaste(const std::u16string& before, bool fit);
    // After an equation step: laid out, published and notified, the focus asked back.
    void afterEquationStep();
    // A table step through the table part, then laid out, published and notified.
    void mutateWordTable(const std::shared_ptr<WmlTable>& table, std::function<void()> mutation,
                         std::function<void(WmlTable&)> after);

    std::shared_ptr<WmlDocument> document_;
    std::shared_ptr<LaidOutDocument> documentLaidOut_;
    std::shared_ptr<LaidOutDocument> commentLaidOut_;
    CaretEngine bodyCaret_;
    // When the last local edit was made, and the active paragraph's text before it: what the
    // platform's text input echoes back is told from new input by them.
    int64_t lastLocalEditMicros_ = 0;
    std::optional<std::u16string> previousText_;
    std::optional<double> stickyCaretX_;
    std::function<void()> focusRequest_;
    std::function<bool()> shiftPressed_;
    bool paragraphRelayoutEnabled_ = true;
    std::unique_ptr<QtOfficeClipboardPlatform> ownPlatform_;
    std::unique_ptr<OfficeClipboard> ownClipboard_;
    OfficeClipboard* clipboard_ = nullptr;
    PaintRunText& runText_;
    const MonotonicClock& clock_;
    std::unique_ptr<WordLayoutEngine> layoutEngine_;
    std::unique_ptr<OfficeInputBridge> input_;
    bool writingIme_ = false;

    WordBodyWalk walk_;
    int layoutCount_ = 0;
    int paragraphRelayoutCount_ = 0;
    int blockRelayoutCount_ = 0;
    bool wideLocalEdit_ = false;
    // The body the current layout was made of; none when unknown.
    std::optional<WordParagraphRelayout::Stamp> layoutStamp_;
    WordTypedDirection typedDirection_;
    WordHeaderFooterStory headerFooter_;
    WordComments comments_;
    WordTableEdits tables_;
    WordPictureEdits pictures_;
    WordEquationEdit equation_;

    WordRulerEdits ruler_{pipeline()};
    void relayoutRulerParagraphs();
};

} // namespace kivo
