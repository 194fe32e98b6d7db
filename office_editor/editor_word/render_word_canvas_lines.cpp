/*
 * Paints one laid-out line at a time: list label, coloured grounds, glyph runs, dot leader and
 * overlay text, with separate passes for revision marks, selection and caret. drawLine fills the
 * grounds first and then draws text through lineTexts and overlayTexts, which keep prepared text
 * painters under the line's address while a page is being painted and rebuild them when the line's
 * stamp changes. The selection and caret passes come in pairs: paintsLineSelection and
 * caretOnBodyLine decide whether anything shows, and they must say yes before paintLineSelection
 * or paintCaret runs, since those use props_.caret without checking it.
 */
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_engine/word/word_toc.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr QRgb kListLabel = 0xFF222222;
constexpr QRgb kHyperlink = 0xFF0563C1;
constexpr QRgb kLeaderDot = 0xFF8A8A8A;
// QRgb puts alpha in the top byte, so 0x33 (51 of 255) gives a 20% tint that leaves what is
// beneath readable, while the matching line colours are opaque.
constexpr QRgb kInsertFill = 0x3327AE60;
constexpr QRgb kInsertLine = 0xFF1B7A3A;
constexpr QRgb kDeleteFill = 0x33C0392B;
constexpr QRgb kDeleteLine = 0xFFC0392B;
constexpr QRgb kCaret = 0xC8000000;
constexpr QRgb kDefaultInk = 0xFF222222;

// Replaces the alpha instead of multiplying it, so any transparency already in the colour is lost.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(opacity);
    return color;
}

const QStringList& listLabelFallbacks() {
    static const QStringList fallbacks{QStringLiteral("Calibri"),          QStringLiteral("Carlito"),
                                       QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman"),
                                       QStringLiteral("Noto Serif"),       QStringLiteral("DejaVu Serif"),
                                       QStringLiteral("Georgia"),          QStringLiteral("serif")};
    return fallbacks;
}

// The horizontal extent of a run of glyphs (stored in visual order, so first and last are its ends).
std::pair<double, double> extentOf(std::span<const LaidOutGlyph> glyphs) {
    // The span must not be empty, because front() is read before the loop.
    double left = glyphs.front().x, right = glyphs.front().x + glyphs.front().advance;
    for (const LaidOutGlyph& g : glyphs) {
        left = std::min(left, g.x);
        right = std::max(right, g.x + g.advance);
    }
    return {left, right};
}

// Flat caps end the stroke exactly at x1 and x2, so strokes drawn glyph by glyph meet without
// overlapping. The save and restore keep the caller's pen intact.
void hline(QPainter& painter, double x1, double x2, double y, double width, QRgb color) {
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x1, y), QPointF(x2, y));
    painter.restore();
}

} // namespace

// A line carrying its own source text wins over the paragraph's text. The result is only a view,
// so it must not outlive the string behind it.
std::u16string_view RenderWordCanvas::lineText(const LaidOutLine& line) const {
    if (line.sourceText) return *line.sourceText;
    return paragraphTextAt(line.paragraphIndex);
}

// Builds a small fingerprint that is cheap to compare on a repaint. The text field is not set
// here; lineTexts adds it, because finding the text needs the paragraph.
RenderWordCanvas::LineStamp RenderWordCanvas::stampOf(const LaidOutLine& line) {
    LineStamp stamp;
    stamp.glyphs = line.glyphs.size();
    stamp.x = line.x;
    stamp.y = line.y;
    stamp.width = line.width;
    stamp.stretch = line.spaceStretch;
    stamp.justification = int(line.justification);
    if (!line.glyphs.empty()) {
        stamp.firstX = line.glyphs.front().x;
        stamp.lastX = line.glyphs.back().x;
    }
    stamp.overlay = line.overlayText ? line.overlayText->size() : 0;
    return stamp;
}

void RenderWordCanvas::drawLine(QPainter& painter, const LaidOutLine& line, double rightMargin, double pageWidth) {
    if (line.firstLine && line.listLabel && !line.listLabel->empty()) {
        // A list item without glyphs has no size to copy, so its label falls back to 11.
        const double size = line.glyphs.empty() ? 11 : line.glyphs.front().size;
        RunTextPainter label(QString::fromStdU16String(*line.listLabel),
                             runs_.fontFor(QStringLiteral("Calibri"), listLabelFallbacks(), size, false, false),
                             QColor::fromRgba(kListLabel), {});
        label.layout();
        // The label ends 4 units before the line starts: with line.x at 90 and a label 12 wide, it
        // is painted from 74. That is why layout() and width() come first.
        label.paint(painter, QPointF(line.x - label.width() - 4, line.y));
    }
    if (!line.glyphs.empty()) {
        // Grounds for the whole line are filled before any text is drawn; otherwise the fill of
        // one run could cover glyphs of its neighbour that reach past their advance.
        for (const PaintRunText::Segment& run : PaintRunText::paintRuns(line)) {
            const std::span<const LaidOutGlyph> glyphs(line.glyphs.data() + run.begin, run.size());
            const LaidOutGlyph& first = glyphs.front();
            const auto [left, right] = extentOf(glyphs);
            const QRectF runRect(left, line.y, right - left, line.height);
            // The first glyph speaks for its whole run here, for comments as well as for the
            // highlight.
            if (!first.commentIds.empty()) {
                const bool selected =
                    props_.selectedCommentId && std::find(first.commentIds.begin(), first.commentIds.end(),
                                                          *props_.selectedCommentId) != first.commentIds.end();
                painter.fillRect(runRect, withOpacity(selected ? QColor(244, 177, 131) : QColor(255, 242, 204), 0.88));
            }
            // Painted after the comment ground and at lower opacity, so a run with both shows a
            // blend of the two.
            if (first.highlight) painter.fillRect(runRect, withOpacity(colorFromHex(*first.highlight), 0.45));
        }
        for (const PaintedText& text : lineTexts(line)) text.painter->paint(painter, text.origin);
        // The leader runs up to the overlay text, so a line without overlay gets no dots either.
        if (!line.overlayText || line.overlayText->empty()) return;
        drawTocLeader(painter, line, rightMargin, pageWidth);
    }
    drawOverlay(painter, line, rightMargin, pageWidth);
}

const std::vector<RenderWordCanvas::PaintedText>& RenderWordCanvas::lineTexts(const LaidOutLine& line) {
    static thread_local LinePaint scratch;
    // Outside page painting there is no cache to fill, so one scratch entry per thread is reused.
    // The returned reference then holds only until the next call on that thread.
    LinePaint& entry = paintingPage_ ? paintingPage_->runs[&line] : scratch;
    const std::u16string_view text = lineText(line);
    LineStamp stamp = stampOf(line);
    if (!line.glyphs.empty()) {
        // Glyphs are in visual order, so the lowest and highest source index can sit anywhere in
        // the line and must be searched for. Indices 7, 6, 5 give low 5 and high 7.
        int low = line.glyphs.front().glyph.sourceIndex, high = low;
        for (const LaidOutGlyph& g : line.glyphs) {
            low = std::min(low, g.glyph.sourceIndex);
            high = std::max(high, g.glyph.sourceIndex);
        }
        // Clamping keeps substr from throwing when indices lie outside the text. With low 5, high
        // 7 and a text of 6 units, high becomes 6 and one unit is hashed; with a longer text,
        // units 5 to 7 are.
        low = std::clamp(low, 0, int(text.size()));
        high = std::clamp(high + 1, low, int(text.size()));
        // Hashing only this line's slice means an edit elsewhere in the paragraph does not by
        // itself force a rebuild.
        stamp.text = std::hash<std::u16string_view>{}(text.substr(size_t(low), size_t(high - low)));
    }
    // An empty list counts as not built, which covers an entry just created by the map lookup. A
    // line that yields no painted text therefore goes through the build again.
    if (!entry.texts.empty() && entry.stamp == stamp) return entry.texts;
    entry.stamp = stamp;
    entry.texts.clear();
    const bool splitWords = PaintRunText::splitsWordsForPaint(line);
    for (const PaintRunText::Segment& run : PaintRunText::paintRuns(line)) {
        const std::span<const LaidOutGlyph> glyphs(line.glyphs.data() + run.begin, run.size());
        if (!splitWords) {
            addTextRun(entry.texts, line, text, glyphs);
            continue;
        }
        // A stretched justified line: each word at its own place, the widened spaces unpainted.
        size_t i = 0;
        while (i < glyphs.size()) {
            if (glyphs[i].glyph.isSpace) {
                ++i;
                continue;
            }
            // Finds the end of the word that starts at i. For the glyphs of "ab cd" this hands
            // over (0, 2), skips the space at 2, then hands over (3, 2).
            size_t j = i + 1;
            while (j < glyphs.size() && !glyphs[j].glyph.isSpace) ++j;
            addTextRun(entry.texts, line, text, glyphs.subspan(i, j - i));
            i = j;
        }
    }
    return entry.texts;
}

// Turns glyphs that share one style into a positioned painter and appends it. Font, colour,
// underline and vertical alignment come from the first glyph, so the caller must not mix styles in
// one span. An empty span or empty text adds nothing.
void RenderWordCanvas::addTextRun(std::vector<PaintedText>& out, const LaidOutLine& line, std::u16string_view text,
                                  std::span<const LaidOutGlyph> glyphs) {
    if (glyphs.empty()) return;
    const std::u16string runText = PaintRunText::runText(text, glyphs);
    if (runText.empty()) return;
    const LaidOutGlyph& first = glyphs.front();
    auto run = runs_.painterFor(first, runText, colorFromHex(first.color), first.underline != WmlUnderline::none);
    // The run is laid out before runPaintOrigin receives it, and both coordinates are computed
    // before the painter is moved into the list.
    run->layout();
    const double x = PaintRunText::runPaintOrigin(glyphs, *run, runText, text);
    const double y = WmlVertAlignMetrics::paintTop(first.vertAlign, first.size, line.height, line.y);
    out.push_back({std::move(run), QPointF(x, y)});
}

void RenderWordCanvas::drawOverlay(QPainter& painter, const LaidOutLine& line, double rightMargin, double pageWidth) {
    // overlayTexts dereferences overlayText unchecked, so this test has to come first.
    if (!line.overlayText || line.overlayText->empty()) return;
    for (const PaintedText& text : overlayTexts(line, rightMargin, pageWidth))
        text.painter->paint(painter, text.origin);
}

const std::vector<RenderWordCanvas::PaintedText>& RenderWordCanvas::overlayTexts(const LaidOutLine& line,
                                                                                 double rightMargin, double pageWidth) {
    static thread_local LinePaint scratch;
    LinePaint& entry = paintingPage_ ? paintingPage_->overlays[&line] : scratch;
    const LineStamp stamp = stampOf(line);
    if (!entry.texts.empty() && entry.stamp == stamp) return entry.texts;
    entry.stamp = stamp;
    entry.texts.clear();
    const std::u16string& text = *line.overlayText;
    const bool link = line.hyperlink != nullptr;
    // A hyperlink's colour overrides the overlay's own; without either, the dark grey 444444 is
    // used.
    QColor color =
        link ? QColor::fromRgba(kHyperlink)
             : colorFromHex(line.overlayColor && !line.overlayColor->empty() ? std::u16string_view(*line.overlayColor)
                                                                             : std::u16string_view(u"444444"));
    RunTextPainter::Options options;
    options.direction = PaintRunText::directionFor(0, text);
    auto overlay =
        std::make_unique<RunTextPainter>(QString::fromStdU16String(text),
                                         runs_.fontFor(PaintRunText::familyFor(text), PaintRunText::fallbacksFor(text),
                                                       line.overlaySize, line.overlayBold, false, link),
                                         color, options);
    overlay->layout();
    const double width = overlay->width();
    double x = line.x;
    // The leader case is tested first, so a contents line places its page number by the right
    // margin whatever its justification.
    if (line.tocLeader) {
        x = WordToc::pageNumberX(rightMargin, width, pageWidth);
    } else if (line.justification == WmlJustification::right) {
        // A line with a real width aligns to its own right edge, otherwise to the page's. For an
        // overlay 40 wide, x 72 and width 468 give 500; width 0 on a page of 612 gives 572.
        x = (line.width > 1 ? line.x + line.width : pageWidth) - width;
    } else if (line.justification == WmlJustification::center) {
        x = line.x + (line.width - width) / 2;
    }
    entry.texts.push_back({std::move(overlay), QPointF(x, line.y)});
    return entry.texts;
}

void RenderWordCanvas::drawTocLeader(QPainter& painter, const LaidOutLine& line, double rightMargin, double pageWidth) {
    if (!line.tocLeader || line.glyphs.empty()) return;
    const LaidOutGlyph& last = line.glyphs.back();
    const double start = last.x + last.advance + 6;
    const double chars = line.overlayText ? double(line.overlayText->size()) : 1;
    // The overlay's width is estimated here, not measured, at 0.56 of the font size per UTF-16
    // unit: size 11 and "12" give 12.32.
    const double estimated = line.overlaySize * 0.56 * chars;
    const double end = WordToc::leaderEndX(rightMargin, estimated, pageWidth);
    // Gaps of 8 or less get no dots. Written as a negation so that a NaN coordinate also leaves
    // here.
    if (!(end > start + 8)) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kLeaderDot));
    const double y = line.y + 0.72 * line.height;
    // A page is at most a few thousand points wide; the count bounds the loop whatever the input.
    const int dots = int(std::min((end - start) / 4 + 1, 100000.0));
    for (int i = 0; i < dots; ++i) {
        const double x = start + 4 * i;
        if (!(x < end)) break;
        painter.drawEllipse(QPointF(x, y), 0.55, 0.55);
    }
    painter.restore();
}

// Marks revisions glyph by glyph, because a logical range may be split up in visual order on a
// line of mixed direction. Insertions are underlined near the bottom of the line; any other kind
// is struck through at 55% of its height.
void RenderWordCanvas::paintRevisionMarkup(QPainter& painter, const LaidOutLine& line) {
    if (!props_.document || props_.document->revisions.empty() || line.glyphs.empty()) return;
    for (const WmlRevision& revision : props_.document->revisions) {
        if (revision.paragraphIndex != line.paragraphIndex) continue;
        const bool insert = revision.kind == WmlRevisionKind::insert;
        for (const LaidOutGlyph& glyph : line.glyphs) {
            const int at = glyph.glyph.sourceIndex;
            // The range is half-open: start 3 and end 5 mark the glyphs from source indices 3 and
            // 4.
            if (at < revision.start || at >= revision.end) continue;
            painter.fillRect(QRectF(glyph.x, line.y, glyph.advance, line.height),
                             QColor::fromRgba(insert ? kInsertFill : kDeleteFill));
            if (insert)
                hline(painter, glyph.x, glyph.x + glyph.advance, line.y + line.height - 1, 1.6, kInsertLine);
            else
                hline(painter, glyph.x, glyph.x + glyph.advance, line.y + 0.55 * line.height, 1.6, kDeleteLine);
        }
    }
}

// ---- Selection -------------------------------------------------------------------------------------------

bool RenderWordCanvas::paintsLineSelection(const LaidOutLine& line, const LaidOutPage& page) const {
    // Tests from cheap to costly whether this line gets its own selection rectangles. A negative
    // paragraph index has no place in the document's selection, and viewing mode shows none.
    if (props_.mode() == OfficeInteractionMode::viewing || line.paragraphIndex < 0 || !props_.caret) return false;
    const CaretEngine& c = *props_.caret;
    if (c.collapsed()) return false;
    // The anchor can lie after the caret when the selection was made backwards, so the two are put
    // in order first.
    const int lo = std::min(c.paragraph, c.anchorParagraph);
    const int hi = std::max(c.paragraph, c.anchorParagraph);
    if (line.paragraphIndex < lo || line.paragraphIndex > hi) return false;
    // While a table band is selected, lines in any cell of that table are left out, not only those
    // in the band.
    if (const auto& band = props_.selectedTableBand) {
        for (const LaidOutBox& box : page.boxes) {
            if (box.kind != LaidOutBoxKind::tableCell || box.table != band->table) continue;
            const int first = box.paragraphIndex.value_or(-1);
            // A box with only a start index covers that one paragraph. One with neither index
            // gives -1 to -1, which matches no line because negative indices were turned away
            // above.
            const int last = box.paragraphEnd.value_or(box.paragraphIndex.value_or(-1));
            if (line.paragraphIndex >= first && line.paragraphIndex <= last) return false;
        }
    }
    return true;
}

void RenderWordCanvas::paintLineSelection(QPainter& painter, const LaidOutLine& line) {
    for (const QRectF& rect : props_.caret->selectionRectsOnLine(line, line.paragraphIndex, line.y, line.height)) {
        const QRectF grown = rect.adjusted(-0.6, -0.6, 0.6, 0.6);
        // The colour is looked up with the original rectangle; the grown one could reach into a
        // neighbouring glyph.
        const QColor fill = selectionFillFor(line, rect);
        painter.fillRect(grown, fill);
        QColor outline = fill;
        outline.setAlpha(255);
        painter.save();
        painter.setPen(QPen(outline, 0.9));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(grown);
        painter.restore();
    }
}

// Derives the fill from the ink under the rectangle. The first touching glyph in visual order
// decides for the whole rectangle, even if later glyphs differ; a line without glyphs uses its
// overlay colour, and the default ink covers the rest.
QColor RenderWordCanvas::selectionFillFor(const LaidOutLine& line, const QRectF& rect) const {
    QColor ink = QColor::fromRgba(kDefaultInk);
    if (!line.glyphs.empty()) {
        for (const LaidOutGlyph& g : line.glyphs)
            if (g.x <= rect.right() && g.x + g.advance >= rect.left()) {
                ink = colorFromHex(g.color);
                break;
            }
    } else if (line.overlayColor && !line.overlayColor->empty()) {
        ink = colorFromHex(*line.overlayColor);
    }
    return invertInk(ink);
}

// ---- Caret -----------------------------------------------------------------------------------------------

bool RenderWordCanvas::caretOnBodyLine(const LaidOutPage& page, const LaidOutLine& line) const {
    if (editingBand() || props_.mode() != OfficeInteractionMode::editing || !props_.focused || !props_.caret)
        return false;
    const CaretEngine& c = *props_.caret;
    // A composition in progress keeps the caret shown: the preedit is drawn with it.
    if ((!c.visible && props_.preedit.isEmpty()) || line.paragraphIndex < 0 || line.paragraphIndex != c.paragraph)
        return false;
    // There is no span to compare on a line without glyphs, so the caret shows there only if it is
    // the paragraph's last line.
    if (line.glyphs.empty()) return isLastParagraphLine(page, line);
    const CaretSpan span = CaretEngine::logicalSpan(line);
    // An offset at a wrap belongs to the following line. With spans 0 to 10 and 10 to 20, offset
    // 10 shows on the second line only, and offset 20 shows there only because it ends the
    // paragraph.
    if (span.start <= c.offset && c.offset < span.end) return true;
    return c.offset == span.end && isLastParagraphLine(page, line);
}

void RenderWordCanvas::paintCaret(QPainter& painter, const LaidOutLine& line, std::u16string_view text, bool rtl) {
    QRectF rect = caretPaintRect(line, text, rtl);
    if (!props_.preedit.isEmpty()) {
        // The input method's composition: on a white ground over the text at the caret,
        // underlined, with the caret after it.
        QFont font = painter.font();
        // The composition is sized from the caret, so a caret 20 high gives 16 pixels. The lower
        // bound of 1 is needed because Qt does not accept a pixel size of zero.
        font.setPixelSize(std::max(1, int(std::lround(rect.height() * 0.8))));
        font.setUnderline(true);
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(props_.preedit);
        const QRectF area(rect.left(), rect.top(), width, rect.height());
        painter.save();
        painter.fillRect(area, Qt::white);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(0xFF242424));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, props_.preedit);
        painter.restore();
        // Only the caret moves past the composition; the document's own glyphs stay where they
        // were laid out.
        rect.translate(width, 0);
    }
    CaretEngine::paintFlagged(painter, kCaret, props_.caret->rtlAtLaidOut(line, text, rtl), rect);
}

QRectF RenderWordCanvas::caretPaintRect(const LaidOutLine& line, std::u16string_view text, bool rtl) const {
    // Before a layout exists, the default page size stands in.
    const double pageWidth = laid() ? laid()->pageSize.width : WmlPageSize().width;
    const double x = runs_.caretXOnLine(line, props_.caret->offset, text, rtl, pageWidth - 72);
    double top, bottom;
    if (!line.glyphs.empty()) {
        const LaidOutGlyph& first = line.glyphs.front();
        // A size of zero or less would collapse the caret, so 12 replaces it. Otherwise the caret
        // spans 0.8 of the size above the baseline and 0.22 below: size 10, baseline 12 and y 100
        // give 104 to 114.2.
        const double d = first.size <= 0 ? 12 : first.size;
        top = line.y + first.baseline - 0.8 * d;
        bottom = line.y + first.baseline + 0.22 * d;
    } else {
        const double h = line.height;
        // An empty line gets a caret of 78% of its height, at least 11 but never taller than the
        // line: height 20 gives 15.6, and height 10 gives 10.
        const double c = std::min(h, std::max(11.0, 0.78 * h));
        top = line.y + (h - c) * 0.08;
        bottom = top + c;
    }
    return QRectF(x, top, 1, bottom - top);
}

} // namespace kivo
