/*
 * Turns the numbering part of a document into finished list labels and indents on its paragraphs.
 * applyNumbering has indexNumbering reduce the part to a map from list and level to a definition,
 * then walks the paragraphs in document order with a stack of nine counters for each numbered
 * list, from which decimalLabelStack writes the label. The order matters, because every numbered
 * item changes the counters that later items of its list are labelled from.
 */
#include "office_engine/word/word_numbering_reader.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr std::u16string_view kBullet = u"\u2022 ";
constexpr std::u16string_view kWhiteBullet = u"\u25E6 ";

std::u16string decimal(int64_t value) {
    return utf8ToUtf16(std::to_string(value));
}

// The search goes on behind the inserted text, so a replacement that itself holds `from` cannot
// loop forever.
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Runs of two or more of `same(c)` become one `replacement`.
std::u16string collapseRuns(std::u16string_view text, bool (*same)(char16_t), char16_t replacement) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && same(text[j])) ++j;
        if (j - i >= 2) {
            out += replacement;
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::u16string trimEnd(std::u16string text) {
    while (!text.empty() && isTrimSpace(text.back())) text.pop_back();
    return text;
}

std::optional<int64_t> integerOf(const XmlPullReader& reader, std::string_view local) {
    auto value = WordXml::w(reader, local);
    return value ? WordXml::parseInteger(*value) : std::nullopt;
}

} // namespace

std::optional<std::u16string> WordNumberingLevel::decimalLabelStack(const std::array<int64_t, 9>& counters,
                                                                    int k) const {
    if (levelText.empty()) return std::nullopt;
    // Format none shows the text without its numbers: "%1 Note" gives "Note ". Text made of
    // placeholders alone leaves nothing, and so no label.
    if (format == u"none") {
        std::u16string text = levelText;
        for (char16_t d = u'1'; d <= u'9'; ++d) replaceAll(text, std::u16string{u'%', d}, u"");
        text = trim16(collapseRuns(text, isTrimSpace, u' '));
        if (text.empty()) return std::nullopt;
        return text + u" ";
    }
    // Without a placeholder the text has no place for the number, so the counter alone becomes the
    // label, as in "3. ".
    if (levelText.find(u'%') == std::u16string::npos) return decimal(counters[size_t(k)]) + u". ";
    std::u16string text = levelText;
    // %1 stands for counter 0, so an item at level k fills %1 up to %(k+1). A counter of zero is
    // written as 1.
    for (int i = 0; i <= k; ++i)
        replaceAll(text, std::u16string{u'%', char16_t(u'1' + i)},
                   counters[size_t(i)] == 0 ? u"1" : decimal(counters[size_t(i)]));
    // Placeholders of deeper levels are dropped and the dots left behind are merged. With k = 1,
    // counters 2 and 3 and the text "%1.%2.%3.", the steps give "2.3.%3.", "2.3..", "2.3." and
    // finally "2.3. ".
    for (int j = k + 2; j <= 9; ++j) replaceAll(text, std::u16string{u'%', char16_t(u'0' + j)}, u"");
    text = collapseRuns(
        text, [](char16_t c) { return c == u'.'; }, u'.');
    text = trimEnd(collapseRuns(text, isTrimSpace, u' '));
    if (text.empty()) return decimal(counters[size_t(k)]) + u". ";
    return text + u" ";
}

WordNumberingIndex WordNumberingReader::indexNumbering(WordReadContext& context, XmlPullReader& reader,
                                                       std::string_view part) {
    int64_t abstractId = -1;
    int ilvl = 0;
    WordNumberingLevel level;
    bool pending = false;
    int64_t numId = -1;
    std::map<int64_t, std::map<int, WordNumberingLevel>> abstracts;
    std::map<int64_t, int64_t> nums;
    // A level inside a `w:num` (in its level override) belongs to that list alone: it replaces
    // the level of its own numId, never a level of the abstract definition read last, which other
    // lists share.
    bool inNum = false;
    bool overriding = false;
    int overrideIlvl = 0;
    std::map<std::pair<int64_t, int>, WordNumberingLevel> overrides;
    // Stores the level being read under the ids in force. It must run before abstractId, numId or
    // ilvl changes, or the level would land under the next key. With no level pending it stores
    // nothing.
    auto flush = [&] {
        if (pending && overriding) {
            if (numId >= 0) overrides[{numId, ilvl}] = level;
        } else if (pending && abstractId >= 0) {
            abstracts[abstractId][ilvl] = level;
        }
        pending = false;
    };
    auto levelIndex = [](std::optional<int64_t> value, int fallback) {
        return value && *value >= 0 && *value <= 255 ? int(*value) : fallback;
    };
    while (reader.next()) {
        if (reader.eventType() == XmlEventType::endElement && reader.localName() == "num") {
            flush();
            inNum = false;
        }
        if (reader.eventType() != XmlEventType::startElement) continue;
        std::string_view name = reader.localName();
        if (name == "abstractNum") {
            flush();
            inNum = false;
            abstractId = integerOf(reader, "abstractNumId").value_or(-1);
        } else if (name == "lvlOverride") {
            overrideIlvl = levelIndex(integerOf(reader, "ilvl"), 0);
        } else if (name == "lvl") {
            flush();
            overriding = inNum;
            // A level inside an override may leave out its own ilvl; the one on the enclosing
            // lvlOverride then applies.
            ilvl = levelIndex(integerOf(reader, "ilvl"), overriding ? overrideIlvl : 0);
            // Starts from a fresh record, so whatever this level leaves out takes the struct's
            // defaults. An overriding level therefore inherits nothing from the abstract level it
            // replaces.
            level = WordNumberingLevel();
            pending = true;
        } else if (name == "start") {
            level.start = integerOf(reader, "val").value_or(1);
        } else if (name == "numFmt") {
            if (auto value = WordXml::w(reader, "val")) level.format = std::move(*value);
        } else if (name == "lvlText") {
            if (auto value = WordXml::w(reader, "val")) level.levelText = std::move(*value);
        } else if (name == "ind") {
            level.left = context.length(WordXml::w(reader, "left"), 20, "list indent", part).value_or(0);
            level.hanging = context.length(WordXml::w(reader, "hanging"), 20, "list hanging indent", part).value_or(0);
        } else if (name == "num") {
            flush();
            inNum = !reader.isEmptyElement();
            numId = integerOf(reader, "numId").value_or(-1);
        } else if (name == "abstractNumId") {
            auto value = integerOf(reader, "val");
            if (numId >= 0 && value && *value >= 0) nums[numId] = *value;
        }
    }
    flush();
    WordNumberingIndex index;
    for (const auto& [num, abstract] : nums) {
        auto found = abstracts.find(abstract);
        if (found == abstracts.end()) continue;
        for (const auto& [levelIndex, definition] : found->second) index[{num, levelIndex}] = definition;
    }
    // Runs after the copies so that an override wins. If lists 1 and 2 share an abstract and list
    // 2 overrides level 0, the entry {2, 0} changes and {1, 0} stays.
    for (const auto& [key, definition] : overrides)
        if (nums.count(key.first)) index[key] = definition;
    return index;
}

void WordNumberingReader::applyNumbering(WordReadContext& context) {
    WordNumberingIndex index;
    if (PackagePart* part =
            WordXml::partByType(context.package, context.mainPart, "/relationships/numbering", "/word/numbering.xml")) {
        auto reader = XmlPullReader::fromUtf8(part->bytes());
        index = indexNumbering(context, reader, part->name());
    }
    std::map<int64_t, std::array<int64_t, 9>> counters;
    for (const auto& paragraph : context.document->paragraphs()) {
        WmlParagraphProps& props = *paragraph->properties;
        if (!props.numId || *props.numId == 0) continue;
        const int64_t numId = *props.numId;
        const int k = std::clamp(props.ilvl, 0, 8);
        auto found = index.find({numId, k});
        // A level the list does not define borrows the definition of level 0, while k still picks
        // the counter.
        if (found == index.end()) found = index.find({numId, 0});
        if (found == index.end()) {
            if (!props.listLabel) props.listLabel = std::u16string(kBullet);
            continue;
        }
        const WordNumberingLevel& level = found->second;
        const std::u16string& text = level.levelText;
        // Characters from U+F000 up are treated as symbol-font glyphs and shown as a plain bullet,
        // whatever the format says. Items in this branch leave the counters alone.
        if (level.format == u"bullet" || (!text.empty() && text[0] >= 0xF000)) {
            std::u16string_view trimmed = trimView16(text);
            if (trimmed.empty() || trimmed[0] >= 0xF000)
                props.listLabel = std::u16string(kBullet);
            else if (trimmed == u"o")
                props.listLabel = std::u16string(kWhiteBullet);
            else
                props.listLabel = std::u16string(trimmed) + u" ";
        } else {
            // Counters belong to the numId, so two lists built on one abstract definition count
            // separately.
            auto [entry, created] = counters.try_emplace(numId);
            if (created) entry->second.fill(0);
            auto& stack = entry->second;
            // Signed overflow is undefined behaviour, so a counter at the maximum stays there.
            if (stack[size_t(k)] < INT64_MAX) ++stack[size_t(k)];
            // An item restarts the levels below it: items at levels 0, 0, 1, 0, 1 count as 1, 2,
            // 2.1, 3, 3.1.
            for (int i = k + 1; i < 9; ++i) stack[size_t(i)] = 0;
            for (int i = 0; i < k; ++i)
                if (stack[size_t(i)] == 0) stack[size_t(i)] = level.start;
            props.listLabel = level.decimalLabelStack(stack, k);
        }
        // The list's indent applies only to a paragraph with neither a left nor a hanging indent;
        // its right and first-line indents are kept.
        if (props.indent.left == 0 && props.indent.hanging == 0 && (level.left > 0 || level.hanging > 0))
            props.indent = WmlIndent{level.left, props.indent.right, props.indent.firstLine, level.hanging};
    }
}

} // namespace kivo
