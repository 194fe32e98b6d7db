#pragma once

#include "office_engine/base/monotonic_clock.h"
#include "office_engine/word/laid_out_document.h"

#include <QColor>
#include <QLocale>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QPainter;

namespace kivo {

// A pair of UTF-16 offsets, end exclusive.
struct CaretSpan {
    int start = 0;
    int end = 0;
    friend bool operator==(const CaretSpan&, const CaretSpan&) = default;
};

// A selection in document order.
struct CaretRange {
    int startParagraph = 0;
    int startOffset = 0;
    int endParagraph = 0;
    int endOffset = 0;
    friend bool operator==(const CaretRange&, const CaretRange&) = default;
};

// A caret index of a laid-out line with the caret x that belongs to it.
struct CaretStop {
    int index = 0;
    double x = 0;
    friend bool operator==(const CaretStop&, const CaretStop&) = default;
};

// The caret of one text story: caret and anchor (paragraph index, UTF-16 offset) and the blink
// phase, plus the operations every editor needs around a caret: caret x and hit testing on a
// laid-out line, selection rectangles, direction decisions, word and paragraph boundaries, visual
// caret movement through mixed-direction lines and the caret bar. The engine never compares
// offsets with the text; its owner clamps them. All x values are in the line's own units.
class CaretEngine {
public:
    // The phase of the blink in microseconds.
    static constexpr int64_t kBlinkMicros = 500'000;
    // Stands for "to the end of the paragraph" in selection spans; larger than any line offset.
    static constexpr int kParagraphEnd = 1 << 20;

    explicit CaretEngine(const MonotonicClock& clock = MonotonicClock::steady());

    int paragraph = 0;
    int offset = 0;
    int anchorOffset = 0;
    int anchorParagraph = 0;
    bool visible = true;
    int64_t lastBlinkMicros = 0;

    bool collapsed() const { return paragraph == anchorParagraph && offset == anchorOffset; }
    CaretRange normalizedRange() const;

    // Flips the blink once a whole phase has passed since the last flip or reset; true when
    // `visible` changed (the caller repaints). Called once per frame while editing.
    bool tick();
    void resetBlink();
    void collapseSelection();
    // Selects the word (or white space, or punctuation run) at `index` in the caret's paragraph;
    // the caret ends at its end.
    void selectWord(std::u16string_view text, int index);
    void selectParagraph(std::u16string_view text);

    // Whether the character at the caret on that line runs right to left.
    bool rtlAtLaidOut(const LaidOutLine& line, std::u16string_view text, bool paragraphRtl) const;
    // The selection's rectangles on that line of paragraph `paragraphIndex`.
    std::vector<QRectF> selectionRectsOnLine(const LaidOutLine& line, int paragraphIndex, double top,
                                             double height) const;

    static CaretSpan wordBounds(std::u16string_view text, int index);
    static CaretSpan wordBounds(const QString& text, int index);
    static CaretSpan paragraphBounds(std::u16string_view text, int index);
    static CaretSpan paragraphBounds(const QString& text, int index);
    static CaretSpan logicalSpan(const LaidOutLine& line);
    static double caretX(const LaidOutLine& line, int index, std::optional<double> contentRight = std::nullopt,
                         bool paragraphRtl = false);
    static int hitLogicalIndex(const LaidOutLine& line, double x);
    static std::vector<QRectF> rangeRectsOnLine(const LaidOutLine& line, int start, int end, double top, double height);
    static std::optional<bool> strongRtlAt(std::u16string_view text, int index);
    static bool resolveRtl(std::u16string_view text, bool fallback, int logicalIndex = 0);
    // Whether the platform's locale writes right to left.
    static bool deviceRtl();
    // The same decision for a given toolkit locale and operating-system locale name ("fa-IR.UTF-8").
    static bool deviceRtlFor(const QLocale& toolkitLocale, const QString& systemLocaleName);
    static std::vector<CaretStop> visualStops(const LaidOutLine& line);
    static std::optional<int> visualNeighbor(const LaidOutLine& line, int index, bool forward);
    static QPainterPath flaggedPath(const QRectF& rect, bool rtl);
    static void paintFlagged(QPainter& painter, QColor color, bool rtl, const QRectF& rect);
    static void paintFlagged(QPainter& painter, uint32_t argb, bool rtl, const QRectF& rect) {
        paintFlagged(painter, QColor::fromRgba(argb), rtl, rect);
    }

    static bool isRtlGlyph(const LaidOutGlyph& glyph) { return (glyph.glyph.level & 1) != 0; }

private:
    static bool isSpace(std::u16string_view text, int i);
    static bool isWordChar(std::u16string_view text, int i);
    static bool langWritesRtl(const QString& language);
    std::optional<CaretSpan> selectionSpan(int paragraphIndex) const;

    const MonotonicClock* clock_;
};

} // namespace kivo
