#pragma once

#include "office_engine/slide/model/pml_slide_motion.h"
#include "office_engine/visual/office_visual.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo::slide {

// The in-memory form of a presentation. Geometry is in EMU (914400 per inch, 12700 per point),
// rotation in 60000ths of a degree clockwise, colours six hexadecimal digits without "#" with ""
// for none. Plain mutable data: the reader fills it, the slide editor and the show read and edit
// it; nothing writes it back into a package.

// Declaration order is the index order of both enumerations.
enum class PmlShapePreset { rect, roundRect, ellipse, triangle, connector };
enum class PmlTextAlign { left, center, right, justify };

// "PmlShapePreset.ellipse", "PmlTextAlign.center".
std::string toString(PmlShapePreset preset);
std::string toString(PmlTextAlign align);

// Position, size and rotation of a shape. A value: a change stores a new transform in the shape,
// so a transform that a layout placeholder hands to a slide placeholder never moves both.
struct PmlTransform {
    int64_t x = 0;
    int64_t y = 0;
    int64_t cx = 914400;
    int64_t cy = 914400;
    int64_t rot = 0;

    friend bool operator==(const PmlTransform&, const PmlTransform&) = default;
};

// One point of an outline path; nothing fills shape paths yet.
struct PmlPathPoint {
    int64_t x = 0;
    int64_t y = 0;
};

struct PmlTableCell {
    std::u16string text;      // paragraphs separated by line feeds
    std::u16string fillColor; // "" or text that is not hexadecimal is painted white
    std::u16string textColor; // "" takes the editor's default dark text colour
};

// A rectangle in the caller's units: the frame of a table or the bounds of one of its cells.
struct PmlRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

struct PmlCellPosition {
    size_t column = 0;
    size_t row = 0;

    friend bool operator==(const PmlCellPosition&, const PmlCellPosition&) = default;
};

// A simple grid: every cell is painted the same size, whatever the rows' lengths.
class PmlTable {
public:
    std::vector<std::vector<PmlTableCell>> rows; // rows may differ in length
    bool rightToLeft = false;                    // column 0 is then the rightmost

    PmlTable() = default;
    PmlTable(std::vector<std::vector<PmlTableCell>> rows, bool rightToLeft)
        : rows(std::move(rows)), rightToLeft(rightToLeft) {}

    std::shared_ptr<PmlTable> copy() const { return std::make_shared<PmlTable>(rows, rightToLeft); }

    // The length of the longest row.
    size_t colCount() const;
    // The cell at that place, made on demand: rows are appended until the row exists, then cells
    // to that row until the column exists; earlier rows are not filled up. The reference holds
    // until the next call that adds rows or cells.
    PmlTableCell& cellAt(size_t row, size_t column);
    // The cell's rectangle inside `frame`; a table without rows or columns counts as one cell.
    PmlRect cellBounds(size_t column, size_t row, const PmlRect& frame) const;
    // The cell under `point` (edges belong to the frame); none outside the frame, for a table
    // without rows or columns, and for a frame without width or height, whose cells have no size.
    std::optional<PmlCellPosition> hitCell(const PmlRect& frame, double pointX, double pointY) const;
};

class PmlShape {
public:
    int64_t id; // nothing enforces that ids differ
    std::u16string name;
    PmlShapePreset preset = PmlShapePreset::rect;
    PmlTransform transform;
    std::u16string text; // paragraphs separated by one line feed
    std::u16string fillColor = u"4472C4";
    std::u16string textColor;
    double fontSizePt = 0; // 0 or less: no size set
    bool fontBold = false;
    std::optional<std::u16string> embedRelId; // the picture or chart the package attaches
    std::vector<PmlPathPoint> path;
    std::shared_ptr<OfficeVisual> visual; // shown instead of fill and text
    std::shared_ptr<PmlTable> table;      // shown instead of fill and text; wins over the visual
    std::optional<bool> rightToLeft;      // none: the painter looks at the text
    PmlTextAlign textAlign = PmlTextAlign::left;
    std::optional<int64_t> groupId; // shapes with equal numbers move and select together
    bool placeholder = false;
    std::u16string placeholderType; // as written ("title", "body", "dt"); "" without a type
    std::optional<int64_t> placeholderIndex;
    std::vector<uint8_t> mediaBytes;
    std::u16string strokeColor;
    double strokeWidth = 1; // points
    std::u16string hyperlinkUrl;

    PmlShape(int64_t id, std::u16string name) : id(id), name(std::move(name)) {}

    // Every field alike; the table and the visual deep-copied, so the copy edits apart.
    std::shared_ptr<PmlShape> copy() const;
};

class PmlSlide {
public:
    std::vector<std::shared_ptr<PmlShape>> shapes; // drawing order: the first is painted first
    std::u16string layoutName = u"Blank";
    std::u16string notes; // paragraphs joined by a line feed
    PmlSlideTransition transition;
    std::vector<PmlShapeAnimation> animations;
    bool hidden = false;       // the show skips the slide
    std::u16string background; // "" or text that is not hexadecimal paints white

    PmlSlide() = default;
    explicit PmlSlide(std::vector<std::shared_ptr<PmlShape>> shapes) : shapes(std::move(shapes)) {}
};

struct PmlLayout {
    std::u16string name;
    std::vector<std::shared_ptr<PmlShape>> placeholders;

    explicit PmlLayout(std::u16string name, std::vector<std::shared_ptr<PmlShape>> placeholders = {})
        : name(std::move(name)), placeholders(std::move(placeholders)) {}
};

struct PmlMaster {
    std::vector<std::shared_ptr<PmlShape>> shapes;
};

// A section marker; a presentation keeps one per section read.
struct PmlSection {};

class PmlPresentation {
public:
    std::vector<std::shared_ptr<PmlSlide>> slides;
    PmlMaster master;
    std::vector<PmlLayout> layouts{PmlLayout(u"Blank")};
    std::vector<PmlSection> sections;
    int64_t slideWidth = 9144000;  // 10 inches
    int64_t slideHeight = 5143500; // 5.625 inches: a 16:9 slide

    // One blank slide.
    PmlPresentation() : slides{std::make_shared<PmlSlide>()} {}
    explicit PmlPresentation(std::vector<std::shared_ptr<PmlSlide>> slides) : slides(std::move(slides)) {}
};

} // namespace kivo::slide
