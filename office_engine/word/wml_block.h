#pragma once

#include "office_engine/opc/opc_package.h"
#include "office_engine/visual/office_visual.h"
#include "office_engine/word/omml_equation.h"
#include "office_engine/word/walked_list.h"
#include "office_engine/word/wml_paragraph_props.h"
#include "office_engine/word/wml_run_props.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The six kinds of body content and the three kinds of paragraph content. Every operation that
// dispatches over kinds covers exactly these.
enum class WmlBlockKind { paragraph, table, toc, equation, frame, visual };
enum class WmlInlineKind { run, break_, object };

enum class WmlBreakType { page, column, textWrapping };
enum class WmlVMerge { none, restart, cont };
enum class WmlFrameAnchor { page, margin };
enum class WmlFrameWrap { none, square };
// The story a paragraph belongs to, and the container that holds it within that story: directly
// the story's own list, a table cell, a frame (text box) or a table of contents.
enum class WmlStoryKind { body, header, footer, footnote, endnote, comment };
enum class WmlContainerKind { story, tableCell, frame, contents };

std::string toString(WmlBreakType value);
std::string toString(WmlVMerge value);
std::string toString(WmlFrameAnchor value);
std::string toString(WmlFrameWrap value);
std::string toString(WmlStoryKind value);
std::string toString(WmlContainerKind value);

// Body content. Blocks are held through shared pointers and compared by identity: commands,
// clipboards and layouts keep the blocks they name alive after the document lets go of them.
class WmlBlock {
public:
    const WmlBlockKind blockKind;
    virtual ~WmlBlock() = default;

protected:
    explicit WmlBlock(WmlBlockKind kind) : blockKind(kind) {}
    WmlBlock(const WmlBlock&) = default;
};

class WmlInline {
public:
    const WmlInlineKind inlineKind;
    virtual ~WmlInline() = default;

protected:
    explicit WmlInline(WmlInlineKind kind) : inlineKind(kind) {}
    WmlInline(const WmlInline&) = default;
};

// The block (or inline) as its kind, or null when it is another kind.
template <typename T>
std::shared_ptr<T> wmlAs(const std::shared_ptr<WmlBlock>& block) {
    if (!block || block->blockKind != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(block);
}
template <typename T>
std::shared_ptr<T> wmlAs(const std::shared_ptr<WmlInline>& item) {
    if (!item || item->inlineKind != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(item);
}

using WmlBlockList = WalkedList<std::shared_ptr<WmlBlock>>;

// A run's link target: exactly one of the three is set.
class WmlHyperlink {
public:
    std::optional<std::u16string> anchor; // a bookmark in the document
    std::optional<std::u16string> url;    // http, https or mailto address
    std::optional<std::u16string> path;   // a file path

    // The link for a target as fields and relationships write it: "#name" and bare names are
    // bookmarks, the web and mail schemes are addresses, file URLs, rooted paths, backslashes and
    // drive letters are paths. None for a blank target.
    static std::shared_ptr<WmlHyperlink> fromTarget(std::u16string_view target);

    std::shared_ptr<WmlHyperlink> copy() const { return std::make_shared<WmlHyperlink>(*this); }
    bool isInternal() const { return anchor && !anchor->empty(); }
};

class WmlRun : public WmlInline {
public:
    static constexpr WmlInlineKind kKind = WmlInlineKind::run;

    std::u16string text;
    std::shared_ptr<WmlRunProps> properties;
    std::shared_ptr<WmlHyperlink> hyperlink; // shared by the pieces of a split run
    std::vector<int> commentIds;
    std::optional<int> noteId; // footnote or endnote referenced here; set only by the reader
    bool endnoteRef = false;

    explicit WmlRun(std::u16string text = {}, std::shared_ptr<WmlRunProps> properties = nullptr,
                    std::shared_ptr<WmlHyperlink> hyperlink = nullptr, std::vector<int> commentIds = {})
        : WmlInline(kKind),
          text(std::move(text)),
          properties(properties ? std::move(properties) : std::make_shared<WmlRunProps>()),
          hyperlink(std::move(hyperlink)),
          commentIds(std::move(commentIds)) {}
};

class WmlBreak : public WmlInline {
public:
    static constexpr WmlInlineKind kKind = WmlInlineKind::break_;
    WmlBreakType type;
    explicit WmlBreak(WmlBreakType type) : WmlInline(kKind), type(type) {}
};

// An embedded OLE object; it takes no place in the paragraph's text.
class WmlObject : public WmlInline {
public:
    static constexpr WmlInlineKind kKind = WmlInlineKind::object;
    std::u16string relationshipId;
    std::optional<IsolatedEmbeddedPackage> package; // present when the embedded part is a workbook
    double width = 200;
    double height = 120;

    explicit WmlObject(std::u16string relationshipId, std::optional<IsolatedEmbeddedPackage> package = std::nullopt)
        : WmlInline(kKind), relationshipId(std::move(relationshipId)), package(package) {}
};

class WmlTable;
class WmlTableCell;
class WmlFrame;
class WmlToc;

// Where a paragraph stands, as `WmlDocument::placeParagraphs` last recorded it. The containers are
// held weakly: a paragraph never keeps its table, cell, frame or contents block alive. The
// innermost container counts: a paragraph in a cell of a table inside a text box stands in that
// cell. Header and footer stories hold paragraphs only, so their text boxes' and tables'
// paragraphs stand in the story itself.
struct WmlParagraphPlace {
    WmlStoryKind story = WmlStoryKind::body;
    WmlContainerKind container = WmlContainerKind::story;
    int storyId = 0;                  // the note's or comment's id; 0 for the body, headers and footers
    std::weak_ptr<WmlTable> table;    // with `tableCell`
    std::weak_ptr<WmlTableCell> cell; // with `tableCell`
    std::weak_ptr<WmlFrame> frame;    // with `frame`
    std::weak_ptr<WmlToc> contents;   // with `contents`
};

class WmlParagraph : public WmlBlock {
public:
    static constexpr WmlBlockKind kKind = WmlBlockKind::paragraph;

    std::vector<std::shared_ptr<WmlInline>> inlines;
    std::shared_ptr<WmlParagraphProps> properties;
    WmlParagraphPlace place;

    explicit WmlParagraph(std::vector<std::shared_ptr<WmlInline>> inlines = {},
                          std::shared_ptr<WmlParagraphProps> properties = nullptr)
        : WmlBlock(kKind),
          inlines(std::move(inlines)),
          properties(properties ? std::move(properties) : std::make_shared<WmlParagraphProps>()) {}

    // The run texts in order; breaks and objects add nothing. Tracked changes' offsets count here.
    std::u16string text() const;
    // The run texts with a line feed (U+000A) for every break, as the lines of the paragraph read;
    // objects add nothing. Its offsets are not those of `text` once a break stands before them.
    std::u16string textWithBreaks() const;
};

struct WmlTableProps {
    WmlJustification justification = WmlJustification::left;
    bool bidiVisual = false; // the columns run right to left
    bool showBorders = true;
    std::optional<std::u16string> borderColor{};
    double borderWidth = 0.5;
    std::optional<std::u16string> styleId{};
};

class WmlTableCell {
public:
    WmlBlockList blocks;
    int gridSpan = 1;
    WmlVMerge vMerge = WmlVMerge::none;
    std::optional<double> width;
    std::optional<std::u16string> fillColor;
    // true: a border; false: explicitly none; absent: not given.
    std::optional<bool> borderTop;
    std::optional<bool> borderBottom;
    std::optional<bool> borderLeft;
    std::optional<bool> borderRight;

    explicit WmlTableCell(WmlBlockList blocks = {}, std::optional<std::u16string> fillColor = std::nullopt,
                          int gridSpan = 1, WmlVMerge vMerge = WmlVMerge::none,
                          std::optional<double> width = std::nullopt)
        : blocks(std::move(blocks)),
          gridSpan(gridSpan),
          vMerge(vMerge),
          width(width),
          fillColor(std::move(fillColor)) {}
};

class WmlTableRow {
public:
    WalkedList<std::shared_ptr<WmlTableCell>> cells;
    bool cantSplit = false;
    std::optional<double> height;

    explicit WmlTableRow(WalkedList<std::shared_ptr<WmlTableCell>> cells = {}, bool cantSplit = false,
                         std::optional<double> height = std::nullopt)
        : cells(std::move(cells)), cantSplit(cantSplit), height(height) {}
};

class WmlTable : public WmlBlock {
public:
    static constexpr WmlBlockKind kKind = WmlBlockKind::table;

    std::vector<double> grid; // column widths
    WmlTableProps properties;
    WalkedList<std::shared_ptr<WmlTableRow>> rows;

    explicit WmlTable(std::vector<double> grid = {}, WmlTableProps properties = {},
                      WalkedList<std::shared_ptr<WmlTableRow>> rows = {})
        : WmlBlock(kKind), grid(std::move(grid)), properties(std::move(properties)), rows(std::move(rows)) {}
};

struct WmlTocEntry {
    std::u16string text;
    int level = 1;
    int paragraphIndex = 0; // the heading's paragraph index
    int page = 1;
};

class WmlToc : public WmlBlock {
public:
    static constexpr WmlBlockKind kKind = WmlBlockKind::toc;

    int minLevel; // first and last heading levels collected, within 1..9
    int maxLevel;
    std::u16string title;
    std::vector<WmlTocEntry> entries;
    std::shared_ptr<WmlParagraph> titleParagraph;
    WalkedList<std::shared_ptr<WmlParagraph>> itemParagraphs;

    // Without a title paragraph, one is made: style "TOCHeading", no space before, 10 after, one
    // bold run of the title in 14 pt, colour 1F4E79.
    WmlToc(int minLevel, int maxLevel, std::u16string title = u"Table of Contents",
           std::vector<WmlTocEntry> entries = {}, std::shared_ptr<WmlParagraph> titleParagraph = nullptr,
           WalkedList<std::shared_ptr<WmlParagraph>> itemParagraphs = {});
};

class WmlEquation : public WmlBlock {
public:
    static constexpr WmlBlockKind kKind = WmlBlockKind::equation;
    std::shared_ptr<OmmlEquation> equation;
    explicit WmlEquation(std::shared_ptr<OmmlEquation> equation) : WmlBlock(kKind), equation(std::move(equation)) {}
};

class WmlVisual : public WmlBlock {
public:
    static constexpr WmlBlockKind kKind = WmlBlockKind::visual;
    std::shared_ptr<OfficeVisual> visual;
    explicit WmlVisual(std::shared_ptr<OfficeVisual> visual) : WmlBlock(kKind), visual(std::move(visual)) {}
};

// A positioned text box.
class WmlFrame : public WmlBlock {
public:
    static constexpr WmlBlockKind kKind = WmlBlockKind::frame;

    double x;
    double y;
    double width;
    double height;
    WmlFrameAnchor anchor; // what x and y are measured from
    WmlFrameWrap wrap;
    std::optional<std::u16string> fillColor;
    std::optional<std::u16string> borderColor;
    WmlBlockList blocks;

    WmlFrame(double x, double y, double width, double height, WmlFrameAnchor anchor, WmlFrameWrap wrap,
             std::optional<std::u16string> fillColor, std::optional<std::u16string> borderColor, WmlBlockList blocks)
        : WmlBlock(kKind),
          x(x),
          y(y),
          width(width),
          height(height),
          anchor(anchor),
          wrap(wrap),
          fillColor(std::move(fillColor)),
          borderColor(std::move(borderColor)),
          blocks(std::move(blocks)) {}
};

} // namespace kivo
