/*
 * Finds paragraph styles by id, flattens their inheritance and writes the result into paragraphs
 * and runs. A look-up tries the document, then the built-ins, then a registry's extras; resolving
 * walks the basedOn links to a root and merges back down towards the requested style. Baking then
 * fills properties that still look like defaults, so an explicit value equal to a default is
 * treated as not given. Style records are shared and constant, so merging makes new ones.
 */
#include "office_engine/word/word_styles.h"

#include "office_engine/base/checked.h"
#include "office_engine/word/wml_document.h"
#include "office_engine/word/word_style_registry.h"

#include <cmath>
#include <set>
#include <unordered_map>

namespace kivo {

namespace {

// Fonts, numbering, indent and basedOn stay unset, so a built-in ends a chain and, Normal aside,
// leaves run fonts alone.
WmlStyleRef builtIn(std::u16string id, std::u16string name, std::u16string arabicName, std::optional<int> level,
                    WmlJustification justification, bool bold, bool italic, double size, std::u16string color,
                    double before, double after) {
    auto style = std::make_shared<WmlStyle>();
    style->id = std::move(id);
    style->name = std::move(name);
    style->arabicName = std::move(arabicName);
    style->headingLevel = level;
    style->justification = justification;
    style->bold = bold;
    style->italic = italic;
    style->size = size;
    style->color = std::move(color);
    style->spaceBefore = before;
    style->spaceAfter = after;
    return style;
}

std::vector<WmlStyleRef> makeBuiltIns() {
    using J = WmlJustification;
    // Copied because the helper returns a constant record. Normal has to stay first in the list:
    // resolving takes the front as its fallback.
    auto normal = std::make_shared<WmlStyle>(*builtIn(u"Normal", u"Normal", u"\u0639\u0627\u062F\u064A", std::nullopt,
                                                      J::left, false, false, 11, u"000000", 0, 8));
    normal->asciiFont = u"Arial";
    normal->csFont = u"Arial";
    return {
        normal,
        builtIn(u"Title", u"Title", u"\u0639\u0646\u0648\u0627\u0646", std::nullopt, J::left, true, false, 28,
                u"000000", 0, 12),
        builtIn(u"Subtitle", u"Subtitle", u"\u0639\u0646\u0648\u0627\u0646 \u0641\u0631\u0639\u064A", std::nullopt,
                J::left, false, true, 14, u"5B5B5B", 0, 8),
        builtIn(u"Heading1", u"Heading 1", u"\u0639\u0646\u0648\u0627\u0646 1", 1, J::left, true, false, 16, u"000000",
                12, 6),
        builtIn(u"Heading2", u"Heading 2", u"\u0639\u0646\u0648\u0627\u0646 2", 2, J::left, true, false, 13, u"000000",
                10, 4),
        builtIn(u"Heading3", u"Heading 3", u"\u0639\u0646\u0648\u0627\u0646 3", 3, J::left, true, false, 12, u"000000",
                0, 8),
        builtIn(u"Quote", u"Quote", u"\u0627\u0642\u062A\u0628\u0627\u0633", std::nullopt, J::center, false, true, 11,
                u"2E75B6", 0, 8),
        builtIn(u"Caption", u"Caption", u"\u062A\u0633\u0645\u064A\u0629 \u062A\u0648\u0636\u064A\u062D\u064A\u0629",
                std::nullopt, J::left, false, true, 10, u"666666", 0, 8),
        builtIn(u"IntenseQuote", u"Intense Quote", u"\u0627\u0642\u062A\u0628\u0627\u0633 \u0645\u0643\u062B\u0641",
                std::nullopt, J::center, true, true, 11, u"000000", 0, 8),
    };
}

// The parent's values under the child's where the child leaves them unset.
WmlStyleRef merged(const WmlStyle& child, const WmlStyle& parent) {
    // Starting from a copy of the child keeps its id, names, size and justification.
    auto style = std::make_shared<WmlStyle>(child);
    if (!style->headingLevel) style->headingLevel = parent.headingLevel;
    if (!style->asciiFont) style->asciiFont = parent.asciiFont;
    if (!style->csFont) style->csFont = parent.csFont;
    if (!style->numId) style->numId = parent.numId;
    if (!style->ilvl) style->ilvl = parent.ilvl;
    if (!style->indent) style->indent = parent.indent;
    // Either side turns these on, so a child cannot switch off its parent's bold.
    style->bold = child.bold || parent.bold;
    style->italic = child.italic || parent.italic;
    if (child.color == u"000000") style->color = parent.color;
    if (child.spaceBefore == 0) style->spaceBefore = parent.spaceBefore;
    // A child's 8 under a parent's 12 gives 12, while a child's 6 stays 6.
    if (child.spaceAfter == 8) style->spaceAfter = parent.spaceAfter;
    return style;
}

} // namespace

const std::vector<WmlStyleRef>& WordStyles::builtIns() {
    // Built once, on first use, with initialisation that the language serialises between threads.
    static const std::vector<WmlStyleRef> styles = makeBuiltIns();
    return styles;
}

WordStyleRegistry& WordStyleRegistry::threadDefault() {
    // Lives as long as its thread, so the reference must not be kept beyond it.
    thread_local WordStyleRegistry registry;
    return registry;
}

std::vector<WmlStyleRef> WordStyleRegistry::all() const {
    std::vector<WmlStyleRef> styles = WordStyles::builtIns();
    styles.insert(styles.end(), extras_.begin(), extras_.end());
    return styles;
}

WmlStyleRef WordStyleRegistry::byId(std::u16string_view id, const WmlDocument* document) const {
    // The first match wins, so among duplicate ids in the document the earliest counts, and a
    // document style hides a built-in of the same id.
    if (document)
        for (const auto& style : document->styles)
            if (style && style->id == id) return style;
    for (const auto& style : WordStyles::builtIns())
        if (style->id == id) return style;
    for (const auto& style : extras_)
        if (style && style->id == id) return style;
    return nullptr;
}

std::vector<WmlStyleRef>& WordStyles::extras() {
    return WordStyleRegistry::threadDefault().extras();
}

std::vector<WmlStyleRef> WordStyles::all() {
    return WordStyleRegistry::threadDefault().all();
}

WmlStyleRef WordStyles::byId(std::u16string_view id, const WmlDocument* document) {
    return WordStyleRegistry::threadDefault().byId(id, document);
}

WmlStyleRef WordStyles::resolve(std::u16string_view id, const WmlDocument* document,
                                const WordStyleRegistry* registry) {
    const WordStyleRegistry& styles = registry ? *registry : WordStyleRegistry::threadDefault();
    // The chain is followed iteratively, and the seen set bounds it by the number of styles. Real
    // chains are a few links long and use the plain look-up; a longer one (a document may base
    // thousands of styles on each other) gets an index, so the walk stays linear.
    const WmlStyleRef& normal = builtIns().front();
    std::set<std::u16string, std::less<>> seen;
    std::vector<WmlStyleRef> chain;
    // Keys view the ids inside the records, and the stored shared pointers keep those records
    // alive after the temporary list from `all` is gone.
    std::unordered_map<std::u16string_view, WmlStyleRef> index;
    auto lookup = [&](std::u16string_view key) -> WmlStyleRef {
        if (chain.size() < 16) return styles.byId(key, document);
        if (index.empty()) {
            if (document)
                for (const auto& style : document->styles)
                    if (style) index.emplace(style->id, style);
            // An entry already there is kept by emplace, so filling in this order gives the same
            // precedence as byId.
            for (const auto& style : styles.all())
                if (style) index.emplace(style->id, style);
        }
        auto it = index.find(key);
        return it == index.end() ? nullptr : it->second;
    };
    WmlStyleRef base;
    std::u16string current(id);
    while (true) {
        // A loop such as A on B on A stops here with A as the root: B is merged over A, then A
        // over that.
        if (seen.count(current)) {
            base = lookup(current);
            if (!base) base = normal;
            break;
        }
        seen.insert(current);
        WmlStyleRef style = lookup(current);
        // An unknown parent makes Normal the root as well, so the styles below it still merge.
        if (!style) {
            base = normal;
            break;
        }
        if (!style->basedOn || style->basedOn->empty() || *style->basedOn == current) {
            base = style;
            break;
        }
        chain.push_back(style);
        current = *style->basedOn;
    }
    // The chain runs from child to parent, so it is merged backwards: for C on B on A, B goes over
    // A, then C over the result. With no links the root record itself is returned. The result is
    // never null, which resolveOntoParagraph relies on.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) base = merged(**it, *base);
    return base;
}

void WordStyles::resolveOntoParagraph(WmlParagraph& paragraph, const WmlDocument* document,
                                      const WmlRunPropsSet& boldOff, const WmlRunPropsSet& italicOff,
                                      const WordStyleRegistry* registry) {
    WmlParagraphProps& pp = *paragraph.properties;
    // Without a style id nothing is applied, not even Normal.
    if (!pp.styleId || pp.styleId->empty()) return;
    WmlStyleRef st = resolve(*pp.styleId, document, registry);
    if (!pp.headingLevel) pp.headingLevel = st->headingLevel;
    // The level comes along only with the style's own list, so a paragraph with its own numbering
    // keeps its level.
    if (!pp.numId && st->numId) {
        pp.numId = st->numId;
        if (st->ilvl) pp.ilvl = *st->ilvl;
    }
    if (st->indent && pp.indent.isZero()) pp.indent = *st->indent;
    if (pp.spacingBefore == 0 && st->spaceBefore != 0) pp.spacingBefore = st->spaceBefore;
    // Heading1's 6 replaces a paragraph's 8, but not a 10 set on it.
    if (pp.spacingAfter == 8 && st->spaceAfter != 8) pp.spacingAfter = st->spaceAfter;

    // Half-points from the style size, halves away from zero; sizes that do not fit are ignored.
    std::optional<int> halfPoints;
    // A size of 11.25 points doubles to 22.5 and rounds to 23.
    if (auto rounded = toInt64Checked(std::round(st->size * 2));
        rounded && *rounded >= INT32_MIN && *rounded <= INT32_MAX)
        halfPoints = int(*rounded);

    for (const auto& item : paragraph.inlines) {
        auto run = wmlAs<WmlRun>(item);
        if (!run) continue;
        WmlRunProps& rp = *run->properties;
        // 22 half-points is the default 11 points: under the built-in Title such a run becomes 56,
        // while one of 24 stays.
        if (rp.halfPoints == 22 && st->size != 11 && halfPoints) rp.halfPoints = *halfPoints;
        if ((rp.asciiFont == u"Calibri" || rp.asciiFont == u"Arial") && st->asciiFont && !st->asciiFont->empty())
            rp.asciiFont = *st->asciiFont;
        if (rp.csFont == u"Arial" && st->csFont && !st->csFont->empty()) rp.csFont = *st->csFont;
        // Membership goes by address, so the run must still hold the very record that was put in
        // the set.
        if (st->bold && !boldOff.count(&rp)) rp.bold = true;
        if (st->italic && !italicOff.count(&rp)) rp.italic = true;
        if (rp.color == u"000000" && st->color != u"000000") rp.color = st->color;
    }
}

} // namespace kivo
