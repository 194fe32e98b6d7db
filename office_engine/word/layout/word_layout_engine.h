#pragma once

#include "office_engine/base/engine_environment.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/layout/layout_flow.h"
#include "office_engine/word/wml_document.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo {

// Turns a word-processing document into pages of positioned lines, glyphs and boxes. The model is
// deliberately simple and fast, because it runs after every edit: characters are measured by the
// creator's callback or as a fixed share of the font size, every line of a paragraph has one
// height, tabs are 36 pt, and text never wraps around anything. The layout is linear in the
// document: each block is visited once per run, and a relayout from a section reuses the page
// objects of the sections before it.
//
// Blocks other than paragraphs take their full height in the flow (tables, contents, equations,
// pictures) or stand where they are put without moving it (frames, floating pictures).
class WordLayoutEngine {
public:
    // Width in points of one character at a font size, for the run's formatting.
    using MeasureAdvance = std::function<double(char32_t codePoint, double size, const WmlRunProps& run)>;

    struct Options {
        // The first section laid out again; earlier ones keep their pages from `reuse`.
        int fromSectionIndex = 0;
        // An earlier result of this engine for the same document; its pages are shared, never changed.
        const LaidOutDocument* reuse = nullptr;
        // Re-evaluate the document's fields before the layout and again with the page count after it.
        bool updateFields = true;
        // The clock DATE and TIME fields read; a repeatable layout hands in a fixed one. None: the
        // system's clock, through the engine's own `SystemEngineEnvironment`.
        EngineEnvironment* environment = nullptr;
    };

    // Named arguments of paragraph layout; a body paragraph of the flow takes the defaults but for
    // its column and flow.
    struct ParagraphPlacement {
        bool allowBreak = true; // false inside table cells, which never break a line onto a new page
        LayoutFlow* flow = nullptr;
        std::optional<double> maxWidthOverride; // column, cell or frame width; else the text width
        std::optional<double> originX;          // its left edge; else the left margin
        std::optional<std::u16string> overlayText;
        std::optional<std::u16string> sourceText;
        bool tocLeader = false;
        // With the flow, a line that does not fit ends the page rather than the column, and the
        // paragraph keeps its x (a table of contents spans the text width whatever the columns).
        bool wholePages = false;
    };

    // Where a block other than a body paragraph stands: the flow that makes its pages (null inside a
    // frame, whose content never starts a page and runs past the bottom instead) and how deep it
    // is nested in tables and frames, counted as the document's block walk counts it.
    struct BlockPlacement {
        LayoutFlow* flow = nullptr;
        int depth = 0;
    };

    struct Position {
        int pageIndex = 0;
        double y = 0;
    };

    explicit WordLayoutEngine(double advanceFactor = 0.5, MeasureAdvance measureAdvance = nullptr);

    // Advance of one character per point of font size when there is no callback.
    const double advanceFactor;
    const MeasureAdvance measureAdvance;

    // Lays the document out. The document must not change meanwhile; its fields and tables of
    // contents are brought up to date as part of the layout.
    std::shared_ptr<LaidOutDocument> layout(const std::shared_ptr<WmlDocument>& document, const Options& options);
    std::shared_ptr<LaidOutDocument> layout(const std::shared_ptr<WmlDocument>& document) {
        return layout(document, Options{});
    }
    // A layout after an edit of one section's blocks: paragraphs edited, added or removed, blocks
    // added or removed. Blocks [`fromBlock`, `changedEnd`) of the current list are laid out again,
    // starting where the flow stood before old block `fromBlock` (every block before it is
    // unchanged); blocks from `changedEnd` on are the old ones `blockShift` places later. As soon as
    // the flow stands before one of them exactly as it stood before its old counterpart (on a page
    // of another index too, when the edit added or removed whole pages), the rest of the previous
    // layout is taken over, its paragraph indexes moved by `paragraphShift` and its pages renumbered
    // with their headers and footers; without such a point the later sections are laid out again.
    // Fields are not updated.
    struct BlockEdit {
        int sectionIndex = 0;
        int fromBlock = 0;
        int changedEnd = 0;
        int blockShift = 0;
        int paragraphShift = 0;
    };
    // Null when the previous layout cannot be resumed there (no record of the block, notes or line
    // numbers, which hang on the pages of one whole run). When the caller's handle is the only one
    // to `previous` (which it then drops for the result), pages nothing else holds are taken over
    // and changed in place; shared ones are copied first.
    std::shared_ptr<LaidOutDocument> relayoutBlocks(const std::shared_ptr<WmlDocument>& document,
                                                    const std::shared_ptr<LaidOutDocument>& previous,
                                                    const BlockEdit& edit);

    // The document of the layout under way (or of the last one).
    const std::shared_ptr<WmlDocument>& document() const { return document_; }

    // Lays a paragraph out as lines appended to `lines` and boxes appended to `boxes`, moving on
    // through the flow (or making pages directly without one) when a line does not fit; returns the
    // page index and the y after the paragraph.
    Position layoutParagraph(const WmlParagraph& paragraph, const WmlSection& section, LaidOutPageList& pages,
                             std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes, double y, int pageIndex,
                             int paragraphIndex, const ParagraphPlacement& placement);
    // The one line height of a paragraph whose first run has this size.
    static double lineHeight(const WmlParagraphProps& props, double size);
    double advanceOf(char32_t codePoint, const WmlRunProps& run, double size, double factor) const;

    // Makes a page of the pending lines and boxes (taking their contents), with the section's size,
    // its header and footer, the footnotes of its lines and its line numbers.
    std::shared_ptr<LaidOutPage> makePage(const WmlSection& section, int pageIndex, std::vector<LaidOutLine>& lines,
                                          std::vector<LaidOutBox>& boxes, int sectionIndex, bool firstInSection,
                                          std::optional<int> firstSectionIndex = std::nullopt);

    // Header and footer lines, their bands and pictures for the page's number (`page.index` + 1),
    // appended after the body's boxes.
    void attachChrome(LaidOutPage& page, const WmlSection& section, bool firstInSection) const;

    // Tables: cell boxes with the cells' paragraphs and equations, rows moved or split across pages.
    Position layoutTable(const std::shared_ptr<WmlTable>& table, const WmlSection& section, LaidOutPageList& pages,
                         std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes, double y, double width,
                         double x, int pageIndex, int paragraphIndex, const BlockPlacement& placement);
    static std::vector<double> columnWidths(const WmlTable& table, double width);
    // `depth`: how deep the block (the row's table) stands in tables and frames.
    double estimateCellBlockHeight(const std::shared_ptr<WmlBlock>& block, const WmlSection& section, double width,
                                   int depth = 1);
    double measureTableRowHeightFrom(const WmlTableRow& row, const std::vector<double>& widths,
                                     const WmlSection& section, const std::vector<size_t>& next, int depth = 0);
    // A table inside a cell, `depth` tables and frames deep, laid out on the cell's lists at the
    // cell's width (never starting a page); returns the y below it.
    double layoutCellTable(const std::shared_ptr<WmlTable>& table, const WmlSection& section, LaidOutPageList& pages,
                           std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes, double y, double width,
                           double x, int pageIndex, int paragraphIndex, int depth);
    // Stretches each vertically merged cell over the rows it spans on the page being filled.
    static void applyVerticalMerges(const WmlTable& table, std::vector<LaidOutBox>& boxes);

    // Header and footer lines of page `pageNumber`; NUMPAGES shows `pageCount`.
    std::vector<LaidOutLine> chromeLines(const WmlSection& section, int pageNumber, const WmlStory& paragraphs,
                                         bool isFooter, int pageCount) const;
    static double chromeBandHeight(bool isFooter, const std::vector<LaidOutLine>& lines, double minimum,
                                   double pageHeight);
    static std::vector<LaidOutBox> chromeVisualFrames(const WmlSection& section, int pageNumber, bool firstInSection,
                                                      bool isFooter);
    static void attachLineNumbers(LaidOutPage& page, const WmlSection& section);

    // Tables of contents, equations, frames and pictures.
    Position layoutToc(const WmlToc& toc, const WmlSection& section, LaidOutPageList& pages,
                       std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes, double y, int pageIndex,
                       int paragraphIndex, LayoutFlow* flow);
    Position layoutEquation(const std::shared_ptr<WmlEquation>& equation, const WmlSection& section,
                            std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes, double y, int pageIndex,
                            LayoutFlow* flow);
    // Returns the paragraph index after the frame; the flow's position does not change.
    int layoutFrame(const std::shared_ptr<WmlFrame>& frame, const WmlSection& section, LayoutFlow& flow,
                    int paragraphIndex, int depth);
    Position layoutVisual(const std::shared_ptr<OfficeVisual>& visual, const WmlSection& section,
                          std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes, int pageIndex, double y,
                          double width, double x, bool allowBreak, LayoutFlow* flow);
    static LaidOutBox visualBox(const std::shared_ptr<OfficeVisual>& visual, double x, double y, double width,
                                double height);

    // How far a block moves the paragraph index: the number of paragraphs that
    // `WmlDocument::paragraphs` gives for it, nested ones included, so that lines name paragraphs
    // by the index every other part of the system uses.
    static int paragraphCountIn(const std::shared_ptr<WmlBlock>& block) { return paragraphCountAt(block, 0); }
    // The same for a block standing `depth` tables and frames deep.
    static int paragraphCountAt(const std::shared_ptr<WmlBlock>& block, int depth);
    // The same after giving a table of contents the entry paragraphs it is due.
    static int preparedParagraphCount(const std::shared_ptr<WmlBlock>& block);
    // The lowest point of the page's content, and at least `start`.
    static double contentBottom(const LaidOutPage& page, double start);
    // Where the body starts on the section's first page: below a header logo that reaches lower
    // than the top margin.
    static double bodyTopClearingLogo(const WmlSection& section);
    static double headerLogoHeight(const WmlSection& section);

private:
    using StopAt = std::function<bool(const LaidOutBlockStart&)>;
    // Lays the section's blocks out from `from` on, recording where the flow stands before each;
    // `stopAt` may end the section before a block, whose index is returned; else the flow is
    // finished and the block count returned.
    int layoutBlocks(const WmlSection& section, LayoutFlow& flow, int from, int& paragraphIndex, const StopAt& stopAt);
    LayoutFlow::MakePage pageMaker();
    int layoutSection(const WmlSection& section, LaidOutPageList& pages, int paragraphIndex, int sectionIndex);
    // Blank pages that give an odd-page or even-page section's first page its parity.
    void padSectionBreak(const WmlSection& section, LaidOutPageList& pages, int sectionIndex);
    // Column and page breaks that stand before a paragraph's lines; true when the paragraph
    // carries a page break.
    static bool breakBefore(const WmlParagraph& paragraph, LayoutFlow& flow);
    // The first section laid out again and the pages copied from `reuse`; 0 for a full layout.
    int reusePages(const WmlDocument& document, const Options& options, LaidOutPageList& pages) const;
    // While `relayoutBlocks` runs: the layout it resumes and the edit, so that an unchanged
    // paragraph after the edited blocks can take its old lines, moved to where the flow puts them,
    // instead of being broken into lines again.
    struct Resume {
        LaidOutDocument* previous = nullptr;
        const BlockEdit* edit = nullptr;
        // Pages the caller's layout alone holds may give their lines up instead of copying them.
        bool ownsPrevious = false;
    };
    // Places the old lines of the paragraph standing at block `block` (an unchanged block after the
    // edit) as `layoutParagraph` would place lines of the same heights; false, with nothing placed,
    // when the paragraph's layout could depend on more than its start (breaks, columns, shading,
    // drop caps, a blank paragraph) or its old lines are not plain to find.
    bool replaceParagraph(const WmlParagraph& paragraph, LayoutFlow& flow, int block, int paragraphIndex);
    // The same for a table standing at block `block`: its old cells and lines, moved to where the
    // flow stands, when its old layout lay on one page and it fits on the page being filled at
    // the new place with room for every row's page test (so no row could break differently);
    // rows that must not split are measured by estimate, so a table holding one is laid out again.
    // Moves `paragraphIndex` past the table's paragraphs, as many as before.
    bool replaceTable(const WmlTable& table, LayoutFlow& flow, int block, int& paragraphIndex);
    // Gives a page taken over from the previous layout the index `pageShift` later, with the
    // header and footer of its new number.
    void renumberPage(const WmlDocument& document, LaidOutPage& page, int pageShift, bool firstInSection) const;
    // The recorded start of a section's block in `starts`, which are in (section, block) order.
    static const LaidOutBlockStart* findStart(const std::vector<LaidOutBlockStart>& starts, int section, int block);
    // The note look-ups of one run.
    void prepareRun(const WmlDocument& document);
    // Places the footnotes the page's lines refer to (after the lines an earlier page could not
    // hold) at its foot, below the body; what does not fit goes on to the next page.
    void attachNotes(LaidOutPage& page, const WmlSection& section);
    // Footnotes: those a laid-out line refers to; the room at the page foot that the notes of the
    // page being filled need, with `more` added; recording that a line stands on that page.
    struct LineNote {
        int lineStart; // the line's first text offset in its paragraph; −1 for a line of no glyphs
        int id;
    };
    void notesOfLine(const LaidOutLine& line, std::vector<int>& ids) const;
    double noteRoom(const WmlSection& section, const std::vector<int>& more);
    // The room these footnotes alone need at a page's foot.
    double noteRoomAlone(const WmlSection& section, const std::vector<int>& ids);
    void notePending(const LaidOutLine& line);
    // The lines of a footnote at the page's text width, the first starting with its number.
    const std::vector<std::u16string>& noteText(int id, double width);
    // Pages of the last section holding the footnote lines still to show at the end of the layout.
    void flushContinuedNotes(const WmlDocument& document, LaidOutPageList& pages);
    // The endnotes below the content of the last page, or on a page of their own after it.
    void appendEndnotes(const WmlDocument& document, LaidOutPageList& pages, const LaidOutDocument* reuse);
    // Header and footer lines showing the page count, made again once the count is known.
    void refreshPageCounts(const WmlDocument& document, LaidOutPageList& pages, const LaidOutDocument* reuse) const;

    std::shared_ptr<WmlDocument> document_;
    // The environment of the last layout run (from its options), also for a paragraph or chrome laid
    // out again on its own afterwards.
    EngineEnvironment* environment_ = nullptr;
    mutable SystemEngineEnvironment systemEnvironment_;
    EngineEnvironment& environment() const { return environment_ ? *environment_ : systemEnvironment_; }
    // Footnotes by id, and the footnote each paragraph laid out in this run refers to by its
    // paragraph index, for the notes of each page: a page's lines all come from paragraphs laid out
    // in the run that makes the page, so no walk over the document is needed. Empty when the
    // document has no footnotes.
    std::unordered_map<int, const WmlNote*> footnotes_;
    std::unordered_map<int, std::vector<LineNote>> paragraphNotes_;
    // The footnotes referred to on the page being filled, and the lines of notes an earlier page
    // could not hold, which the page being filled shows first.
    std::vector<int> pendingNotes_;
    std::vector<LaidOutLine> noteCarry_;
    // The lowest point the text flow reached on the page being filled (0 before anything): the
    // notes stand below it, whatever frames placed on the page reach lower.
    double flowBottom_ = 0;
    // Footnote texts broken into lines, by id, with the width they were broken at.
    std::unordered_map<int, std::pair<double, std::vector<std::u16string>>> noteTexts_;
    // The block starts of the layout under way.
    std::vector<LaidOutBlockStart> starts_;
    // Set only during `relayoutBlocks`.
    const Resume* resume_ = nullptr;
};

} // namespace kivo
