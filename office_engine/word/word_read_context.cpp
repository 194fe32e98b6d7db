/*
 * Supplies the shared steps of a Word read: matching names by namespace, turning attribute text
 * into numbers and points, finding related parts, placing queued content and following fields.
 * Attribute values come out as optional text and go through the number parsers; a value that is
 * present but unreadable yields none and adds an entry to the context's issue list. Drawings and
 * equations wait in the context's queues until addParagraph or flushPending moves them into a
 * block list. The field tracker keeps a running text length, so its calls must arrive in reading
 * order, with finish last.
 */
#include "office_engine/word/word_read_context.h"

#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/visual/drawingml_visual_io.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace WordNamespaces {
// Both spellings are compared as whole strings, case included, so an empty or merely similar URI
// does not match.
bool isMain(std::string_view uri) {
    return uri == main || uri == mainStrict;
}
bool isRelationships(std::string_view uri) {
    return uri == relationships || uri == relationshipsStrict;
}
bool isMath(std::string_view uri) {
    return uri == math || uri == mathStrict;
}
bool isChart(std::string_view uri) {
    return uri == chart || uri == chartStrict;
}
} // namespace WordNamespaces

namespace {

// Matches by resolved namespace rather than by prefix, so a file may bind any prefix. Namespace
// declarations are passed over, and the first match wins.
std::optional<std::u16string> attributeIn(const XmlPullReader& reader, std::string_view local,
                                          bool (*inNamespace)(std::string_view)) {
    std::string_view source = reader.source();
    for (const auto& a : reader.attributes()) {
        if (a.isNamespaceDeclaration || a.local(source) != local) continue;
        if (!inNamespace(reader.namespaceUriOf(a))) continue;
        return a.decodedValue(source);
    }
    return std::nullopt;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The name is compared as a case-sensitive suffix of the value.
struct UniversalUnit {
    std::u16string_view name;
    double points;
};

// Points per unit of the measures strict files write: millimetres, centimetres, inches, points
// and picas (written "pc" or "pi").
constexpr UniversalUnit kUniversalUnits[] = {
    {u"mm", 72.0 / 25.4}, {u"cm", 72.0 / 2.54}, {u"in", 72.0}, {u"pt", 1.0}, {u"pc", 12.0}, {u"pi", 12.0},
};

} // namespace

// Both tests must run before the flush, which empties the queues they look at. A paragraph holding
// one space and a queued picture is dropped and only the picture is added, while a blank paragraph
// with nothing queued stays as an empty line.
void WordReadContext::addParagraph(WmlBlockList& blocks, std::shared_ptr<WmlParagraph> paragraph) {
    bool equationOnly = paragraph->inlines.empty() && !pendingEquations.empty();
    bool drawingOnly = (!pendingVisuals.empty() || !pendingFrames.empty()) && trimView16(paragraph->text()).empty();
    if (!equationOnly && !drawingOnly) blocks.push_back(std::move(paragraph));
    flushPending(blocks);
}

void WordReadContext::flushPending(WmlBlockList& blocks) {
    for (auto& frame : pendingFrames) blocks.push_back(std::move(frame));
    for (auto& visual : pendingVisuals) blocks.push_back(std::move(visual));
    for (auto& equation : pendingEquations) blocks.push_back(std::move(equation));
    // The moves leave null pointers behind; without clearing, the next flush would add them as
    // blocks.
    pendingFrames.clear();
    pendingVisuals.clear();
    pendingEquations.clear();
}

void WordReadContext::issue(OfficeIssueCode code, std::string message, std::string_view part) {
    // A hostile part can hold millions of bad values; the first few tell the story.
    constexpr size_t kMaxIssues = 1000;
    if (issues.size() >= kMaxIssues) return;
    issues.push_back({code, OfficeIssueSeverity::warning, std::move(message), std::string(part), false});
}

// A bare number is divided by the attribute's own scale, while a number with a unit ignores that
// scale: with 20 units per point, "720" gives 36 and "0.5in" also gives 36.
std::optional<double> WordReadContext::length(const std::optional<std::u16string>& value, double unitsPerPoint,
                                              std::string_view what, std::string_view part) {
    if (!value) return std::nullopt;
    std::u16string_view text = trimView16(*value);
    if (auto number = WordXml::parseDecimal(text)) return *number / unitsPerPoint;
    for (const auto& unit : kUniversalUnits) {
        // A unit with no number before it, such as "pt" alone, is passed over and ends as an
        // issue.
        if (text.size() <= unit.name.size() || text.substr(text.size() - unit.name.size()) != unit.name) continue;
        if (auto number = WordXml::parseDecimal(text.substr(0, text.size() - unit.name.size())))
            return *number * unit.points;
    }
    issue(OfficeIssueCode::invalidAttribute, std::string(what) + " is not a measure: \"" + utf16ToUtf8(*value) + "\"",
          part);
    return std::nullopt;
}

std::optional<int64_t> WordReadContext::wholeNumber(const std::optional<std::u16string>& value, std::string_view what,
                                                    std::string_view part) {
    if (!value) return std::nullopt;
    if (auto whole = WordXml::parseInteger(*value)) return whole;
    // Below 9.0e15 a double still holds whole numbers exactly and the cast to int64_t cannot
    // overflow. Truncation goes toward zero: "12.7" gives 12 and "-1.5" gives -1.
    if (auto number = WordXml::parseDecimal(trimView16(*value)); number && std::fabs(*number) < 9.0e15)
        return int64_t(std::trunc(*number));
    issue(OfficeIssueCode::invalidAttribute, std::string(what) + " is not a number: \"" + utf16ToUtf8(*value) + "\"",
          part);
    return std::nullopt;
}

bool WordXml::isMain(const XmlPullReader& reader) {
    return WordNamespaces::isMain(reader.namespaceUri());
}

bool WordXml::isMath(const XmlPullReader& reader) {
    return WordNamespaces::isMath(reader.namespaceUri()) || reader.prefix() == "m";
}

bool WordXml::isFallback(const XmlPullReader& reader) {
    return reader.localName() == "Fallback" &&
           (reader.prefix() == "mc" || reader.namespaceUri() == WordNamespaces::markupCompatibility);
}

std::optional<std::u16string> WordXml::w(const XmlPullReader& reader, std::string_view local) {
    return attributeIn(reader, local, WordNamespaces::isMain);
}

std::optional<std::u16string> WordXml::r(const XmlPullReader& reader, std::string_view local) {
    return attributeIn(reader, local, WordNamespaces::isRelationships);
}

// Presence decides, not content: an r:id that is written but empty still wins over the later
// choices.
std::optional<std::u16string> WordXml::relationshipId(const XmlPullReader& reader) {
    if (auto id = r(reader, "id")) return id;
    if (auto id = reader.getAttribute("id")) return id;
    if (auto id = r(reader, "embed")) return id;
    return reader.getAttribute("embed");
}

std::optional<int64_t> WordXml::parseInteger(std::u16string_view text) {
    return parseIntegerText(text, IntegerSyntax::decimal);
}

std::optional<double> WordXml::parseDecimal(std::u16string_view text) {
    text = trimView16(text);
    // The cap counts characters after trimming, so surrounding white space does not use it up.
    if (text.size() > 64) return std::nullopt;
    std::optional<double> value = parseDoubleText(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::u16string WordXml::elementText(XmlPullReader& reader) {
    return DrawingmlVisualIo::elementText(reader);
}

void WordXml::skipElement(XmlPullReader& reader) {
    if (reader.isEmptyElement()) return;
    reader.skip();
}

// The target is resolved through the relationships of the source part, so the same id may name
// different parts when asked from different sources.
PackagePart* WordXml::partById(OpcPackage& package, std::string_view sourcePart, std::u16string_view id) {
    const RelationshipCollection& rels = package.relationshipsFor(sourcePart);
    const PackageRelationship* rel = rels.byId(utf16ToUtf8(id));
    if (!rel || rel->targetMode != RelationshipTargetMode::internal) return nullptr;
    return package.getPart(rels.resolve(*rel));
}

PackagePart* WordXml::partByType(OpcPackage& package, std::string_view sourcePart, std::string_view typeSuffix,
                                 std::string_view fallbackName) {
    const RelationshipCollection& rels = package.relationshipsFor(sourcePart);
    for (const auto& rel : rels.relationships) {
        // Comparing only the end of the type lets one suffix cover both the transitional and the
        // strict spelling.
        if (!endsWith(rel.type, typeSuffix)) continue;
        // Only the first relationship of the type counts. If it is external or its part is not
        // found, the search stops and the fallback name is tried.
        if (rel.targetMode != RelationshipTargetMode::internal) break;
        if (PackagePart* part = package.getPart(rels.resolve(rel))) return part;
        break;
    }
    return fallbackName.empty() ? nullptr : package.getPart(fallbackName);
}

// The guard's constructor has already counted this element, so level 64 is read and level 65 is
// refused. On true the element is already consumed, and the caller must not read its content.
bool WordNestingGuard::tooDeep(XmlPullReader& reader, std::string_view part) {
    if (context_.nesting <= kWordMaxNesting) return false;
    context_.issue(OfficeIssueCode::nestingTooDeep,
                   "content nested more than " + std::to_string(kWordMaxNesting) + " deep was skipped", part);
    WordXml::skipElement(reader);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Fields of the paragraph being read

void WordFieldTracker::begin(std::u16string instruction) {
    if (open_.size() >= kMaxOpen) {
        // While this count is above zero the innermost field is an untracked one, so instructions,
        // separators and results leave the tracked fields alone. With 32 open, two more begins
        // raise it to 2, and the next two ends only lower it again.
        ++untracked_;
        return;
    }
    Open field;
    field.instruction = std::move(instruction);
    open_.push_back(std::move(field));
}

void WordFieldTracker::instruction(std::u16string_view text) {
    // An instruction of a field begun in an earlier paragraph has no site here.
    if (untracked_ == 0 && !open_.empty() && !open_.back().inResult) open_.back().instruction += text;
}

// The result starts at the current text length. A repeated separator is ignored, so it cannot move
// that start.
void WordFieldTracker::separate() {
    if (untracked_ == 0 && !open_.empty() && !open_.back().inResult) {
        open_.back().inResult = true;
        open_.back().resultStart = length_;
    }
}

void WordFieldTracker::end() {
    if (untracked_ > 0) {
        --untracked_;
        return;
    }
    if (open_.empty()) {
        ++closedFromBefore_;
        // Each such end overwrites the place, so the last one remains. The offsets are stored as
        // int, hence the range check.
        if (length_ <= size_t(INT32_MAX) && breaks_ <= size_t(INT32_MAX))
            endOfEarlier_ = WmlFieldEndPlace{int(length_), int(breaks_)};
        return;
    }
    // The field is popped before the range check, so pairing holds even when its site is dropped.
    // Sites are added as fields end, which puts a nested field before the one around it. With 10
    // characters before the separator and "3" kept after it, the site starts at 10 with length 1.
    Open field = std::move(open_.back());
    open_.pop_back();
    // A field without a separator has an empty result where it ends.
    const size_t start = field.inResult ? field.resultStart : length_;
    if (start > size_t(INT32_MAX) || length_ > size_t(INT32_MAX)) return;
    sites_.push_back({std::move(field.instruction), int(start), int(length_ - start), std::move(field.stored)});
}

void WordFieldTracker::text(std::u16string_view added, bool kept) {
    // Dropped text leaves the length unchanged, because offsets refer to the paragraph's own text.
    // A result "5" that is dropped therefore gives a site of length 0 whose stored text is "5".
    if (kept) length_ += added.size();
    if (untracked_ == 0 && !open_.empty() && open_.back().inResult) {
        open_.back().stored += added;
    } else if (!kept && untracked_ == 0 && length_ <= size_t(INT32_MAX)) {
        // Digits outside any field that the reader dropped after a PAGE field ("2024"): a site
        // without instruction keeps them where they stood, to be shown as written.
        sites_.push_back({u"", int(length_), 0, std::u16string(added)});
    }
}

void WordFieldTracker::finish(WmlParagraphProps& props, size_t paragraphLength) {
    // The counts are set even when the lengths disagree, since they do not depend on offsets.
    // Fields still open get no site and are only counted here.
    props.fieldsClosedFromBefore = closedFromBefore_;
    props.fieldsLeftOpen = int(std::min(open_.size() + untracked_, size_t(INT32_MAX)));
    // The text followed is the paragraph's unless some step added text past the tracker; then no
    // offset can be trusted and the fields show as the file stored them.
    if (paragraphLength == length_) {
        // The sites are moved out, so finish is meant to be called once per tracker.
        props.fields = std::move(sites_);
        props.endOfEarlierField = endOfEarlier_;
    }
}

} // namespace kivo
