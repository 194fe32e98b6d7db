#pragma once

#include "office_engine/opc/office_issue.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/word/wml_document.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/word/word_styles.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kivo {

// The namespaces the Word reader tests. Each exists in two spellings: the transitional one and
// the strict one, which strict packages use throughout and which must read the same.
namespace WordNamespaces {
inline constexpr std::string_view main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view mainStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr std::string_view relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view relationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view math = "http://schemas.openxmlformats.org/officeDocument/2006/math";
inline constexpr std::string_view mathStrict = "http://purl.oclc.org/ooxml/officeDocument/math";
inline constexpr std::string_view chart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view chartStrict = "http://purl.oclc.org/ooxml/drawingml/chart";
inline constexpr std::string_view markupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

bool isMain(std::string_view uri);
bool isRelationships(std::string_view uri);
bool isMath(std::string_view uri);
bool isChart(std::string_view uri);
} // namespace WordNamespaces

// Content controls, text boxes inside drawings and links inside links nest at most this deep;
// deeper content is skipped with an issue, so hostile nesting cannot exhaust the stack.
inline constexpr int kWordMaxNesting = 64;

// The header and footer text one read takes in, summed over every time a story is read.
inline constexpr uint64_t kWordStoryBudget = 256ull << 20;

// Advances through the element the reader stands on until its end, calling `onStart` for every
// start element inside it that no earlier call consumed; everything else is descended into. A
// self-closing element has nothing inside. Leaves the reader on the element's end event, or on the
// start event of a self-closing element.
template <class OnStart>
void wordScan(XmlPullReader& reader, OnStart&& onStart) {
    if (reader.isEmptyElement()) return;
    const int depth = reader.depth();
    while (reader.next()) {
        if (reader.eventType() == XmlEventType::endDocument || reader.depth() < depth) return;
        if (reader.eventType() == XmlEventType::startElement) onStart();
    }
}

// A tracked change read inside a paragraph, waiting for the paragraph's index, which is known only
// once the whole body is in place.
struct WordPendingRevision {
    std::shared_ptr<WmlParagraph> paragraph;
    WmlRevisionKind kind = WmlRevisionKind::insert;
    int start = 0;
    int end = 0;
    std::u16string text;
    std::u16string author;
};

// A tracked change open at the reading position (`w:ins`, `w:del`, `w:moveFrom`, `w:moveTo`), or
// the change a run's text belongs to. `serial` tells one change element from the next, so that two
// neighbouring changes by one author stay two changes.
struct WordTrackedMark {
    WmlRevisionKind kind = WmlRevisionKind::insert;
    std::u16string author;
    int serial = 0;
};

// How a table applies its style's first-row and banded-row fills.
struct WordTableLook {
    bool firstRow = true;
    bool bandedRows = true;
};

// Picture bytes by part: a picture that many drawings show is held once, however often a
// (hostile) document repeats it.
using WordImageCache = std::unordered_map<const PackagePart*, std::shared_ptr<ByteBuffer>>;

// The state one read of a word-processing package shares between its steps: the package and the
// document being built, the queues that place pictures, text boxes and equations after the
// paragraph anchoring them, the open comment ranges, the pending section break and the run
// properties whose bold or italic the file switched off. One context serves one read.
// The complex and simple fields of the paragraph being read, followed as its text grows: where
// each field's result begins and ends in the paragraph's text.
class WordFieldTracker {
public:
    // Fields nest at most this deep in one paragraph; deeper ones are only counted, so begins and
    // ends stay paired.
    static constexpr size_t kMaxOpen = 32;

    void begin(std::u16string instruction = {});
    void instruction(std::u16string_view text);
    void separate();
    void end();
    // Text added to the paragraph (`kept`) or dropped by the reader, which the innermost field
    // showing its result still stored.
    void text(std::u16string_view added, bool kept);
    // A break inline added to the paragraph.
    void breakAdded() { ++breaks_; }
    // Hands the finished sites and the counts of fields crossing the paragraph's ends to its
    // properties, when the text followed is the paragraph's.
    void finish(WmlParagraphProps& props, size_t paragraphLength);

private:
    struct Open {
        std::u16string instruction;
        bool inResult = false;
        size_t resultStart = 0;
        std::u16string stored;
    };
    size_t length_ = 0;
    std::vector<Open> open_;
    size_t untracked_ = 0;
    std::vector<WmlFieldSite> sites_;
    int closedFromBefore_ = 0;
    size_t breaks_ = 0;
    // Where the last end of a field begun in an earlier paragraph stands.
    std::optional<WmlFieldEndPlace> endOfEarlier_;
};

class WordReadContext {
public:
    WordReadContext(OpcPackage& package, std::string mainPart, std::shared_ptr<WmlDocument> document,
                    WordStyleRegistry& styles = WordStyleRegistry::threadDefault())
        : package(package), mainPart(std::move(mainPart)), document(std::move(document)), styles(styles) {}

    WordReadContext(const WordReadContext&) = delete;
    WordReadContext& operator=(const WordReadContext&) = delete;

    OpcPackage& package;
    std::string mainPart;
    std::shared_ptr<WmlDocument> document;
    // Where the styles part's extra styles go and where style look-ups fall back.
    WordStyleRegistry& styles;

    std::vector<std::shared_ptr<WmlEquation>> pendingEquations;
    std::vector<std::shared_ptr<WmlVisual>> pendingVisuals;
    std::vector<std::shared_ptr<WmlFrame>> pendingFrames;
    std::vector<int> openCommentIds;
    std::shared_ptr<WmlSection> pendingSection;
    WmlRunPropsSet boldOff;
    WmlRunPropsSet italicOff;
    std::vector<WordPendingRevision> revisions;
    // The tracked changes enclosing the reading position, innermost last, and the change each run
    // read inside one (or holding deleted text) belongs to, until its paragraph records it.
    std::vector<WordTrackedMark> openChanges;
    std::unordered_map<const WmlRun*, WordTrackedMark> changedRuns;
    int changeSerial = 0;
    // The fields of the paragraph being read; null outside paragraphs.
    WordFieldTracker* fields = nullptr;
    // Tables that carry borders of their own, which their style's borders do not replace, and the
    // look of each table that states one; keyed by identity.
    std::unordered_set<const WmlTable*> borderedTables;
    std::unordered_map<const WmlTable*, WordTableLook> tableLooks;
    WordImageCache images;
    // Header and footer text read so far: each section reads its stories anew, so a document with
    // many sections and a large header would otherwise multiply the header without bound.
    uint64_t storyBytes = 0;
    std::vector<OfficeIssue> issues;
    int nesting = 0;
    int storyDepth = 0; // headers, footers, comments or notes being read inside the body's read

    // Adds the paragraph unless it only carried an equation (no inlines) or only anchored a
    // drawing (blank text), then empties the queues into the same list right after it.
    void addParagraph(WmlBlockList& blocks, std::shared_ptr<WmlParagraph> paragraph);
    // Queued frames, then pictures, then equations, each in reading order.
    void flushPending(WmlBlockList& blocks);

    // Records a problem the read tolerated.
    void issue(OfficeIssueCode code, std::string message, std::string_view part);

    // A length attribute in points. `unitsPerPoint` is how many of the attribute's own units make a
    // point (20 for twips, 2 for half-points). Whole and decimal numbers are read by value, a
    // universal measure ("36pt", "1in", "2.5cm") by its unit. Absent gives none; anything else
    // gives none with an issue naming `what`, so the caller keeps its default.
    std::optional<double> length(const std::optional<std::u16string>& value, double unitsPerPoint,
                                 std::string_view what, std::string_view part);
    // A count or index that files write as a whole number; a decimal is cut to its whole part.
    // Absent gives none; anything else none with an issue.
    std::optional<int64_t> wholeNumber(const std::optional<std::u16string>& value, std::string_view what,
                                       std::string_view part);
};

// Reading helpers shared by the Word reader's steps.
class WordXml {
public:
    // The element stands in the WordprocessingML main namespace.
    static bool isMain(const XmlPullReader& reader);
    // `oMath` and `oMathPara` belong to Office Math: by namespace, or by the literal prefix "m".
    static bool isMath(const XmlPullReader& reader);
    // A markup-compatibility fallback, whose content is skipped in favour of its choice.
    static bool isFallback(const XmlPullReader& reader);

    // `w:name`: the attribute of that local name in the main namespace.
    static std::optional<std::u16string> w(const XmlPullReader& reader, std::string_view local);
    // `r:name`: the attribute of that local name in the relationships namespace.
    static std::optional<std::u16string> r(const XmlPullReader& reader, std::string_view local);
    // The first present of r:id, id (any prefix), r:embed, embed (any prefix).
    static std::optional<std::u16string> relationshipId(const XmlPullReader& reader);

    // The whole integer a text spells (surrounding white space and a sign allowed); none for
    // anything else or a value beyond 64 bits.
    static std::optional<int64_t> parseInteger(std::u16string_view text);
    // A finite decimal number ("12", "-1.5", ".5", "2e3"); none for anything else.
    static std::optional<double> parseDecimal(std::u16string_view text);

    // The untrimmed character and CDATA text of the element's whole subtree.
    static std::u16string elementText(XmlPullReader& reader);
    // Consumes the element with everything inside it.
    static void skipElement(XmlPullReader& reader);

    // The part a relationship id of `sourcePart` names, when the relationship exists, is internal
    // and its part is in the package (its bytes loaded); null otherwise.
    static PackagePart* partById(OpcPackage& package, std::string_view sourcePart, std::u16string_view id);
    // The part named by the first relationship of `sourcePart` whose type ends with `typeSuffix`,
    // else the part of the fixed name (when given); null when neither exists.
    static PackagePart* partByType(OpcPackage& package, std::string_view sourcePart, std::string_view typeSuffix,
                                   std::string_view fallbackName = {});
};

// While a header, footer, comment or note is read from inside the body's read: the queues and
// open comment ranges of the body paragraph being read, and a section break pending in the body,
// are set aside and come back afterwards; section breaks met in the story name no stories.
class WordStoryScope {
public:
    explicit WordStoryScope(WordReadContext& context)
        : context_(context),
          equations_(std::exchange(context.pendingEquations, {})),
          visuals_(std::exchange(context.pendingVisuals, {})),
          frames_(std::exchange(context.pendingFrames, {})),
          comments_(std::exchange(context.openCommentIds, {})),
          section_(std::exchange(context.pendingSection, {})),
          changes_(std::exchange(context.openChanges, {})) {
        ++context_.storyDepth;
    }
    ~WordStoryScope() {
        --context_.storyDepth;
        context_.pendingEquations = std::move(equations_);
        context_.pendingVisuals = std::move(visuals_);
        context_.pendingFrames = std::move(frames_);
        context_.openCommentIds = std::move(comments_);
        context_.pendingSection = std::move(section_);
        context_.openChanges = std::move(changes_);
    }
    WordStoryScope(const WordStoryScope&) = delete;
    WordStoryScope& operator=(const WordStoryScope&) = delete;

private:
    WordReadContext& context_;
    std::vector<std::shared_ptr<WmlEquation>> equations_;
    std::vector<std::shared_ptr<WmlVisual>> visuals_;
    std::vector<std::shared_ptr<WmlFrame>> frames_;
    std::vector<int> comments_;
    std::shared_ptr<WmlSection> section_;
    std::vector<WordTrackedMark> changes_;
};

// Keeps count of how deep nested content controls, text boxes and links stand while one of them
// is read.
class WordNestingGuard {
public:
    explicit WordNestingGuard(WordReadContext& context) : context_(context) { ++context_.nesting; }
    ~WordNestingGuard() { --context_.nesting; }
    WordNestingGuard(const WordNestingGuard&) = delete;
    WordNestingGuard& operator=(const WordNestingGuard&) = delete;

    // Past the cap: the caller skips its element; the first time also records an issue.
    bool tooDeep(XmlPullReader& reader, std::string_view part);

private:
    WordReadContext& context_;
};

} // namespace kivo
