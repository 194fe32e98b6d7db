/*
 * Streams the styles part into one working record, published as a shared copy when its style ends,
 * and later bakes the merged styles into paragraphs and runs. Both halves share the context's
 * style registry. Baking comes last: it reaches the paragraphs already in the document and in its
 * sections' headers and footers, so any added afterwards keep their unresolved values.
 */
#include "office_engine/word/word_style_reader.h"

#include "office_engine/word/word_paragraph_reader.h"

namespace kivo {

void WordStyleReader::readStyles(WordReadContext& context) {
    PackagePart* part =
        WordXml::partByType(context.package, context.mainPart, "/relationships/styles", "/word/styles.xml");
    if (!part) return;
    const std::string name = part->name();
    auto reader = XmlPullReader::fromUtf8(part->bytes());
    std::vector<WmlStyleRef>& extras = context.styles.extras();
    extras.clear();
    context.document->styles.clear();

    // Set from a style's start to its end, which is how the loop knows it is inside one; a style
    // with a missing or empty id is never published.
    std::optional<std::u16string> id;
    WmlStyle current;
    auto inStyle = [&] { return id.has_value(); };
    while (reader.next()) {
        XmlEventType type = reader.eventType();
        std::string_view local = reader.localName();
        if (type == XmlEventType::endElement) {
            if (local != "style" || !id || id->empty()) continue;
            current.id = *id;
            if (current.name.empty()) current.name = *id;
            if (current.arabicName.empty()) current.arabicName = current.name;
            auto style = std::make_shared<WmlStyle>(current);
            context.document->styles.push_back(style);
            // No document is passed, so this asks about built-ins and earlier extras. A file's own
            // "Heading1" therefore stays out of the extras but is in the document's list, which
            // look-ups try first.
            if (!context.styles.byId(style->id)) extras.push_back(style);
            id.reset();
            continue;
        }
        if (type != XmlEventType::startElement) continue;
        // Conditional table formatting uses the same element names as the style itself; if it were
        // not skipped, it would overwrite the style's own values.
        if (local == "tblStylePr") {
            WordXml::skipElement(reader);
        } else if (local == "style") {
            id = WordXml::w(reader, "styleId");
            current = WmlStyle();
        } else if (local == "name" && inStyle()) {
            current.name = WordXml::w(reader, "val").value_or(u"");
            current.arabicName = current.name;
        } else if (local == "basedOn" && inStyle()) {
            current.basedOn = WordXml::w(reader, "val");
        } else if ((local == "numId" || local == "ilvl") && inStyle()) {
            auto value = WordXml::w(reader, "val");
            auto number = value ? WordXml::parseInteger(*value) : std::nullopt;
            std::optional<int> parsed;
            // Out of range or unreadable numbers leave the value unset instead of wrapping.
            if (number && *number >= INT32_MIN && *number <= INT32_MAX) parsed = int(*number);
            (local == "numId" ? current.numId : current.ilvl) = parsed;
        } else if (local == "ind" && inStyle()) {
            auto twips = [&](std::string_view first, std::string_view second) {
                auto value = WordXml::w(reader, first);
                if (!value && !second.empty()) value = WordXml::w(reader, second);
                return context.length(value, 20, "style indent", name).value_or(0);
            };
            // A missing side becomes 0 and the whole indent counts as given, so a style with just
            // a left indent of 720 gets 36 points there and inherits no right indent from its
            // parent.
            current.indent =
                WmlIndent{twips("left", "start"), twips("right", "end"), twips("firstLine", {}), twips("hanging", {})};
        } else if (local == "rFonts") {
            // This branch and those after it make no inStyle test: document defaults met before
            // the first style land in the working record and are wiped when that style starts.
            if (auto ascii = WordXml::w(reader, "ascii"))
                current.asciiFont = std::move(ascii);
            else if (auto hAnsi = WordXml::w(reader, "hAnsi"))
                current.asciiFont = std::move(hAnsi);
            if (auto cs = WordXml::w(reader, "cs")) current.csFont = std::move(cs);
        } else if (local == "jc") {
            current.justification = WordParagraphReader::jc(WordXml::w(reader, "val"));
        } else if (local == "spacing") {
            if (auto before = context.length(WordXml::w(reader, "before"), 20, "style space before", name))
                current.spaceBefore = *before;
            if (auto after = context.length(WordXml::w(reader, "after"), 20, "style space after", name))
                current.spaceAfter = *after;
        } else if (local == "outlineLvl") {
            auto value = WordXml::w(reader, "val");
            auto level = value ? WordXml::parseInteger(*value) : std::nullopt;
            // The file counts outline levels from 0, headings from 1: 0 becomes heading 1 and 8
            // heading 9. The value 9, body text, sets none.
            if (level && *level >= 0 && *level <= 8) current.headingLevel = int(*level) + 1;
        } else if (local == "b") {
            current.bold = WordParagraphReader::onOff(WordXml::w(reader, "val"));
        } else if (local == "i") {
            current.italic = WordParagraphReader::onOff(WordXml::w(reader, "val"));
        } else if (local == "color") {
            if (auto value = WordXml::w(reader, "val")) current.color = std::move(*value);
        } else if (local == "sz") {
            auto value = WordXml::w(reader, "val");
            auto halfPoints = value ? WordXml::parseInteger(*value) : std::nullopt;
            // 23 half-points give 11.5 points; a value out of range keeps the size already held.
            if (halfPoints && *halfPoints > 0 && *halfPoints <= 100000) current.size = double(*halfPoints) / 2;
        }
    }
}

void WordStyleReader::applyDocumentStyles(WordReadContext& context) {
    WmlDocument& document = *context.document;
    for (const auto& paragraph : document.paragraphs())
        WordStyles::resolveOntoParagraph(*paragraph, &document, context.boldOff, context.italicOff, &context.styles);
    for (const auto& section : document.sections)
        for (WmlStory* story : {&section->header, &section->footer, &section->firstHeader, &section->firstFooter,
                                &section->evenHeader, &section->evenFooter})
            for (const auto& paragraph : *story)
                WordStyles::resolveOntoParagraph(*paragraph, &document, context.boldOff, context.italicOff,
                                                 &context.styles);
    // The sets hold addresses, which later records may reuse. Once they are empty, a second baking
    // would turn bold back on in runs that had switched it off, so bake once per read.
    context.boldOff.clear();
    context.italicOff.clear();
}

} // namespace kivo
