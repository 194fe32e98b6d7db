/*
 * Keeps a caret and its selection anchor, and maps between positions in the text and places on a
 * laid-out line. The selection runs from anchor to caret in either direction, and
 * normalizedRange() puts it in document order for the span and rectangle methods. Line geometry
 * walks the glyphs in visual order, left to right, while each glyph's sourceIndex gives its
 * logical place; in mixed-direction text the two orders differ. An index names the gap before a
 * character, so the end of the text is a valid caret position. The rest finds word and paragraph
 * bounds, guesses writing direction, and draws the caret.
 */
#include "office_editor/core/caret_engine.h"

#include "office_engine/base/text_trim.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace kivo {

namespace {

int clampIndex(int index, int length) {
    // The length itself is allowed, as the caret may stand after the last character. A negative
    // length counts as 0, since std::clamp needs ordered bounds.
    return std::clamp(index, 0, std::max(length, 0));
}

// The view borrows the string's storage, so it must not outlive `text` or a change to it.
std::u16string_view view16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// Tests ranges of single UTF-16 units, so a surrogate half matches neither this nor isLtrStrong().
// Digits, spaces and letters outside both sets, such as Greek, decide nothing.
bool isRtlStrong(char16_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isLtrStrong(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0x24F);
}

} // namespace

// The clock is kept by pointer and must outlive the engine. The first blink phase starts at
// construction.
CaretEngine::CaretEngine(const MonotonicClock& clock) : lastBlinkMicros(clock.nowMicros()), clock_(&clock) {}

CaretRange CaretEngine::normalizedRange() const {
    // Equal positions count as anchor first and give an empty range. With the anchor at paragraph
    // 2, offset 5 and the caret at paragraph 1, offset 3, the result is {1, 3, 2, 5}.
    const bool anchorFirst = anchorParagraph < paragraph || (anchorParagraph == paragraph && offset >= anchorOffset);
    if (anchorFirst) return {anchorParagraph, anchorOffset, paragraph, offset};
    return {paragraph, offset, anchorParagraph, anchorOffset};
}

bool CaretEngine::tick() {
    const int64_t now = clock_->nowMicros();
    // Whole milliseconds, truncated: a phase is over at 500 ms, not a microsecond earlier.
    if ((now - lastBlinkMicros) / 1000 < kBlinkMicros / 1000) return false;
    visible = !visible;
    // The new phase starts now, not at the ideal moment, so a late tick flips once instead of
    // catching up.
    lastBlinkMicros = now;
    return true;
}

void CaretEngine::resetBlink() {
    visible = true;
    lastBlinkMicros = clock_->nowMicros();
}

void CaretEngine::collapseSelection() {
    anchorParagraph = paragraph;
    anchorOffset = offset;
    // Showing the caret at once keeps it visible right after a move, whatever phase the blink was
    // in.
    resetBlink();
}

// `text` must be the caret paragraph's text. The anchor goes to the start of the word and the
// caret to its end.
void CaretEngine::selectWord(std::u16string_view text, int index) {
    anchorParagraph = paragraph;
    const CaretSpan span = wordBounds(text, index);
    anchorOffset = span.start;
    offset = span.end;
    resetBlink();
}

void CaretEngine::selectParagraph(std::u16string_view text) {
    anchorParagraph = paragraph;
    anchorOffset = 0;
    offset = int(text.size());
    resetBlink();
}

bool CaretEngine::rtlAtLaidOut(const LaidOutLine& line, std::u16string_view text, bool paragraphRtl) const {
    // Direction comes from the glyph at the caret, then from the one just before it, which covers
    // the end of a line, and last from the rightmost glyph. Without glyphs, only the text can
    // tell.
    if (line.glyphs.empty()) return resolveRtl(text, paragraphRtl, offset);
    for (const auto& g : line.glyphs)
        if (g.glyph.sourceIndex == offset) return isRtlGlyph(g);
    if (offset > 0)
        for (const auto& g : line.glyphs)
            if (g.glyph.sourceIndex + 1 == offset) return isRtlGlyph(g);
    return isRtlGlyph(line.glyphs.back());
}

std::optional<CaretSpan> CaretEngine::selectionSpan(int p) const {
    if (collapsed()) return std::nullopt;
    const CaretRange r = normalizedRange();
    if (p < r.startParagraph || p > r.endParagraph) return std::nullopt;
    if (r.startParagraph == r.endParagraph) return CaretSpan{r.startOffset, r.endOffset};
    // kParagraphEnd marks a span that runs on into the next paragraph. A selection from paragraph
    // 1, offset 4 to paragraph 3, offset 2 gives {4, end}, {0, end} and {0, 2}.
    if (p == r.startParagraph) return CaretSpan{r.startOffset, kParagraphEnd};
    if (p == r.endParagraph) return CaretSpan{0, r.endOffset};
    return CaretSpan{0, kParagraphEnd};
}

std::vector<QRectF> CaretEngine::selectionRectsOnLine(const LaidOutLine& line, int paragraphIndex, double top,
                                                      double height) const {
    const auto span = selectionSpan(paragraphIndex);
    if (!span) return {};
    return rangeRectsOnLine(line, span->start, span->end, top, height);
}

// Glyphs that are neighbours on screen share a rectangle, and one outside [start, end) closes it.
// A single range can therefore give several: with source indexes 0 1 4 3 2 from left to right, the
// range [1, 3) selects the second and the last glyph, apart from each other.
std::vector<QRectF> CaretEngine::rangeRectsOnLine(const LaidOutLine& line, int start, int end, double top,
                                                  double height) {
    std::vector<QRectF> rects;
    if (start >= end) return rects;
    if (line.glyphs.empty()) {
        // A line without glyphs gets a mark 8 units wide, so a selected empty paragraph still
        // shows.
        rects.emplace_back(line.x, top, 8, height);
        return rects;
    }
    const LaidOutGlyph* first = nullptr;
    const LaidOutGlyph* last = nullptr;
    auto flush = [&] {
        if (first) rects.emplace_back(QPointF(first->x, top), QPointF(last->x + last->advance, top + height));
        first = last = nullptr;
    };
    for (const auto& g : line.glyphs) {
        const int s = g.glyph.sourceIndex;
        if (s >= start && s < end) {
            if (!first) first = &g;
            last = &g;
        } else {
            flush();
        }
    }
    // Closes a run that reaches the right end of the line.
    flush();
    return rects;
}

bool CaretEngine::isSpace(std::u16string_view text, int i) {
    // The index is not checked here; callers must keep it within the text.
    return isTrimSpace(text[size_t(i)]);
}

bool CaretEngine::isWordChar(std::u16string_view text, int i) {
    // One code unit at a time: a surrogate half is neither letter, number nor mark.
    const QChar c(text[size_t(i)]);
    return c.isLetterOrNumber() || c.isMark();
}

// Takes the run of like characters around the index, the classes being word characters, spaces and
// everything else. The end is exclusive.
CaretSpan CaretEngine::wordBounds(std::u16string_view text, int index) {
    const int n = int(text.size());
    if (n == 0) return {0, 0};
    int i = clampIndex(index, n);
    if (i == n) i = n - 1;
    // An index just behind a word means that word: in "ab cd", index 2 is the space but gives {0,
    // 2}. Index 5 is first moved onto the "d" and gives {3, 5}.
    if (!isWordChar(text, i) && i > 0 && isWordChar(text, i - 1)) --i;
    int left = i, right = i;
    auto extend = [&](auto&& same) {
        while (left > 0 && same(left - 1)) --left;
        while (right + 1 < n && same(right + 1)) ++right;
    };
    if (isWordChar(text, i)) {
        extend([&](int k) { return isWordChar(text, k); });
    } else if (isSpace(text, i)) {
        extend([&](int k) { return isSpace(text, k); });
    } else {
        extend([&](int k) { return !isWordChar(text, k) && !isSpace(text, k); });
    }
    return {left, right + 1};
}

CaretSpan CaretEngine::wordBounds(const QString& text, int index) {
    return wordBounds(view16(text), index);
}

// The newline is not part of the result. An index on it belongs to the paragraph it ends: in
// "ab\ncd", index 2 gives {0, 2} and index 3 gives {3, 5}.
CaretSpan CaretEngine::paragraphBounds(std::u16string_view text, int index) {
    const int n = int(text.size());
    if (n == 0) return {0, 0};
    const int i = clampIndex(index, n);
    int start = i;
    while (start > 0 && text[size_t(start - 1)] != u'\n') --start;
    int end = i;
    while (end < n && text[size_t(end)] != u'\n') ++end;
    return {start, end};
}

CaretSpan CaretEngine::paragraphBounds(const QString& text, int index) {
    return paragraphBounds(view16(text), index);
}

// Needs the minimum and maximum over the line, as the first and last glyph on screen need not be
// the first and last in the text.
CaretSpan CaretEngine::logicalSpan(const LaidOutLine& line) {
    if (line.glyphs.empty()) return {0, 0};
    int lo = line.glyphs.front().glyph.sourceIndex, hi = lo;
    for (const auto& g : line.glyphs) {
        lo = std::min(lo, g.glyph.sourceIndex);
        hi = std::max(hi, g.glyph.sourceIndex);
    }
    return {lo, hi + 1};
}

double CaretEngine::caretX(const LaidOutLine& line, int index, std::optional<double> contentRight, bool paragraphRtl) {
    // The caret stands at the glyph's leading edge: left for left-to-right, right for
    // right-to-left. A right-to-left glyph at x 10 with advance 6 and index 4 puts index 4 at 16.
    for (const auto& g : line.glyphs)
        if (g.glyph.sourceIndex == index) return isRtlGlyph(g) ? g.x + g.advance : g.x;
    // No glyph starts at the index, as at the end of a line, so the trailing edge of the nearest
    // logically earlier glyph is used. In the example above, index 5 lands at 10.
    const LaidOutGlyph* before = nullptr;
    for (const auto& g : line.glyphs)
        if (g.glyph.sourceIndex < index && (!before || g.glyph.sourceIndex > before->glyph.sourceIndex)) before = &g;
    if (before) return isRtlGlyph(*before) ? before->x : before->x + before->advance;
    // Nothing precedes the index, so the caret goes to the side where the paragraph starts; max()
    // keeps it from falling left of the line.
    if (paragraphRtl) return std::max(line.x, contentRight.value_or(line.x));
    return line.x;
}

int CaretEngine::hitLogicalIndex(const LaidOutLine& line, double x) {
    if (line.glyphs.empty()) return 0;
    for (const auto& g : line.glyphs) {
        // Both edges count as inside, so a point shared by two glyphs goes to the left one. For a
        // glyph with index 3 at x 20 and advance 10, x 24 gives 3 and x 26 gives 4; right-to-left
        // swaps the two.
        if (g.x <= x && x <= g.x + g.advance) {
            const bool leftHalf = x <= g.x + g.advance / 2;
            const int s = g.glyph.sourceIndex;
            if (isRtlGlyph(g)) return leftHalf ? s + 1 : s;
            return leftHalf ? s : s + 1;
        }
    }
    const auto& first = line.glyphs.front();
    // Past the right end, or in a gap between glyphs, the result is the right-hand edge of the
    // last glyph. Points left of the line take the left-hand edge of the first.
    if (x >= first.x) {
        const auto& last = line.glyphs.back();
        return isRtlGlyph(last) ? last.glyph.sourceIndex : last.glyph.sourceIndex + 1;
    }
    return isRtlGlyph(first) ? first.glyph.sourceIndex + 1 : first.glyph.sourceIndex;
}

std::optional<bool> CaretEngine::strongRtlAt(std::u16string_view text, int index) {
    const int n = int(text.size());
    if (n == 0) return std::nullopt;
    const int i = clampIndex(index, n);
    auto decide = [&](int k) -> std::optional<bool> {
        const char16_t c = text[size_t(k)];
        if (isRtlStrong(c)) return true;
        if (isLtrStrong(c)) return false;
        return std::nullopt;
    };
    // Text before the index decides first, nearest character first, so the direction follows what
    // was just typed. In "ab 12" at index 5 the digits and the space are skipped and "b" gives
    // false. Text after the index counts only if nothing before it decides.
    for (int k = i - 1; k >= 0; --k)
        if (auto d = decide(k)) return d;
    for (int k = i; k < n; ++k)
        if (auto d = decide(k)) return d;
    return std::nullopt;
}

bool CaretEngine::resolveRtl(std::u16string_view text, bool fallback, int logicalIndex) {
    return strongRtlAt(text, logicalIndex).value_or(fallback);
}

bool CaretEngine::langWritesRtl(const QString& language) {
    static const QStringList rtl = {u"ar"_qs, u"he"_qs, u"fa"_qs, u"ur"_qs, u"yi"_qs,
                                    u"ps"_qs, u"iw"_qs, u"ku"_qs, u"sd"_qs};
    // Exact match against bare lower-case codes, so callers must lower the case and cut off region
    // and encoding first.
    return rtl.contains(language);
}

bool CaretEngine::deviceRtlFor(const QLocale& toolkitLocale, const QString& systemLocaleName) {
    const QString script = QLocale::scriptToCode(toolkitLocale.script()).toLower();
    // The script is checked before the language, so a language missing from the list still counts
    // when it is written in Arabic or Hebrew script.
    if (script == u"arab"_qs || script == u"hebr"_qs) return true;
    if (langWritesRtl(QLocale::languageToCode(toolkitLocale.language()).toLower())) return true;
    QString name = systemLocaleName.toLower();
    // One separator for both naming styles lets a single cut work: "he-IL" and "he_IL.UTF-8" both
    // come down to "he".
    name.replace(u'-', u'_');
    const qsizetype cut = name.indexOf(QRegularExpression(u"[_.]"_qs));
    return langWritesRtl(cut < 0 ? name : name.left(cut));
}

bool CaretEngine::deviceRtl() {
#ifdef Q_OS_WIN
    const QString systemName = QLocale::system().bcp47Name();
#else
    // The operating system's locale name as the C library reads it.
    QString systemName;
    // The first variable that is not empty wins, in the order POSIX gives them; an empty one
    // counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        systemName = qEnvironmentVariable(variable);
        if (!systemName.isEmpty()) break;
    }
#endif
    return deviceRtlFor(QLocale::system(), systemName);
}

// Lists the caret positions of a line from left to right, one per index. With glyph 0
// left-to-right, then 2 and 1 right-to-left, each 10 wide from x 0, the stops are 0 at 0, 3 at 10,
// 2 at 20 and 1 at 30.
std::vector<CaretStop> CaretEngine::visualStops(const LaidOutLine& line) {
    std::vector<CaretStop> stops;
    if (line.glyphs.empty()) return stops;
    auto has = [&](int index) {
        return std::any_of(stops.begin(), stops.end(), [&](const CaretStop& s) { return s.index == index; });
    };
    for (const auto& g : line.glyphs) {
        // Glyphs without advance, such as combining marks, get no stop of their own, so a move
        // does not halt inside a cluster.
        if (g.advance <= 0 || has(g.glyph.sourceIndex)) continue;
        stops.push_back({g.glyph.sourceIndex, caretX(line, g.glyph.sourceIndex)});
    }
    // The position after the logically last character has no glyph and must be added by hand.
    const int end = logicalSpan(line).end;
    if (!has(end)) stops.push_back({end, caretX(line, end)});
    std::sort(stops.begin(), stops.end(),
              [](const CaretStop& a, const CaretStop& b) { return a.x < b.x || (a.x == b.x && a.index < b.index); });
    return stops;
}

// `forward` means to the right on screen, whatever the text direction. No value means the move
// would leave the line.
std::optional<int> CaretEngine::visualNeighbor(const LaidOutLine& line, int index, bool forward) {
    const auto stops = visualStops(line);
    if (stops.empty()) return std::nullopt;
    for (size_t k = 0; k < stops.size(); ++k) {
        if (stops[k].index != index) continue;
        if (forward) return k + 1 < stops.size() ? std::optional<int>(stops[k + 1].index) : std::nullopt;
        return k > 0 ? std::optional<int>(stops[k - 1].index) : std::nullopt;
    }
    // The index has no stop of its own, so the nearest stop on the wanted side is searched by
    // position. The 0.25 margin skips stops at practically the same place, which would look like
    // no move.
    const double x = caretX(line, index);
    if (forward) {
        for (const auto& s : stops)
            if (s.x > x + 0.25) return s.index;
        return std::nullopt;
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        if (it->x < x - 0.25) return it->index;
    return std::nullopt;
}

QPainterPath CaretEngine::flaggedPath(const QRectF& rect, bool rtl) {
    // The bar stays thin and centred however wide the rectangle is; only its height and top are
    // taken as given.
    const double w = std::clamp(rect.width(), 0.95, 1.35);
    const double cx = rect.center().x();
    const double t = rect.top();
    QPainterPath path;
    const double r = 0.55 * w;
    path.addRoundedRect(QRectF(cx - w / 2, t, w, rect.height()), r, r);
    if (rtl) {
        // The flag scales with the caret within limits: height 20 gives 6.8, height 10 is raised
        // to 4.5 and height 30 is held at 7.5. It points left from the top of the bar.
        const double f = std::clamp(rect.height() * 0.34, 4.5, 7.5);
        QPainterPath flag;
        flag.moveTo(cx + 0.15 * w, t);
        flag.lineTo(cx - f, t + 0.08 * 0.95 * f);
        flag.lineTo(cx + 0.05 * w, t + 0.95 * f);
        flag.closeSubpath();
        // A union, not a second subpath: the overlap with the bar must stay filled.
        path = path.united(flag);
    }
    return path;
}

void CaretEngine::paintFlagged(QPainter& painter, QColor color, bool rtl, const QRectF& rect) {
    // Softens the colour but keeps it visible: opaque becomes 0.78, and 0.5 would give 0.39 and is
    // raised to 0.45. The colour is a copy, so the caller's stays as it was.
    color.setAlphaF(float(std::clamp(color.alphaF() * 0.78, 0.45, 0.9)));
    // save() and restore() keep the pen, brush and antialiasing changes from reaching the caller's
    // later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(flaggedPath(rect, rtl));
    painter.restore();
}

} // namespace kivo
