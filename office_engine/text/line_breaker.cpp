#include "office_engine/text/line_breaker.h"

#include "office_engine/text/arabic_shaper.h"
#include "office_engine/text/knuth_plass.h"
#include "office_engine/text/uax9_bidi.h"
#include "office_engine/text/utf16.h"

#include <span>

namespace kivo {

namespace {

bool in(char32_t cp, char32_t a, char32_t b) {
    return cp >= a && cp <= b;
}

// Combining marks drawn over their base: no advance of their own, and they travel with the base
// when a line is reordered.
bool isMark(char32_t cp) {
    if (cp < 0x0610 || cp > 0x0902) return false;
    return in(cp, 0x0610, 0x061A) || in(cp, 0x064B, 0x065F) || cp == 0x0670 || in(cp, 0x06D6, 0x06DC) ||
           in(cp, 0x06DF, 0x06E4) || in(cp, 0x06E7, 0x06E8) || in(cp, 0x06EA, 0x06ED) || in(cp, 0x08D3, 0x08E1) ||
           in(cp, 0x08E3, 0x0902);
}

// Invisible formatting characters: they take no glyph.
bool givesNoGlyph(char32_t cp) {
    return cp == 0x061C || in(cp, 0x200B, 0x200F) || in(cp, 0x202A, 0x202E) || in(cp, 0x2060, 0x2064) ||
           in(cp, 0x2066, 0x206F) || cp == 0xFEFF;
}

bool isSpaceChar(char32_t cp) {
    return cp == 0x0020 || cp == 0x0009 || cp == 0x2000 || cp == 0x3000;
}

bool isHardBreak(char32_t cp) {
    return cp == 0x000A || cp == 0x000D;
}

bool breaksAfter(char32_t cp) {
    switch (cp) {
    case 0x000A:
    case 0x000D:
    case 0x0020:
    case 0x0009:
    case 0x2000:
    case 0x3000:
    case 0x200B:
    case 0x00AD:
    case 0x2010:
    case 0x002D: return true;
    default: return false;
    }
}

// Chinese, Japanese and Korean are written without spaces, so a line may end between any two of
// their ideographs, kana or Hangul syllables.
bool isWideLetter(char32_t cp) {
    if (cp < 0x3007) return false;
    return in(cp, 0x3400, 0x4DBF) || in(cp, 0x4E00, 0x9FFF) || in(cp, 0xF900, 0xFAFF) || in(cp, 0x20000, 0x3FFFD) ||
           cp == 0x3007 || in(cp, 0x3041, 0x3096) || in(cp, 0x309D, 0x309F) || in(cp, 0x30A1, 0x30FA) ||
           in(cp, 0x30FC, 0x30FF) || in(cp, 0x31F0, 0x31FF) || in(cp, 0xFF66, 0xFF9D) || in(cp, 0xAC00, 0xD7A3);
}

// Small kana and the prolonged sound mark belong to the syllable before them and may not start a
// line: "きょう" may end a line after "きょ", never after "き".
bool isSmallKanaOrProlongedMark(char32_t cp) {
    switch (cp) {
    case 0x3041:
    case 0x3043:
    case 0x3045:
    case 0x3047:
    case 0x3049:
    case 0x3063:
    case 0x3083:
    case 0x3085:
    case 0x3087:
    case 0x308E:
    case 0x3095:
    case 0x3096:
    case 0x30A1:
    case 0x30A3:
    case 0x30A5:
    case 0x30A7:
    case 0x30A9:
    case 0x30C3:
    case 0x30E3:
    case 0x30E5:
    case 0x30E7:
    case 0x30EE:
    case 0x30F5:
    case 0x30F6:
    case 0x30FC: return true;
    default:
        // Small katakana for Ainu, and the half-width small katakana and prolonged mark.
        return in(cp, 0x31F0, 0x31FF) || in(cp, 0xFF67, 0xFF70);
    }
}

// Punctuation that must not start a line.
bool isClosingPunctuation(char32_t cp) {
    switch (cp) {
    case 0xFF0C:
    case 0x3002:
    case 0x3001:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF01:
    case 0xFF1F:
    case 0xFF09:
    case 0x300D:
    case 0x300F:
    case 0x3011:
    case 0x300B:
    case 0x3009:
    case 0x3015:
    case 0x3017:
    case 0xFF0E:
    case 0xFF3D:
    case 0xFF5D:
    case ',':
    case '.':
    case ':':
    case ';':
    case '!':
    case '?':
    case ')':
    case ']':
    case '}': return true;
    default: return false;
    }
}

// Brackets that must not end a line.
bool isOpeningBracket(char32_t cp) {
    switch (cp) {
    case 0xFF08:
    case 0x300C:
    case 0x300E:
    case 0x3010:
    case 0x300A:
    case 0x3008:
    case 0x3014:
    case 0x3016:
    case 0xFF3B:
    case 0xFF5B:
    case '(':
    case '[':
    case '{': return true;
    default: return false;
    }
}

// A glyph in logical order, before line breaking: the fields of ShapedGlyph that are known at
// this point, packed, since a long paragraph holds one per code point.
struct LogicalGlyph {
    char32_t codePoint;
    int glyph;
    double advance;
    int sourceIndex;
    uint8_t level;
    bool isSpace;
    // A zero-width space takes no glyph, but the line may still end where it stood: the glyph
    // before it carries the opportunity.
    bool breakAfterZwsp;
};

// True when some character of the text may change under Arabic shaping.
bool needsShaping(std::u16string_view text) {
    for (char16_t u : text)
        if (u >= 0x0600 && u <= 0x08FF) return true;
    return false;
}

std::vector<LogicalGlyph> logicalGlyphs(std::u16string_view text, const BidiParagraph& bidi,
                                        const LineBreaker::GlyphFor& glyphFor,
                                        const LineBreaker::AdvanceOf& advanceOf) {
    std::vector<LogicalGlyph> out;
    out.reserve(bidi.levels.size());
    // Text without Arabic passes through the shaper unchanged, at full width.
    const std::vector<ShapedChar> shaped = needsShaping(text) ? ArabicShaper::shape(text) : std::vector<ShapedChar>();
    size_t k = 0;
    for (size_t off = 0; off < text.size(); ++k) {
        auto d = utf16::decodeAt(text, off);
        const int offset = int(off);
        off += size_t(d.length);
        const char32_t cp = d.cp;
        if (givesNoGlyph(cp)) {
            if (cp == 0x200B && !out.empty()) out.back().breakAfterZwsp = true;
            continue;
        }
        const uint8_t level = bidi.levels[k];
        const ShapedChar sc = shaped.empty() ? ShapedChar{cp, 1.0, offset} : shaped[k];
        const bool mark = isMark(cp);
        if (sc.codePoint == 0 && sc.advanceScale == 0) {
            out.push_back({0, 0, 0, offset, level, false, false}); // the alef absorbed into a lam-alef ligature
            continue;
        }
        char32_t c = sc.codePoint;
        int glyph = glyphFor(c);
        if (glyph == 0) {
            if (auto nominal = ArabicShaper::nominalOf(c); nominal && glyphFor(*nominal) != 0) {
                c = *nominal;
                glyph = glyphFor(c);
            }
        }
        double advance = 0;
        // Marks keep no advance of their own even where the shaper does not treat them as
        // transparent; a space-wide gap under a mark would be wrong.
        if (!mark && sc.advanceScale != 0) {
            advance = advanceOf(c);
            if (!(advance > 0) && glyph != 0) {
                advance = advanceOf(0x0020);
                if (!(advance > 0)) advance = 1;
            }
        }
        if (level & 1) {
            char32_t m = Uax9Bidi::mirrored(c);
            if (m != c) {
                c = m;
                glyph = glyphFor(m);
                advance = advanceOf(m);
            }
        }
        out.push_back({c, glyph, advance, offset, level, !mark && isSpaceChar(cp), false});
    }
    return out;
}

ShapedGlyph toShaped(const LogicalGlyph& g) {
    ShapedGlyph s;
    s.codePoint = g.codePoint;
    s.glyph = g.glyph;
    s.advance = g.advance;
    s.sourceIndex = g.sourceIndex;
    s.level = g.level;
    s.isSpace = g.isSpace;
    return s;
}

std::vector<ShapedGlyph> reorderLine(std::span<const LogicalGlyph> glyphs) {
    std::vector<ShapedGlyph> out;
    if (glyphs.empty()) return out;
    out.reserve(glyphs.size());
    bool mixed = false, marks = false;
    for (const auto& g : glyphs) {
        mixed = mixed || g.level != glyphs[0].level;
        marks = marks || isMark(g.codePoint);
    }
    if (!mixed && !(glyphs[0].level & 1)) {
        // One left-to-right level: the visual order is the logical one.
        for (const auto& g : glyphs) out.push_back(toShaped(g));
    } else {
        // Clusters: a mark joins the glyph before it.
        std::vector<uint32_t> clusterStart;
        clusterStart.reserve(glyphs.size());
        for (size_t i = 0; i < glyphs.size(); ++i)
            if (i == 0 || !isMark(glyphs[i].codePoint)) clusterStart.push_back(uint32_t(i));
        std::vector<uint8_t> levels(clusterStart.size());
        for (size_t c = 0; c < clusterStart.size(); ++c) levels[c] = glyphs[clusterStart[c]].level;
        for (int c : Uax9Bidi::visualOrder(levels)) {
            size_t from = clusterStart[size_t(c)];
            size_t to = size_t(c) + 1 < clusterStart.size() ? clusterStart[size_t(c) + 1] : glyphs.size();
            for (size_t i = from; i < to; ++i) out.push_back(toShaped(glyphs[i]));
        }
    }
    if (!marks) return out;
    // Marks sit centred over the base they follow.
    bool haveBase = false;
    double baseAdvance = 0;
    for (auto& g : out) {
        if (!isMark(g.codePoint)) {
            haveBase = true;
            baseAdvance = g.advance;
        } else if (haveBase) {
            g.advance = 0;
            g.isSpace = false;
            g.dx = -baseAdvance / 2;
            g.dy = 0;
        }
    }
    return out;
}

char32_t sourceCodePoint(std::u16string_view text, int offset) {
    return utf16::decodeAt(text, size_t(offset)).cp;
}

void wrapChunk(std::u16string_view text, std::span<const LogicalGlyph> glyphs, double maxWidth,
               std::vector<BrokenLine>& lines) {
    const size_t n = glyphs.size();
    detail::KnuthPlass optimiser(maxWidth);
    for (size_t i = 0; i < n; ++i) {
        const LogicalGlyph& g = glyphs[i];
        uint8_t f = 0;
        if (g.isSpace && g.codePoint != 0x0009) f |= detail::kStretchSpace;
        bool canBreak = i + 1 == n || breaksAfter(g.codePoint) || g.breakAfterZwsp;
        if (!canBreak) {
            char32_t b = sourceCodePoint(text, glyphs[i + 1].sourceIndex);
            if ((isWideLetter(b) && !isSmallKanaOrProlongedMark(b)) || isOpeningBracket(b)) {
                char32_t a = sourceCodePoint(text, g.sourceIndex);
                canBreak = isWideLetter(a) || isClosingPunctuation(a);
            }
        }
        if (canBreak) f |= detail::kBreakAfter;
        optimiser.add(g.advance, f);
    }
    std::vector<int> breaks = optimiser.solve();
    for (size_t b = 0; b + 1 < breaks.size(); ++b) {
        size_t s = size_t(breaks[b]), e = size_t(breaks[b + 1]);
        while (e > s && glyphs[e - 1].isSpace && glyphs[e - 1].codePoint != 0x0009) --e;
        BrokenLine line;
        line.glyphs = reorderLine(glyphs.subspan(s, e - s));
        int spaces = 0;
        for (const auto& g : line.glyphs) {
            line.width += g.advance;
            if (g.isSpace) ++spaces;
        }
        bool lastLine = b + 2 == breaks.size();
        if (spaces > 0 && line.width < maxWidth && !lastLine) {
            line.extraPerSpace = (maxWidth - line.width) / (3.0 * spaces);
            line.width = maxWidth;
        }
        lines.push_back(std::move(line));
    }
}

} // namespace

std::vector<BrokenLine> LineBreaker::breakLines(std::u16string_view text, std::optional<int> baseLevel,
                                                const GlyphFor& glyphFor, const AdvanceOf& advanceOf, double maxWidth) {
    utf16::requireTextSize(text);
    std::vector<BrokenLine> lines;
    if (text.empty()) {
        lines.emplace_back();
        return lines;
    }
    const BidiParagraph bidi = Uax9Bidi::reorder(text, baseLevel);
    const std::vector<LogicalGlyph> glyphs = logicalGlyphs(text, bidi, glyphFor, advanceOf);
    if (glyphs.empty()) return lines;

    std::span<const LogicalGlyph> all(glyphs);
    size_t pieceStart = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (!isHardBreak(glyphs[i].codePoint)) continue;
        if (i > pieceStart)
            wrapChunk(text, all.subspan(pieceStart, i - pieceStart), maxWidth, lines);
        else
            lines.emplace_back();
        if (glyphs[i].codePoint == 0x000D && i + 1 < glyphs.size() && glyphs[i + 1].codePoint == 0x000A) ++i;
        pieceStart = i + 1;
    }
    if (pieceStart < glyphs.size())
        wrapChunk(text, all.subspan(pieceStart), maxWidth, lines);
    else if (lines.empty())
        lines.emplace_back();
    return lines;
}

} // namespace kivo
