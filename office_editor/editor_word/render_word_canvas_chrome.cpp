/*
 * Draws what lies over the page content: the borders, handles, bands and insert buttons of tables,
 * the handles of pictures and frames, the scroll bars, and the hint for a comment or link under
 * the pointer. Table and object chrome is drawn in page points, so the pointer first goes through
 * `pointerOnPage`; scroll bars and hints work in canvas pixels and are kept inside `size_`. The
 * painters only read state that props and pointer input have set, so a change shows with the next
 * repaint.
 */
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_editor/visual/transform_handles.h"
#include "office_engine/base/checked.h"
#include "office_engine/word/word_comment.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace kivo {

namespace {

// These are ARGB values. The two band fills and the guide halo share the RGB of `kAccent` and
// differ in alpha: 0x55 is about 33 %, 0x33 is 20 % and 0x66 is 40 %, so what lies beneath stays
// readable.
constexpr QRgb kBandDragFill = 0x552E75B6;
constexpr QRgb kBandHoverFill = 0x332E75B6;
constexpr QRgb kGuideHalo = 0x662E75B6;
constexpr QRgb kCropColour = 0xFFFF8C1A;
constexpr QRgb kTrack = 0xFFE8E8E8;
constexpr QRgb kThumb = 0xFF7A7A7A;
constexpr QRgb kReadoutBubble = 0xE62B2B2B;
constexpr QRgb kHintText = 0xFF222222;
constexpr QRgb kHintBubble = 0xFFF7F7F7;
constexpr QRgb kHintOutline = 0xFFB0B0B0;
constexpr double kHintWidth = 260;

// The pen is set inside save and restore, so callers keep theirs. Round caps reach half the width
// beyond both end points.
void roundLine(QPainter& painter, QPointF a, QPointF b, double width, QRgb color) {
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(a, b);
    painter.restore();
}

} // namespace

// Gives the pointer in page points, or none when it is outside the canvas, on another page, or
// when the index found has no laid-out page. Table chrome asks once per page, so hover marks
// appear on the pointer's page only.
std::optional<QPointF> RenderWordCanvas::pointerOnPage(int pageIndex) const {
    if (!pointer) return std::nullopt;
    const WordPageHit hit = hitPage(*pointer);
    if (hit.index != pageIndex || !pageAt(hit.index)) return std::nullopt;
    return hit.point;
}

// ---- Table chrome ----------------------------------------------------------------------------------

void RenderWordCanvas::paintSelectedTables(QPainter& painter, const std::vector<WordTableGeom>& tables) {
    if (!props_.selectedTable) return;
    for (const WordTableGeom& geom : tables) {
        if (geom.table != props_.selectedTable) continue;
        painter.save();
        painter.setPen(QPen(QColor::fromRgba(kAccent), 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(geom.bounds);
        painter.restore();
        paintTableHandle(painter, geom, true);
    }
}

void RenderWordCanvas::paintTableHandle(QPainter& painter, const WordTableGeom& geom, bool selected) {
    const QRectF r = geom.handleRect();
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(kAccent), 1));
    painter.setBrush(selected ? QColor::fromRgba(kAccent) : QColor(Qt::white));
    painter.drawRoundedRect(r, 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? QColor(Qt::white) : QColor::fromRgba(kAccent));
    // Four dots, centred 3.5 and 8.5 from the left and top of the handle. The offsets are fixed,
    // so a change of the handle's size needs new ones here.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            painter.drawEllipse(QPointF(r.left() + 3.5 + 5 * j, r.top() + 3.5 + 5 * i), 1.05, 1.05);
    painter.restore();
}

void RenderWordCanvas::paintTableBandChrome(QPainter& painter, const LaidOutPage& page,
                                            const std::vector<WordTableGeom>& tables) {
    // A running drag replaces hover highlighting on every page, even one that does not show the
    // dragged table; hence the return after the loop.
    if (bandDrag) {
        for (const WordTableGeom& geom : tables) {
            if (geom.table != bandDrag->table) continue;
            // `last` is the index the drag has reached, passed on as it stands without being put
            // in order with `first`.
            const QRectF band = bandDrag->column ? geom.colBand(bandDrag->first, bandDrag->last)
                                                 : geom.rowBand(bandDrag->first, bandDrag->last);
            painter.fillRect(band, QColor::fromRgba(kBandDragFill));
        }
        return;
    }
    if (props_.mode() == OfficeInteractionMode::viewing) return;
    const auto point = pointerOnPage(page.index);
    if (!point) return;
    if (auto hit = WordTableChrome::bandAt(tables, *point))
        painter.fillRect(hit->rect, QColor::fromRgba(kBandHoverFill));
}

void RenderWordCanvas::paintTableInsertHandles(QPainter& painter, const LaidOutPage& page,
                                               const std::vector<WordTableGeom>& tables) {
    // Stricter than the band hover above, which is withheld only in viewing mode: inserting rows
    // or columns needs editing mode.
    if (props_.mode() != OfficeInteractionMode::editing) return;
    const auto point = pointerOnPage(page.index);
    if (!point) return;
    for (const WordTableGeom& geom : tables) {
        // The 32-point margin lets the pointer leave the table for controls outside its bounds
        // without them vanishing: a table starting at x = 72 reacts from x = 40. Tables close
        // together can both react, as the loop does not stop at the first.
        if (!containsHalfOpen(geom.bounds.adjusted(-32, -32, 32, 32), *point)) continue;
        // The selected table already has its filled handle from `paintSelectedTables`.
        if (geom.table != props_.selectedTable) paintTableHandle(painter, geom, false);
        if (auto hit = WordTableChrome::nearestInsertHit(geom, *point)) {
            paintInsertGuide(painter, *hit);
            paintPlusButton(painter, hit->rect);
        }
    }
}

void RenderWordCanvas::paintInsertGuide(QPainter& painter, const WordTableInsertHit& hit) {
    // The wide translucent line goes first; the 2-wide line over it leaves 1 unit of halo on each
    // side.
    roundLine(painter, hit.guideStart, hit.guideEnd, 4, kGuideHalo);
    roundLine(painter, hit.guideStart, hit.guideEnd, 2, kAccent);
}

void RenderWordCanvas::paintPlusButton(QPainter& painter, const QRectF& rect) {
    const QPointF c = rect.center();
    const double radius = rect.width() / 2;
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(kAccent), 1.2));
    painter.setBrush(QColor::fromRgba(kAccent));
    painter.drawEllipse(c, radius, radius);
    painter.restore();
    // The arms have a fixed length whatever the button's size: 6.4 between the end points, 7.8
    // with the round caps.
    roundLine(painter, c - QPointF(3.2, 0), c + QPointF(3.2, 0), 1.4, 0xFFFFFFFF);
    roundLine(painter, c - QPointF(0, 3.2), c + QPointF(0, 3.2), 1.4, 0xFFFFFFFF);
}

// ---- Handles ------------------------------------------------------------------------------------------

void RenderWordCanvas::paintVisualHandles(QPainter& painter, const LaidOutPage& page) {
    for (const LaidOutBox& box : page.boxes) {
        const QRectF rect(box.x, box.y, box.width, box.height);
        // The test for a non-null `box.frame` matters: without a selected frame, a frame box
        // holding null would otherwise compare equal.
        if (box.kind == LaidOutBoxKind::frame && box.frame && box.frame == props_.selectedFrame) {
            TransformHandles::PaintOptions options;
            // While the frame's content is being edited the knobs are switched off.
            options.showKnobs = !props_.editingFrame;
            options.showRotate = false;
            options.knobSize = 9;
            TransformHandles(rect).paint(painter, kAccent, options);
            continue;
        }
        if (!box.visual || box.kind == LaidOutBoxKind::tableCell) continue;
        const bool selected = props_.selectedVisual && props_.selectedVisual->visual == box.visual;
        // Besides the single selected visual, those covered by a wider selection get handles too.
        // The callback is optional and tested before it is called.
        if (!selected && !(props_.isVisualInSelection && props_.isVisualInSelection(*box.visual))) continue;
        TransformHandles::PaintOptions options;
        options.showKnobs = true;
        options.showRotate = !props_.pictureCropMode;
        // Crop handles are for pictures only. Another selected visual in crop mode keeps ordinary
        // knobs, but loses the rotate handle and takes the crop colour.
        options.cropMode = props_.pictureCropMode && box.visual->kind == OfficeVisualKind::picture;
        options.knobSize = 9;
        TransformHandles(rect).paint(painter, props_.pictureCropMode ? kCropColour : kAccent, options);
    }
}

// ---- Scroll bars and hints -----------------------------------------------------------------------------

void RenderWordCanvas::paintScrollBar(QPainter& painter) {
    auto bar = [&](const QRectF& track, const QRectF& thumb) {
        painter.fillRect(track, QColor::fromRgba(kTrack));
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kThumb));
        painter.drawRoundedRect(thumb, 4, 4);
        painter.restore();
    };
    const QRectF thumb = vThumb();
    bar(vTrack(), thumb);
    if (hasHScroll()) bar(hTrack(), hThumb());
    if (!scrollPageHint) return;
    const int count = laid() ? int(laid()->pages.size()) : 0;
    // The hint is a zero-based index: 0 in a 12-page document reads "1 / 12".
    const QString text = QString::number(*scrollPageHint + 1) + QStringLiteral(" / ") + QString::number(count);
    QFont font = runs_.fontFor(PaintRunText::familyFor(u"0"), PaintRunText::defaultFallbacks(false), 11, false, false);
    font.setWeight(QFont::DemiBold);
    RunTextPainter readout(text, font, Qt::white, {});
    readout.layout();
    // The extra 16 and 10 are padding of 8 px at the sides and 5 px above and below, matching the
    // offset at which the text is painted.
    const double w = readout.width() + 16;
    const double h = readout.height() + 10;
    // A canvas too small for the bubble keeps it at the 8-px margin instead of crossing the bounds.
    const double left = clampSafe(vTrack().left() - w - 8, 8.0, size_.width() - w - 8);
    // The bubble follows the middle of the thumb until the canvas edge stops it.
    const double top = clampSafe(thumb.center().y() - h / 2, 8.0, size_.height() - h - 8);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kReadoutBubble));
    painter.drawRoundedRect(QRectF(left, top, w, h), 4, 4);
    painter.restore();
    readout.paint(painter, QPointF(left + 8, top + 5));
}

void RenderWordCanvas::paintLinkHint(QPainter& painter) {
    if (!pointer) return;
    const WordPageHit hit = hitPage(*pointer);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return;
    std::shared_ptr<WmlComment> comment;
    if (auto id = commentIdAt(*page, hit.point); id && props_.document)
        comment = WordComment::byId(*props_.document, *id);
    // A comment takes precedence over a link at the same place. An id that yields no comment still
    // lets the link show.
    std::shared_ptr<WmlHyperlink> link = comment ? nullptr : linkAt(*page, hit.point);
    if (!comment && !link) return;
    QString text;
    if (comment) {
        text = commentHint(*comment);
    } else {
        // The first target present wins: url, then path, then anchor.
        const std::u16string target = link->url ? *link->url : link->path ? *link->path : link->anchor.value_or(u"");
        text = QString::fromStdU16String(target);
        if (!isCtrlHeld()) text = QStringLiteral("Press Ctrl and click to follow the link\n") + text;
    }
    // Wrapped at 260 px, lines 1.25 × 11 px apart; the layout breaks lines at the line separator.
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    const std::u16string view = text.toStdU16String();
    const QFont font(runs_.fontFor(PaintRunText::familyFor(view), PaintRunText::fallbacksFor(view), 11, false, false),
                     RunTextPainter::pointDevice());
    QTextLayout layout(text, font, RunTextPainter::pointDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    constexpr double kLineHeight = 11 * 1.25;
    constexpr int kMaxLines = 64;
    double w = 0;
    int lines = 0;
    layout.beginLayout();
    // Text beyond 64 lines is not shown, which limits the text height to 64 × 13.75 = 880 px.
    for (; lines < kMaxLines; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(kHintWidth);
        line.setPosition(QPointF(0, lines * kLineHeight + (kLineHeight - line.height()) / 2));
        // The bubble shrinks to the widest line, so a short hint does not take the full wrapping
        // width.
        w = std::max(w, line.naturalTextWidth());
    }
    layout.endLayout();
    const double h = lines * kLineHeight;
    // On an 800 px canvas, with text 200 px wide and the pointer at x = 700, the wanted 716
    // becomes 592.
    const double left = clampSafe(pointer->x() + 16, 8.0, size_.width() - w - 8);
    const double top = clampSafe(pointer->y() + 18, 8.0, size_.height() - h - 8);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgba(kHintOutline), 0.8));
    painter.setBrush(QColor::fromRgba(kHintBubble));
    // The outline lies 6 px and 4 px outside the text, so at the clamped minimum of 8 its edges
    // are at x = 2 and y = 4.
    painter.drawRoundedRect(QRectF(left - 6, top - 4, w + 12, h + 8), 4, 4);
    // `QTextLayout::draw` takes its colour from the painter's pen, which still holds the outline
    // colour here.
    painter.setPen(QColor::fromRgba(kHintText));
    layout.draw(&painter, QPointF(left, top));
    painter.restore();
}

} // namespace kivo
