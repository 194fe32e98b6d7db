/*
 * Turns the laid-out glyphs of a line into painters for whole runs of text, and takes glyph
 * positions, caret positions and click hits from such painters so that they agree. A line is cut
 * into stretches of equal style, the source text of each stretch is recovered from its glyphs'
 * indices, and a painter shapes it; fitLine then writes the painter's measurements back into the
 * glyphs. Widths of single characters come from a separate path that reads the font directly where
 * it can. Cached widths, faces and family lookups are each emptied whole at a limit, and
 * clearAdvanceCache drops them together.
 */
#include "office_editor/core/paint_run_text.h"

#include "office_engine/base/utf16_text.h"
#include "office_engine/word/office_typeface.h"

#include <QFontDatabase>
#ifdef KIVO_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kivo {

namespace {

QString qs(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

bool isArabicMark(char16_t c) {
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x08D3 && c <= 0x08FF);
}

// Code units of the character starting at `index`: two for a complete surrogate pair.
int unitsAt(std::u16string_view text, int index) {
    // An index outside the text counts as one unit; callers cut the sum at the text's length, so a
    // character range at the very end comes out empty. A lone surrogate also counts as one.
    if (index < 0 || size_t(index) >= text.size()) return 1;
    const char16_t c = text[size_t(index)];
    if (c >= 0xD800 && c <= 0xDBFF && size_t(index) + 1 < text.size()) {
        const char16_t d = text[size_t(index) + 1];
        if (d >= 0xDC00 && d <= 0xDFFF) return 2;
    }
    return 1;
}

// Qt refuses sizes of 0 and below; such text takes no room worth measuring anyway.
double pointSizeOf(double size) {
    // Infinity and NaN become 1 first, because a clamp's comparisons cannot catch a NaN. So 0
    // gives 0.01 and 5000 gives 4096.
    return std::clamp(std::isfinite(size) ? size : 1.0, 0.01, 4096.0);
}

bool isTabGlyph(const LaidOutGlyph& g) {
    return g.glyph.codePoint == U'\t';
}

std::u16string joinIds(const std::vector<int>& ids) {
    std::u16string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The comma keeps lists apart that would otherwise read the same: 1, 23 and 12, 3 would
        // both give 123.
        if (i) out += u',';
        for (char c : std::to_string(ids[i])) out += char16_t(c);
    }
    return out;
}

// Whether Qt's font database has a family by this name (a lookup by name, asked each time, so
// fonts registered meanwhile count).
bool hostHas(const QString& family) {
    return !QFontDatabase::styles(family).isEmpty();
}

// Whether the host surely lacks the family: Qt's database has no family by the name, nor does
// fontconfig list a font with it among its names (Qt also matches a family by its other names,
// which only fontconfig lists; the files Qt registers are in its lists too). Fontconfig's answer
// is kept per name in `listed`: a family registered later under a name is found by the first
// question. Told only where fontconfig lists the fonts.
bool hostLacks(const QString& family, QHash<QString, bool>& listed) {
#ifdef KIVO_FONTCONFIG
    if (family.isEmpty() || hostHas(family)) return false;
    auto it = listed.constFind(family);
    if (it == listed.constEnd()) {
        const QByteArray name = family.toUtf8();
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        // A null result counts as found: when the lookup itself fails, the family is not reported
        // missing and stays in the font.
        const bool found = !fonts || fonts->nfont > 0;
        if (fonts) FcFontSetDestroy(fonts);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        it = listed.insert(family, found);
    }
    return !*it;
#else
    Q_UNUSED(family);
    Q_UNUSED(listed);
    return false;
#endif
}

template <typename Glyphs>
auto slice(Glyphs& glyphs, const PaintRunText::Segment& s) {
    return std::span(glyphs.data() + s.begin, s.size());
}

} // namespace

PaintRunText::PaintRunText(FamilyMap familyMap) : familyMap_(std::move(familyMap)) {}

size_t PaintRunText::AdvanceKeyHash::operator()(const AdvanceKey& key) const noexcept {
    size_t h = std::hash<std::u16string>()(key.family);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(key.size));
    mix(size_t(key.code) * 4 + size_t(key.bold) * 2 + size_t(key.italic));
    return h;
}

const QStringList& PaintRunText::defaultFallbacks(bool rtl) {
    static const QStringList rtlList = {
        u"Noto Naskh Arabic"_qs, u"Noto Sans Arabic"_qs, u"Tajawal"_qs, u"DejaVu Sans"_qs,
        u"Segoe UI"_qs,          u"Tahoma"_qs,           u"Arial"_qs};
    static const QStringList ltrList = {u"Calibri"_qs,         u"Carlito"_qs,    u"Liberation Serif"_qs,
                                        u"Times New Roman"_qs, u"Noto Serif"_qs, u"DejaVu Serif"_qs,
                                        u"Georgia"_qs,         u"serif"_qs};
    return rtl ? rtlList : ltrList;
}

QStringList PaintRunText::fallbacksFor(std::u16string_view text, std::optional<std::u16string_view> runFamily) {
    const QStringList& defaults = defaultFallbacks(OfficeTypeface::isRtlText(text));
    if (!runFamily || runFamily->empty()) return defaults;
    const QString family = qs(*runFamily);
    // The run's own family goes first and is skipped among the defaults: Arial over right-to-left
    // text gives Arial and the six other names, not Arial twice.
    QStringList list{family};
    for (const QString& f : defaults)
        if (f != family) list.push_back(f);
    return list;
}

QString PaintRunText::familyFor(std::u16string_view text, std::optional<std::u16string_view> runFamily) {
    return QString::fromStdU16String(OfficeTypeface::paintFamily(runFamily, text));
}

Qt::LayoutDirection PaintRunText::directionFor(int level, std::u16string_view text) {
    return (level & 1) != 0 || OfficeTypeface::isRtlText(text) ? Qt::RightToLeft : Qt::LeftToRight;
}

QFont PaintRunText::fontFor(const QString& family, const QStringList& fallbacks, double size, bool bold, bool italic,
                            bool underline) const {
    QStringList families{mapFamily(family)};
    for (const QString& f : fallbacks) {
        const QString mapped = mapFamily(f);
        if (!families.contains(mapped)) families.push_back(mapped);
    }
    // A first family the host lacks is left out when the next one is there: Qt draws with that one
    // all the same, but first sorts every installed font into fallbacks for the missing family,
    // once per style, which on a host of many fonts costs as much as loading the face.
    if (listedFamilies_.size() >= kListedFamiliesLimit) listedFamilies_.clear();
    // The first name goes only when another is left to take its place and the host has that one; a
    // single missing family stays for Qt to substitute.
    if (families.size() > 1 && hostLacks(families.front(), listedFamilies_) && hostHas(families[1]))
        families.removeFirst();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSizeOf(size));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    // Design advances, not ones rounded to the pixel grid of one size: layout works in points.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

std::unique_ptr<RunTextPainter> PaintRunText::plain(QColor color, const QString& text, double size,
                                                    const PlainOptions& options) const {
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    const bool rtl = options.rtl.value_or(OfficeTypeface::isRtlText(view));
    RunTextPainter::Options po;
    po.direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
    Qt::Alignment align = options.align.value_or(rtl ? Qt::AlignRight : Qt::AlignLeft);
    // Left and right are sides of the box, not of the reading direction.
    if (align & (Qt::AlignLeft | Qt::AlignRight)) align |= Qt::AlignAbsolute;
    po.alignment = align;
    po.maxLines = options.maxLines;
    po.ellipsis = options.ellipsis;
    return std::make_unique<RunTextPainter>(
        text, fontFor(familyFor(view), fallbacksFor(view), size, options.bold, false), color, po);
}

// Style, size and level come from this one glyph, so it has to stand for the whole run: callers
// here pass a run's first glyph, and samePaintRun has made the others match it. Without a color
// the painter uses black, which has no effect on measuring.
std::unique_ptr<RunTextPainter> PaintRunText::painterFor(const LaidOutGlyph& glyph, std::u16string_view text,
                                                         std::optional<QColor> color, bool underline) const {
    RunTextPainter::Options po;
    po.direction = directionFor(glyph.glyph.level, text);
    const std::u16string_view family = glyph.fontFamily;
    return std::make_unique<RunTextPainter>(
        qs(text),
        fontFor(QString::fromStdU16String(OfficeTypeface::paintFamily(family, text)), fallbacksFor(text, family),
                glyph.size, glyph.bold, glyph.italic, underline),
        color.value_or(QColor(Qt::black)), po);
}

bool PaintRunText::samePaintRun(const LaidOutGlyph& a, const LaidOutGlyph& b) {
    // A tab never joins a neighbour, not even another tab, so each becomes a run of its own.
    // Levels are compared by parity: 1 and 3 can share a run, 1 and 2 cannot.
    if (isTabGlyph(a) || isTabGlyph(b)) return false;
    return a.color == b.color && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.highlight == b.highlight && a.fontFamily == b.fontFamily &&
           a.vertAlign == b.vertAlign && joinIds(a.commentIds) == joinIds(b.commentIds) &&
           (a.glyph.level & 1) == (b.glyph.level & 1);
}

// Stretched spaces make a run wider than its painter would draw it, so the words must be placed
// one by one. A justified line with no stretch keeps its whole runs.
bool PaintRunText::splitsWordsForPaint(const LaidOutLine& line) {
    return (line.justification == WmlJustification::justify || line.justification == WmlJustification::distributed) &&
           line.spaceStretch != 0;
}

// Cuts the line into half-open segments that touch, cover it in glyph order and are never empty.
// Each glyph is compared with the first of its run. Glyphs a, b, tab, c of equal style give 0–2,
// 2–3 and 3–4.
std::vector<PaintRunText::Segment> PaintRunText::paintRuns(const LaidOutLine& line) {
    std::vector<Segment> runs;
    const auto& g = line.glyphs;
    size_t i = 0;
    while (i < g.size()) {
        size_t j = i + 1;
        while (j < g.size() && samePaintRun(g[i], g[j])) ++j;
        runs.push_back({i, j});
        i = j;
    }
    return runs;
}

std::vector<PaintRunText::Segment> PaintRunText::paintSegments(const LaidOutLine& line) {
    std::vector<Segment> runs = paintRuns(line);
    if (!splitsWordsForPaint(line)) return runs;
    std::vector<Segment> segments;
    for (const Segment& run : runs) {
        size_t i = run.begin;
        while (i < run.end) {
            // Each space is a segment by itself, so the five glyphs of "to be" give 0–2, 2–3 and
            // 3–5.
            if (line.glyphs[i].glyph.isSpace) {
                segments.push_back({i, i + 1});
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < run.end && !line.glyphs[j].glyph.isSpace) ++j;
            segments.push_back({i, j});
            i = j;
        }
    }
    return segments;
}

// Recovers a run's source text from its glyph indices. Indices outside the paragraph are skipped;
// the rest are sorted, since glyphs lie in visual order while the painter needs the text in
// logical order. An empty result tells callers that there is nothing to shape.
std::u16string PaintRunText::runText(std::u16string_view paragraphText, std::span<const LaidOutGlyph> glyphs) {
    if (paragraphText.empty() || glyphs.empty()) return {};
    std::vector<int> offsets;
    offsets.reserve(glyphs.size());
    for (const auto& g : glyphs)
        if (g.glyph.sourceIndex >= 0 && size_t(g.glyph.sourceIndex) < paragraphText.size())
            offsets.push_back(g.glyph.sourceIndex);
    if (offsets.empty()) return {};
    std::sort(offsets.begin(), offsets.end());
    const int first = offsets.front();
    int end = offsets.back() + 1;
    while (size_t(end) < paragraphText.size() && isArabicMark(paragraphText[size_t(end)])) ++end;
    // Small gaps (marks and joiners without glyphs of their own) belong to the run's text.
    if (int64_t(offsets.size()) + 8 >= int64_t(end) - first)
        return std::u16string(paragraphText.substr(size_t(first), size_t(end - first)));
    // The indices are too scattered to be one stretch, so just the indexed units are joined. With
    // no mark behind them, indices 0, 1 and 9 span 10 units, within 3 + 8, and give all ten; 0, 1
    // and 40 span 41 and give three units. Glyphs sharing an index add its unit once.
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::u16string out;
    out.reserve(offsets.size());
    for (int o : offsets) out += paragraphText[size_t(o)];
    return out;
}

// The first glyph need not hold the lowest index, so both ends are searched: indices 5, 4, 3 give
// 3–6, end excluded. No glyphs give the empty span 0–0.
CaretSpan PaintRunText::runSpan(std::span<const LaidOutGlyph> glyphs) {
    if (glyphs.empty()) return {0, 0};
    int lo = glyphs.front().glyph.sourceIndex, hi = lo;
    for (const auto& g : glyphs) {
        lo = std::min(lo, g.glyph.sourceIndex);
        hi = std::max(hi, g.glyph.sourceIndex);
    }
    return {lo, hi + 1};
}

int PaintRunText::runTextBase(std::u16string_view paragraphText, std::span<const LaidOutGlyph> glyphs,
                              std::u16string_view runText) {
    if (paragraphText.empty() || glyphs.empty() || runText.empty()) return 0;
    const int m = runSpan(glyphs).start;
    // The lowest index is tried first because the same words may occur earlier in the paragraph.
    // It can miss, for instance when a negative index, which runText skips, pulls the span's start
    // down; then the first occurrence is taken, and failing that the lowest index itself.
    if (m >= 0 && size_t(m) < paragraphText.size() && paragraphText.substr(size_t(m)).starts_with(runText)) return m;
    const size_t found = paragraphText.find(runText);
    return found == std::u16string_view::npos ? m : int(found);
}

// Finds where the painter's left edge must lie on the line so that the first glyph's drawn box
// starts at that glyph's x. With x 100 and a box starting 12 into the painter, the origin is 88.
// This also covers right-to-left runs, whose first glyph need not be the first character. When the
// range is empty or has no box, the caret at the character's index is used instead.
double PaintRunText::runPaintOrigin(std::span<const LaidOutGlyph> glyphs, const RunTextPainter& painter,
                                    std::u16string_view runText, std::u16string_view paragraphText) {
    if (glyphs.empty()) return 0;
    const LaidOutGlyph& first = glyphs.front();
    if (runText.empty()) return first.x;
    const int length = int(runText.size());
    const int b = std::clamp(first.glyph.sourceIndex - runTextBase(paragraphText, glyphs, runText), 0, length);
    const int e = std::min(b + unitsAt(runText, b), length);
    if (b < e) {
        const auto boxes = painter.boxesForRange(b, e);
        if (!boxes.empty()) {
            double left = boxes.front().left();
            for (const auto& box : boxes) left = std::min(left, box.left());
            return first.x - left;
        }
    }
    return first.x - caretDx(painter, b);
}

double PaintRunText::caretDx(const RunTextPainter& painter, int index) {
    return painter.caretOffset(index).x();
}

int PaintRunText::hitIndex(const RunTextPainter& painter, QPointF point, int length) {
    if (length < 1) return 0;
    return std::clamp(painter.positionAt(point), 0, length);
}

double PaintRunText::caretXOnLine(const LaidOutLine& line, int index, std::u16string_view paragraphText,
                                  bool paragraphRtl, double contentRight) const {
    // The painters answer first so the caret meets the drawn text; CaretEngine takes over for an
    // empty line or an index that no shaped segment covers.
    if (!line.glyphs.empty())
        if (auto x = caretXFromPainters(line, index, paragraphText)) return *x;
    return CaretEngine::caretX(line, index, contentRight, paragraphRtl);
}

std::optional<double> PaintRunText::caretXFromPainters(const LaidOutLine& line, int index,
                                                       std::u16string_view paragraphText) const {
    const auto segments = paintSegments(line);
    for (size_t k = 0; k < segments.size(); ++k) {
        const auto glyphs = slice(line.glyphs, segments[k]);
        const CaretSpan span = runSpan(glyphs);
        // Spans exclude their end, so an index on a boundary goes to the segment that starts
        // there: between 0–4 and 4–9, index 4 belongs to the second. Only the last segment also
        // takes its end, here 9.
        const bool qualifies =
            (span.start <= index && index < span.end) || (index == span.end && k + 1 == segments.size());
        if (!qualifies) continue;
        if (glyphs.size() == 1 && glyphs.front().glyph.isSpace) {
            const auto& g = glyphs.front();
            // A space needs no shaping. At x 40 with advance 5 and source index 7, index 7 gives
            // 40 and index 8 gives 45.
            return g.glyph.sourceIndex < index ? g.x + g.advance : g.x;
        }
        const std::u16string text = runText(paragraphText, glyphs);
        if (text.empty()) continue;
        auto painter = painterFor(glyphs.front(), text);
        painter->layout();
        const int local = std::clamp(index - runTextBase(paragraphText, glyphs, text), 0, int(text.size()));
        return runPaintOrigin(glyphs, *painter, text, paragraphText) + caretDx(*painter, local);
    }
    return std::nullopt;
}

// Maps an x on the line to a paragraph index. A segment under x answers at once; otherwise the
// nearest one is remembered and asked after the loop. Its painter is kept with its base and
// origin, so the run need not be shaped again.
int PaintRunText::hitLogicalIndexOnLine(const LaidOutLine& line, std::u16string_view paragraphText, double x) const {
    if (line.glyphs.empty()) return 0;
    const int length = int(paragraphText.size());
    struct Candidate {
        double distance = std::numeric_limits<double>::infinity();
        std::unique_ptr<RunTextPainter> painter;
        int textLength = 0;
        int base = 0;
        double origin = 0;
    } best;
    for (const Segment& segment : paintSegments(line)) {
        const auto glyphs = slice(line.glyphs, segment);
        if (glyphs.size() == 1 && glyphs.front().glyph.isSpace) {
            const auto& g = glyphs.front();
            const double left = g.x, right = g.x + g.advance;
            // The half that is hit decides: for a space at 40 with advance 5, x up to 42.5 gives
            // the space's own index and beyond it the next.
            if (left <= x && x <= right)
                return x > left + g.advance / 2 ? g.glyph.sourceIndex + 1 : g.glyph.sourceIndex;
            const double distance = x > left ? x - right : left - x;
            // A space that is nearest so far drops the remembered painter, which sends the answer
            // to CaretEngine below unless a text run proves nearer.
            if (distance < best.distance) best = Candidate{distance, nullptr, 0, 0, 0};
            continue;
        }
        const std::u16string text = runText(paragraphText, glyphs);
        if (text.empty()) continue;
        auto painter = painterFor(glyphs.front(), text);
        painter->layout();
        const double o = runPaintOrigin(glyphs, *painter, text, paragraphText);
        const int base = runTextBase(paragraphText, glyphs, text);
        if (o <= x && x <= o + painter->width())
            return std::clamp(hitIndex(*painter, QPointF(x - o, 0), int(text.size())) + base, 0, length);
        const double distance = x > o ? x - (o + painter->width()) : o - x;
        if (distance < best.distance) best = Candidate{distance, std::move(painter), int(text.size()), base, o};
    }
    if (!best.painter) return CaretEngine::hitLogicalIndex(line, x);
    // Cut to the run, so a click beyond it lands on its edge: origin 100, width 50 and x 170 ask
    // the painter at 50.
    const double local = std::clamp(x - best.origin, 0.0, best.painter->width());
    return std::clamp(best.base + hitIndex(*best.painter, QPointF(local, 0), best.textLength), 0, length);
}

namespace {

// Characters that shape alone exactly as their font's own glyph: printable Latin (combining marks,
// controls and the soft hyphen left out), the dashes, quotes and bullets of general punctuation,
// currency and letterlike symbols. Their advance can be read straight from the font.
bool shapesAlone(char32_t code) {
    // Admitted codes all fit one UTF-16 unit, which fontAdvance relies on when it narrows the code
    // to char16_t; a range above U+FFFF added here would break that.
    if (code >= 0x20 && code < 0x0300) return !(code >= 0x7F && code <= 0xA0) && code != 0xAD;
    if (code >= 0x2010 && code <= 0x2027) return true;
    if (code >= 0x2030 && code <= 0x205E) return true;
    return code >= 0x20A0 && code <= 0x214F;
}

} // namespace

// Looks in the cache, then asks the font itself, then shapes the character with a painter, which
// always yields a width. The key leaves out the paint family, as that is worked out from the
// family and the character, which it holds.
double PaintRunText::advanceOf(char32_t code, const WmlRunProps& props, double size) {
    const std::u16string& family = OfficeTypeface::familyForRun(props, code);
    AdvanceKey key{family, size, props.bold, props.italic, code};
    if (auto it = advanceCache_.find(key); it != advanceCache_.end()) return it->second;
    std::u16string character;
    appendUtf16(character, code);
    const std::u16string paintFamily = OfficeTypeface::paintFamily(family, character);
    std::optional<double> width;
    if (shapesAlone(code)) width = fontAdvance(paintFamily, family, size, props.bold, props.italic, code);
    if (!width) width = measuredAdvance(paintFamily, family, size, props.bold, props.italic, character);
    // Bounded by emptying rather than evicting: measuring is cheap next to bookkeeping per entry.
    if (advanceCache_.size() >= kAdvanceCacheLimit) advanceCache_.clear();
    advanceCache_.emplace(std::move(key), *width);
    return *width;
}

double PaintRunText::measuredAdvance(const std::u16string& paintFamily, const std::u16string& family, double size,
                                     bool bold, bool italic, const std::u16string& character) const {
    RunTextPainter::Options po;
    po.direction = OfficeTypeface::isRtlText(character) ? Qt::RightToLeft : Qt::LeftToRight;
    RunTextPainter painter(
        qs(character),
        fontFor(QString::fromStdU16String(paintFamily), fallbacksFor(character, family), size, bold, italic),
        QColor(Qt::black), po);
    painter.layout();
    return painter.width();
}

std::optional<double> PaintRunText::fontAdvance(const std::u16string& paintFamily, const std::u16string& family,
                                                double size, bool bold, bool italic, char32_t code) {
    // One font per family, size and style, built when the first of its characters is measured:
    // the font the painter would choose first for these characters.
    // Keyed by the size the font is made with (sizes Qt refuses become the smallest it takes).
    FaceKey key{paintFamily, family, pointSizeOf(size), bold, italic};
    auto it = faces_.find(key);
    if (it == faces_.end()) {
        if (faces_.size() >= kFaceCacheLimit) faces_.clear();
        // One face serves every code that shapesAlone admits, so the fallbacks are asked for with
        // a fixed Latin letter, not with the code.
        QFont font(fontFor(QString::fromStdU16String(paintFamily), fallbacksFor(u"a", family), size, bold, italic),
                   RunTextPainter::pointDevice());
        // Only the first font is read here: with the family the host has alone, Qt gives the same
        // face without first sorting every installed font into its fallbacks (which painting and
        // measuring what that font lacks still do, when they need them).
        if (hostHas(font.families().front())) font.setFamilies({font.families().front()});
        it = faces_.emplace(std::move(key), QRawFont::fromFont(font)).first;
    }
    const QRawFont& raw = it->second;
    // An empty result from here on is no failure: advanceOf then measures with a painter.
    if (!raw.isValid()) return std::nullopt;
    const QChar unit{char16_t(code)};
    quint32 glyph = 0;
    int glyphs = 1;
    // A character the first font lacks is painted with a fallback: the painter measures it.
    if (!raw.glyphIndexesForChars(&unit, 1, &glyph, &glyphs) || glyphs != 1 || glyph == 0) return std::nullopt;
    QPointF advance;
    if (!raw.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::SeparateAdvances)) return std::nullopt;
    return advance.x();
}

// Cached widths and faces do not follow a later change of fonts; after this call they are worked
// out anew.
void PaintRunText::clearAdvanceCache() {
    advanceCache_.clear();
    faces_.clear();
    listedFamilies_.clear();
}

size_t PaintRunText::FaceKeyHash::operator()(const FaceKey& key) const noexcept {
    size_t h = std::hash<std::u16string>()(key.paintFamily);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::u16string>()(key.family));
    mix(std::hash<double>()(key.size));
    mix(size_t(key.bold) * 2 + size_t(key.italic));
    return h;
}

// Leaves out the cache and the direct font reading, so a test can hold advanceOf against the
// shaped width.
double PaintRunText::slowAdvanceForTest(char32_t code, const WmlRunProps& props, double size) const {
    const std::u16string& family = OfficeTypeface::familyForRun(props, code);
    std::u16string character;
    appendUtf16(character, code);
    return measuredAdvance(OfficeTypeface::paintFamily(family, character), family, size, props.bold, props.italic,
                           character);
}

void PaintRunText::fitLine(LaidOutLine& line, std::u16string_view paragraphText) const {
    if (line.glyphs.empty()) return;
    // The box before fitting: later steps align and justify to it after line.width has changed.
    const double x0 = line.x, w0 = line.width;
    double pen = x0;
    for (const Segment& run : paintRuns(line)) {
        const auto glyphs = slice(line.glyphs, run);
        const std::u16string text = runText(paragraphText, glyphs);
        const bool hasText =
            std::any_of(glyphs.begin(), glyphs.end(), [](const LaidOutGlyph& g) { return !isTabGlyph(g); });
        if (!text.empty() && hasText) {
            auto painter = painterFor(glyphs.front(), text);
            painter->layout();
            placeRun(glyphs, *painter, text, paragraphText, pen);
            pen += painter->width();
            continue;
        }
        // Tabs and runs without recoverable text have nothing to shape and keep the advance they
        // came with.
        for (auto& g : glyphs) {
            g.x = pen + g.offset;
            pen += g.advance;
        }
    }
    line.width = std::max(0.0, pen - line.x);
    realignAfterFit(line, x0, w0);
    line.applyJustification(w0);
    line.paintFitted = true;
}

// Gives each glyph the place of its own character in the shaped run, replacing its x and advance.
// Glyphs with the same source index get the same place. Without text or width there is nothing to
// read off, and the width is shared out instead.
void PaintRunText::placeRun(std::span<LaidOutGlyph> run, const RunTextPainter& painter, std::u16string_view runText,
                            std::u16string_view paragraphText, double pen) const {
    if (runText.empty() || painter.width() <= 0) {
        placeRunProportional(run, painter.width(), pen);
        return;
    }
    const int length = int(runText.size());
    const int base = runTextBase(paragraphText, run, runText);
    for (auto& g : run) {
        const int d = std::clamp(g.glyph.sourceIndex - base, 0, length);
        const int e = std::min(length, d + unitsAt(runText, d));
        const auto boxes = painter.boxesForRange(d, e);
        if (!boxes.empty()) {
            double left = boxes.front().left(), right = boxes.front().right();
            for (const auto& box : boxes) {
                left = std::min(left, box.left());
                right = std::max(right, box.right());
            }
            g.x = pen + left;
            g.advance = std::max(0.0, right - left);
        } else {
            // In right-to-left text the caret after a character lies left of the one before it,
            // hence the minimum and the absolute value: carets at 30 and 24 give an x 24 past the
            // pen and advance 6. An empty range gives advance 0.
            const double a = caretDx(painter, d), b = caretDx(painter, e);
            g.x = pen + std::min(a, b);
            g.advance = std::abs(a - b);
        }
    }
}

void PaintRunText::placeRunProportional(std::span<LaidOutGlyph> run, double width, double pen) {
    double total = 0;
    for (const auto& g : run) total += g.glyph.advance;
    if (total <= 0) total = double(run.size());
    const double pen0 = pen;
    for (size_t i = 0; i < run.size(); ++i) {
        auto& g = run[i];
        // The last glyph takes what remains, so rounding leaves no gap at the end: glyph advances
        // 2, 3 and 5 over a width of 20 give 4, 6 and 10.
        double share = i + 1 == run.size() ? pen0 + width - pen : g.glyph.advance / total * width;
        g.x = pen + g.offset;
        g.advance = std::clamp(share, 0.0, std::max(width, 0.0));
        pen += g.advance;
    }
}

// Fitting keeps the left edge, so a right-aligned or centered line has to move back into its box.
// With x0 100, w0 200 and a fitted width of 180, right shifts by 20 and center by 10; other
// justifications stay. Glyph positions are not relative to line.x, so both must move together.
void PaintRunText::realignAfterFit(LaidOutLine& line, double x0, double w0) {
    double shift = 0;
    if (line.justification == WmlJustification::right)
        shift = x0 + w0 - (line.x + line.width);
    else if (line.justification == WmlJustification::center)
        shift = (w0 - line.width) / 2;
    if (shift == 0) return;
    line.x += shift;
    for (auto& g : line.glyphs) g.x += shift;
}

} // namespace kivo
