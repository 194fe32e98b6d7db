/*
 * Fills the document's footnotes, endnotes, comments and citations from their package parts,
 * walking each part with a pull reader. Comments take two steps in a fixed order: readComments
 * adds them and returns a map from paragraph id to comment id, which readCommentsExtended needs to
 * set the resolved state and the parents. Reading paragraphs can leave visuals, frames and
 * equations pending in the shared context. Notes discard them and comments keep only the visuals,
 * and both empty the lists after each element so that nothing passes to the next one.
 */
#include "office_engine/word/word_notes_reader.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/word/word_drawing_io.h"
#include "office_engine/word/word_paragraph_reader.h"

#include <climits>

namespace kivo {

namespace {

constexpr std::string_view kWordml2012 = "/office/word/2012/wordml";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The attribute in a namespace ending with the 2012 word extensions, else under any prefix.
std::optional<std::u16string> extensionAttribute(const XmlPullReader& reader, std::string_view local) {
    std::string_view source = reader.source();
    for (const auto& a : reader.attributes())
        if (!a.isNamespaceDeclaration && a.local(source) == local && endsWith(reader.namespaceUriOf(a), kWordml2012))
            return a.decodedValue(source);
    return reader.getAttribute(local);
}

// The range is checked before narrowing, since a plain cast would typically turn 4294967297 into
// 1. A missing or out-of-range value gives none, which lets the caller choose its own default.
std::optional<int> intAttribute(const XmlPullReader& reader, std::string_view local) {
    auto value = WordXml::w(reader, local);
    auto number = value ? WordXml::parseInteger(*value) : std::nullopt;
    if (!number || *number < INT_MIN || *number > INT_MAX) return std::nullopt;
    return int(*number);
}

std::shared_ptr<WmlParagraph> emptyParagraph() {
    auto paragraph = std::make_shared<WmlParagraph>();
    paragraph->inlines.push_back(std::make_shared<WmlRun>());
    return paragraph;
}

// Replaces the contents of target, but only once the part is found; without a part the list stays
// as it was.
void readNotesPart(WordReadContext& context, std::vector<std::shared_ptr<WmlNote>>& target, std::string_view typeSuffix,
                   std::string_view fallbackName, std::string_view element, bool endnote) {
    PackagePart* part = WordXml::partByType(context.package, context.mainPart, typeSuffix, fallbackName);
    if (!part) return;
    target.clear();
    const std::string name = part->name();
    WordStoryScope scope(context);
    auto reader = XmlPullReader::fromUtf8(part->bytes());
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement || reader.localName() != element) continue;
        auto type = WordXml::w(reader, "type");
        // Separator entries are not notes of the text. They are passed over before an id is
        // chosen, so they don't count towards the fallback number below. An entry without a type
        // is read as an ordinary note.
        if (type == u"separator" || type == u"continuationSeparator" || type == u"continuationNotice") {
            WordXml::skipElement(reader);
            continue;
        }
        // A note without a usable id is numbered by its place in the list: with two notes already
        // read it gets 3.
        int id = intAttribute(reader, "id").value_or(int(target.size()) + 1);
        std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
        wordScan(reader, [&] {
            // DrawingML has a "p" element too, so the local name alone isn't enough.
            if (reader.localName() == "p" && WordXml::isMain(reader))
                paragraphs.push_back(WordParagraphReader::readParagraph(context, reader, name));
        });
        // Notes keep their text only.
        context.pendingVisuals.clear();
        context.pendingFrames.clear();
        context.pendingEquations.clear();
        // Gives every note at least one paragraph holding one run, even when its element held
        // none.
        if (paragraphs.empty()) paragraphs.push_back(emptyParagraph());
        target.push_back(std::make_shared<WmlNote>(id, endnote, std::move(paragraphs)));
    }
}

} // namespace

// Sixteen digits fill 64 bits exactly, so the length limit also rules out overflow. Comparing ids
// as numbers makes leading zeros irrelevant: "1A" and "0000001A" both give 1 * 16 + 10 = 26.
std::optional<uint64_t> WordNotesReader::parseHex(std::u16string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : text) {
        int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

// Comments are appended to those already in the document, whereas the note lists are cleared
// first. A comment whose last paragraph has no valid id is still added but is absent from the
// returned map, so readCommentsExtended can't reach it.
std::map<uint64_t, int> WordNotesReader::readComments(WordReadContext& context) {
    std::map<uint64_t, int> byParaId;
    // Comments have no part of a fixed name: only the relationship finds them.
    PackagePart* part = WordXml::partByType(context.package, context.mainPart, "/relationships/comments");
    if (!part) return byParaId;
    const std::string name = part->name();
    WordStoryScope scope(context);
    auto reader = XmlPullReader::fromUtf8(part->bytes());
    WmlDocument& document = *context.document;
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement || reader.localName() != "comment") continue;
        // The fallback counts from zero here, unlike that of the notes: the first comment without
        // an id gets 0.
        int id = intAttribute(reader, "id").value_or(int(document.comments.size()));
        std::u16string author = WordXml::w(reader, "author").value_or(u"Kivo Office");
        std::u16string initials = WordXml::w(reader, "initials").value_or(u"");
        std::u16string date = WordXml::w(reader, "date").value_or(u"");
        std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
        std::optional<uint64_t> lastParaId;
        std::u16string loose;
        wordScan(reader, [&] {
            std::string_view local = reader.localName();
            if (local == "p" && WordXml::isMain(reader)) {
                auto paraId = extensionAttribute(reader, "paraId");
                // The id must be taken before readParagraph moves the reader off the start tag.
                // Each paragraph overwrites it, even with none, so the last one decides; the
                // extended part refers to a comment by its last paragraph.
                lastParaId = paraId ? parseHex(*paraId) : std::nullopt;
                paragraphs.push_back(WordParagraphReader::readParagraph(context, reader, name));
            } else if (local == "drawing") {
                WordDrawingIo::takeDrawing(context, reader, name);
            } else if (local == "t") {
                std::u16string text = WordXml::elementText(reader);
                // Text met outside readParagraph is joined with line breaks, "a" and "b" giving
                // "a\nb", and is handed to the comment beside its paragraphs.
                if (!loose.empty()) loose += u'\n';
                loose += text;
            }
        });
        std::vector<std::shared_ptr<WmlVisual>> visuals = std::move(context.pendingVisuals);
        // A moved-from vector has no guaranteed contents, so it is cleared explicitly before the
        // next comment.
        context.pendingVisuals.clear();
        context.pendingFrames.clear();
        context.pendingEquations.clear();
        // When two comments share a paragraph id, emplace keeps the first.
        if (lastParaId) byParaId.emplace(*lastParaId, id);
        std::optional<std::vector<std::shared_ptr<WmlParagraph>>> list;
        // A comment without paragraphs gets no list at all rather than an empty one.
        if (!paragraphs.empty()) list = std::move(paragraphs);
        document.comments.push_back(std::make_shared<WmlComment>(id, std::move(author), std::move(date),
                                                                 std::move(initials), std::move(list),
                                                                 std::move(visuals), std::nullopt, false, loose));
    }
    return byParaId;
}

// Changes the comments already in the document through their shared pointers, so it has no effect
// before readComments has run. Entries that lead to no known comment are ignored.
void WordNotesReader::readCommentsExtended(WordReadContext& context, const std::map<uint64_t, int>& commentByParaId) {
    PackagePart* part =
        WordXml::partByType(context.package, context.mainPart, "/office/2011/relationships/commentsExtended");
    if (!part) return;
    auto reader = XmlPullReader::fromUtf8(part->bytes());
    // The first comment of each id, as a look-up by id would find it.
    std::map<int, std::shared_ptr<WmlComment>> byId;
    for (const auto& comment : context.document->comments) byId.emplace(comment->id, comment);
    // Goes from the hex text to its number, then to the comment id, then to the comment:
    // "0000001A" is looked up as 26, and if the map gives 4 for it, the result is the first
    // comment with id 4. A failure at any step gives null.
    auto commentFor = [&](std::optional<std::u16string> paraId) -> std::shared_ptr<WmlComment> {
        auto number = paraId ? parseHex(*paraId) : std::nullopt;
        if (!number) return nullptr;
        auto found = commentByParaId.find(*number);
        if (found == commentByParaId.end()) return nullptr;
        auto comment = byId.find(found->second);
        return comment == byId.end() ? nullptr : comment->second;
    };
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement || reader.localName() != "commentEx") continue;
        auto comment = commentFor(extensionAttribute(reader, "paraId"));
        if (!comment) continue;
        std::u16string done = extensionAttribute(reader, "done").value_or(u"0");
        // An XML boolean may be written "1" or "true". An entry without the attribute marks the
        // comment as unresolved.
        comment->resolved = done == u"1" || equalsIgnoringAsciiCase(done, "true");
        auto parentParaId = extensionAttribute(reader, "paraIdParent");
        if (parentParaId && !parentParaId->empty()) {
            // All comments are loaded by now, so a reply may come before its parent in this part.
            // A parent id that matches nothing clears parentId, while a missing or empty one
            // leaves it alone.
            auto parent = commentFor(parentParaId);
            comment->parentId = parent ? std::optional<int>(parent->id) : std::nullopt;
        }
    }
}

void WordNotesReader::readNotes(WordReadContext& context) {
    readNotesPart(context, context.document->footnotes, "/relationships/footnotes", "/word/footnotes.xml", "footnote",
                  false);
    readNotesPart(context, context.document->endnotes, "/relationships/endnotes", "/word/endnotes.xml", "endnote",
                  true);
}

void WordNotesReader::readCitations(WordReadContext& context) {
    PackagePart* part = context.package.getPart("/customXml/sources.xml");
    // The second part is tried only when the first is absent. If it holds other data without
    // Source elements, no citations are added.
    if (!part) part = context.package.getPart("/customXml/item1.xml");
    if (!part) return;
    auto reader = XmlPullReader::fromUtf8(part->bytes());
    WmlCitation current;
    while (reader.next()) {
        XmlEventType type = reader.eventType();
        std::string_view local = reader.localName();
        if (type == XmlEventType::endElement && local == "Source") {
            // A source is stored at its end tag, once its fields are in, and one without a tag is
            // dropped.
            if (!current.tag.empty()) context.document->citations.push_back(current);
        } else if (type == XmlEventType::startElement) {
            // Starting afresh keeps a source without a year from taking over the year of the one
            // before.
            if (local == "Source")
                current = WmlCitation();
            else if (local == "Tag")
                current.tag = WordXml::elementText(reader);
            else if (local == "Author")
                current.author = WordXml::elementText(reader);
            else if (local == "Year")
                current.year = WordXml::elementText(reader);
            else if (local == "Title")
                WordXml::elementText(reader);
        }
    }
}

} // namespace kivo
