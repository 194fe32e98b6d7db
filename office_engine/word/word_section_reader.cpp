/*
 * Turns section properties and block content controls into document objects. A section is read in
 * two steps: the scan fills the page settings and collects header and footer ids, then each id is
 * resolved to its part and parsed into a flat list of paragraphs. Header reading shares state
 * through the context: a byte budget, a depth that stops sections inside headers, and queues that
 * are emptied into the story. Filling in absent headers walks the document's section list, so it
 * comes after the sections are read.
 */
#include "office_engine/word/word_section_reader.h"

#include "office_engine/base/utf8_text.h"
#include "office_engine/word/word_paragraph_reader.h"
#include "office_engine/word/word_table_reader.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr std::u16string_view kFramePrefix = u"kivoFrame:";

// The header and footer ids of one `w:sectPr`, by kind.
struct StoryIds {
    std::optional<std::u16string> header, footer, firstHeader, firstFooter, evenHeader, evenFooter;
};

// A reference without a relationship id leaves an earlier one of its kind in place; otherwise the
// last one wins. A missing type compares unequal to both names and so counts as the default kind,
// as does an unknown one.
void remember(StoryIds& ids, const XmlPullReader& reader, bool header) {
    auto id = WordXml::relationshipId(reader);
    if (!id) return;
    auto type = WordXml::w(reader, "type");
    if (type == u"first")
        (header ? ids.firstHeader : ids.firstFooter) = std::move(id);
    else if (type == u"even")
        (header ? ids.evenHeader : ids.evenFooter) = std::move(id);
    else
        (header ? ids.header : ids.footer) = std::move(id);
}

// A missing or unknown value gives nextPage, so "nextColumn" starts a new page too.
WmlSectionBreakKind breakKindOf(const std::optional<std::u16string>& value) {
    if (value == u"continuous") return WmlSectionBreakKind::continuous;
    if (value == u"oddPage") return WmlSectionBreakKind::oddPage;
    if (value == u"evenPage") return WmlSectionBreakKind::evenPage;
    return WmlSectionBreakKind::nextPage;
}

// The paragraphs of a text box, its nested text boxes' included, in reading order.
void appendFrameParagraphs(const WmlBlockList& blocks, WmlStory& story) {
    for (const auto& block : blocks)
        if (auto paragraph = wmlAs<WmlParagraph>(block)) story.push_back(std::move(paragraph));
}

} // namespace

void WordSectionReader::readSectPr(WordReadContext& context, XmlPullReader& reader, WmlSection& section) {
    const std::string& part = context.mainPart;
    StoryIds ids;
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "pgSz") {
            // Starts from the section's present size, so a missing height keeps the old height
            // while the width changes. Values are in twentieths of a point: a width of 12240 is
            // 612 points.
            WmlPageSize size = section.pageSize;
            size.width = context.length(WordXml::w(reader, "w"), 20, "page width", part).value_or(size.width);
            size.height = context.length(WordXml::w(reader, "h"), 20, "page height", part).value_or(size.height);
            section.pageSize = size;
        } else if (name == "pgMar") {
            auto side = [&](std::string_view local, double fallback) {
                return context.length(WordXml::w(reader, local), 20, "page margin", part).value_or(fallback);
            };
            // Unlike the page size, margins start afresh: a side left out takes its fixed
            // fallback, whatever the section held before.
            WmlPageMargins margins;
            margins.top = side("top", 72);
            margins.bottom = side("bottom", 72);
            margins.left = side("left", 72);
            margins.right = side("right", 72);
            margins.header = side("header", 36);
            margins.footer = side("footer", 36);
            section.margins = margins;
        } else if (name == "cols") {
            // More columns than any page can show would only multiply layout work.
            int64_t count = context.wholeNumber(WordXml::w(reader, "num"), "column count", part).value_or(1);
            // Clamped before narrowing to int, so a huge count cannot wrap: 0 becomes 1 and 500
            // becomes 64.
            section.columns = int(std::clamp<int64_t>(count, 1, 64));
            if (auto space = context.length(WordXml::w(reader, "space"), 20, "column spacing", part))
                section.columnSpacing = *space;
            section.columnSeparator = WordXml::w(reader, "sep") == u"1";
        } else if (name == "headerReference") {
            remember(ids, reader, true);
        } else if (name == "footerReference") {
            remember(ids, reader, false);
        } else if (name == "type") {
            section.breakKind = breakKindOf(WordXml::w(reader, "val"));
        } else if (name == "titlePg") {
            section.titlePage = true;
        } else if (name == "lnNumType") {
            section.lineNumbers = true;
        }
    });
    // A section break inside a header names headers of its own; following them could loop
    // through the same parts without end, and a header shows no sections anyway.
    if (context.storyDepth > 0) return;
    auto read = [&](const std::optional<std::u16string>& id, WmlStory& story, WmlVisualList& visuals) {
        if (!id) return;
        for (auto& paragraph : readStoryByRid(context, part, *id, visuals)) story.push_back(std::move(paragraph));
    };
    // All six draw on one byte budget in this order, so the default header is served first when
    // the budget is short.
    read(ids.header, section.header, section.headerVisuals);
    read(ids.footer, section.footer, section.footerVisuals);
    read(ids.firstHeader, section.firstHeader, section.firstHeaderVisuals);
    read(ids.firstFooter, section.firstFooter, section.firstFooterVisuals);
    read(ids.evenHeader, section.evenHeader, section.evenHeaderVisuals);
    read(ids.evenFooter, section.evenFooter, section.evenFooterVisuals);
}

WmlStory WordSectionReader::readStoryByRid(WordReadContext& context, std::string_view sourcePart,
                                           std::u16string_view id, WmlVisualList& visuals) {
    WmlStory story;
    PackagePart* storyPart = WordXml::partById(context.package, sourcePart, id);
    if (!storyPart) return story;
    // The raw part size is charged before parsing, and again each time the part is read for
    // another section. A refused part is not charged: with 10 bytes left, one of 12 is skipped and
    // a later one of 8 is still read.
    const uint64_t size = storyPart->bytes().size();
    if (context.storyBytes + size > kWordStoryBudget) {
        context.issue(OfficeIssueCode::invalidAttribute, "header and footer text beyond the read's budget was skipped",
                      storyPart->name());
        return story;
    }
    context.storyBytes += size;
    WordStoryScope scope(context);
    const std::string name = storyPart->name();
    auto reader = XmlPullReader::fromUtf8(storyPart->bytes());
    // Paragraph reading leaves pictures, equations and frames on the context. Emptying the queues
    // after each paragraph puts a text box's words right behind its anchor and keeps them from
    // spilling into whatever is read next.
    auto takeQueued = [&] {
        for (auto& visual : context.pendingVisuals) visuals.push_back(std::move(visual));
        context.pendingVisuals.clear();
        context.pendingEquations.clear();
        // Headers hold no frames; a text box there (a page number in a footer box, often) keeps
        // its text as header paragraphs after the paragraph anchoring it.
        for (const auto& frame : context.pendingFrames) appendFrameParagraphs(frame->blocks, story);
        context.pendingFrames.clear();
    };
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement) continue;
        // The loop goes through the whole part, so paragraphs inside tables and controls are found
        // without handling those containers. The namespace test passes over a "p" from another
        // vocabulary, such as drawing text.
        if (reader.localName() != "p" || !WordXml::isMain(reader)) continue;
        story.push_back(WordParagraphReader::readParagraph(context, reader, name));
        takeQueued();
    }
    // A part without paragraphs never reaches the call in the loop; this one still leaves the
    // queues empty.
    takeQueued();
    return story;
}

void WordSectionReader::ensureHeadersFooters(WordReadContext& context) {
    const RelationshipCollection& rels = context.package.relationshipsFor(context.mainPart);
    // Matches the end of the type because its beginning differs between the transitional and
    // strict forms of the format. The size test comes first, as the subtraction would wrap for a
    // shorter type and compare would throw.
    auto firstOf = [&](std::string_view suffix) -> std::optional<std::u16string> {
        for (const auto& rel : rels.relationships)
            if (rel.type.size() >= suffix.size() &&
                rel.type.compare(rel.type.size() - suffix.size(), suffix.size(), suffix) == 0)
                return utf8ToUtf16(rel.id);
        return std::nullopt;
    };
    auto header = firstOf("/relationships/header");
    auto footer = firstOf("/relationships/footer");
    for (const auto& section : context.document->sections) {
        // A header holding pictures alone counts as present. The part is parsed anew for each
        // section lacking one, and each reading is charged to the budget.
        if (header && section->header.empty() && section->headerVisuals.empty())
            section->header = readStoryByRid(context, context.mainPart, *header, section->headerVisuals);
        if (footer && section->footer.empty() && section->footerVisuals.empty())
            section->footer = readStoryByRid(context, context.mainPart, *footer, section->footerVisuals);
    }
}

std::vector<std::shared_ptr<WmlBlock>> WordSectionReader::readSdt(WordReadContext& context, XmlPullReader& reader,
                                                                  std::string_view part) {
    WordNestingGuard guard(context);
    // Nested controls recurse through this method, so the guard bounds the depth; past the limit a
    // control yields no blocks.
    if (guard.tooDeep(reader, part)) return {};
    WmlBlockList content;
    std::u16string tag;
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "tag") {
            if (auto value = WordXml::w(reader, "val")) tag = std::move(*value);
        } else if (name == "p" && WordXml::isMain(reader)) {
            context.addParagraph(content, WordParagraphReader::readParagraph(context, reader, part));
        } else if (name == "tbl" && WordXml::isMain(reader)) {
            if (auto table = WordTableReader::readTable(context, reader, part)) content.push_back(std::move(table));
        } else if (name == "sdt" && WordXml::isMain(reader)) {
            // Nested blocks are spliced in at their place, which keeps the list flat; a nested
            // frame control arrives as one block.
            for (auto& block : readSdt(context, reader, part)) content.push_back(std::move(block));
        }
    });
    if (tag.starts_with(kFramePrefix)) return {frameFromTag(tag, std::move(content))};
    return content.items();
}

std::shared_ptr<WmlFrame> WordSectionReader::frameFromTag(std::u16string_view tag, WmlBlockList blocks) {
    std::vector<std::u16string_view> fields;
    // Cuts by length without checking the prefix, which readSdt has done; the minimum keeps substr
    // from throwing on a shorter tag.
    std::u16string_view rest = tag.substr(std::min(tag.size(), kFramePrefix.size()));
    // Empty fields are kept so that later ones hold their positions: "10,,300" gives x 10, the
    // default y of 72, width 300 and the default height of 120.
    for (size_t start = 0;;) {
        size_t comma = rest.find(u',', start);
        if (comma == std::u16string_view::npos) {
            fields.push_back(rest.substr(start));
            break;
        }
        fields.push_back(rest.substr(start, comma - start));
        start = comma + 1;
    }
    auto number = [&](size_t index, double fallback) {
        if (index >= fields.size()) return fallback;
        return WordXml::parseDecimal(fields[index]).value_or(fallback);
    };
    auto colour = [&](size_t index) -> std::optional<std::u16string> {
        if (index >= fields.size() || fields[index].empty()) return std::nullopt;
        return std::u16string(fields[index]);
    };
    WmlFrameAnchor anchor = fields.size() > 4 && fields[4] == u"margin" ? WmlFrameAnchor::margin : WmlFrameAnchor::page;
    WmlFrameWrap wrap = fields.size() > 5 && fields[5] == u"square" ? WmlFrameWrap::square : WmlFrameWrap::none;
    return std::make_shared<WmlFrame>(number(0, 72), number(1, 72), number(2, 200), number(3, 120), anchor, wrap,
                                      colour(6), colour(7), std::move(blocks));
}

} // namespace kivo
