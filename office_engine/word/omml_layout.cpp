/*
 * Turns an equation tree into positioned items and slots in two passes. The first measures: Env's
 * seq and nodeBox recurse through the tree and return a Box that holds a size and a painter. The
 * second runs the root's painter, which places the boxes nested in it and fills the Env lists.
 * Smaller arguments are measured in child environments that share the slot numbering and hand
 * their lists up during painting. An Env must outlive the boxes it measured, because their
 * painters write to it through a raw pointer.
 */
#include "office_engine/word/omml_layout.h"

#include "office_engine/base/utf16_text.h"
#include "office_engine/word/omml_edit.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kivo {

namespace {

// Texts found here get the wide gap on both sides. The list affects spacing alone; the parser of
// typed text keeps its own list of relations and additive signs.
constexpr std::u16string_view kOperators = u"=+-\u00B1\u00D7\u00B7\u00F7\u2260\u2264\u2265\u2248\u2192\u2190";

// A measured box; `paint` emits its items with the box's top-left corner at (x, y). The baseline
// of a box painted at y lies at y + ascent.
// Boxes are copied into the painters of the structures around them; the painter is shared so
// that a copy costs nothing however large the subtree.
struct Box {
    // Ascent and descent split the height at the baseline, and seq lines its children up on that
    // line. Changing the split while keeping the sum moves the content against its neighbours.
    double width = 0;
    double ascent = 0;
    double descent = 0;

    Box(double width, double ascent, double descent, std::function<void(double, double)> painter)
        : width(width),
          ascent(ascent),
          descent(descent),
          painter_(std::make_shared<const std::function<void(double, double)>>(std::move(painter))) {}

    double height() const { return ascent + descent; }
    void paint(double x, double y) const { (*painter_)(x, y); }

private:
    std::shared_ptr<const std::function<void(double, double)>> painter_;
};

bool isOperator(const OmmlNode& node) {
    const auto* text = dynamic_cast<const OmmlText*>(&node);
    // The whole text must occur as one contiguous piece of the list, so "x+" does not count. An
    // empty text would be found at position 0, which is why it is excluded first.
    return text && !text->text.empty() && kOperators.find(text->text) != std::u16string_view::npos;
}

template <class T>
bool is(const OmmlNode& node) {
    return dynamic_cast<const T*>(&node) != nullptr;
}

// The spacing between two neighbours of a sequence.
double gapBetween(const OmmlNode& left, const OmmlNode& right, double s) {
    // The first matching rule wins, so an operator beside a fraction gets the operator gap and a
    // fraction beside a bracket gets the fraction gap. At size 10 the four results are 2.8, 2.2, 1
    // and 0.6.
    if (isOperator(left) || isOperator(right)) return 0.28 * s;
    if (is<OmmlFrac>(left) || is<OmmlRad>(left) || is<OmmlFrac>(right) || is<OmmlRad>(right)) return 0.22 * s;
    if (is<OmmlDelim>(left) || is<OmmlDelim>(right)) return 0.1 * s;
    return 0.06 * s;
}

// One font-size level of the layout with the lists it fills. A structure lays some arguments out
// in a child environment and appends that environment's lists to its own after painting, so the
// lists hold items in painting order.
class Env {
public:
    using SlotIndexes = std::unordered_map<const OmmlSeq*, int>;

    explicit Env(double size) : size_(size) {}

    // The child shares the slot numbering and continues the depth count, so indexes stay unique
    // across sizes and the depth limit cannot be reset by a change of size. Its lists start empty.
    // Factors multiply: a script inside a script at size 10 is set at 10 * 0.62 * 0.62 = 3.844.
    std::shared_ptr<Env> child(double factor) const {
        auto env = std::make_shared<Env>(factor * size_);
        env->slotOrder_ = slotOrder_;
        env->depth_ = depth_;
        return env;
    }

    std::vector<LaidOutOmmlAnyItem> items;
    std::vector<LaidOutOmmlSlot> slots;

    // Takes over a child environment's lists; a structure paints once, so they are not needed
    // there afterwards.
    void append(Env& other) {
        // The call belongs after the child's boxes have been painted. Earlier, its lists are still
        // empty, and whatever is painted later would stay in a list that nobody reads.
        items.insert(items.end(), std::make_move_iterator(other.items.begin()),
                     std::make_move_iterator(other.items.end()));
        slots.insert(slots.end(), other.slots.begin(), other.slots.end());
        other.items.clear();
        other.slots.clear();
    }

    // Measures a sequence and returns the painter that places its children side by side. Even a
    // sequence of low content keeps at least 0.8 of the size above the baseline and 0.3 below it,
    // so rows do not collapse.
    Box seq(const OmmlSeq& sequence) {
        // The first call on the outermost environment must be for the root, since the numbering is
        // taken from that sequence. Child environments are created later and inherit it.
        ensureSlots(sequence);
        const double s = size_;
        const int index = slotIndex(sequence);
        // Trees from outside are capped when built; this keeps a deeper hand-made tree from
        // exhausting the stack, drawing its innermost sequences as empty.
        if (sequence.isEmpty() || depth_ >= kOmmlMaxDepth) {
            // The placeholder goes into both lists: as an item, so that it is drawn and counted in
            // the ink bounds, and as a slot. At size 10 it is 8.5 wide and 11 high.
            return Box{0.85 * s, 0.8 * s, 0.3 * s, [this, s, index](double x, double y) {
                           LaidOutOmmlSlot slot;
                           slot.x = x;
                           slot.y = y;
                           slot.width = 0.85 * s;
                           slot.height = 1.1 * s;
                           slot.slotIndex = index;
                           slot.empty = true;
                           items.emplace_back(slot);
                           slots.push_back(slot);
                       }};
        }
        // Raised while the children are measured, so a child environment created by one of them
        // copies the deeper count. Painting no longer looks at the depth.
        ++depth_;
        std::vector<Box> boxes;
        std::vector<double> gaps;
        boxes.reserve(sequence.children.size());
        double width = 0;
        double ascent = 0.8 * s;
        double descent = 0.3 * s;
        for (size_t j = 0; j < sequence.children.size(); ++j) {
            // The first child has no gap before it. For an upright "2+3" at size 10 the digits are
            // 6.48 wide and the sign 7.776, with two gaps of 2.8, which gives 26.336 in total.
            double gap = j == 0 ? 0 : gapBetween(*sequence.children[j - 1], *sequence.children[j], s);
            Box box = nodeBox(*sequence.children[j]);
            width += gap + box.width;
            ascent = std::max(ascent, box.ascent);
            descent = std::max(descent, box.descent);
            gaps.push_back(gap);
            boxes.push_back(std::move(box));
        }
        --depth_;
        auto paint = [this, boxes = std::move(boxes), gaps = std::move(gaps), width, ascent, descent, index](double x,
                                                                                                             double y) {
            double at = x;
            for (size_t j = 0; j < boxes.size(); ++j) {
                at += gaps[j];
                // A child with a smaller ascent is moved down by the difference, which puts all
                // baselines at y + ascent.
                boxes[j].paint(at, y + ascent - boxes[j].ascent);
                at += boxes[j].width;
            }
            LaidOutOmmlSlot slot;
            slot.x = x;
            slot.y = y;
            slot.width = width;
            slot.height = ascent + descent;
            slot.slotIndex = index;
            // The slot of a filled sequence is recorded after its children were painted, so the
            // slots nested in it come earlier in the list. It is not added to the items, because
            // nothing is drawn for it.
            slots.push_back(slot);
        };
        return Box{width, ascent, descent, std::move(paint)};
    }

    Box nodeBox(const OmmlNode& node) {
        if (const auto* n = dynamic_cast<const OmmlSeq*>(&node)) return seq(*n);
        // The plain flag overrides italic, for the width factor as well as for the emitted item.
        if (const auto* n = dynamic_cast<const OmmlText*>(&node)) return textBox(n->text, n->italic && !n->plain);
        if (const auto* n = dynamic_cast<const OmmlFrac*>(&node)) return fracBox(*n);
        if (const auto* n = dynamic_cast<const OmmlScript*>(&node)) return scriptBox(*n);
        if (const auto* n = dynamic_cast<const OmmlRad*>(&node)) return radBox(*n);
        if (const auto* n = dynamic_cast<const OmmlNary*>(&node)) return naryBox(*n);
        if (const auto* n = dynamic_cast<const OmmlDelim*>(&node)) return delimBox(*n);
        if (const auto* n = dynamic_cast<const OmmlMatrix*>(&node)) return matrixBox(*n);
        if (const auto* n = dynamic_cast<const OmmlAcc*>(&node)) return accBox(*n);
        if (const auto* n = dynamic_cast<const OmmlFunc*>(&node)) return funcBox(*n);
        if (const auto* n = dynamic_cast<const OmmlLimLow*>(&node)) return limBox(*n);
        if (const auto* n = dynamic_cast<const OmmlBar*>(&node)) return barBox(*n);
        // A kind without a layout rule takes no room and paints nothing, though seq still adds the
        // gaps on both sides of it.
        return Box{0, 0, 0, [](double, double) {}};
    }

    // Left, top, width and height of the items; the extent is measured from the origin.
    void bounds(double& width, double& height) const {
        // Slots are not looked at here, apart from the empty ones that are also items. Without
        // items there is no ink and both results are 0.
        if (items.empty()) {
            width = height = 0;
            return;
        }
        double left = 0, top = 0, right = 0, bottom = 0;
        bool first = true;
        for (const auto& item : items) {
            // The rectangles are joined from the items themselves rather than from the boxes,
            // because a painted item may reach past the box of its structure, as a subscript does
            // at the bottom.
            const LaidOutOmmlItem& r = itemRect(item);
            if (first) {
                left = r.x;
                top = r.y;
                right = r.x + r.width;
                bottom = r.y + r.height;
                first = false;
            } else {
                left = std::min(left, r.x);
                top = std::min(top, r.y);
                right = std::max(right, r.x + r.width);
                bottom = std::max(bottom, r.y + r.height);
            }
        }
        // The origin is drawn into the rectangle. Ink from x = 8 to x = 30 gives a width of 30,
        // not 22, and ink from -5 to 30 gives 35.
        right = std::max(right, 0.0);
        bottom = std::max(bottom, 0.0);
        width = std::max(0.0, right - std::min(0.0, left));
        height = std::max(0.0, bottom - std::min(0.0, top));
    }

private:
    void ensureSlots(const OmmlSeq& sequence) {
        // The walk runs once per layout; afterwards the map is shared and constant.
        if (slotOrder_) return;
        auto order = std::make_shared<SlotIndexes>();
        auto walk = OmmlEdit::slots(sequence);
        // The keys are addresses of sequences in the tree, so the equation must neither move nor
        // change while it is laid out.
        for (size_t i = 0; i < walk.size(); ++i) order->emplace(walk[i], int(i));
        slotOrder_ = std::move(order);
    }

    int slotIndex(const OmmlSeq& sequence) const {
        auto found = slotOrder_->find(&sequence);
        // A sequence that the walk did not list falls back to index 0, the same number as the
        // first listed slot.
        return found == slotOrder_->end() ? 0 : found->second;
    }

    // The font size is passed apart from the height because the two differ for some signs: an
    // accent uses 0.7 of the size in a box only 0.4 high.
    void emitText(double x, double y, double width, double height, std::u16string text, double fontSize, bool italic) {
        LaidOutOmmlText item;
        item.x = x;
        item.y = y;
        item.width = width;
        item.height = height;
        item.text = std::move(text);
        item.fontSize = fontSize;
        item.italic = italic;
        items.emplace_back(std::move(item));
    }

    // The y is the top edge of the rule, and its thickness is stored as the item's height.
    void emitRule(double x, double y, double width, double thickness) {
        LaidOutOmmlRule rule;
        rule.x = x;
        rule.y = y;
        rule.width = width;
        rule.height = thickness;
        items.emplace_back(rule);
    }

    void emitStroke(OmmlStrokeKind kind, double x, double y, double width, double height) {
        LaidOutOmmlStroke stroke;
        stroke.x = x;
        stroke.y = y;
        stroke.width = width;
        stroke.height = height;
        stroke.kind = kind;
        items.emplace_back(stroke);
    }

    Box textBox(const std::u16string& content, bool italic) {
        const double s = size_;
        // An empty run is measured and emitted as a space, so it keeps a width: 0.32 * 1.08 of the
        // size, or 3.456 at size 10.
        std::u16string text = content.empty() ? std::u16string(u" ") : content;
        // Italic text gets more room than upright text. The letter x at size 10 advances 6.2 and
        // becomes 7.316 wide in italic and 6.696 upright.
        const double width = ommlMeasure(text, s) * (italic ? 1.18 : 1.08);
        return Box{width, 0.82 * s, 0.28 * s, [this, text = std::move(text), width, s, italic](double x, double y) {
                       emitText(x, y, width, s, text, s, italic);
                   }};
    }

    // The rule lies along the top edge and the content starts 3 below it. The ascent grows by the
    // same 3, which leaves the baseline of the content where seq expects it.
    Box barBox(const OmmlBar& bar) {
        Box e = seq(bar.e);
        const double width = e.width;
        return Box{width, e.ascent + 3, e.descent, [this, e](double x, double y) {
                       emitRule(x, y, e.width, 1.1);
                       e.paint(x, y + 3);
                   }};
    }

    // Puts the limit at 0.55 of the size under the expression, both centred in the wider of the
    // two widths. The 2 added to the descent is 1 above the limit, used when painting, and 1 left
    // below it. The painter captures env to keep it alive for the limit's own painter.
    Box limBox(const OmmlLimLow& node) {
        Box e = seq(node.e);
        auto env = child(0.55);
        Box lim = env->seq(node.lim);
        const double w = std::max(e.width, lim.width);
        return Box{w, e.ascent, e.descent + lim.height() + 2, [this, e, lim, env, w](double x, double y) {
                       e.paint(x + (w - e.width) / 2, y);
                       lim.paint(x + (w - lim.width) / 2, y + e.height() + 1);
                       append(*env);
                   }};
    }

    // The name is upright and stays at full size. The painter emits nothing itself, so it needs
    // neither this nor a child environment; the two boxes write to the current lists.
    Box funcBox(const OmmlFunc& func) {
        Box name = textBox(func.name, false);
        Box e = seq(func.e);
        // Name and argument share their top edge, not their baseline.
        return Box{name.width + 3 + e.width, std::max(name.ascent, e.ascent), std::max(name.descent, e.descent),
                   [name, e](double x, double y) {
                       name.paint(x, y);
                       e.paint(x + name.width + 3, y);
                   }};
    }

    Box accBox(const OmmlAcc& acc) {
        const double s = size_;
        Box e = seq(acc.e);
        // A narrow argument still gets half the size as its width, which leaves room for the mark.
        // The mark is placed around the middle of the argument's own width, not of this widened
        // box.
        return Box{std::max(e.width, 0.5 * s), e.ascent + 0.35 * s, e.descent,
                   [this, e, s, chr = acc.chr](double x, double y) {
                       emitText(x + e.width / 2 - 0.15 * s, y, 0.4 * s, 0.4 * s, chr, 0.7 * s, false);
                       e.paint(x, y + 0.3 * s);
                   }};
    }

    // Measures all cells first, because a column's width and a row's height are known only when
    // every cell has been seen. Each cell pointer must be set.
    Box matrixBox(const OmmlMatrix& matrix) {
        const double s = size_;
        auto env = child(0.9);
        std::vector<std::vector<Box>> cells;
        std::vector<double> columns;
        std::vector<double> rowHeights;
        cells.reserve(matrix.rows.size());
        for (const auto& row : matrix.rows) {
            std::vector<Box> boxes;
            boxes.reserve(row.size());
            double rowHeight = s;
            for (size_t k = 0; k < row.size(); ++k) {
                Box box = env->seq(*row[k]);
                // Rows may differ in length: the column list grows to the longest one, and a
                // shorter row leaves blank room at its right. The 8 added to a cell's width is 4
                // on either side, which the painter repeats as left + 4.
                if (columns.size() <= k) columns.resize(k + 1, 0);
                columns[k] = std::max(columns[k], box.width + 8);
                rowHeight = std::max(rowHeight, box.height());
                boxes.push_back(std::move(box));
            }
            rowHeights.push_back(rowHeight);
            cells.push_back(std::move(boxes));
        }
        double width = 0;
        for (double c : columns) width += c;
        double rowsHeight = 0;
        for (double h : rowHeights) rowsHeight += h;
        auto paint = [this, env, cells = std::move(cells), columns, rowHeights](double x, double y) {
            double top = y + 2;
            for (size_t r = 0; r < cells.size(); ++r) {
                double left = x;
                for (size_t k = 0; k < cells[r].size(); ++k) {
                    cells[r][k].paint(left + 4, top);
                    left += columns[k];
                }
                top += rowHeights[r];
            }
            append(*env);
        };
        // The 4 is a margin of 2 above and 2 below the rows. The baseline runs a little under the
        // middle: two rows of height 10 make 24, split into 13.2 above and 10.8 below.
        return Box{width, 0.55 * (rowsHeight + 4), 0.45 * (rowsHeight + 4), std::move(paint)};
    }

    // The brackets grow with the content, 3 beyond it at the top and at the bottom. Both sides
    // together take 2 * (0.42 + 0.08) of the size, so brackets add exactly one font size to the
    // width.
    Box delimBox(const OmmlDelim& delim) {
        const double s = size_;
        const double p = 0.42 * s;
        const double g = 0.08 * s;
        Box e = seq(delim.e);
        return Box{p + g + e.width + g + p, e.ascent + 3, e.descent + 3,
                   [this, e, p, g, beg = delim.begChr, end = delim.endChr](double x, double y) {
                       // Every opening and closing character other than braces is drawn as a
                       // parenthesis; an empty one draws nothing but keeps its room.
                       if (!beg.empty())
                           emitStroke(beg == u"{" ? OmmlStrokeKind::braceLeft : OmmlStrokeKind::parenLeft, x, y, p,
                                      e.height() + 6);
                       e.paint(x + p + g, y + 3);
                       if (!end.empty())
                           emitStroke(end == u"}" ? OmmlStrokeKind::braceRight : OmmlStrokeKind::parenRight,
                                      x + p + g + e.width + g, y, p, e.height() + 6);
                   }};
    }

    // Stacks the upper limit, the sign and the lower limit in one centred column and puts the
    // operand 4 to its right. At size 10 the sign is 15.5 high and 10.85 wide; a wider limit
    // widens the column.
    Box naryBox(const OmmlNary& nary) {
        const double s = size_;
        const double k = 1.55 * s;
        const double q = 0.7 * k;
        auto env = child(0.55);
        std::optional<Box> sub;
        std::optional<Box> sup;
        // A hidden limit is not measured, so it takes no room and yields no slot even if the tree
        // holds a sequence for it.
        if (nary.sub && !nary.subHide) sub = env->seq(*nary.sub);
        if (nary.sup && !nary.supHide) sup = env->seq(*nary.sup);
        Box e = seq(nary.e);
        const double subW = sub ? sub->width : 0, subH = sub ? sub->height() : 0;
        const double supW = sup ? sup->width : 0, supH = sup ? sup->height() : 0;
        const double c = std::max({q, subW, supW});
        auto paint = [this, env, sub, sup, e, c, k, q, subW, subH, supW, supH, chr = nary.chr](double x, double y) {
            if (sup) sup->paint(x + (c - supW) / 2, y);
            emitText(x + (c - q) / 2, y + supH + 2, q, k, chr, k, false);
            // The lower limit starts at 0.95 of the sign's height, slightly inside the sign's box.
            if (sub) sub->paint(x + (c - subW) / 2, y + supH + 2 + 0.95 * k);
            // An operand lower than the sign is centred against it; a higher one starts level with
            // the sign and extends below it.
            e.paint(x + c + 4, y + supH + 2 + std::max(0.0, (k - e.height()) / 2));
            append(*env);
        };
        return Box{c + 4 + e.width, std::max(0.75 * k, e.ascent) + supH + 2, subH + 2 + std::max(0.25 * k, e.descent),
                   std::move(paint)};
    }

    // The sign's hook takes h to the left of the radicand, and its top line runs t past it on the
    // right. At size 10 these are 8.5 and 2.8.
    Box radBox(const OmmlRad& rad) {
        const double s = size_;
        const double h = 0.85 * s;
        const double t = 0.28 * s;
        auto radicandEnv = child(1);
        Box e = radicandEnv->seq(rad.e);
        std::shared_ptr<Env> degreeEnv;
        std::optional<Box> deg;
        if (rad.deg) {
            degreeEnv = child(0.5);
            deg = degreeEnv->seq(*rad.deg);
        }
        const double degW = deg ? deg->width : 0;
        auto paint = [this, radicandEnv, degreeEnv, e, deg, h, t, s](double x, double y) {
            double at = x;
            if (deg) {
                deg->paint(x, y);
                at = x + deg->width + 2;
            }
            emitStroke(OmmlStrokeKind::radical, at, y, e.width + h + t, e.height() + 0.28 * s);
            e.paint(at + h, y + 0.22 * s);
            // The radicand's items are appended before the degree's, although the degree was
            // painted first. Swapping the calls would change the order of the output lists.
            append(*radicandEnv);
            if (degreeEnv) append(*degreeEnv);
        };
        // The 2 pt after the degree is not part of the width.
        return Box{degW + h + e.width + t, e.ascent + 0.35 * s, e.descent, std::move(paint)};
    }

    Box scriptBox(const OmmlScript& script) {
        Box base = seq(script.base);
        auto env = child(0.62);
        std::optional<Box> sub;
        std::optional<Box> sup;
        if (script.sub) sub = env->seq(*script.sub);
        if (script.sup) sup = env->seq(*script.sup);
        const double subW = sub ? sub->width : 0, subH = sub ? sub->height() : 0;
        const double supW = sup ? sup->width : 0, supH = sup ? sup->height() : 0;
        // The base moves down by 0.55 of the superscript's height, so the other 0.45 overlaps it.
        // A digit as superscript at size 10 is set at 6.2 and is 6.944 high, which lowers the base
        // by about 3.82.
        const double u = 0.55 * supH;
        // Pre-scripts are placed after the base as well.
        auto paint = [this, env, base, sub, sup, u, subH](double x, double y) {
            base.paint(x, y + u);
            if (sup) sup->paint(x + base.width, y);
            if (sub) sub->paint(x + base.width, y + u + base.height() - 0.35 * subH);
            append(*env);
        };
        return Box{base.width + std::max(subW, supW), base.ascent + u, base.descent + 0.45 * subH, std::move(paint)};
    }

    // Linear and skewed fractions run on one line and differ in the slash character alone. The
    // other types are stacked, and the bar type is the one that draws a rule.
    Box fracBox(const OmmlFrac& frac) {
        const double s = size_;
        auto env = child(0.85);
        Box num = env->seq(frac.num);
        Box den = env->seq(frac.den);
        if (frac.type == OmmlFracType::linear || frac.type == OmmlFracType::skewed) {
            std::u16string slash = frac.type == OmmlFracType::linear ? u"/" : u"\u2044";
            auto paint = [this, env, num, den, s, slash](double x, double y) {
                num.paint(x, y);
                emitText(x + num.width, y, 0.4 * s, s, slash, s, false);
                den.paint(x + num.width + 0.4 * s, y);
                append(*env);
            };
            return Box{num.width + 0.4 * s + den.width, std::max(num.ascent, den.ascent),
                       std::max(num.descent, den.descent), std::move(paint)};
        }
        const bool bar = frac.type == OmmlFracType::bar;
        const double v = (bar ? 0.22 : 0.18) * s;
        // The wider part gets 0.35 of the size on each side, and the rule stops 2 short of both
        // ends.
        const double w = std::max(num.width, den.width) + 0.7 * s;
        auto paint = [this, env, num, den, w, v, bar](double x, double y) {
            num.paint(x + (w - num.width) / 2, y);
            if (bar) emitRule(x + 2, y + num.height() + v, w - 4, 1.2);
            den.paint(x + (w - den.width) / 2, y + num.height() + 2 * v + 1);
            append(*env);
        };
        // The rule's top edge ends up 0.28 of the size above the baseline. With one digit in each
        // part at size 10, the numerator is 9.52 high and v is 2.2, so the rule lies at 11.72, the
        // ascent is 14.52 and the descent 8.92.
        return Box{w, num.height() + v + 0.28 * s, std::max(0.3 * s, den.height() + v - 0.28 * s), std::move(paint)};
    }

    double size_;
    // Null until the first seq call on the outermost environment.
    std::shared_ptr<const SlotIndexes> slotOrder_;
    int depth_ = 0;
};

} // namespace

double _ommlAdvance(char32_t c, double s) {
    if (c == U' ') return 0.32 * s;
    if (c == U'+' || c == U'=' || c == U'\u00B1') return 0.72 * s;
    if (c >= U'0' && c <= U'9') return 0.6 * s;
    if (std::u32string_view(U"il.,;:'|!").find(c) != std::u32string_view::npos) return 0.32 * s;
    if (c == U'm' || c == U'w' || c == U'M' || c == U'W' || c == U'@') return 0.92 * s;
    if (c <= 0x2100) return 0.62 * s;
    return 0.7 * s;
}

double ommlMeasure(std::u16string_view text, double s) {
    double sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A pair is measured once as one code point, 7 at size 10. An unpaired half is measured
        // alone.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            c = combineSurrogates(c, text[i + 1]);
            ++i;
        }
        sum += _ommlAdvance(c, s);
    }
    return sum > 0 ? sum : 0.35 * s;
}

LaidOutOmml OmmlLayout::layout(const OmmlEquation& equation, double fontSize) {
    Env env(fontSize);
    Box root = env.seq(equation.root);
    // Measuring is complete here, and this single call fills the lists. The bounds must be read
    // after it and before the items are moved out.
    root.paint(8, 6);
    double inkWidth = 0;
    double inkHeight = 0;
    env.bounds(inkWidth, inkHeight);
    LaidOutOmml result;
    // The ink extent already contains the offset of 8 and 6, because it is measured from the
    // origin. An empty equation at size 10 has ink up to 16.5 and 17, so it comes out 36 wide by
    // the minimum and 17 + 12 = 29 high.
    result.width = std::max({root.width + 16, inkWidth + 14, 36.0});
    result.height = std::max({1.6 * fontSize, root.height() + 12, inkHeight + 12});
    result.items = std::move(env.items);
    result.slots = std::move(env.slots);
    return result;
}

} // namespace kivo
