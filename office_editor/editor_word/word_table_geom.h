#pragma once

#include "office_engine/word/laid_out_document.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// The grid of one table on one page, rebuilt from the page's table-cell boxes: a laid-out page
// holds no table structure of its own. A table that runs over several pages has one of these per
// page, built from the cells on that page only. All coordinates are page points.
class WordTableGeom {
public:
    // The move handle: 12 pt square whose corner stands 15 pt left of and above the table's.
    static constexpr double kHandleSize = 12;
    static constexpr double kHandleOffset = 15;

    explicit WordTableGeom(std::shared_ptr<WmlTable> table) : table(std::move(table)) {}

    std::shared_ptr<WmlTable> table;
    QRectF bounds; // union of the cell rectangles; the zero rectangle until the first cell
    std::map<int, double> rowTops;
    std::map<int, double> rowBottoms;
    std::map<int, double> colLefts; // by first grid column of the cell
    std::map<int, double> colRights;

    void add(const LaidOutBox& box);

    int colCount() const;
    int rowCount() const;
    double colBoundary(int i) const;
    double rowBoundary(int i) const;
    // The column (row) under a coordinate; −1 outside the grid unless clamped to it.
    int colIndexAt(double x, bool clamp = false) const;
    int rowIndexAt(double y, bool clamp = false) const;
    QRectF colBand(int a, int b) const;
    QRectF rowBand(int a, int b) const;
    QRectF handleRect() const;

    // The geometries of the tables on a page, in order of their first cell.
    static std::vector<WordTableGeom> tablesOn(const LaidOutPage& page);

    // The grid column a cell box starts at: its grid column, else its cell index, else 0.
    static int gridColumnOf(const LaidOutBox& box) { return box.tableGridCol.value_or(box.tableCol.value_or(0)); }
    // How many grid columns the cell under the box spans, read from the table's row.
    static int cellGridSpan(const LaidOutBox& box);

private:
    static int indexAt(double v, int count, bool clamp, double (WordTableGeom::*boundary)(int) const,
                       const WordTableGeom& geom);
};

// A "+" button that inserts a row or column at a boundary.
struct WordTableInsertHit {
    std::shared_ptr<WmlTable> table;
    bool column = false;
    int index = 0;
    QRectF rect; // 14 × 14 pt
    QPointF guideStart;
    QPointF guideEnd;
};

// A row or column band offered beside a table.
struct WordTableBandHit {
    std::shared_ptr<WmlTable> table;
    bool column = false;
    int index = 0;
    QRectF rect;
};

// The rows or columns of one table that are selected or being dragged over.
struct WordTableBand {
    bool column = false;
    int first = 0;
    std::shared_ptr<WmlTable> table;
    int last = 0;
};

// The table chrome's pure queries, shared by painting, hit testing and the cursor.
class WordTableChrome {
public:
    static constexpr double kButtonSize = 14;
    static constexpr double kBandZone = 22;
    static constexpr double kBandDeadZone = 5;

    static std::vector<WordTableInsertHit> insertHitsFor(const WordTableGeom& geom);
    // The button nearest to the point within 28 pt of the table, none near the move handle.
    static std::optional<WordTableInsertHit> nearestInsertHit(const WordTableGeom& geom, QPointF point);
    // The band zone beside a table under the point; none on the move handle, near a "+" button or
    // within 5 pt of a boundary (those spots belong to resizing and inserting).
    static std::optional<WordTableBandHit> bandAt(const std::vector<WordTableGeom>& tables, QPointF point);
    // Whether the cell box lies in the band (a merged cell counts by its whole span).
    static bool boxInBand(const LaidOutBox& box, const WordTableBand& band);
};

// Rectangle containment with the left and top edges included and the far edges excluded.
inline bool containsHalfOpen(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}
// Containment with every edge included.
inline bool containsClosed(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

} // namespace kivo
