#include "office_engine/text/uax9_bidi.h"

#include "office_engine/text/unicode_tables.h"
#include "office_engine/text/utf16.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace kivo {

namespace {

using C = BidiClass;

constexpr const char* kClassNames[] = {
    "l",  "r",  "al",  "en",  "es",  "et",  "an",  "cs",  "nsm", "bn",  "b",   "s",
    "ws", "on", "lre", "rle", "lro", "rlo", "pdf", "lri", "rli", "fsi", "pdi",
};

// Blocks of right-to-left scripts. Letters there that the table below does not classify keep the
// neutral class; every other letter is strong left-to-right, so Greek, Cyrillic or CJK words are
// never laid out reversed inside a right-to-left paragraph.
bool inRightToLeftBlock(char32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// One class for a range of code points.
struct ClassRange {
    char32_t first;
    char32_t last;
    BidiClass cls;
};

// The classes of the code points named here, the first range holding a code point deciding its
// class; letters outside them are strong left-to-right (outside right-to-left blocks) and the rest
// other neutrals.
constexpr ClassRange kClassRanges[] = {
    {0x000A, 0x000A, C::b},   {0x000D, 0x000D, C::b},   {0x001C, 0x001E, C::b},   {0x0085, 0x0085, C::b},
    {0x2029, 0x2029, C::b},   {0x0009, 0x0009, C::s},   {0x000B, 0x000B, C::s},   {0x001F, 0x001F, C::s},
    {0x0020, 0x0020, C::ws},  {0x00A0, 0x00A0, C::ws},  {0x1680, 0x1680, C::ws},  {0x2028, 0x2028, C::ws},
    {0x202F, 0x202F, C::ws},  {0x205F, 0x205F, C::ws},  {0x3000, 0x3000, C::ws},  {0x202A, 0x202A, C::lre},
    {0x202B, 0x202B, C::rle}, {0x202C, 0x202C, C::pdf}, {0x202D, 0x202D, C::lro}, {0x202E, 0x202E, C::rlo},
    {0x2066, 0x2066, C::lri}, {0x2067, 0x2067, C::rli}, {0x2068, 0x2068, C::fsi}, {0x2069, 0x2069, C::pdi},
    {0x2000, 0x200A, C::ws},  {0x0300, 0x036F, C::nsm}, {0x064B, 0x065F, C::nsm}, {0x0670, 0x0670, C::nsm},
    {0x06D6, 0x06ED, C::nsm}, {0x08D3, 0x08FF, C::nsm}, {0x1AB0, 0x1AFF, C::nsm}, {0x20D0, 0x20FF, C::nsm},
    {0xFE20, 0xFE2F, C::nsm}, {0x0660, 0x0669, C::an},  {0x06F0, 0x06F9, C::en},  {0x060C, 0x060C, C::cs},
    {0x066B, 0x066C, C::cs},  {0x0600, 0x06FF, C::al},  {0x0750, 0x077F, C::al},  {0x08A0, 0x08FF, C::al},
    {0xFB50, 0xFDFF, C::al},  {0xFE70, 0xFEFF, C::al},  {0x0590, 0x05FF, C::r},   {0x07C0, 0x07FF, C::r},
    {0x0030, 0x0039, C::en},  {0x002B, 0x002B, C::es},  {0x002D, 0x002D, C::es},  {0x0023, 0x0025, C::et},
    {0x00A2, 0x00A5, C::et},  {0x20AC, 0x20AC, C::et},  {0x002C, 0x002C, C::cs},  {0x002E, 0x002F, C::cs},
    {0x003A, 0x003A, C::cs},  {0x0041, 0x005A, C::l},   {0x0061, 0x007A, C::l},   {0x00C0, 0x00D6, C::l},
    {0x00D8, 0x00F6, C::l},   {0x00F8, 0x02B8, C::l},
};

BidiClass classifySlow(char32_t cp) {
    for (const ClassRange& range : kClassRanges)
        if (cp >= range.first && cp <= range.last) return range.cls;
    if (!inRightToLeftBlock(cp) && unicode_tables::isLetter(cp)) return C::l;
    return C::on;
}

// The basic multilingual plane is looked up in a table built on first use, range by range: the
// letters first, then the ranges above from last to first, each overwriting the ones it comes
// before (a pass over the ranges, where classifying each of the 65,536 code points took a few
// milliseconds of the first document's opening). The supplementary planes hold only letters and
// neutrals here.
const std::array<BidiClass, 0x10000>& bmpTable() {
    static const auto table = [] {
        std::array<BidiClass, 0x10000> t;
        t.fill(C::on);
        for (size_t i = 0; i < unicode_tables::kLetterRangeCount; ++i) {
            const unicode_tables::CodePointRange& letters = unicode_tables::kLetterRanges[i];
            for (char32_t cp = letters.first; cp <= std::min<char32_t>(letters.last, 0xFFFF); ++cp)
                if (!inRightToLeftBlock(cp)) t[cp] = C::l;
        }
        for (size_t i = std::size(kClassRanges); i-- > 0;) {
            const ClassRange& range = kClassRanges[i];
            std::fill(t.begin() + range.first, t.begin() + range.last + 1, range.cls);
        }
        return t;
    }();
    return table;
}

using ClassMask = uint32_t;
constexpr ClassMask bit(BidiClass c) {
    return ClassMask(1) << unsigned(c);
}
constexpr ClassMask kExplicit = bit(C::lre) | bit(C::rle) | bit(C::lro) | bit(C::rlo) | bit(C::pdf) | bit(C::lri) |
                                bit(C::rli) | bit(C::fsi) | bit(C::pdi);

bool isNeutral(BidiClass c) {
    return c == C::b || c == C::s || c == C::ws || c == C::on || c == C::bn;
}

// Direction used by the neutral rules: numbers count as right-to-left.
BidiClass strongDirection(BidiClass c) {
    return c == C::l ? C::l : C::r;
}

BidiClass levelDirection(int level) {
    return (level & 1) ? C::r : C::l;
}

int paragraphLevel(const std::vector<BidiClass>& classes) {
    for (BidiClass c : classes) {
        if (c == C::l) return 0;
        if (c == C::r || c == C::al) return 1;
    }
    return 0;
}

// Direction of every first-strong isolate, found in one pass: a strong character counts for the
// innermost isolate initiator still open before it, and a PDI closes the innermost one. This gives
// the same answer as scanning forward from each initiator, without rescanning nested text.
std::vector<bool> fsiDirections(const std::vector<BidiClass>& classes) {
    std::vector<bool> rtl(classes.size(), false);
    std::vector<size_t> open;
    std::vector<bool> decided;
    for (size_t i = 0; i < classes.size(); ++i) {
        BidiClass c = classes[i];
        if (c == C::lri || c == C::rli || c == C::fsi) {
            open.push_back(i);
            decided.push_back(c != C::fsi);
        } else if (c == C::pdi) {
            if (!open.empty()) {
                open.pop_back();
                decided.pop_back();
            }
        } else if ((c == C::l || c == C::r || c == C::al) && !open.empty() && !decided.back()) {
            decided.back() = true;
            rtl[open.back()] = c != C::l;
        }
    }
    return rtl;
}

struct Embed {
    uint8_t level;
    bool override;
    bool isolate;
};

void resolveExplicit(std::vector<BidiClass>& cls, std::vector<uint8_t>& levels, int paraLevel) {
    bool hasIsolates = false;
    for (BidiClass c : cls)
        if (c == C::fsi) {
            hasIsolates = true;
            break;
        }
    std::vector<bool> fsiRtl;
    if (hasIsolates) fsiRtl = fsiDirections(cls);

    std::vector<Embed> stack;
    stack.reserve(Uax9Bidi::kMaxDepth + 2);
    stack.push_back({uint8_t(paraLevel), false, false});
    int overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;

    for (size_t i = 0; i < cls.size(); ++i) {
        BidiClass c = cls[i];
        const Embed& top = stack.back();
        switch (c) {
        case C::rle:
        case C::rlo:
        case C::rli:
        case C::lre:
        case C::lro:
        case C::lri:
        case C::fsi: {
            bool isolate = c == C::rli || c == C::lri || c == C::fsi;
            bool rtl = c == C::rle || c == C::rlo || c == C::rli || (c == C::fsi && fsiRtl[i]);
            int newLevel = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
            levels[i] = top.level;
            if (newLevel > Uax9Bidi::kMaxDepth || overflowIsolates > 0 || overflowEmbeddings > 0) {
                if (isolate)
                    ++overflowIsolates;
                else if (overflowIsolates == 0)
                    ++overflowEmbeddings;
            } else {
                stack.push_back({uint8_t(newLevel), c == C::lro || c == C::rlo, isolate});
                if (isolate) ++validIsolates;
            }
            cls[i] = C::bn;
            break;
        }
        case C::pdf:
            levels[i] = top.level;
            cls[i] = C::bn;
            if (overflowIsolates > 0) break;
            if (overflowEmbeddings > 0)
                --overflowEmbeddings;
            else if (!top.isolate && stack.size() >= 2)
                stack.pop_back();
            break;
        case C::pdi:
            if (overflowIsolates > 0) {
                --overflowIsolates;
            } else if (validIsolates > 0) {
                while (!stack.back().isolate) stack.pop_back();
                stack.pop_back();
                --validIsolates;
                overflowEmbeddings = 0;
            }
            levels[i] = stack.back().level;
            cls[i] = C::bn;
            break;
        case C::b: levels[i] = uint8_t(paraLevel); break;
        default:
            levels[i] = top.level;
            if (top.override) cls[i] = (top.level & 1) ? C::r : C::l;
            break;
        }
    }
}

// Each rule runs only when a class it changes is present; the result is the same.
void resolveWeak(std::vector<BidiClass>& cls, const std::vector<uint8_t>& levels, ClassMask present, int paraLevel) {
    const size_t n = cls.size();
    bool hasBn = present & kExplicit;
    // Retired formatting characters are skipped when a rule looks at neighbours. They never change
    // class during these rules, so the next one to the right can be found once.
    std::vector<uint32_t> nextNonBn;
    if (hasBn) {
        nextNonBn.resize(n);
        uint32_t next = uint32_t(n);
        for (size_t i = n; i-- > 0;) {
            nextNonBn[i] = next;
            if (cls[i] != C::bn) next = uint32_t(i);
        }
    }
    auto rightOf = [&](size_t i) -> BidiClass {
        size_t j = hasBn ? nextNonBn[i] : i + 1;
        return j < n ? cls[j] : C::on;
    };

    // W1
    if (present & bit(C::nsm)) {
        BidiClass prev = C::on;
        for (size_t i = 0; i < n; ++i) {
            if (cls[i] == C::bn) continue;
            if (cls[i] == C::nsm) cls[i] = prev;
            prev = cls[i];
        }
    }
    // W2, W3
    if (present & bit(C::al)) {
        BidiClass strong = C::on;
        for (size_t i = 0; i < n; ++i) {
            BidiClass c = cls[i];
            if (c == C::l || c == C::r || c == C::al)
                strong = c;
            else if (c == C::en && strong == C::al)
                cls[i] = C::an;
        }
        for (auto& c : cls)
            if (c == C::al) c = C::r;
    }
    // W4
    if (n >= 3 && (present & (bit(C::es) | bit(C::cs)))) {
        BidiClass left = cls[0] == C::bn ? C::on : cls[0];
        for (size_t i = 1; i + 1 < n; ++i) {
            BidiClass c = cls[i];
            if (c == C::bn) continue;
            if (c == C::es || c == C::cs) {
                BidiClass right = rightOf(i);
                if (left == C::en && right == C::en)
                    cls[i] = C::en;
                else if (c == C::cs && left == C::an && right == C::an)
                    cls[i] = C::an;
            }
            left = cls[i];
        }
    }
    // W5
    if (present & bit(C::et)) {
        BidiClass left = C::on;
        for (size_t i = 0; i < n; ++i) {
            BidiClass c = cls[i];
            if (c == C::bn) continue;
            if (c == C::et && (left == C::en || rightOf(i) == C::en)) cls[i] = C::en;
            left = cls[i];
        }
    }
    // W6, W7. Before the first strong character a left-to-right paragraph stands in for it, so
    // leading numbers become left-to-right text there: left as numbers, the neutral rules would
    // count them as right-to-left, and "8:30 - 9:00" or "1, 2, 3" at the start of an ordinary
    // paragraph would come out in reverse order. Numbers inside a right-to-left embedding, and
    // every number of a right-to-left paragraph, stay numbers.
    if (present & (bit(C::es) | bit(C::et) | bit(C::cs) | bit(C::en))) {
        const bool leftToRight = (paraLevel & 1) == 0;
        BidiClass strong = C::on;
        for (size_t i = 0; i < n; ++i) {
            BidiClass& c = cls[i];
            if (c == C::es || c == C::et || c == C::cs)
                c = C::on;
            else if (c == C::l || c == C::r)
                strong = c;
            else if (c == C::en && (strong == C::l || (strong == C::on && leftToRight && (levels[i] & 1) == 0)))
                c = C::l;
        }
    }
}

// N1/N2. A neutral looks left and right, within its own level, past other neutrals, for a strong
// direction. Neutrals are replaced in logical order, so the left side is always the character just
// before (already resolved); the right side is the same for a whole stretch of neutrals and is
// computed once from the right, which keeps long neutral runs linear.
void resolveNeutrals(std::vector<BidiClass>& cls, const std::vector<uint8_t>& levels) {
    const size_t n = cls.size();
    std::vector<BidiClass> rightDir(n);
    for (size_t i = n; i-- > 0;) {
        if (i + 1 < n && levels[i + 1] == levels[i])
            rightDir[i] = isNeutral(cls[i + 1]) ? rightDir[i + 1] : strongDirection(cls[i + 1]);
        else
            rightDir[i] = levelDirection(levels[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!isNeutral(cls[i])) continue;
        BidiClass left =
            (i > 0 && levels[i - 1] == levels[i]) ? strongDirection(cls[i - 1]) : levelDirection(levels[i]);
        cls[i] = left == rightDir[i] ? left : levelDirection(levels[i]);
    }
}

void resolveImplicit(const std::vector<BidiClass>& cls, std::vector<uint8_t>& levels) {
    for (size_t i = 0; i < cls.size(); ++i) {
        BidiClass c = cls[i];
        if (levels[i] & 1) {
            if (c == C::l || c == C::en || c == C::an) levels[i] += 1;
        } else {
            if (c == C::r)
                levels[i] += 1;
            else if (c == C::en || c == C::an)
                levels[i] += 2;
        }
    }
}

void resetSeparators(const std::vector<BidiClass>& original, std::vector<uint8_t>& levels, int paraLevel) {
    bool resetting = false;
    for (size_t i = original.size(); i-- > 0;) {
        BidiClass c = original[i];
        if (c == C::b || c == C::s) {
            levels[i] = uint8_t(paraLevel);
            resetting = true;
        } else if (c == C::ws && resetting) {
            levels[i] = uint8_t(paraLevel);
        } else {
            resetting = false;
        }
    }
}

} // namespace

std::string to_string(BidiClass c) {
    return std::string("BidiClass.") + kClassNames[size_t(c)];
}

BidiClass Uax9Bidi::classify(char32_t codePoint) {
    if (codePoint < 0x10000) return bmpTable()[codePoint];
    return classifySlow(codePoint);
}

BidiClass Uax9Bidi::classifyByRulesForTest(char32_t codePoint) {
    return classifySlow(codePoint);
}

BidiParagraph Uax9Bidi::reorder(std::u16string_view text, std::optional<int> baseLevel) {
    utf16::requireTextSize(text);
    BidiParagraph result;
    if (text.empty()) return result;

    const auto& table = bmpTable();
    std::vector<BidiClass> original;
    original.reserve(text.size());
    ClassMask present = 0;
    for (size_t i = 0; i < text.size();) {
        char16_t u = text[i];
        BidiClass c;
        if (!utf16::isHighSurrogate(u)) {
            c = table[u];
            ++i;
        } else {
            auto d = utf16::decodeAt(text, i);
            c = classify(d.cp);
            i += size_t(d.length);
        }
        present |= bit(c);
        original.push_back(c);
    }

    // Levels above the depth limit mean nothing; a caller's out-of-range base level is clamped.
    int paraLevel = baseLevel ? std::clamp(*baseLevel, 0, kMaxDepth) : paragraphLevel(original);
    std::vector<BidiClass> cls = original;
    result.levels.assign(cls.size(), uint8_t(paraLevel));
    if (present & kExplicit) resolveExplicit(cls, result.levels, paraLevel);
    resolveWeak(cls, result.levels, present, paraLevel);
    resolveNeutrals(cls, result.levels);
    resolveImplicit(cls, result.levels);
    if (present & (bit(C::b) | bit(C::s))) resetSeparators(original, result.levels, paraLevel);
    return result;
}

std::vector<int> Uax9Bidi::visualOrder(std::span<const uint8_t> levels) {
    const size_t n = levels.size();
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    int highest = 0, lowestOdd = kMaxDepth;
    for (uint8_t l : levels) {
        highest = std::max<int>(highest, l);
        if (l & 1) lowestOdd = std::min<int>(lowestOdd, l);
    }
    for (int level = highest; level >= lowestOdd; --level) {
        size_t i = 0;
        while (i < n) {
            if (levels[size_t(order[i])] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < n && levels[size_t(order[j])] >= level) ++j;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }
    return order;
}

char32_t Uax9Bidi::mirrored(char32_t cp) {
    switch (cp) {
    case 0x0028: return 0x0029;
    case 0x0029: return 0x0028;
    case 0x003C: return 0x003E;
    case 0x003E: return 0x003C;
    case 0x005B: return 0x005D;
    case 0x005D: return 0x005B;
    case 0x007B: return 0x007D;
    case 0x007D: return 0x007B;
    case 0x00AB: return 0x00BB;
    case 0x00BB: return 0x00AB;
    case 0x2039: return 0x203A;
    case 0x203A: return 0x2039;
    case 0x2264: return 0x2265;
    case 0x2265: return 0x2264;
    default: return cp;
    }
}

std::vector<BidiRun> Uax9Bidi::runs(std::u16string_view text, const BidiParagraph& paragraph) {
    utf16::requireTextSize(text);
    std::vector<int> offsets, lengths;
    for (size_t i = 0; i < text.size();) {
        auto d = utf16::decodeAt(text, i);
        offsets.push_back(int(i));
        lengths.push_back(d.length);
        i += size_t(d.length);
    }
    const size_t n = std::min(offsets.size(), paragraph.levels.size());
    std::span<const uint8_t> levels(paragraph.levels.data(), n);
    std::vector<int> order = visualOrder(levels);

    std::vector<BidiRun> out;
    size_t p = 0;
    while (p < n) {
        int level = levels[size_t(order[p])];
        int step = (level & 1) ? -1 : 1;
        int lo = order[p], hi = order[p];
        size_t j = p + 1;
        while (j < n && levels[size_t(order[j])] == level && order[j] == order[j - 1] + step) {
            lo = std::min(lo, order[j]);
            hi = std::max(hi, order[j]);
            ++j;
        }
        BidiRun run;
        run.start = offsets[size_t(lo)];
        run.end = offsets[size_t(hi)] + lengths[size_t(hi)];
        run.level = level;
        run.text = std::u16string(text.substr(size_t(run.start), size_t(run.end - run.start)));
        out.push_back(std::move(run));
        p = j;
    }
    return out;
}

} // namespace kivo
