#include "office_engine/word/layout/word_layout_engine.h"

#include "office_engine/base/checked.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/text/line_breaker.h"
#include "office_engine/word/layout/paragraph_runs.h"
#include "office_engine/word/word_fields.h"
#include "office_engine/word/word_toc.h"

#include <algorithm>

namespace kivo {

namespace {

// Lines are set 1.2 × the font size, and a further 1.1 for the leading a body font carries.
constexpr double kNaturalLineFactor = 1.2 * 1.1;
constexpr double kTabAdvance = 36;
constexpr double kListTextIndent = 16;
constexpr double kMinBreakWidth = 12;
constexpr double kCellAdvanceFactor = 0.72;
constexpr double kScriptScale = 0.65;
constexpr double kSuperscriptShift = -0.35;
constexpr double kSubscriptShift = 0.14;
constexpr double kBaselineBelowTop = 0.8;
constexpr double kDropCapWidthPerPoint = 2.4;
constexpr double kDropCapFollowShare = 0.35;
constexpr double kBodyOverlaySize = 11;
constexpr double kTopTolerance = 0.5;

bool isComplexScript(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// A paragraph that shows nothing takes its height but makes no line; list items, tabs, page
// numbers and note marks show something even without text.
bool isBlank(const WmlParagraph& paragraph, std::u16string_view text) {
    const WmlParagraphProps& props = *paragraph.properties;
    return text.find(u'\t') == std::u16string_view::npos && trimView16(text).empty() && !props.listLabel &&
           !props.pageNumberField && !props.noteId;
}

} // namespace

WordLayoutEngine::WordLayoutEngine(double advanceFactor, MeasureAdvance measureAdvance)
    : advanceFactor(advanceFactor), measureAdvance(std::move(measureAdvance)) {}

// ---------------------------------------------------------------------------------------------
// The driver

std::shared_ptr<LaidOutDocument> WordLayoutEngine::layout(const std::shared_ptr<WmlDocument>& document,
                                                          const Options& options) {
    if (!document) throw ArgumentError("a layout needs a document");
    document_ = document;
    environment_ = options.environment;
    WmlDocument& doc = *document;
    if (options.updateFields) WordFields::update(doc, environment());

    prepareRun(doc);
    starts_.clear();
    LaidOutPageList pages;
    int start = reusePages(doc, options, pages);
    // Footnote lines the last page kept could not hold go on with the pages laid out anew.
    if (!pages.empty() && !footnotes_.empty()) noteCarry_ = pages.back()->notesContinued;
    if (start > 0)
        for (const auto& s : options.reuse->blockStarts) {
            if (s.sectionIndex >= start) break;
            starts_.push_back(s);
        }
    int paragraphIndex = 0;
    const auto& sections = doc.sections;
    for (int s = 0; s < start; ++s)
        if (const auto& section = sections[size_t(s)])
            for (const auto& block : section->blocks) paragraphIndex += preparedParagraphCount(block);
    for (size_t s = size_t(start); s < sections.size(); ++s)
        if (const auto& section = sections[s]) paragraphIndex = layoutSection(*section, pages, paragraphIndex, int(s));

    const WmlSection fallback;
    const WmlSection& first = !sections.empty() && sections[0] ? *sections[0] : fallback;
    if (pages.empty()) {
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        pages.push_back(makePage(first, 0, lines, boxes, 0, true));
    }
    flushContinuedNotes(doc, pages);
    appendEndnotes(doc, pages, options.reuse);
    refreshPageCounts(doc, pages, options.reuse);
    // The look-ups point into the document, which may change once the layout has returned.
    footnotes_.clear();
    paragraphNotes_.clear();
    if (options.updateFields) WordFields::update(doc, environment(), int(pages.size()));

    auto result = std::make_shared<LaidOutDocument>();
    result->pages = std::move(pages);
    result->pageSize = first.pageSize;
    result->blockStarts = std::move(starts_);
    starts_.clear();
    return result;
}

int WordLayoutEngine::reusePages(const WmlDocument& document, const Options& options, LaidOutPageList& pages) const {
    const auto& sections = document.sections;
    int count = int(sections.size());
    int start = std::clamp(options.fromSectionIndex, 0, count);
    if (start < 1 || !options.reuse || start >= count) return 0;
    // A continuous section shares its first page with the section before: start where that page began.
    while (start > 0 && sections[size_t(start)] &&
           sections[size_t(start)]->breakKind == WmlSectionBreakKind::continuous)
        --start;
    if (start == 0) return 0;
    const auto& earlier = options.reuse->pages;
    size_t copied = 0;
    while (copied < earlier.size() && earlier[copied]->sectionIndex < start) pages.push_back(earlier[copied++]);
    // The first page not copied was begun by a section before `start` when the sections from
    // `start` made no page of their own and a continuous one took that page over: it must be laid
    // out again with the sections before, so everything is.
    bool takenOver = copied < earlier.size() && earlier[copied]->firstSectionIndex < start;
    if (pages.empty() || takenOver) {
        pages.clear();
        return 0;
    }
    return start;
}

LayoutFlow::MakePage WordLayoutEngine::pageMaker() {
    return [this](const WmlSection& s, int pageIndex, std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes,
                  int index, bool firstInSection, int firstSectionIndex) {
        return makePage(s, pageIndex, lines, boxes, index, firstInSection, firstSectionIndex);
    };
}

int WordLayoutEngine::layoutSection(const WmlSection& section, LaidOutPageList& pages, int paragraphIndex,
                                    int sectionIndex) {
    padSectionBreak(section, pages, sectionIndex);
    LayoutFlow flow(section, sectionIndex, pages, pageMaker());
    flow.y = flow.columnTop = bodyTopClearingLogo(section);
    if (sectionIndex >= 1 && section.breakKind == WmlSectionBreakKind::continuous && !pages.empty()) {
        // The section goes on below the content of the last page, which is made again with this
        // section's size, header, footer and index. Its lines are copied: the page object may be
        // shared with an earlier layout, which must not change.
        std::shared_ptr<LaidOutPage> last = std::move(pages.back());
        pages.pop_back();
        // What page making added (chrome, notes, line numbers) is added anew when the page is made
        // again, so only the body's boxes go on; the position below them all is kept.
        flow.lines = last->lines;
        flow.boxes.assign(last->boxes.begin(),
                          last->boxes.begin() + std::ptrdiff_t(std::min(last->bodyBoxCount, last->boxes.size())));
        flow.pageIndex = last->index;
        flow.firstSectionIndex = last->firstSectionIndex;
        flow.holdsPage = true; // the page was there before and stays, even if nothing is added
        flow.y = flow.columnTop = contentBottom(*last, bodyTopClearingLogo(section));
        // Its footnotes are placed again with the page: as they stood before it was made.
        if (!footnotes_.empty()) {
            noteCarry_ = pages.empty() ? std::vector<LaidOutLine>() : pages.back()->notesContinued;
            pendingNotes_.clear();
            for (const auto& line : flow.lines) notePending(line);
            flowBottom_ = flow.y;
        }
    }

    layoutBlocks(section, flow, 0, paragraphIndex, nullptr);
    return paragraphIndex;
}

int WordLayoutEngine::layoutBlocks(const WmlSection& section, LayoutFlow& flow, int from, int& paragraphIndex,
                                   const StopAt& stopAt) {
    const int count = int(section.blocks.size());
    for (int b = std::max(from, 0); b < count; ++b) {
        const LaidOutBlockStart start{flow.sectionIndex,
                                      b,
                                      paragraphIndex,
                                      flow.pageIndex,
                                      flow.column,
                                      flow.y,
                                      flow.columnTop,
                                      flow.holdsPage,
                                      flow.firstSectionIndex,
                                      flow.lines.size(),
                                      flow.boxes.size()};
        if (stopAt && stopAt(start)) return b;
        starts_.push_back(start);
        const auto& block = section.blocks[size_t(b)];
        if (!block) continue;
        switch (block->blockKind) {
        case WmlBlockKind::paragraph: {
            const auto& paragraph = static_cast<const WmlParagraph&>(*block);
            if (resume_ && replaceParagraph(paragraph, flow, b, paragraphIndex)) {
                if (flow.y > flow.bottomLimit()) flow.nextColumn();
                ++paragraphIndex;
                break;
            }
            bool carriesPageBreak = breakBefore(paragraph, flow);
            ParagraphPlacement placement;
            placement.flow = &flow;
            placement.originX = section.columnOriginX(flow.column);
            placement.maxWidthOverride = section.columnWidth();
            Position after = layoutParagraph(paragraph, section, flow.pages, flow.lines, flow.boxes, flow.y,
                                             flow.pageIndex, paragraphIndex, placement);
            flow.pageIndex = after.pageIndex;
            flow.y = after.y;
            // A page-break paragraph makes its page a page, even when it shows nothing, so that a
            // following break starts another one.
            if (carriesPageBreak) flow.holdsPage = true;
            if (flow.y > flow.bottomLimit()) flow.nextColumn();
            ++paragraphIndex;
            break;
        }
        case WmlBlockKind::table: {
            if (resume_ && replaceTable(static_cast<const WmlTable&>(*block), flow, b, paragraphIndex)) break;
            auto after = layoutTable(std::static_pointer_cast<WmlTable>(block), section, flow.pages, flow.lines,
                                     flow.boxes, flow.y, section.columnWidth(), section.columnOriginX(flow.column),
                                     flow.pageIndex, paragraphIndex, BlockPlacement{&flow, 0});
            flow.pageIndex = after.pageIndex;
            flow.y = after.y;
            paragraphIndex += paragraphCountIn(block);
            break;
        }
        case WmlBlockKind::toc: {
            auto& toc = static_cast<WmlToc&>(*block);
            WordToc::ensureBody(toc);
            auto after = layoutToc(toc, section, flow.pages, flow.lines, flow.boxes, flow.y, flow.pageIndex,
                                   paragraphIndex, &flow);
            flow.pageIndex = after.pageIndex;
            flow.y = after.y;
            paragraphIndex += paragraphCountIn(block);
            break;
        }
        case WmlBlockKind::equation: {
            auto after = layoutEquation(std::static_pointer_cast<WmlEquation>(block), section, flow.lines, flow.boxes,
                                        flow.y, flow.pageIndex, &flow);
            flow.pageIndex = after.pageIndex;
            flow.y = after.y;
            break;
        }
        case WmlBlockKind::frame:
            paragraphIndex = layoutFrame(std::static_pointer_cast<WmlFrame>(block), section, flow, paragraphIndex, 0);
            break;
        case WmlBlockKind::visual: {
            const auto& visual = static_cast<const WmlVisual&>(*block).visual;
            if (!visual) break;
            auto after = layoutVisual(visual, section, flow.lines, flow.boxes, flow.pageIndex, flow.y,
                                      section.columnWidth(), section.columnOriginX(flow.column), true, &flow);
            flow.pageIndex = after.pageIndex;
            flow.y = after.y;
            break;
        }
        }
    }
    flow.finish();
    return count;
}

bool WordLayoutEngine::breakBefore(const WmlParagraph& paragraph, LayoutFlow& flow) {
    const WmlParagraphProps& props = *paragraph.properties;
    bool pageBreak = false, columnBreak = false;
    for (const auto& item : paragraph.inlines) {
        if (!item || item->inlineKind != WmlInlineKind::break_) continue;
        auto type = static_cast<const WmlBreak&>(*item).type;
        if (type == WmlBreakType::page)
            pageBreak = true;
        else if (type == WmlBreakType::column)
            columnBreak = true;
    }
    // A page break ends the page only when it holds something: at the top of an empty page (a
    // new section's, or one the text above just filled) it adds no blank page. The paragraph
    // then holds its page, so the next break-only paragraph starts another one. A break after
    // text moves the whole paragraph.
    auto flushWhenFilled = [&] {
        if (flow.hasContent() || flow.column > 0) flow.flushPage();
    };
    if (props.pageBreakBefore) {
        flushWhenFilled();
        return true;
    }
    if (props.columnBreakBefore || columnBreak) {
        flow.nextColumn();
        return false;
    }
    if (pageBreak) {
        flushWhenFilled();
        return true;
    }
    return false;
}

void WordLayoutEngine::padSectionBreak(const WmlSection& section, LaidOutPageList& pages, int sectionIndex) {
    if (sectionIndex == 0) return;
    bool odd = section.breakKind == WmlSectionBreakKind::oddPage;
    bool even = section.breakKind == WmlSectionBreakKind::evenPage;
    if (!odd && !even) return;
    // The section's first page is page number (pages before it + 1).
    while (odd ? pages.size() % 2 == 1 : pages.size() % 2 == 0) {
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        bool firstInSection = pages.empty() || pages.back()->sectionIndex != sectionIndex;
        pages.push_back(makePage(section, int(pages.size()), lines, boxes, sectionIndex, firstInSection));
    }
}

std::shared_ptr<LaidOutPage> WordLayoutEngine::makePage(const WmlSection& section, int pageIndex,
                                                        std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes,
                                                        int sectionIndex, bool firstInSection,
                                                        std::optional<int> firstSectionIndex) {
    auto page = std::make_shared<LaidOutPage>();
    page->index = pageIndex;
    page->sectionIndex = sectionIndex;
    page->firstSectionIndex = firstSectionIndex.value_or(sectionIndex);
    page->width = section.pageSize.width;
    page->height = section.pageSize.height;
    page->lines = std::move(lines);
    page->boxes = std::move(boxes);
    lines.clear();
    boxes.clear();
    // The next page of the flow will most likely hold as much.
    lines.reserve(page->lines.size());
    boxes.reserve(page->boxes.size());
    page->bodyBoxCount = page->boxes.size();
    attachChrome(*page, section, firstInSection);
    attachNotes(*page, section);
    attachLineNumbers(*page, section);
    return page;
}

void WordLayoutEngine::attachChrome(LaidOutPage& page, const WmlSection& section, bool firstInSection) const {
    const int number = page.index + 1;
    const int count = std::max(1, number); // the page count is not known yet; see refreshPageCounts
    page.headerLines = chromeLines(section, number, section.headerForPage(number, firstInSection), false, count);
    page.footerLines = chromeLines(section, number, section.footerForPage(number, firstInSection), true, count);
    const auto& m = section.margins;
    const double width = section.pageSize.width, height = section.pageSize.height;
    double headerHeight = chromeBandHeight(false, page.headerLines, std::max(m.header, m.top), height);
    double footerHeight = chromeBandHeight(true, page.footerLines, std::max(m.footer, m.bottom), height);
    page.headerBand = {0, 0, width, headerHeight};
    page.footerBand = {0, height - footerHeight, width, footerHeight};
    for (bool footer : {false, true})
        for (auto& box : chromeVisualFrames(section, number, firstInSection, footer))
            page.boxes.push_back(std::move(box));
}

int WordLayoutEngine::paragraphCountAt(const std::shared_ptr<WmlBlock>& block, int depth) {
    if (!block) return 0;
    if (block->blockKind == WmlBlockKind::paragraph) return 1;
    // The document's walk enters tables and frames only above its depth limit; a block handed out
    // at depth d holds blocks at depth d + 1, so starting the walk at d leaves kMaxDepth − d levels.
    int count = 0;
    switch (block->blockKind) {
    case WmlBlockKind::table:
    case WmlBlockKind::frame:
        if (depth >= WmlBlockCursor::kMaxDepth) return 0;
        break;
    default: break;
    }
    WmlBlockCursor cursor(block);
    if (depth == 0) {
        while (auto next = cursor.next())
            if (next->blockKind == WmlBlockKind::paragraph) ++count;
        return count;
    }
    // Deeper blocks: count level by level with the remaining depth, without recursion.
    struct Pending {
        std::shared_ptr<WmlBlock> block;
        int depth;
    };
    std::vector<Pending> stack{{block, depth}};
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        const auto& b = item.block;
        if (!b) continue;
        switch (b->blockKind) {
        case WmlBlockKind::paragraph: ++count; break;
        case WmlBlockKind::table:
            if (item.depth < WmlBlockCursor::kMaxDepth)
                for (const auto& row : static_cast<const WmlTable&>(*b).rows)
                    if (row)
                        for (const auto& cell : row->cells)
                            if (cell)
                                for (const auto& inner : cell->blocks) stack.push_back({inner, item.depth + 1});
            break;
        case WmlBlockKind::frame:
            if (item.depth < WmlBlockCursor::kMaxDepth)
                for (const auto& inner : static_cast<const WmlFrame&>(*b).blocks)
                    stack.push_back({inner, item.depth + 1});
            break;
        case WmlBlockKind::toc: {
            const auto& toc = static_cast<const WmlToc&>(*b);
            if (toc.titleParagraph) ++count;
            for (const auto& item2 : toc.itemParagraphs)
                if (item2) ++count;
            break;
        }
        case WmlBlockKind::equation:
        case WmlBlockKind::visual: break;
        }
    }
    return count;
}

int WordLayoutEngine::preparedParagraphCount(const std::shared_ptr<WmlBlock>& block) {
    // A table of contents' entries become paragraphs before they are counted, as the editors
    // will see them after the layout.
    if (block && block->blockKind == WmlBlockKind::toc) WordToc::ensureBody(static_cast<WmlToc&>(*block));
    return paragraphCountIn(block);
}

double WordLayoutEngine::contentBottom(const LaidOutPage& page, double start) {
    double bottom = start;
    for (const auto& line : page.lines) bottom = std::max(bottom, line.y + line.height);
    for (const auto& box : page.boxes) bottom = std::max(bottom, box.y + box.height);
    return bottom;
}

double WordLayoutEngine::headerLogoHeight(const WmlSection& section) {
    double height = 0;
    // A picture floating behind or in front of the text (a banner behind the header) takes no room
    // from the body, as a floating picture in the body takes none from the flow.
    for (const WmlVisualList* list : {&section.headerVisuals, &section.firstHeaderVisuals, &section.evenHeaderVisuals})
        for (const auto& item : *list)
            if (item && item->visual && item->visual->picture.wrap != PictureWrap::behind &&
                item->visual->picture.wrap != PictureWrap::inFront)
                height = std::max(height, item->visual->height);
    return height;
}

double WordLayoutEngine::bodyTopClearingLogo(const WmlSection& section) {
    double logo = headerLogoHeight(section);
    if (logo <= 0) return section.margins.top;
    return std::max(section.margins.top, section.margins.header + logo + 2);
}

// ---------------------------------------------------------------------------------------------
// Paragraph lines

double WordLayoutEngine::lineHeight(const WmlParagraphProps& props, double size) {
    double natural = size * kNaturalLineFactor;
    switch (props.lineSpacingRule) {
    case WmlLineSpacingRule::auto_: return natural * props.lineSpacing;
    case WmlLineSpacingRule::exact: return props.lineSpacing;
    case WmlLineSpacingRule::atLeast: return std::max(natural, props.lineSpacing);
    }
    return natural;
}

double WordLayoutEngine::advanceOf(char32_t codePoint, const WmlRunProps& run, double size, double factor) const {
    if (codePoint == U'\t') return kTabAdvance;
    if (measureAdvance) return measureAdvance(codePoint, size, run);
    return size * factor;
}

WordLayoutEngine::Position WordLayoutEngine::layoutParagraph(const WmlParagraph& paragraph, const WmlSection& section,
                                                             LaidOutPageList& pages, std::vector<LaidOutLine>& lines,
                                                             std::vector<LaidOutBox>& boxes, double y, int pageIndex,
                                                             int paragraphIndex, const ParagraphPlacement& placement) {
    const WmlParagraphProps& props = *paragraph.properties;
    const std::u16string text = paragraph.text();
    const ParagraphRuns runs(paragraph);
    // The footnotes each line refers to are found by their paragraph index (estimates pass a
    // negative one) and the line's first text offset. A reference the runs do not carry counts for
    // the paragraph's first line.
    std::vector<LineNote>* notes = nullptr;
    std::optional<int> paragraphNote;
    if (paragraphIndex >= 0 && !footnotes_.empty()) {
        paragraphNotes_.erase(paragraphIndex);
        bool runsRefer = false;
        for (const auto& item : paragraph.inlines)
            if (item && item->inlineKind == WmlInlineKind::run) {
                const auto& run = static_cast<const WmlRun&>(*item);
                if (run.noteId && !run.endnoteRef && footnotes_.contains(*run.noteId)) runsRefer = true;
            }
        if (props.noteId && !props.endnoteRef && footnotes_.contains(*props.noteId) && !runsRefer)
            paragraphNote = *props.noteId;
        if (runsRefer || paragraphNote) notes = &paragraphNotes_[paragraphIndex];
    }
    std::vector<int> lineNotes;

    // Every line takes the height of the paragraph's first run, whatever the sizes of later runs.
    const WmlRunProps& base = runs.propsAt(0);
    const double baseSize = base.halfPoints / 2.0;
    const double height = lineHeight(props, baseSize);

    const WmlIndent& indent = props.indent;
    const double firstLineShift = indent.hanging > 0 ? 0 : indent.firstLine;
    double textIndent = 0;
    if (indent.left > 0)
        textIndent = indent.left;
    else if (props.listLabel)
        textIndent = indent.hanging > 0 ? indent.hanging : kListTextIndent;

    const auto& margins = section.margins;
    const double available = placement.maxWidthOverride.value_or(section.pageSize.width - margins.left - margins.right);
    // Crossed bounds (a zero-width page, margins wider than the page) leave the 12 pt floor.
    const double breakWidth = clampSafe(available - textIndent - indent.right, kMinBreakWidth, section.pageSize.width);

    if (isBlank(paragraph, text)) return {pageIndex, y + props.spacingBefore + height + props.spacingAfter};

    const double factor = placement.allowBreak ? advanceFactor : std::max(advanceFactor, kCellAdvanceFactor);
    // The breaker measures every character at the base run's size and formatting; glyphs of other
    // runs are rescaled below.
    // A paragraph of white space alone that still shows (a list label, a tab, a page number, a
    // note mark) is one empty line: nothing in it is drawn, and the breaker would keep a tab.
    std::vector<BrokenLine> broken =
        trimView16(text).empty() ? std::vector<BrokenLine>(1)
                                 : LineBreaker::breakLines(
                                       text, props.bidiBaseLevel(), [](char32_t c) { return int(c); },
                                       [&](char32_t c) { return advanceOf(c, base, baseSize, factor); }, breakWidth);

    double originX = placement.originX.value_or(margins.left);
    const double dropCapWidth = props.dropCapLines >= 1 ? kDropCapWidthPerPoint * baseSize : 0;
    const double top = y + props.spacingBefore;
    const double bottomLimit = section.pageSize.height - margins.bottom;
    double cursor = top;
    // Where the paragraph's part on the page holding its last line begins: the shade box covers
    // that part only, not a position on the page it came from.
    double shadeTop = top;

    for (size_t i = 0; i < broken.size(); ++i) {
        const BrokenLine& piece = broken[i];
        int lineStart = -1;
        lineNotes.clear();
        if (notes) {
            for (const ShapedGlyph& shaped : piece.glyphs) {
                lineStart = lineStart < 0 ? shaped.sourceIndex : std::min(lineStart, shaped.sourceIndex);
                const WmlRun* run = runs.runAt(shaped.sourceIndex);
                if (run && run->noteId && !run->endnoteRef && footnotes_.contains(*run->noteId) &&
                    std::find(lineNotes.begin(), lineNotes.end(), *run->noteId) == lineNotes.end())
                    lineNotes.push_back(*run->noteId);
            }
            if (i == 0 && paragraphNote) lineNotes.push_back(*paragraphNote);
        }
        // Body lines end above the footnotes of their page: a line whose own notes do not fit
        // below it moves on with them, unless it would stand alone at the top of its column.
        bool moves = false;
        if (placement.allowBreak) {
            const bool pageNotes = !pendingNotes_.empty() || !noteCarry_.empty();
            const double room = pageNotes ? noteRoom(section, {}) : 0;
            moves = cursor + height > bottomLimit - room;
            if (!moves && !lineNotes.empty()) {
                // Moving helps only when the line and its notes fit on the next page: a note longer
                // than that starts here and goes on there.
                const double columnTop = placement.flow ? placement.flow->columnTop : margins.top;
                moves = cursor > columnTop + kTopTolerance &&
                        cursor + height > bottomLimit - noteRoom(section, lineNotes) &&
                        margins.top + height <= bottomLimit - noteRoomAlone(section, lineNotes);
            }
        }
        if (moves) {
            if (LayoutFlow* flow = placement.flow) {
                flow->y = cursor;
                if (placement.wholePages) {
                    flow->flushPage();
                } else {
                    flow->nextColumn();
                    originX = section.columnOriginX(flow->column);
                }
                cursor = flow->y;
                pageIndex = flow->pageIndex;
            } else {
                int sectionIndex = pages.empty() ? 0 : pages.back()->sectionIndex;
                pages.push_back(makePage(section, pageIndex, lines, boxes, sectionIndex, false));
                ++pageIndex;
                cursor = margins.top;
            }
            shadeTop = cursor;
        }

        double x = originX + textIndent + (i == 0 ? firstLineShift : 0);
        if (props.justification == WmlJustification::center)
            x += (breakWidth - piece.width) / 2;
        else if (props.justification == WmlJustification::right)
            x += breakWidth - piece.width;
        // A drop cap pushes the first line by its width and the lines beside it by a share of it.
        if (dropCapWidth > 0) {
            if (i == 0)
                x += dropCapWidth;
            else if (i < size_t(props.dropCapLines))
                x += kDropCapFollowShare * dropCapWidth;
        }

        LaidOutLine line;
        line.glyphs.reserve(piece.glyphs.size());
        double pen = x;
        for (const ShapedGlyph& shaped : piece.glyphs) {
            const WmlRun* run = runs.runAt(shaped.sourceIndex);
            const WmlRunProps& style = runs.propsAt(shaped.sourceIndex);
            const double size = style.halfPoints / 2.0;
            const bool script = style.vertAlign != WmlVertAlign::baseline;
            const double scale = script ? kScriptScale : 1.0;
            const double f = baseSize > 0 ? scale * size / baseSize : scale;
            double shift = 0;
            if (style.vertAlign == WmlVertAlign::superscript)
                shift = kSuperscriptShift * size;
            else if (style.vertAlign == WmlVertAlign::subscript)
                shift = kSubscriptShift * size;

            LaidOutGlyph glyph;
            glyph.glyph = shaped;
            glyph.x = pen + shaped.dx * f;
            glyph.baseline = kBaselineBelowTop * size + shift;
            glyph.color = style.color;
            glyph.size = scale * size;
            glyph.bold = style.bold;
            glyph.underline = style.underline;
            glyph.italic = style.italic;
            if (style.highlight) {
                auto rgb = WmlHighlight::toRgb(std::u16string_view(*style.highlight));
                glyph.highlight = rgb ? std::move(rgb) : style.highlight;
            }
            glyph.fontFamily = isComplexScript(shaped.codePoint) ? style.csFont : style.asciiFont;
            glyph.vertAlign = style.vertAlign;
            glyph.hyperlink = runs.linkAt(shaped.sourceIndex);
            if (run) glyph.commentIds = run->commentIds;
            glyph.advance = shaped.advance * f;
            glyph.offset = shaped.dx * f;
            pen += glyph.advance;
            line.glyphs.push_back(std::move(glyph));
        }

        const bool last = i + 1 == broken.size();
        line.x = x;
        line.y = cursor;
        line.width = piece.width;
        line.height = height;
        line.pageIndex = pageIndex;
        line.justification = props.justification;
        line.paragraphIndex = paragraphIndex;
        line.listLabel = props.listLabel;
        line.firstLine = i == 0;
        if (last) line.overlayText = placement.overlayText;
        line.overlaySize = kBodyOverlaySize;
        line.sourceText = placement.sourceText;
        line.tocLeader = last && placement.tocLeader;
        line.spaceStretch = piece.extraPerSpace;
        line.originX = originX;
        line.maxWidth = available;
        line.applyJustification(breakWidth);
        if (notes)
            for (int id : lineNotes) notes->push_back({lineStart, id});
        if (placement.allowBreak) flowBottom_ = std::max(flowBottom_, cursor + height);
        if (placement.allowBreak && !lineNotes.empty())
            for (int id : lineNotes)
                if (std::find(pendingNotes_.begin(), pendingNotes_.end(), id) == pendingNotes_.end())
                    pendingNotes_.push_back(id);
        lines.push_back(std::move(line));

        // The drop cap stands beside the first line, on whatever page that line landed.
        if (i == 0 && dropCapWidth > 0) {
            LaidOutBox cap;
            cap.x = originX;
            cap.y = cursor;
            cap.width = dropCapWidth;
            cap.height = props.dropCapLines * height;
            cap.fillColor = u"";
            cap.borderColor = u"";
            cap.paragraphIndex = paragraphIndex;
            cap.kind = LaidOutBoxKind::frame;
            boxes.push_back(std::move(cap));
        }
        cursor += height;
    }

    const bool shaded =
        (props.shadingFill && !props.shadingFill->empty()) || (props.borderColor && !props.borderColor->empty());
    if (shaded) {
        LaidOutBox shade;
        shade.x = originX;
        shade.y = shadeTop;
        shade.width = breakWidth;
        shade.height = std::max(height, cursor - shadeTop);
        shade.fillColor = props.shadingFill;
        shade.borderColor = props.borderColor.value_or(u"");
        shade.paragraphIndex = paragraphIndex;
        shade.kind = LaidOutBoxKind::paragraphShade;
        boxes.push_back(std::move(shade));
    }
    return {pageIndex, cursor + props.spacingAfter};
}

} // namespace kivo
