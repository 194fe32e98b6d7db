// The slide body: background, shapes with their samples, rotation, fill, text, pictures, tables,
// media badges and selection decoration; and the morph frame drawn over two slide bodies.
#include "office_editor/editor_slide/render_slide_stage.h"

#include "office_editor/core/caret_engine.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/transform_handles.h"
#include "office_engine/word/office_typeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kivo {

using slide::PmlMorph;
using slide::PmlMorphFrame;
using slide::PmlMorphRole;
using slide::PmlShape;
using slide::PmlSlide;
using slide::PmlTableCell;
using slide::PmlTextAlign;

namespace {

constexpr QRgb kTableBorder = 0xFF1F1F1F;
constexpr QRgb kCellLine = 0xFF6B6B6B;
constexpr QRgb kBadgeDisc = 0xCC111111;
constexpr double kDefaultFontSize = 16;
constexpr double kCellFontSize = 13;
constexpr int kCellLines = 4;

// The view borrows the string's own buffer without copying, so the string must outlive it and stay
// unchanged while it is in use.
std::u16string_view view(const QString& text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// Paragraphs are joined by line feeds in the model; the toolkit's layout breaks lines only at
// its own separator. One unit for one, so text indexes (caret, selection) stay as they are.
QString paragraphs(std::u16string_view text) {
    QString out = qs(text);
    out.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
    return out;
}

// A rectangle's outline as four filled bands: the pixels of a mitred stroke of that width centred
// on its edges. The toolkit strokes antialiased outlines through its path stroker, many times
// dearer than filling, and a table outlines every cell.
void outlineRect(QPainter& painter, const QRectF& r, double width, QRgb color) {
    const double h = width / 2;
    const QColor c = QColor::fromRgba(color);
    // The side bands start and end where the top and bottom bands stop, so a translucent colour is
    // not laid twice at the corners. For a 100 × 50 rectangle and width 2, the top band covers y
    // −1 to 1, the bottom 49 to 51, and the sides are 48 high. The floor at 0 keeps a rectangle
    // thinner than the stroke from giving a negative height.
    const double side = std::max(0.0, r.height() - width);
    painter.fillRect(QRectF(r.left() - h, r.top() - h, r.width() + width, width), c);
    painter.fillRect(QRectF(r.left() - h, r.bottom() - h, r.width() + width, width), c);
    painter.fillRect(QRectF(r.left() - h, r.top() + h, width, side), c);
    painter.fillRect(QRectF(r.right() - h, r.top() + h, width, side), c);
}

void fillBoxes(QPainter& painter, const RunTextPainter& text, int caret, int anchor, QPointF origin) {
    const QColor tint = QColor::fromRgba(RenderSlideStage::kTint);
    // The caret may stand before the anchor after a backward selection; the range is put in order
    // first. The boxes come in the text's own coordinates and are shifted by the same origin the
    // text is painted at.
    for (const QRectF& box : text.boxesForRange(std::min(caret, anchor), std::max(caret, anchor)))
        painter.fillRect(box.translated(origin), tint);
}

} // namespace

// ---- Colours and text metrics ----------------------------------------------------------------

std::optional<QRgb> RenderSlideStage::parseHex(std::u16string_view hex) {
    // Empty text and any character that is not a hex digit, a leading # included, give no colour
    // rather than black, so callers can tell "no fill" from a black one.
    if (hex.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char16_t c : hex) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        // Only the low 24 bits make the colour; the rest of a long text is ignored as it shifts out.
        v = ((v << 4) | uint32_t(d)) & 0xFFFFFFu;
    }
    // The result is opaque whatever the text held: "2E75B6" and "FF2E75B6" both give 0xFF2E75B6.
    // Short forms are not expanded: "F00" gives 0xFF000F00.
    return 0xFF000000u | v;
}

// The shape's own text colour wins. Otherwise the weighted brightness of its fill chooses dark or
// white text: 2E75B6 gives about 13.8 + 68.7 + 20.7 = 103, below 140, so white. A shape without a
// readable fill counts as white and gets dark text.
QRgb RenderSlideStage::textColor(const PmlShape& shape) {
    if (const auto own = parseHex(shape.textColor)) return *own;
    const QRgb fill = parseHex(shape.fillColor).value_or(0xFFFFFFFFu);
    const double luma = 0.299 * qRed(fill) + 0.587 * qGreen(fill) + 0.114 * qBlue(fill);
    return luma >= 140 ? kDarkText : 0xFFFFFFFFu;
}

int RenderSlideStage::lineLimit(const QRectF& frame, double size) {
    if (growsWithText(frame)) return 12;
    // The 12 points are taken off the height before it is divided into lines of 1.125 × size. A
    // frame 60 high at size 16 gives 48 / 18 = 2.67, so 2 lines.
    const double lines = std::floor((frame.height() - 12) / (1.125 * size));
    // Converting NaN or infinity to int is undefined, so they are settled here: positive infinity
    // gives 12, the rest 1. The clamp below likewise runs on the double, before the cast, so that
    // a huge frame cannot overflow the int.
    if (!std::isfinite(lines)) return lines > 0 ? 12 : 1;
    return int(std::clamp(lines, 1.0, 12.0));
}

double RenderSlideStage::cellTextWidth(double cellWidth) {
    // Written as a negated comparison so that NaN ends here along with zero and negative widths.
    // Past it the clamp's lower bound cannot exceed its upper one, which std::clamp requires.
    // Widths 100, 12 and 5 give 92, 8 and 5.
    if (!(cellWidth > 0)) return 0;
    // A cell narrower than the 8-point floor lays out at its own width: the floor must not push the
    // text past the cell.
    return std::clamp(cellWidth - 8, std::min(8.0, cellWidth), cellWidth);
}

RenderSlideStage::ShapeTextStyle RenderSlideStage::shapeTextStyle(const PmlShape& shape, const QString& text,
                                                                  const QRectF& frame) {
    ShapeTextStyle style;
    // A size that is zero, negative or not finite falls back to the default; lineLimit divides by
    // this value, so it must be positive.
    style.size = shape.fontSizePt > 0 && std::isfinite(shape.fontSizePt) ? shape.fontSizePt : kDefaultFontSize;
    const bool detectedRtl = OfficeTypeface::isRtlText(view(text));
    PaintRunText::PlainOptions& options = style.options;
    options.bold = shape.fontBold;
    options.maxLines = lineLimit(frame, style.size);
    // A direction set on the shape wins, even when it contradicts the text; detection from the
    // characters decides only when none is set.
    options.rtl = shape.rightToLeft.value_or(detectedRtl);
    switch (shape.textAlign) {
    case PmlTextAlign::center: options.align = Qt::AlignHCenter; break;
    case PmlTextAlign::right: options.align = Qt::AlignRight; break;
    case PmlTextAlign::justify: options.align = Qt::AlignJustify; break;
    // Left is turned to right only for detected right-to-left text on a shape with no direction of
    // its own. The test is whether rightToLeft holds a value, not what the value is, so an
    // explicit true or false both keep the left alignment.
    case PmlTextAlign::left: options.align = !shape.rightToLeft && detectedRtl ? Qt::AlignRight : Qt::AlignLeft; break;
    }
    return style;
}

const RunTextPainter& RenderSlideStage::shapePainter(const PmlShape& shape, const QString& text, const QRectF& frame,
                                                     QRgb color, QRectF* extent) const {
    const ShapeTextStyle style = shapeTextStyle(shape, text, frame);
    // The 16 points are the 8-point inset on both sides, matching the origin paintShapeText draws
    // at; change the two together. A frame narrower than 16 lays out at width 0, not at a negative
    // one.
    return paintCache_.text(runText_, color, text, style.size, style.options, std::max(0.0, frame.width() - 16),
                            extent);
}

// ---- Shapes ----------------------------------------------------------------------------------

void RenderSlideStage::rotateCanvas(QPainter& painter, const PmlShape& shape, const QRectF& frame) {
    // Rotation is stored in 60,000ths of a degree: 2,700,000 is 45°. Turns under 0.01° are
    // skipped, which leaves the canvas unrotated and spares paintShapeText its costlier clip path.
    // The painter is not saved here, so the caller must save before and restore after.
    const double degrees = double(shape.transform.rot) / 60000;
    if (std::abs(degrees) < 0.01) return;
    painter.translate(frame.center());
    painter.rotate(degrees);
    painter.translate(-frame.center());
}

void RenderSlideStage::paintShapeFill(QPainter& painter, const PmlShape& shape, const QRectF& frame,
                                      std::u16string_view fillHex) const {
    if (const auto fill = parseHex(fillHex)) {
        painter.fillRect(frame, QColor::fromRgb(*fill));
        return;
    }
    // Without a readable fill nothing is painted, except that an empty placeholder gets a thin
    // outline to show where it is. It appears in editing mode alone and never while the show runs.
    if (shape.placeholder && shape.text.empty() && !props_.showRunning &&
        props_.config->mode == OfficeInteractionMode::editing) {
        painter.save();
        painter.setPen(QPen(QColor::fromRgba(kPlaceholderOutline), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
        painter.restore();
    }
}

void RenderSlideStage::paintShapeText(QPainter& painter, const PmlShape& shape, const QRectF& frame,
                                      const std::u16string* given) const {
    // Editing is matched by object identity, not by id or content, so an equal shape on another
    // slide does not get the caret or the selection.
    const bool editing = props_.editingText && &shape == props_.selectedShape.get();
    const std::u16string& text = given ? *given : shape.text;
    // Empty text is still laid out while it is edited, because the caret and the composition text
    // need a position.
    if (text.empty() && !editing) return;
    painter.save();
    const QRgb color = textColor(shape);
    const QString qtext = paragraphs(text);
    QRectF extent;
    const RunTextPainter& tp = shapePainter(shape, qtext, frame, color, &extent);
    const QPointF origin = frame.topLeft() + QPointF(8, 8);
    if (!growsWithText(frame)) {
        // The frame clips its text. On a turned canvas the clip is a path the raster engine fills
        // for every shape; text whose lines stand well inside the frame, with room for glyphs
        // reaching past their advances, cannot be cut by it, so there it is set only where it can.
        const double size = tp.font().pointSizeF() > 0 ? tp.font().pointSizeF() : kDefaultFontSize;
        // The margin grows with the font: at size 16 the laid-out extent is widened by 4 points on
        // the left and right and by 5.6 above and below.
        const QRectF ink = extent.translated(origin).adjusted(-0.25 * size, -0.35 * size, 0.25 * size, 0.35 * size);
        const bool turned = painter.worldTransform().type() > QTransform::TxScale;
        // Editing forces the clip, since selection boxes, the caret and composition text may reach
        // outside the measured extent. Intersecting keeps the clip already set around the slide;
        // replacing it would let text spill past it.
        if (!turned || editing || !frame.contains(ink)) painter.setClipRect(frame, Qt::IntersectClip);
    }
    // The selection tint goes down before the glyphs so that it lies behind them.
    if (editing && props_.editCaret != props_.editAnchor)
        fillBoxes(painter, tp, props_.editCaret, props_.editAnchor, origin);
    tp.paint(painter, origin);
    if (editing && props_.config->mode == OfficeInteractionMode::editing && props_.hasFocus) {
        // The text painted may be one handed in by the caller and differ in length from the
        // shape's own. The shorter of the two bounds the caret, and the clamp below catches an
        // index left over from longer text.
        const int length = int(std::min(shape.text.size(), size_t(qtext.size())));
        const int index = std::clamp(props_.editCaret, 0, length);
        const QPointF d = tp.caretOffset(index);
        const bool rtl = shape.rightToLeft.value_or(OfficeTypeface::isRtlText(text));
        CaretEngine::paintFlagged(painter, color, rtl, QRectF(origin + d, QSizeF(1, 18)));
    }
    if (editing && !props_.editPreedit.isEmpty()) {
        // The input method's composition, underlined at the caret until it is committed.
        const int index = std::clamp(props_.editCaret, 0, int(qtext.size()));
        QFont font = tp.font();
        font.setUnderline(true);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(color));
        const QFontMetricsF metrics(font);
        // drawText places the baseline while the caret offset is the top of the line, so the
        // ascent is added. The composition is drawn over the finished text and does not push the
        // following characters aside.
        painter.drawText(origin + tp.caretOffset(index) + QPointF(0, metrics.ascent()), props_.editPreedit);
    }
    painter.restore();
}

// The shape must have a table; both callers test for it first. The table is painted into the given
// frame, not the shape's own, so a morph can pass its intermediate rectangle.
void RenderSlideStage::paintTable(QPainter& painter, const PmlShape& shape, const QRectF& frame) const {
    const slide::PmlTable& table = *shape.table;
    painter.save();
    painter.fillRect(frame, Qt::white);
    outlineRect(painter, frame, 1.2, kTableBorder);

    const size_t columns = table.colCount();
    const slide::PmlRect box{frame.x(), frame.y(), frame.width(), frame.height()};
    const bool selectedTable = &shape == props_.selectedShape.get();
    static const PmlTableCell kEmpty;
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        for (size_t j = 0; j < columns; ++j) {
            // Cells a short row lacks paint as empty ones; painting never adds them to the model.
            const PmlTableCell& cell = j < row.size() ? row[j] : kEmpty;
            // The column comes before the row in this call, the reverse of the loop order.
            const slide::PmlRect b = table.cellBounds(j, i, box);
            const QRectF rect(b.x, b.y, b.w, b.h);
            painter.fillRect(rect, QColor::fromRgb(hexColor(cell.fillColor, 0xFFFFFFFFu)));
            outlineRect(painter, rect, 0.8, kCellLine);
            const bool active = selectedTable && int(i) == props_.selectedRow && int(j) == props_.selectedColumn;
            // Inset by 1, the 2-point band covers exactly the outer 2 points inside the cell. The
            // fills of neighbours painted later therefore do not cover it; their grid lines
            // overlap it by just 0.4.
            if (active) outlineRect(painter, rect.adjusted(1, 1, -1, -1), 2, kTint);
            const bool editing = active && props_.editingText;
            if (cell.text.empty() && !editing) continue;

            const QRgb color = hexColor(cell.textColor, kDarkText);
            // An empty cell being edited is laid out as one space, so there is a line to stand the
            // caret on. The caret index is still clamped to the model's text, which gives 0 here.
            const QString text = cell.text.empty() ? QStringLiteral(" ") : paragraphs(cell.text);
            // The model's table direction is never unset, so it decides the text's direction; the
            // caret's flag still follows right-to-left text in a left-to-right table.
            const bool rtl = table.rightToLeft;
            PaintRunText::PlainOptions options;
            options.maxLines = kCellLines;
            options.rtl = rtl;
            options.align = rtl ? Qt::AlignRight : Qt::AlignLeft;
            const RunTextPainter& tp =
                paintCache_.text(runText_, color, text, kCellFontSize, options, cellTextWidth(rect.width()));
            // The 4-point inset on the left is half of the 8 points cellTextWidth takes off,
            // leaving the same margin on the right.
            const QPointF origin = rect.topLeft() + QPointF(4, 3);
            if (editing && props_.editCaret != props_.editAnchor)
                fillBoxes(painter, tp, props_.editCaret, props_.editAnchor, origin);
            tp.paint(painter, origin);
            if (editing && props_.config->mode == OfficeInteractionMode::editing && props_.hasFocus) {
                const int index = std::clamp(props_.editCaret, 0, int(cell.text.size()));
                const bool flag = rtl || OfficeTypeface::isRtlText(cell.text);
                CaretEngine::paintFlagged(painter, color, flag, QRectF(origin + tp.caretOffset(index), QSizeF(1, 16)));
            }
        }
    }
    painter.restore();
}

void RenderSlideStage::paintMediaBadge(QPainter& painter, const QRectF& frame) {
    // The disc is 22 points across, so starting 28 above the bottom leaves 6 points below it, the
    // same as at the left. In a frame whose bottom is at 100 it spans 72 to 94.
    const QPointF corner(frame.left() + 6, frame.bottom() - 28);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBadgeDisc));
    painter.drawEllipse(corner + QPointF(11, 11), 11, 11);
    QPainterPath triangle;
    triangle.moveTo(corner + QPointF(7, 5));
    triangle.lineTo(corner + QPointF(17, 11));
    triangle.lineTo(corner + QPointF(7, 17));
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    painter.restore();
}

void RenderSlideStage::paintPicture(QPainter& painter, const OfficeVisual& visual, const QRectF& rect) {
    // The decode may finish after this stage is gone; the flag, not the stage, says whether to ask.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<uint64_t> decodes = decodesArrived_;
    // The callback copies the repaint request and holds weak pointers instead of capturing this,
    // so a late decode neither touches a destroyed stage nor keeps its state alive.
    const auto repaint = [alive, decodes, request = requestPaint_] {
        const auto flag = alive.lock();
        if (!flag || !*flag) return;
        // The count rises before the repaint is requested, so that the paint that follows finds
        // the kept slide pictures out of date and renders them again with the decoded image.
        if (const auto count = decodes.lock()) ++*count;
        if (request) request();
    };
    // The cache may decline to draw the picture; then it is painted directly, with the same
    // callback for a decode still to come.
    if (!paintCache_.drawPicture(painter, rect, visual, kLabelFamily, *imageCache_, repaint))
        PaintOfficeVisual::paint(painter, rect, visual, kLabelFamily, *imageCache_, repaint);
}

void RenderSlideStage::paintContent(SlideCanvas& canvas, const PmlShape& shape, const QRectF& frame) {
    QPainter& painter = canvas.painter();
    // The order sets precedence: a table hides any picture, fill or text of the same shape, and a
    // picture replaces the fill colour.
    if (shape.table) {
        paintTable(painter, shape, frame);
    } else if (shape.visual) {
        // A picture fill is the shape's fill: its text stands over it.
        paintPicture(painter, *shape.visual, frame);
        paintShapeText(painter, shape, frame);
    } else {
        paintShapeFill(painter, shape, frame, shape.fillColor);
        paintShapeText(painter, shape, frame);
    }
}

void RenderSlideStage::paintSlideBody(SlideCanvas& canvas, const PmlSlide& slide, const SlideSampleMap* samples,
                                      const std::set<int64_t>* skipIds) {
    canvas.painter().fillRect(QRectF(QPointF(0, 0), props_.slideSize),
                              QColor::fromRgb(hexColor(slide.background, 0xFFFFFFFFu)));
    const SlideShapeList selection = effectiveSelection();
    const bool decorate = selectionDecorated();
    // The last two options go off while text is edited.
    const TransformHandles::PaintOptions handleOptions{false, 7, !props_.editingText, !props_.editingText};
    for (const auto& shared : slide.shapes) {
        const PmlShape& shape = *shared;
        if (skipIds && skipIds->count(shape.id)) continue;
        slide::PmlAnimSample sample;
        if (samples)
            if (const auto it = samples->find(shape.id); it != samples->end()) sample = it->second;
        // A shape missing from the samples keeps the default sample. The negated comparison also
        // drops a NaN opacity.
        if (!sample.visible || !(sample.opacity > 0.01)) continue;
        const QRectF frame = shapeRect(shape);

        canvas.save();
        // The sample is applied before the rotation, so its motion follows the slide's axes and
        // not the turned shape's. It may leave several saves open, which the loop at the end must
        // undo before the shape's own save is restored; otherwise later shapes would inherit the
        // state.
        const PaintSlideMotion::SampleSaves saves = PaintSlideMotion::applyShapeSample(canvas, frame, sample);
        rotateCanvas(canvas.painter(), shape, frame);
        paintContent(canvas, shape, frame);
        if (!shape.mediaBytes.empty()) paintMediaBadge(canvas.painter(), frame);
        if (decorate && listHas(selection, &shape)) {
            // A single selected shape gets its handles here, inside its rotation, so they turn
            // with it. With several selected, each gets a plain outline, and the shared handles
            // follow after the loop.
            if (selection.size() == 1) {
                TransformHandles(frame).paint(canvas.painter(), kAccent, handleOptions);
            } else {
                QPainter& p = canvas.painter();
                p.save();
                p.setPen(QPen(QColor::fromRgba(kAccent), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(frame);
                p.restore();
            }
        }
        for (int i = 0; i < saves.count(); ++i) canvas.restore();
        canvas.restore();
    }
    // Drawn after the shapes, outside any rotation, because the union is an upright rectangle. The
    // identity test keeps the handles off the other slide's body, which a transition paints
    // through this same method.
    if (decorate && selection.size() >= 2 && &slide == props_.slide.get())
        TransformHandles(unionRect(selection)).paint(canvas.painter(), kAccent, handleOptions);
}

// ---- Morph -----------------------------------------------------------------------------------

void RenderSlideStage::paintMorph(SlideCanvas& canvas, const PmlSlide& from, const PmlSlide& to, double progress) {
    // std::clamp lets NaN through, so a progress that is not finite is taken as the start of the
    // morph.
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    const auto pairs = PmlMorph::pair(from, to);
    const std::set<int64_t> keptFrom = PmlMorph::keepIds(pairs, true);
    const std::set<int64_t> keptTo = PmlMorph::keepIds(pairs, false);
    // The shapes that stay are drawn over the two bodies on every frame; the bodies without them
    // do not change while the morph runs.
    if (!paintSlidePicture(canvas, 0, from, nullptr, &keptFrom, 1)) paintSlideBody(canvas, from, nullptr, &keptFrom);
    if (!paintSlidePicture(canvas, 1, to, nullptr, &keptTo, p)) {
        // The fallback fades the incoming body as one layer. Fading its shapes one by one would
        // let overlapping shapes show through each other.
        canvas.saveLayer(QRectF(QPointF(0, 0), props_.slideSize), p);
        paintSlideBody(canvas, to, nullptr, &keptTo);
        canvas.restore();
    }
    // Frames with another role are passed over, since those shapes are already in one of the two
    // bodies; drawing them here would paint them twice.
    for (const PmlMorphFrame& frame : PmlMorph::frames(from, to, p))
        if (frame.role == PmlMorphRole::keep) paintMorphFrame(canvas, frame);
}

void RenderSlideStage::paintMorphFrame(SlideCanvas& canvas, const PmlMorphFrame& frame) {
    if (!frame.shape) return;
    const auto& t = frame.transform;
    const QRectF rect(double(t.x) / kEmuPerPoint, double(t.y) / kEmuPerPoint, double(t.cx) / kEmuPerPoint,
                      double(t.cy) / kEmuPerPoint);
    // Catches empty, negative and NaN sizes before the canvas is saved, so this return leaves
    // nothing to restore.
    if (!(rect.width() > 0) || !(rect.height() > 0)) return;
    canvas.save();
    // The angle comes from the morph frame, not from the shape, whose own rotation belongs to one
    // end of the morph. paintShapeInRect must therefore not rotate again.
    const double degrees = double(t.rot) / 60000;
    if (std::abs(degrees) >= 0.01) {
        QPainter& painter = canvas.painter();
        painter.translate(rect.center());
        painter.rotate(degrees);
        painter.translate(-rect.center());
    }
    paintShapeInRect(canvas, *frame.shape, rect, frame.fillColor, frame.text);
    canvas.restore();
}

// The counterpart of paintContent for a morph: fill and text come from the frame, while a table or
// picture is still painted from the shape. The canvas must already be turned by the caller.
void RenderSlideStage::paintShapeInRect(SlideCanvas& canvas, const PmlShape& shape, const QRectF& rect,
                                        const std::u16string& fillHex, const std::u16string& text) {
    QPainter& painter = canvas.painter();
    painter.save();
    if (shape.table) {
        paintTable(painter, shape, rect);
    } else if (shape.visual) {
        paintPicture(painter, *shape.visual, rect);
        paintShapeText(painter, shape, rect, &text);
    } else {
        paintShapeFill(painter, shape, rect, fillHex);
        paintShapeText(painter, shape, rect, &text);
    }
    painter.restore();
}

} // namespace kivo
