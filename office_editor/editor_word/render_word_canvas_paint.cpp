/*
 * Paints one frame of the canvas: the backdrop, the pages that overlap the view, then the scroll
 * bar, rulers and focus border fixed to the canvas. Pages are placed in canvas pixels shifted by
 * the pan offset; within a page the painter is moved to the sheet's corner and scaled, so boxes
 * and lines are drawn in page units. Later steps cover earlier ones, which makes their order part
 * of the result. Each painted page stamps its cache entry with the current frame number, and the
 * end of the frame uses those stamps to choose which entries to drop.
 */
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_editor/editor_word/paint_equation.h"
#include "office_editor/visual/paint_office_visual.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/word/office_typeface.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The leading byte is opacity: 0x33 is 51/255, a 20% wash. Convert with QColor::fromRgba, because
// the plain QColor(QRgb) constructor ignores alpha and would make the tints opaque.
constexpr QRgb kPageBorder = 0xFFB0B0B0;
constexpr QRgb kShadow = 0x66000000;
constexpr QRgb kWatermark = 0x33888888;
constexpr QRgb kLineNumber = 0xFF888888;
constexpr QRgb kCellTint = 0x332E75B6;
constexpr QRgb kBodyTint = 0x55F3F3F3;
constexpr QRgb kBandFill = 0xFFF7F9FC;
const QString kLabelFamily = QStringLiteral("Noto Naskh Arabic");

QRectF boxRect(const LaidOutBox& box) {
    return QRectF(box.x, box.y, box.width, box.height);
}

void fillRect(QPainter& painter, const QRectF& rect, QColor color) {
    painter.fillRect(rect, color);
}

// The pen is centred on the edge, so half its width falls outside the rectangle. The width scales
// with the painter: 0.8 at scale 2 covers 1.6 pixels.
void strokeRect(QPainter& painter, const QRectF& rect, QColor color, double width) {
    painter.save();
    QPen pen(color, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
}

// The comparison is literal: apart from an empty string, only exactly eight zeros count as no
// border.
bool hasBorder(std::u16string_view color) {
    return !color.empty() && color != u"00000000";
}

} // namespace

// ---- Paint order -----------------------------------------------------------------------------------

void RenderWordCanvas::paint(QPainter& painter) {
    resetPaintFit();
    // Advanced before any page is painted, since endFrame recognises this frame's pages by an
    // equal stamp.
    ++frame_;
    // Held for the whole paint: a relayout that lands meanwhile cannot free what is being read.
    const std::shared_ptr<LaidOutDocument> layout = props_.layout;
    const std::shared_ptr<WmlDocument> document = props_.document;

    painter.save();
    // Large solid fills stay on the pixel grid without antialiasing: the raster engine then fills
    // them directly instead of blending span by span (which it also spreads over worker threads).
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // paintPage computes its shadow colours against this same backdrop; if the two expressions
    // differ, the shadow no longer blends in.
    const QColor backdrop = QColor::fromRgba(props_.config ? props_.config->theme.background : 0xFF5B5B5B);
    painter.fillRect(QRectF(QPointF(0, 0), size_), backdrop);

    const double left = pageLeftPx();
    const QPointF pan = props_.viewport ? props_.viewport->offset : QPointF();
    // This inner save confines the clip and pan to the pages, so the scroll bar and rulers below
    // are drawn in plain canvas coordinates.
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), size_));
    painter.translate(-pan);
    if (layout) {
        const QRectF visible = props_.viewport ? props_.viewport->visible() : QRectF(pan, size_);
        const double s = pageScale();
        double top = kTopGap;
        for (const auto& pagePtr : layout->pages) {
            LaidOutPage& page = *pagePtr;
            const QRectF rect(left, top, page.width * s, page.height * s);
            // Advanced before the visibility test, so a skipped page still takes up its room: a
            // page 800 high at scale 1.5 moves the next one down by 1200 plus the gap.
            top += page.height * s + kPageGap;
            // Strict overlap: a page that only touches the visible rectangle is not painted.
            if (!(rect.left() < visible.right() && rect.right() > visible.left() && rect.top() < visible.bottom() &&
                  rect.bottom() > visible.top()))
                continue;
            fitPage(page);
            paintPage(painter, page, rect);
        }
    }
    painter.restore();

    // Must follow the last page, because it clears paintingPage_ and trims the cache by the stamps
    // set in the loop.
    endFrame();
    paintScrollBar(painter);
    paintLinkHint(painter);
    if (props_.config && props_.config->showRuler && paintRulers) paintRulers(painter);
    if (props_.focused) paintFocusBorder(painter);
    painter.restore();
}

void RenderWordCanvas::paintPage(QPainter& painter, LaidOutPage& page, const QRectF& rect) {
    const double s = pageScale();
    // The frame: a soft shadow around the page, the white sheet and its hairline border. The
    // shadow is drawn as rings outside the sheet only: blending whole page-sized rectangles that
    // the sheet then covers would cost more than the rest of the frame.
    auto ring = [&](const QRectF& outer, const QRectF& inner, QColor color) {
        // The top and bottom strips span the full outer width and the side strips only the inner
        // height, so no corner is filled twice. An edge shared by both rectangles gives a strip of
        // zero size.
        painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()), color);
        painter.fillRect(QRectF(outer.left(), inner.bottom(), outer.width(), outer.bottom() - inner.bottom()), color);
        painter.fillRect(QRectF(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()), color);
        painter.fillRect(QRectF(inner.right(), inner.top(), outer.right() - inner.right(), inner.height()), color);
    };
    // The shade lies on the opaque backdrop only, so each ring gets the opaque colour the
    // translucent layers over it would blend to: translucent fills as tall as a page are blended
    // row by row, which costs more than the rest of the frame.
    const QColor backdrop = QColor::fromRgba(props_.config ? props_.config->theme.background : 0xFF5B5B5B);
    // Source-over blending onto an opaque colour, per channel. With the black shadow layer at
    // alpha 25, a channel of 91 becomes 91 * (1 - 25/255), rounded to 82.
    auto over = [](QColor below, QRgb above) {
        const double a = qAlpha(above) / 255.0;
        return QColor(int(std::lround(qRed(above) * a + below.red() * (1 - a))),
                      int(std::lround(qGreen(above) * a + below.green() * (1 - a))),
                      int(std::lround(qBlue(above) * a + below.blue() * (1 - a))));
    };
    // A quarter of the shadow's opacity, in integer division: 102 / 4 gives 25.
    const QRgb layer = qRgba(qRed(kShadow), qGreen(kShadow), qBlue(kShadow), qAlpha(kShadow) / 4);
    // The frame on whole device pixels (the pan offset is whole pixels in practice).
    const QRectF grid(QPointF(std::round(rect.left()), std::round(rect.top())),
                      QPointF(std::round(rect.right()), std::round(rect.bottom())));
    const QRectF sheet = grid.adjusted(-1, -1, 1, 1);
    // Elevation 8: the shade reaches further below the page than above it. Outer rings first:
    // each inner ring lies inside the outer ones and carries one more layer.
    QColor shade = backdrop;
    // The rings reach 3, 2 and 1 pixels sideways and 9, 6 and 3 below. From a backdrop channel of
    // 91 the shade goes 82, 74, 67, and the one-pixel ring around the page ends at 40. The fills
    // are opaque, so the reverse order would paint over the inner rings.
    for (int i = 3; i >= 1; --i) {
        shade = over(shade, layer);
        ring(sheet.adjusted(-i, 0, i, 3 * i), sheet, shade);
    }
    ring(sheet, grid, over(shade, kShadow));
    painter.fillRect(grid, Qt::white);
    {
        painter.save();
        // Width 0 makes a cosmetic pen, one device pixel wide under any transform.
        QPen hairline(QColor::fromRgba(kPageBorder), 0);
        painter.setPen(hairline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(grid);
        painter.restore();
    }

    // The entry is keyed by the page's address and created on first paint.
    PagePaint& cache = pagePaint_[&page];
    cache.frame = frame_;
    // Holding the shared pointer keeps the page alive as long as its entry, so its address cannot
    // be reused by another page and match stale data. The page's own index is tried first; the
    // scan covers an index that does not lead back to this page.
    if (!cache.page && props_.layout) {
        const auto& pages = props_.layout->pages;
        if (page.index >= 0 && size_t(page.index) < pages.size() && pages[size_t(page.index)].get() == &page)
            cache.page = pages[size_t(page.index)];
        else
            for (const auto& held : pages)
                if (held.get() == &page) cache.page = held;
    }
    // Points into pagePaint_, so it has to be cleared before entries are erased.
    paintingPage_ = &cache;
    const std::vector<WordTableGeom> tables = WordTableGeom::tablesOn(page);
    const double rightMargin = rightMarginFor(page);
    const double pageWidth = page.width;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.topLeft());
    painter.scale(s, s);
    // Intersecting keeps the canvas clip in force; replacing it would let a partly visible page
    // draw outside the canvas.
    painter.setClipRect(QRectF(0, 0, page.width, page.height), Qt::IntersectClip);
    paintWatermark(painter, page);
    paintFrames(painter, page);
    paintSelectedTables(painter, tables);
    paintTableBandChrome(painter, page, tables);
    if (props_.editingHeader && !props_.editingFooter) paintBandChromeFill(painter, page, false);
    for (const LaidOutLine& line : page.headerLines) drawOverlay(painter, line, rightMargin, pageWidth);
    // While a band is edited, a one-third opaque veil covers the watermark and boxes between the
    // bands. Body text is drawn afterwards and stays unveiled. Bands that meet or overlap leave
    // nothing to fill.
    if (editingBand()) {
        const double top = page.headerBand.height;
        const double bottom = page.height - page.footerBand.height;
        if (bottom > top) painter.fillRect(QRectF(0, top, page.width, bottom - top), QColor::fromRgba(kBodyTint));
    }
    for (const LaidOutLine& line : page.lines) {
        painter.save();
        // Text too long for its cell is cut at the cell's edge instead of running into the
        // neighbour. The save and restore around each line lift this clip again.
        if (const LaidOutBox* cell = cellForLine(page, line)) painter.setClipRect(boxRect(*cell), Qt::IntersectClip);
        // Drawn before the text so that the highlight lies behind the glyphs.
        if (!editingBand() && paintsLineSelection(line, page)) paintLineSelection(painter, line);
        paintRevisionMarkup(painter, line);
        drawLine(painter, line, rightMargin, pageWidth);
        if (caretOnBodyLine(page, line)) {
            const std::u16string_view text = lineText(line);
            paintCaret(painter, line, text, paragraphRtl(line.paragraphIndex));
        }
        painter.restore();
    }
    // Filled after the body, so the opaque band hides body content reaching into it; the footer's
    // own lines then go on top.
    if (props_.editingFooter) paintBandChromeFill(painter, page, true);
    for (const LaidOutLine& line : page.footerLines) drawOverlay(painter, line, rightMargin, pageWidth);
    for (const LaidOutLine& line : page.noteLines) drawOverlay(painter, line, rightMargin, pageWidth);
    if (editingBand()) paintHeaderFooterChrome(painter, page);
    painter.restore();

    // Handles may stick out of the page, so they are drawn without its clip.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.topLeft());
    painter.scale(s, s);
    paintTableInsertHandles(painter, page, tables);
    paintVisualHandles(painter, page);
    painter.restore();
}

void RenderWordCanvas::endFrame() {
    paintingPage_ = nullptr;
    // Keeps the pages of this frame and the most recent others, up to the limit.
    while (pagePaint_.size() > kPaintedPages) {
        auto oldest = pagePaint_.end();
        // Finds the smallest stamp other than the current one. With stamps 5, 7 and 9 in frame 9,
        // entry 5 goes first, then 7, and 9 stays.
        for (auto it = pagePaint_.begin(); it != pagePaint_.end(); ++it)
            if (it->second.frame != frame_ && (oldest == pagePaint_.end() || it->second.frame < oldest->second.frame))
                oldest = it;
        // All entries belong to this frame, so the cache is left above its limit rather than
        // losing a page just painted.
        if (oldest == pagePaint_.end()) break;
        pagePaint_.erase(oldest);
    }
}

void RenderWordCanvas::paintFocusBorder(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgba(kAccent), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the one-pixel pen inside the canvas: at width 800 it runs from
    // 0.5 to 799.5. The clamp stops an empty canvas from giving a negative size.
    painter.drawRect(QRectF(0.5, 0.5, std::max(0.0, size_.width() - 1), std::max(0.0, size_.height() - 1)));
    painter.restore();
}

// ---- Watermark and boxes ------------------------------------------------------------------------------

void RenderWordCanvas::paintWatermark(QPainter& painter, const LaidOutPage& page) {
    if (!props_.document) return;
    const std::u16string text = trim16(props_.document->watermarkText);
    if (text.empty()) return;
    // 12% of the page width within limits: 300 gives 36, 612 would give 73.4 and is held to 64,
    // and 150 is raised from 18 to 22.
    const double size = std::clamp(0.12 * page.width, 22.0, 64.0);
    RunTextPainter::Options options;
    options.direction = OfficeTypeface::isRtlText(text) ? Qt::RightToLeft : Qt::LeftToRight;
    RunTextPainter label(
        QString::fromStdU16String(text),
        runs_.fontFor(PaintRunText::familyFor(text), PaintRunText::fallbacksFor(text), size, true, false),
        QColor::fromRgba(kWatermark), options);
    // Has to come before width and height are read for centring.
    label.layout();
    const QPointF centre(page.width / 2, page.height / 2);
    painter.save();
    // With the origin at the page centre, the text turns about its own middle. The angle is -0.6
    // radians, about -34 degrees, so it rises to the right.
    painter.translate(centre);
    painter.rotate(-0.6 * 180.0 / M_PI);
    label.paint(painter, QPointF(-label.width() / 2, -label.height() / 2));
    painter.restore();
}

void RenderWordCanvas::paintFrames(QPainter& painter, const LaidOutPage& page) {
    const bool selecting = props_.mode() != OfficeInteractionMode::viewing;
    for (const LaidOutBox& box : page.boxes) {
        const QRectF r = boxRect(box);
        // Each continue moves on to the next box, not just out of the switch; kinds that reach
        // default go on to the checks below it.
        switch (box.kind) {
        case LaidOutBoxKind::tocEntry: continue;
        case LaidOutBoxKind::paragraphShade:
            if (box.fillColor && !box.fillColor->empty()) fillRect(painter, r, colorFromHex(*box.fillColor));
            if (!box.borderColor.empty()) strokeRect(painter, r, colorFromHex(box.borderColor), 0.8);
            continue;
        case LaidOutBoxKind::lineNumber: {
            // For this kind paragraphIndex carries the number to print, and a box without one is
            // skipped.
            const QString number = box.paragraphIndex ? QString::number(*box.paragraphIndex) : QString();
            if (number.isEmpty()) continue;
            auto label = runs_.plain(QColor::fromRgba(kLineNumber), number, 8,
                                     PaintRunText::PlainOptions{Qt::AlignLeft, false, 1, false, false});
            label->layout();
            label->paint(painter, r.topLeft());
            continue;
        }
        case LaidOutBoxKind::footnote:
            // Just the rule along the box's top edge; the note text comes from the page's
            // noteLines.
            painter.fillRect(QRectF(box.x, box.y, box.width, 0.7), QColor::fromRgba(kLineNumber));
            continue;
        case LaidOutBoxKind::frame:
        case LaidOutBoxKind::columnSep: {
            if (box.fillColor && !box.fillColor->empty()) fillRect(painter, r, colorFromHex(*box.fillColor));
            if (!hasBorder(box.borderColor)) continue;
            // The null test on box.frame keeps a box without a frame from matching when nothing is
            // selected.
            const bool selected = box.kind == LaidOutBoxKind::frame && box.frame && box.frame == props_.selectedFrame;
            if (selected)
                strokeRect(painter, r, QColor::fromRgba(kAccent), 1.8);
            else
                strokeRect(painter, r, colorFromHex(box.borderColor),
                           box.kind == LaidOutBoxKind::columnSep ? 0.7 : 0.8);
            continue;
        }
        default: break;
        }
        // An equation box without omml is not finished here and is treated like an ordinary box
        // below.
        if (box.kind == LaidOutBoxKind::equation && box.omml) {
            const bool selected = box.equation && box.equation == props_.selectedEquation;
            const bool caretShows = selected && props_.focused && props_.caret && props_.caret->visible;
            const OmmlSeq* root = box.equation && box.equation->equation ? &box.equation->equation->root : nullptr;
            PaintEquation::paint(painter, r, *box.omml, props_.equationCaret, caretShows,
                                 selected ? std::optional<int>(props_.equationSlot) : std::nullopt, root, selected);
            continue;
        }
        // Table cells are left out so that they still get their fill, selection tint and border.
        if (box.visual && box.kind != LaidOutBoxKind::tableCell) {
            const bool crop = props_.pictureCropMode && box.visual->kind == OfficeVisualKind::picture &&
                              props_.selectedVisual && props_.selectedVisual->visual == box.visual;
            // The callback may be called after the canvas is gone, so it captures a weak flag and
            // its own copy of repaint_, never the canvas itself.
            std::weak_ptr<bool> alive = alive_;
            auto repaint = [alive, repaint = repaint_] {
                if (auto flag = alive.lock(); flag && *flag && repaint) repaint();
            };
            PaintOfficeVisual::paint(painter, r, *box.visual, kLabelFamily, *imageCache_, repaint, crop);
            continue;
        }
        if (box.height <= 0.5) continue;
        if (box.fillColor && !box.fillColor->empty()) fillRect(painter, r, colorFromHex(*box.fillColor));
        // Laid over the cell's own fill but under its border; body text is painted later and is
        // not tinted.
        if (selecting && cellSelected(box)) fillRect(painter, r, QColor::fromRgba(kCellTint));
        if (hasBorder(box.borderColor)) strokeRect(painter, r, colorFromHex(box.borderColor), 0.6);
    }
}

// ---- Header and footer under edit ------------------------------------------------------------------------

void RenderWordCanvas::paintBandChromeFill(QPainter& painter, const LaidOutPage& page, bool footer) {
    const LaidOutBand& band = footer ? page.footerBand : page.headerBand;
    // A shallow band still gets a usable strip: a height of 12 is drawn as 28.
    const double height = std::max(28.0, band.height);
    const double top = band.y;
    const QRectF chrome(0, top, band.width, height);
    painter.fillRect(chrome, QColor::fromRgba(kBandFill));
    strokeRect(painter, chrome, QColor::fromRgba(kAccent), 1);
}

void RenderWordCanvas::paintHeaderFooterChrome(QPainter& painter, const LaidOutPage& page) {
    const bool footer = props_.editingFooter;
    const LaidOutBand& band = footer ? page.footerBand : page.headerBand;
    const double top = band.y;
    QFont font = runs_.fontFor(QStringLiteral("Calibri"), PaintRunText::defaultFallbacks(false), 9, false, false);
    // Changes this local font alone, so other text keeps its weight.
    font.setWeight(QFont::DemiBold);
    RunTextPainter label(footer ? QStringLiteral("Footer") : QStringLiteral("Header"), font, QColor::fromRgba(kAccent),
                         {});
    label.layout();
    label.paint(painter, QPointF(8, top + 4));
    paintBandCaret(painter, footer ? page.footerLines : page.headerLines);
}

void RenderWordCanvas::paintBandCaret(QPainter& painter, const std::vector<LaidOutLine>& lines) {
    // Input-method text in progress keeps the caret drawn through the hidden half of its blink.
    if (props_.mode() != OfficeInteractionMode::editing || !props_.focused || !props_.caret ||
        (!props_.caret->visible && props_.preedit.isEmpty()))
        return;
    const CaretEngine& c = *props_.caret;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LaidOutLine& line = lines[i];
        if (line.paragraphIndex != c.paragraph) continue;
        const bool last = i + 1 == lines.size();
        bool shows;
        if (line.glyphs.empty()) {
            shows = last;
        } else {
            const CaretSpan span = CaretEngine::logicalSpan(line);
            // The span is half-open, so an offset at a line wrap belongs to the following line:
            // with spans 0-10 and 10-18, offset 10 shows on the second line and is not drawn
            // twice.
            shows = (span.start <= c.offset && c.offset < span.end) || (c.offset == span.end && last);
        }
        if (!shows) continue;
        const std::u16string_view text =
            line.sourceText ? std::u16string_view(*line.sourceText) : bandTextAt(line.paragraphIndex);
        paintCaret(painter, line, text, bandParagraphRtl(line.paragraphIndex));
    }
}

} // namespace kivo
