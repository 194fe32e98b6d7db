/*
 * Rebuilds a table's row and column edges on one page from its laid-out cell boxes and answers
 * pointer queries from them. The boxes are grouped by table, and each one widens the table's
 * bounds and the edge maps keyed by its first row and column. Boundaries are read from those maps,
 * and the index lookups, bands and "+" buttons are all worked out from the boundaries. A geometry
 * must therefore have received all its boxes before it is queried, since nothing is cached.
 */
#include "office_editor/editor_word/word_table_geom.h"

#include "office_engine/word/word_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo {

namespace {

// try_emplace leaves an existing entry alone, so the first value is stored as it is and later ones
// can only lower it.
void keepMin(std::map<int, double>& map, int key, double value) {
    auto [it, inserted] = map.try_emplace(key, value);
    if (!inserted) it->second = std::min(it->second, value);
}

void keepMax(std::map<int, double>& map, int key, double value) {
    auto [it, inserted] = map.try_emplace(key, value);
    if (!inserted) it->second = std::max(it->second, value);
}

// The map is sorted, so its last key is the highest index seen. Gaps count too: keys 2 and 5 give
// 6.
int lastKeyPlusOne(const std::map<int, double>& map) {
    return map.empty() ? 0 : map.rbegin()->first + 1;
}

} // namespace

void WordTableGeom::add(const LaidOutBox& box) {
    const QRectF rect(box.x, box.y, box.width, box.height);
    // The zero rectangle means that no cell has been added yet; the first cell replaces it, so the
    // origin is not drawn into the union.
    bounds = bounds == QRectF() ? rect : bounds.united(rect);
    const int row = box.tableRow.value_or(0);
    const int col = gridColumnOf(box);
    keepMin(rowTops, row, rect.top());
    keepMax(rowBottoms, row, rect.bottom());
    keepMin(colLefts, col, rect.left());
    // The right edge is kept under the cell's first column: a cell over columns 1 and 2 records it
    // under 1, not 2.
    keepMax(colRights, col, rect.right());
}

int WordTableGeom::colCount() const {
    const int fromTable = table ? WordTable::columnCount(*table) : 0;
    return std::max(fromTable, lastKeyPlusOne(colLefts));
}

// Counts the rows of the whole table, even when this page shows only some of them, so indices stay
// those of the table.
int WordTableGeom::rowCount() const {
    const int fromTable = table ? int(std::min<size_t>(table->rows.size(), INT32_MAX)) : 0;
    return std::max(fromTable, lastKeyPlusOne(rowTops));
}

double WordTableGeom::colBoundary(int i) const {
    if (i <= 0) return bounds.left();
    if (i >= colCount()) return bounds.right();
    // The left edge of the cells starting at this column comes first; the right edge of those
    // starting one column earlier stands in when none starts here.
    if (auto it = colLefts.find(i); it != colLefts.end()) return it->second;
    if (auto it = colRights.find(i - 1); it != colRights.end()) return it->second;
    return bounds.left();
}

double WordTableGeom::rowBoundary(int i) const {
    if (i <= 0) return bounds.top();
    if (i >= rowCount()) return bounds.bottom();
    if (auto it = rowTops.find(i); it != rowTops.end()) return it->second;
    if (auto it = rowBottoms.find(i - 1); it != rowBottoms.end()) return it->second;
    // Rows that lie on earlier pages collapse onto the top edge. On a page with rows 5 to 9,
    // boundaries 0 to 5 are all the top, so a point inside row 5 is first passed by boundary 6 and
    // gives index 5.
    return bounds.top();
}

// Finds the first band whose far boundary lies beyond the value. With boundaries 0, 10 and 30, the
// value 10 gives 1, since an inner boundary belongs to the later band, and 30 still gives 1. The
// value 31 gives −1, or 1 when clamped. An empty grid gives −1 even when clamped.
int WordTableGeom::indexAt(double v, int count, bool clamp, double (WordTableGeom::*boundary)(int) const,
                           const WordTableGeom& geom) {
    if (count <= 0) return -1;
    if (v < (geom.*boundary)(0)) return clamp ? 0 : -1;
    for (int i = 0; i < count; ++i)
        if ((geom.*boundary)(i + 1) > v) return i;
    if (clamp) return count - 1;
    return v > (geom.*boundary)(count) ? -1 : count - 1;
}

int WordTableGeom::colIndexAt(double x, bool clamp) const {
    return indexAt(x, colCount(), clamp, &WordTableGeom::colBoundary, *this);
}

int WordTableGeom::rowIndexAt(double y, bool clamp) const {
    return indexAt(y, rowCount(), clamp, &WordTableGeom::rowBoundary, *this);
}

// The two ends may come in either order. The band runs to the far edge of the higher column, so 2
// and 1 give boundary 1 to boundary 3.
QRectF WordTableGeom::colBand(int a, int b) const {
    const double left = colBoundary(std::min(a, b));
    const double right = colBoundary(std::max(a, b) + 1);
    return QRectF(QPointF(left, bounds.top()), QPointF(right, bounds.bottom()));
}

QRectF WordTableGeom::rowBand(int a, int b) const {
    const double top = rowBoundary(std::min(a, b));
    const double bottom = rowBoundary(std::max(a, b) + 1);
    return QRectF(QPointF(bounds.left(), top), QPointF(bounds.right(), bottom));
}

QRectF WordTableGeom::handleRect() const {
    return QRectF(bounds.left() - kHandleOffset, bounds.top() - kHandleOffset, kHandleSize, kHandleSize);
}

std::vector<WordTableGeom> WordTableGeom::tablesOn(const LaidOutPage& page) {
    std::vector<WordTableGeom> tables;
    for (const LaidOutBox& box : page.boxes) {
        if (box.kind != LaidOutBoxKind::tableCell || !box.table) continue;
        auto it =
            std::find_if(tables.begin(), tables.end(), [&](const WordTableGeom& g) { return g.table == box.table; });
        // Inserting may move the vector's storage, so the iterator is taken anew from insert.
        // Adding at the end keeps the tables in order of their first cell.
        if (it == tables.end()) it = tables.insert(tables.end(), WordTableGeom(box.table));
        it->add(box);
    }
    return tables;
}

int WordTableGeom::cellGridSpan(const LaidOutBox& box) {
    if (!box.table || !box.tableRow) return 1;
    const int row = *box.tableRow;
    if (row < 0 || size_t(row) >= box.table->rows.size()) return 1;
    const int col = gridColumnOf(box);
    int sum = 0;
    for (const auto& cell : box.table->rows[size_t(row)]->cells) {
        // A span below 1 counts as 1, so each cell moves the sum forward. With spans 2, 1, 3,
        // column 3 is reached at the third cell and gives 3; column 1 lies inside the first cell,
        // so the walk stops and gives 1.
        const int span = std::max(cell->gridSpan, 1);
        if (sum == col) return span;
        sum += span;
        if (sum > col) break;
    }
    return 1;
}

// ---- Chrome queries ------------------------------------------------------------------------

std::vector<WordTableInsertHit> WordTableChrome::insertHitsFor(const WordTableGeom& geom) {
    std::vector<WordTableInsertHit> hits;
    const QRectF& b = geom.bounds;
    const double half = kButtonSize / 2;
    // The end is included: n rows have n + 1 boundaries, the last one for inserting after the
    // final row.
    for (int i = 0; i <= geom.rowCount(); ++i) {
        const QPointF centre(b.left() - 12, geom.rowBoundary(i));
        hits.push_back({geom.table, false, i, QRectF(centre.x() - half, centre.y() - half, kButtonSize, kButtonSize),
                        centre, QPointF(b.right(), centre.y())});
    }
    for (int i = 0; i <= geom.colCount(); ++i) {
        const QPointF centre(geom.colBoundary(i), b.top() - 12);
        hits.push_back({geom.table, true, i, QRectF(centre.x() - half, centre.y() - half, kButtonSize, kButtonSize),
                        centre, QPointF(centre.x(), b.bottom())});
    }
    return hits;
}

std::optional<WordTableInsertHit> WordTableChrome::nearestInsertHit(const WordTableGeom& geom, QPointF point) {
    const QRectF& b = geom.bounds;
    if (!containsClosed(b.adjusted(-28, -28, 28, 28), point)) return std::nullopt;
    if (containsClosed(geom.handleRect().adjusted(-2, -2, 2, 2), point)) return std::nullopt;
    const auto hits = insertHitsFor(geom);
    // A point on a button, grown by 4 pt on each side, wins outright before any distance is
    // compared.
    for (const auto& hit : hits)
        if (containsHalfOpen(hit.rect.adjusted(-4, -4, 4, 4), point)) return hit;
    std::optional<WordTableInsertHit> best;
    double bestDistance = 8;
    for (const auto& hit : hits) {
        double distance = std::numeric_limits<double>::infinity();
        if (hit.column) {
            if (point.y() >= b.top() - 26 && point.y() <= b.top() + 4)
                distance = std::abs(point.x() - hit.guideStart.x());
        } else if (point.x() >= b.left() - 26 && point.x() <= b.left() + 4) {
            distance = std::abs(point.y() - hit.guideStart.y());
        }
        // Only boundaries within 6 pt count, and a tie keeps the earlier hit, so a row button wins
        // over a column button at the same distance.
        if (distance <= 6 && distance < bestDistance) {
            bestDistance = distance;
            best = hit;
        }
    }
    return best;
}

std::optional<WordTableBandHit> WordTableChrome::bandAt(const std::vector<WordTableGeom>& tables, QPointF point) {
    for (const WordTableGeom& geom : tables) {
        // The move handle rules out only this table and the search goes on, whereas a nearby "+"
        // button below ends it for all tables.
        if (containsHalfOpen(geom.handleRect().adjusted(-4, -4, 4, 4), point)) continue;
        for (const auto& hit : insertHitsFor(geom))
            if (containsClosed(hit.rect.adjusted(-3, -3, 3, 3), point)) return std::nullopt;
        const QRectF& b = geom.bounds;
        const bool inRowZone = point.x() >= b.left() - kBandZone && point.x() < b.left() - 1 && point.y() >= b.top() &&
                               point.y() <= b.bottom();
        if (inRowZone) {
            bool nearBoundary = false;
            // With a dead zone of 5 pt around each boundary, a row 10 pt high or less offers no
            // band at all.
            for (int i = 0; i <= geom.rowCount() && !nearBoundary; ++i)
                nearBoundary = std::abs(point.y() - geom.rowBoundary(i)) <= kBandDeadZone;
            const int row = geom.rowIndexAt(point.y());
            if (!nearBoundary && row != -1) return WordTableBandHit{geom.table, false, row, geom.rowBand(row, row)};
        }
        const bool inColZone = point.y() >= b.top() - kBandZone && point.y() < b.top() - 1 && point.x() >= b.left() &&
                               point.x() <= b.right();
        if (inColZone) {
            bool nearBoundary = false;
            for (int i = 0; i <= geom.colCount() && !nearBoundary; ++i)
                nearBoundary = std::abs(point.x() - geom.colBoundary(i)) <= kBandDeadZone;
            const int col = geom.colIndexAt(point.x());
            if (!nearBoundary && col != -1) return WordTableBandHit{geom.table, true, col, geom.colBand(col, col)};
        }
    }
    return std::nullopt;
}

bool WordTableChrome::boxInBand(const LaidOutBox& box, const WordTableBand& band) {
    const int lo = std::min(band.first, band.last);
    const int hi = std::max(band.first, band.last);
    if (band.column) {
        const int c = WordTableGeom::gridColumnOf(box);
        const int n = WordTableGeom::cellGridSpan(box);
        // Tests whether two closed ranges meet. A cell starting at column 1 with span 3 covers 1
        // to 3 and lies in a band of 3 to 4, because 1 <= 4 and 3 >= 3.
        return c <= hi && c + n - 1 >= lo;
    }
    const int row = box.tableRow.value_or(0);
    return row >= lo && row <= hi;
}

} // namespace kivo
