/*
 * Turns a word-processing package into a document model, with one walk over the main part and then
 * a row of passes over the result. The walk cuts the body into sections and blocks; the passes add
 * styles, numbering, contents, revisions, notes and settings. They share one read context, which
 * holds the document, a section waiting to be closed, the changes met and the issues found. Their
 * order matters: contents are collapsed before revisions get paragraph indexes, and the settings
 * flags need the finished sections. The issues are handed over at the end of a read.
 */
#include "office_engine/word/word_deserializer.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/word/word_notes_reader.h"
#include "office_engine/word/word_numbering_reader.h"
#include "office_engine/word/word_paragraph_reader.h"
#include "office_engine/word/word_read_context.h"
#include "office_engine/word/word_section_reader.h"
#include "office_engine/word/word_style_reader.h"
#include "office_engine/word/word_table_reader.h"
#include "office_engine/word/word_toc.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace kivo {

namespace {

constexpr std::string_view kMainPartFallback = "/word/document.xml";

// The first text between `open` … `>` and `close`, as the watermark scans of raw part text find
// it: `open` starts the element, anything up to its ">" is its attributes, and the text up to the
// next "<" must be followed by `close`.
std::optional<std::string_view> elementTextAfter(std::string_view text, std::string_view open, std::string_view close) {
    // A candidate whose text is followed by some other tag is passed over and the search goes on
    // from the next character. An element that is cut off, with no ">" or no later "<", ends the
    // search, since nothing after it could be complete either.
    for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        size_t tagEnd = text.find('>', at + open.size());
        if (tagEnd == std::string_view::npos) return std::nullopt;
        size_t textEnd = text.find('<', tagEnd + 1);
        if (textEnd == std::string_view::npos) return std::nullopt;
        // For `<w:watermark a="1">DRAFT</w:watermark>` the result is "DRAFT"; an element with no
        // text gives an empty view, not none.
        if (text.substr(textEnd, close.size()) == close) return text.substr(tagEnd + 1, textEnd - tagEnd - 1);
    }
    return std::nullopt;
}

// The value of the first `string="…"` in the text.
std::optional<std::string_view> stringAttribute(std::string_view text) {
    constexpr std::string_view key = "string=\"";
    size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    size_t end = text.find('"', at + key.size());
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(at + key.size(), end - at - key.size());
}

// The view borrows the part's bytes and copies nothing, so it must not outlive them.
std::string_view bytesText(const ByteView& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

WordDeserializer::WordDeserializer() : WordDeserializer(WordStyleRegistry::threadDefault()) {}

WordDeserializer::WordDeserializer(WordStyleRegistry& styles) : styles_(styles) {}
WordDeserializer::~WordDeserializer() = default;

std::shared_ptr<WmlDocument> WordDeserializer::read(OpcPackage& package) {
    issues_.clear();
    std::string mainPart(kMainPartFallback);
    for (const auto& rel : package.rootRelationships().relationships) {
        constexpr std::string_view suffix = "/relationships/officeDocument";
        // Only the end of the type is compared, because the transitional and strict forms of the
        // format use different namespaces before the same ending. The first match wins, and
        // without one the usual part name stands.
        if (rel.type.size() >= suffix.size() &&
            rel.type.compare(rel.type.size() - suffix.size(), suffix.size(), suffix) == 0) {
            mainPart = package.rootRelationships().resolve(rel);
            break;
        }
    }
    ToleratedFailures propertyFailures;
    OfficeDocumentProperties properties = OfficeDocumentProperties::fromPackage(package, &propertyFailures);
    PackagePart* main = package.getPart(mainPart);
    // Without a main part the document is built from the properties alone and none of the passes
    // below runs.
    if (!main) return std::make_shared<WmlDocument>(std::nullopt, std::move(properties));

    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{}, std::move(properties));
    WordReadContext context(package, main->name(), document, styles_);
    // The properties are read before there is a context to report to, so their failures are kept
    // aside and become issues here.
    for (const ToleratedFailure& failure : propertyFailures.kept())
        context.issue(OfficeIssueCode::brokenXml, "document properties not read: " + failure.message, failure.part);
    auto reader = XmlPullReader::fromUtf8(main->bytes());
    readBody(context, reader);

    WordSectionReader::ensureHeadersFooters(context);
    WordStyleReader::readStyles(context);
    WordStyleReader::applyDocumentStyles(context);
    WordTableReader::applyTableStyles(context);
    WordNumberingReader::applyNumbering(context);
    // This comes before recordRevisions because it can split a paragraph in two, which would shift
    // the indexes of the paragraphs after it.
    collapseTocFields(context);
    recordRevisions(context);
    auto commentByParaId = WordNotesReader::readComments(context);
    WordNotesReader::readCommentsExtended(context, commentByParaId);
    readWatermark(context);
    WordNotesReader::readNotes(context);
    WordNotesReader::readCitations(context);
    // Run after recordRevisions, so a trackRevisions element in the settings replaces the value
    // set there; without that element the earlier value stands.
    readSettingsFlags(context);
    document->placeParagraphs();
    issues_ = std::move(context.issues);
    return document;
}

// Blocks collect in `current` until section properties close it. In this format those properties
// come at the end of the section they describe, so they apply to the blocks already gathered and
// not to the ones that follow.
void WordDeserializer::readBody(WordReadContext& context, XmlPullReader& reader) {
    WmlDocument& document = *context.document;
    const std::string& part = context.mainPart;
    auto current = std::make_shared<WmlSection>();
    while (reader.next()) {
        // An element that matches no branch is not skipped, so the walk goes on into its children.
        // That is how it gets through the document and body elements to the blocks.
        if (reader.eventType() != XmlEventType::startElement) continue;
        std::string_view name = reader.localName();
        if (name == "p" && WordXml::isMain(reader)) {
            context.addParagraph(current->blocks, WordParagraphReader::readParagraph(context, reader, part));
            // Section properties inside a paragraph make that paragraph the last of its section,
            // so the flush must follow addParagraph.
            current = flushParagraphSectPr(context, std::move(current));
        } else if ((name == "oMathPara" || name == "oMath") && WordXml::isMath(reader)) {
            current->blocks.push_back(WordParagraphReader::readEquation(reader));
        } else if (name == "tbl" && WordXml::isMain(reader)) {
            if (auto table = WordTableReader::readTable(context, reader, part))
                current->blocks.push_back(std::move(table));
        } else if (name == "sdt" && WordXml::isMain(reader)) {
            for (auto& block : WordSectionReader::readSdt(context, reader, part))
                current->blocks.push_back(std::move(block));
        } else if (name == "sectPr" && WordXml::isMain(reader)) {
            WordSectionReader::readSectPr(context, reader, *current);
            document.sections.push_back(std::move(current));
            current = std::make_shared<WmlSection>();
        }
    }
    // A trailing section after the body's own section properties holds nothing and is dropped.
    if (!current->blocks.empty() || document.sections.empty()) document.sections.push_back(std::move(current));
}

// Closes the current section when the paragraph just read left section properties in the context.
// Returns the section that the next blocks go into: the same one when nothing was pending,
// otherwise a new one. evenAndOddHeaders is not copied here, as readSettingsFlags sets it on the
// sections later.
std::shared_ptr<WmlSection> WordDeserializer::flushParagraphSectPr(WordReadContext& context,
                                                                   std::shared_ptr<WmlSection> current) {
    if (!context.pendingSection) return current;
    std::shared_ptr<WmlSection> pending = std::move(context.pendingSection);
    context.pendingSection = nullptr;
    current->pageSize = pending->pageSize;
    current->margins = pending->margins;
    current->columns = pending->columns;
    current->columnSpacing = pending->columnSpacing;
    current->columnSeparator = pending->columnSeparator;
    current->breakKind = pending->breakKind;
    current->titlePage = pending->titlePage;
    current->lineNumbers = pending->lineNumbers;
    // Paragraphs and visuals are taken over separately, and only where the current section has
    // none, so a story already present is not overwritten.
    auto adopt = [](WmlStory& mine, WmlVisualList& myVisuals, WmlStory& theirs, WmlVisualList& theirVisuals) {
        if (mine.empty()) mine = std::move(theirs);
        if (myVisuals.empty()) myVisuals = std::move(theirVisuals);
    };
    adopt(current->header, current->headerVisuals, pending->header, pending->headerVisuals);
    adopt(current->footer, current->footerVisuals, pending->footer, pending->footerVisuals);
    adopt(current->firstHeader, current->firstHeaderVisuals, pending->firstHeader, pending->firstHeaderVisuals);
    adopt(current->firstFooter, current->firstFooterVisuals, pending->firstFooter, pending->firstFooterVisuals);
    adopt(current->evenHeader, current->evenHeaderVisuals, pending->evenHeader, pending->evenHeaderVisuals);
    adopt(current->evenFooter, current->evenFooterVisuals, pending->evenFooter, pending->evenFooterVisuals);
    context.document->sections.push_back(std::move(current));
    return std::make_shared<WmlSection>();
}

namespace {

// Tells whether the inlines hold anything beyond blank text. A run of spaces does not count, but a
// lone page break does, because it changes the layout.
bool showsSomething(const std::vector<std::shared_ptr<WmlInline>>& inlines) {
    for (const auto& item : inlines) {
        if (!item) continue;
        if (item->inlineKind != WmlInlineKind::run) return true; // a break, an object
        for (char16_t c : static_cast<const WmlRun&>(*item).text)
            if (!isPatternSpace(c)) return true;
    }
    return false;
}

} // namespace

// Cuts the paragraph where a field begun in an earlier paragraph ends and returns the rest as a
// new paragraph, or null when there is no such place or nothing visible follows it. The place is a
// pair of counts, characters of run text and breaks passed, and both must be reached. For runs
// "12" and "3 Next" with an offset of 3 and no breaks, the second run is cut after one character:
// "123" stays and " Next" moves on.
std::shared_ptr<WmlParagraph> WordDeserializer::splitAfterFieldEnd(WmlParagraph& paragraph) {
    const auto& place = paragraph.properties->endOfEarlierField;
    if (!place) return nullptr;
    auto& inlines = paragraph.inlines;
    size_t text = 0, breaks = 0, at = inlines.size();
    std::shared_ptr<WmlRun> straddling; // the part after the end of a run the end falls inside
    for (size_t i = 0; i < inlines.size(); ++i) {
        const auto& item = inlines[i];
        if (!item) continue;
        // The end falls exactly between two inlines, so no run has to be divided.
        if (text >= size_t(place->textOffset) && breaks >= size_t(place->breaks)) {
            at = i;
            break;
        }
        if (item->inlineKind == WmlInlineKind::break_) {
            ++breaks;
        } else if (item->inlineKind == WmlInlineKind::run) {
            auto& run = static_cast<WmlRun&>(*item);
            const size_t end = text + run.text.size();
            if (breaks >= size_t(place->breaks) && end > size_t(place->textOffset)) {
                const size_t cut = size_t(place->textOffset) - text;
                // Copying the whole run keeps its formatting on the second part; only the text is
                // then replaced.
                straddling = std::make_shared<WmlRun>(run);
                straddling->text = run.text.substr(cut);
                // The divided run stays in the paragraph, so the inlines to move start at the one
                // after it.
                at = i + 1;
                break;
            }
            text = end;
        }
    }
    std::vector<std::shared_ptr<WmlInline>> tail;
    if (straddling) tail.push_back(straddling);
    tail.insert(tail.end(), inlines.begin() + std::ptrdiff_t(at), inlines.end());
    // Nothing in the paragraph has been changed up to this point, so returning here leaves its
    // text whole.
    if (!showsSomething(tail)) return nullptr;
    if (straddling) {
        // When a run was divided, `at` is one past it, so `at - 1` is the run to shorten. This
        // must come before the erase, while the tail still shows how much was taken.
        auto& run = static_cast<WmlRun&>(*inlines[at - 1]);
        run.text.resize(run.text.size() - straddling->text.size());
    }
    inlines.erase(inlines.begin() + std::ptrdiff_t(at), inlines.end());

    // The new paragraph starts from the old one's properties but drops the marks of fields that
    // belong to the part before the cut. fieldsLeftOpen is kept: it is copied here, before the old
    // paragraph's count is set to zero below.
    auto props = paragraph.properties->copy();
    props->fieldInstruction.reset();
    props->fieldBegin = props->fieldEnd = false;
    props->fields.clear();
    props->fieldsClosedFromBefore = 0;
    props->endOfEarlierField.reset();
    // The old flag may stand for a column break before the cut, so it is worked out again from the
    // breaks that moved.
    props->columnBreakBefore = false;
    std::optional<std::u16string_view> style =
        props->styleId ? std::optional<std::u16string_view>(*props->styleId) : std::nullopt;
    // A contents style describes the entry before the cut; left on, it would mark ordinary text as
    // part of the contents.
    if (WordToc::tocLevelFromStyle(style) || WordToc::isTocHeadingStyle(style)) props->styleId.reset();
    for (const auto& item : tail)
        if (item && item->inlineKind == WmlInlineKind::break_ &&
            static_cast<const WmlBreak&>(*item).type == WmlBreakType::column)
            props->columnBreakBefore = true;
    paragraph.properties->fieldsLeftOpen = 0; // fields begun after the end go on from the new paragraph
    return std::make_shared<WmlParagraph>(std::move(tail), std::move(props));
}

// Replaces each stretch of contents paragraphs with one WmlToc block, section by section. A
// stretch opens at a contents instruction or a contents style, and `open` gathers the paragraphs
// until the field ends, an unrelated block comes or the section runs out. Example: the first
// paragraph holds the instruction and leaves one field open (depth 1), the entries open and close
// their own fields (still 1), and a last paragraph that closes one brings the depth to 0 and ends
// the contents.
void WordDeserializer::collapseTocFields(WordReadContext& context) {
    auto range = [&](const WmlParagraph& paragraph) -> std::pair<int, int> {
        const auto& instruction = paragraph.properties->fieldInstruction;
        try {
            return WordToc::rangeFromInstruction(instruction ? std::optional<std::u16string_view>(*instruction)
                                                             : std::nullopt);
        } catch (const FormatException&) {
            // A level too long for a number says nothing usable; the usual levels stand.
            context.issue(OfficeIssueCode::invalidAttribute, "table of contents levels are not numbers",
                          context.mainPart);
            return {1, 3};
        }
    };
    for (const auto& section : context.document->sections) {
        std::vector<std::shared_ptr<WmlBlock>> blocks;
        std::shared_ptr<WmlToc> open;
        // Once the contents field has begun: how many fields begun in its paragraphs are still
        // open. Entries hold complete fields of their own (page references, links); only the end
        // of the contents field itself closes the contents.
        std::optional<int> fieldDepth;
        auto close = [&] {
            if (open) blocks.push_back(std::move(open));
            open = nullptr;
            fieldDepth.reset();
        };
        for (const auto& block : section->blocks) {
            auto paragraph = wmlAs<WmlParagraph>(block);
            // A table or other block cannot be an entry, so it ends the contents and is kept after
            // them.
            if (!paragraph) {
                close();
                blocks.push_back(block);
                continue;
            }
            const WmlParagraphProps& props = *paragraph->properties;
            const bool isInstruction = WordToc::isTocInstruction(
                props.fieldInstruction ? std::optional<std::u16string_view>(*props.fieldInstruction) : std::nullopt);
            std::optional<std::u16string_view> style =
                props.styleId ? std::optional<std::u16string_view>(*props.styleId) : std::nullopt;
            const bool tocLike =
                isInstruction || WordToc::tocLevelFromStyle(style) || WordToc::isTocHeadingStyle(style);
            if (!open && tocLike) {
                auto [from, to] = range(*paragraph);
                // A second contents paragraph does not come here while one is open, so a styled
                // heading and the field below it end up in the same block.
                open = std::make_shared<WmlToc>(from, to);
            } else if (open && !(tocLike || props.fieldBegin || props.fieldEnd)) {
                // A paragraph without a contents style still belongs when a field begins or ends
                // in it; one with none of these marks is ordinary text.
                close();
                blocks.push_back(block);
                continue;
            } else if (open) {
                // Contents opened by a styled heading take their levels from the instruction once
                // it turns up.
                if (isInstruction) std::tie(open->minLevel, open->maxLevel) = range(*paragraph);
            } else {
                blocks.push_back(block);
                continue;
            }
            // Counting starts once, so a later instruction within the same contents does not set
            // the depth back.
            if (isInstruction && !fieldDepth) fieldDepth = 0;
            const int closed = props.fieldsClosedFromBefore, left = props.fieldsLeftOpen;
            bool closes = false;
            if (fieldDepth) {
                // Whether the contents field ended: none of its fields is open after this paragraph.
                *fieldDepth = std::max(*fieldDepth - closed, 0) + left;
                // Depth 0 is not enough by itself: an instruction paragraph that leaves nothing
                // open but holds no field end keeps the contents going.
                closes = *fieldDepth == 0 && props.fieldEnd;
            } else {
                closes = closed > 0; // a contents of styled paragraphs inside a field that ends here
            }
            // What follows the end of a field begun earlier (a page break, the first words of the
            // text) is no part of the contents: it stays, as the paragraph after them.
            std::shared_ptr<WmlParagraph> after = closes && closed > 0 ? splitAfterFieldEnd(*paragraph) : nullptr;
            // The split has to come first, or the text after the field's end would be absorbed
            // along with the entry.
            WordToc::absorbResult(*open, paragraph);
            if (closes) {
                // The contents must be pushed before the split-off paragraph to keep the reading
                // order.
                close();
                if (after) blocks.push_back(std::move(after));
            }
        }
        // Contents still open at the end of the section are closed here, so they do not run on
        // into the next one.
        close();
        section->blocks.assign(std::move(blocks));
    }
}

void WordDeserializer::recordRevisions(WordReadContext& context) {
    if (context.revisions.empty()) return;
    std::unordered_map<const WmlParagraph*, int> indexOf;
    int index = 0;
    // Paragraphs are matched by identity, not by content, so two with the same text keep their own
    // indexes.
    for (const auto& paragraph : context.document->paragraphs()) indexOf.emplace(paragraph.get(), index++);
    // Changes in paragraphs outside the body (headers, footers, paragraphs replaced by a drawing)
    // have no index to stand at; they keep tracking on but are not listed. Ids continue from the
    // largest present, as recording one change at a time would number them, without rescanning
    // the list for every change.
    WmlDocument& document = *context.document;
    int largest = 0;
    for (const auto& revision : document.revisions) largest = std::max(largest, revision.id);
    for (auto& revision : context.revisions) {
        auto found = indexOf.find(revision.paragraph.get());
        if (found == indexOf.end()) continue;
        // At the largest int the id stays put instead of overflowing.
        if (largest < INT32_MAX) ++largest;
        document.revisions.push_back({largest, revision.kind, found->second, revision.start, revision.end,
                                      std::move(revision.text), std::move(revision.author)});
    }
    document.trackRevisions = true;
    context.revisions.clear();
}

// Undoes three XML escapes in a single pass, so text that was escaped twice loses one layer only:
// "&amp;lt;" becomes "&lt;" and not "<". Other entities are kept as written, and bytes that are
// not valid UTF-8 give an empty text.
std::u16string WordDeserializer::unescapeWatermark(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, 4) == "&lt;") {
            out += '<';
            i += 4;
        } else if (text.substr(i, 4) == "&gt;") {
            out += '>';
            i += 4;
        } else if (text.substr(i, 5) == "&amp;") {
            out += '&';
            i += 5;
        } else {
            out += text[i++];
        }
    }
    if (findInvalidUtf8(out) != std::string::npos) return {};
    return utf8ToUtf16(out);
}

// Looks in the watermark part first and then in the headers, where the first non-empty `string`
// attribute replaces whatever the part gave. It relies on the headers having been loaded by the
// earlier passes.
void WordDeserializer::readWatermark(WordReadContext& context) {
    OpcPackage& package = context.package;
    if (PackagePart* part = package.getPart("/word/watermark.xml")) {
        if (auto text = elementTextAfter(bytesText(part->bytes()), "<w:watermark", "</w:watermark>"))
            context.document->watermarkText = unescapeWatermark(*text);
    }
    // Header parts that no section read hold no bytes and are passed over.
    for (const auto& part : package.parts()) {
        if (!part->loaded() || part->name().find("/word/header") == std::string::npos) continue;
        auto value = stringAttribute(bytesText(part->bytes()));
        if (!value || value->empty()) continue;
        context.document->watermarkText = unescapeWatermark(*value);
        return;
    }
}

void WordDeserializer::readSettingsFlags(WordReadContext& context) {
    PackagePart* settings =
        WordXml::partByType(context.package, context.mainPart, "/relationships/settings", "/word/settings.xml");
    if (!settings) return;
    // Each flag follows its own element's value: a `w:val="0"` elsewhere in the settings says
    // nothing about tracking.
    auto reader = XmlPullReader::fromUtf8(settings->bytes());
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement || !WordXml::isMain(reader)) continue;
        std::string_view name = reader.localName();
        if (name == "trackRevisions") {
            context.document->trackRevisions = WordParagraphReader::onOff(WordXml::w(reader, "val"));
        } else if (name == "evenAndOddHeaders" && WordParagraphReader::onOff(WordXml::w(reader, "val"))) {
            // The flag is document-wide but each section holds its own copy, so the sections must
            // all be in place by now. An element that says off changes nothing.
            for (const auto& section : context.document->sections) section->evenAndOddHeaders = true;
        }
    }
}

} // namespace kivo
