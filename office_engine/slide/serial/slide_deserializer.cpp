/*
 * Reads a presentation package into a model in two stages. The presentation part gives the slide
 * part names, the section entries and the slide size; each slide part is then read for shapes,
 * background, motion, hidden flag, media and notes. SlideDeserializer::read drives both stages and
 * keeps one SlideTemplates and one MediaCache for the whole run, so slides share parsed layouts,
 * picture bytes and charts. Shapes have to be in a slide before its media are bound, and the
 * layout list is gathered after the last slide.
 */
#include "office_engine/slide/serial/slide_deserializer.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/slide/anim/pml_motion_io.h"
#include "office_engine/slide/serial/pml_package_names.h"
#include "office_engine/slide/serial/pml_part_text.h"
#include "office_engine/slide/serial/slide_templates.h"
#include "office_engine/slide/shapes/drawingml_shape_reader.h"
#include "office_engine/visual/drawingml_visual_io.h"
#include "office_engine/xml/xml_pull_reader.h"

namespace kivo::slide {

namespace {

constexpr std::string_view kPresentationPart = "/ppt/presentation.xml";

std::string_view asText(const ByteView& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Relationships by id, the first of an id winning, for look-ups that would otherwise scan the
// whole list once per slide or shape.
std::unordered_map<std::string_view, const PackageRelationship*> indexById(
    const RelationshipCollection& relationships) {
    // Keys and values point into the collection, so it has to outlive the index and stay unchanged
    // while the index is used.
    std::unordered_map<std::string_view, const PackageRelationship*> index;
    for (const auto& relationship : relationships.relationships) index.emplace(relationship.id, &relationship);
    return index;
}

const PackageRelationship* findById(const std::unordered_map<std::string_view, const PackageRelationship*>& index,
                                    std::u16string_view id) {
    auto found = index.find(utf16ToUtf8(id));
    return found == index.end() ? nullptr : found->second;
}

// A slide size attribute: a whole number replaces the current size; anything else keeps it, so a
// damaged size does not keep the deck from opening.
void readSize(const XmlPullReader& reader, std::string_view name, int64_t& size, std::vector<OfficeIssue>* issues) {
    auto value = reader.getAttribute(name);
    if (!value) return;
    if (auto parsed = parseIntegerText(*value)) {
        size = *parsed;
        return;
    }
    DrawingmlShapeReader::recordIssue(
        issues,
        "slide size " + std::string(name) + " \"" + utf16ToUtf8(value->substr(0, 40)) + "\" is not a whole number",
        kPresentationPart);
}

// The relationship id of a `sldId`: the last `id` attribute in the relationships namespace.
std::optional<std::u16string> slideRelationshipId(const XmlPullReader& reader) {
    // A sldId normally carries a plain numeric id as well as the prefixed relationship id; the
    // namespace test tells them apart. There is no early exit, so a later match replaces an
    // earlier one.
    std::optional<std::u16string> id;
    for (const auto& attribute : reader.attributes())
        if (attribute.local(reader.source()) == "id" &&
            PmlPackageNames::isRelationshipsNamespace(reader.namespaceUriOf(attribute)))
            id = attribute.decodedValue(reader.source());
    return id;
}

// The slides' part names in show order, with the sections and the slide size. The slides are the
// entries of the slide list; an extension list repeats them (in its section list) without adding
// slides of its own.
std::vector<std::string> readPresentationPart(OpcPackage& package, PackagePart& part, PmlPresentation& presentation,
                                              std::vector<OfficeIssue>* issues) {
    const RelationshipCollection& relationships = package.relationshipsFor(kPresentationPart);
    const auto byId = indexById(relationships);
    std::vector<std::string> slideParts;
    XmlPullReader reader = XmlPullReader::fromUtf8(PmlPartText::utf8Xml(part));
    // Elements are compared by local name, and a section list in an extension has its own sldIdLst
    // and sldId. The depth count keeps those from opening or closing the real list or adding
    // slides.
    int extensionDepth = 0;
    bool inSlideList = false;
    bool inSectionList = false;
    while (reader.next()) {
        const XmlEventType type = reader.eventType();
        if (type == XmlEventType::endElement) {
            const std::string_view name = reader.localName();
            if (name == "extLst" && extensionDepth > 0)
                --extensionDepth;
            else if (name == "sldIdLst" && extensionDepth == 0)
                inSlideList = false;
            else if (name == "sectionLst")
                inSectionList = false;
            continue;
        }
        if (type != XmlEventType::startElement) continue;
        const std::string_view name = reader.localName();
        if (name == "extLst") {
            if (!reader.isEmptyElement()) ++extensionDepth;
        } else if (name == "sldIdLst") {
            if (extensionDepth == 0) inSlideList = true;
        } else if (name == "sldId") {
            if (!inSlideList || extensionDepth > 0) continue;
            // The fallback name comes from the position in the list: the third entry gives
            // /ppt/slides/slide3.xml. It stands when the entry has no relationship id, the id is
            // unknown or the relationship is not of the slide type.
            std::string partName = "/ppt/slides/slide" + std::to_string(slideParts.size() + 1) + ".xml";
            if (auto id = slideRelationshipId(reader)) {
                const PackageRelationship* relationship = findById(byId, *id);
                if (relationship && PmlPackageNames::isRelationshipType(relationship->type, "slide"))
                    partName = relationships.resolve(*relationship);
            }
            slideParts.push_back(std::move(partName));
            // Both lists grow together, so name i belongs to slide i of the model, and read relies
            // on this. The slide is added even if its part later turns out to be missing.
            presentation.slides.push_back(std::make_shared<PmlSlide>());
        } else if (name == "sectionLst") {
            inSectionList = !reader.isEmptyElement();
        } else if (name == "sldSection" || (name == "section" && inSectionList)) {
            // Only an entry with default values is added; the section's attributes and slides are
            // not read.
            presentation.sections.push_back({});
        } else if (name == "sldSz") {
            readSize(reader, "cx", presentation.slideWidth, issues);
            readSize(reader, "cy", presentation.slideHeight, issues);
        }
    }
    return slideParts;
}

// The notes: the texts of the notes slide's shapes, trimmed, the empty ones dropped, one a line.
std::u16string readNotes(OpcPackage& package, const std::string& slidePart, SlideTemplates& templates,
                         std::vector<OfficeIssue>* issues) {
    auto notesName = templates.target(slidePart, "notesSlide");
    PackagePart* notesPart = notesName ? package.getPart(*notesName) : nullptr;
    if (!notesPart) return {};
    XmlPullReader reader = XmlPullReader::fromUtf8(PmlPartText::utf8Xml(*notesPart));
    DrawingmlShapeReadOptions options;
    options.issues = issues;
    options.part = notesPart->name();
    std::u16string notes;
    for (const auto& shape : DrawingmlShapeReader::parseSlideShapes(reader, options)) {
        const std::u16string_view text = trimView16(shape->text);
        if (text.empty()) continue;
        // The break goes in front of each text but the first, so none trails: " A ", "" and "B"
        // become A, a line break and B.
        if (!notes.empty()) notes.push_back(u'\n');
        notes += text;
    }
    return notes;
}

bool isSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

// Searches the text directly instead of running an XML reader, and answers false when the root tag
// is not found or has no end.
bool SlideDeserializer::isHiddenSlide(std::string_view xml) {
    const size_t open = xml.find("<p:sld");
    if (open == std::string_view::npos) return false;
    const size_t close = xml.find('>', open);
    if (close == std::string_view::npos) return false;
    const std::string_view tag = xml.substr(open, close - open);
    // Each hit on the four letters is checked, and the search goes on after a false one. In
    // showMasterSp="0" show="0" the first hit is followed by M, not an equals sign, so the second
    // one decides.
    for (size_t at = tag.find("show"); at != std::string_view::npos; at = tag.find("show", at + 1)) {
        // A word character in front means the hit is the tail of a longer name.
        if (at > 0 && isAsciiWordChar(uint8_t(tag[at - 1]))) continue;
        size_t i = at + 4;
        while (i < tag.size() && isSpaceByte(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && isSpaceByte(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        ++i;
        const std::string_view rest = tag.substr(i);
        // The closing quote has to follow directly, so 0 matches but 01 does not. The size test
        // comes first because the character after the value is read.
        for (std::string_view value : {std::string_view("0"), std::string_view("false")})
            if (rest.size() > value.size() && rest.starts_with(value) &&
                (rest[value.size()] == '"' || rest[value.size()] == '\''))
                return true;
    }
    return false;
}

// Skips everything until bg starts, then takes the first srgbClr. The value is returned as
// written, without a check for hex digits, and a background given only by a theme colour yields an
// empty string.
std::u16string SlideDeserializer::backgroundColor(const ByteView& slideXml) {
    XmlPullReader reader = XmlPullReader::fromUtf8(slideXml);
    bool inBackground = false;
    while (reader.next()) {
        const XmlEventType type = reader.eventType();
        if (type == XmlEventType::startElement) {
            const std::string_view name = reader.localName();
            if (!inBackground)
                inBackground = name == "bg";
            else if (name == "srgbClr")
                return reader.getAttribute("val").value_or(u"");
        } else if (type == XmlEventType::endElement && inBackground && reader.localName() == "bg") {
            // Stopping at the end of bg keeps the colours of shapes further on from being taken
            // for the background.
            break;
        }
    }
    return {};
}

// The relationships have to be those of the slide's own part, since ids are unique only within one
// part. The cache is keyed by part address, so it must not be used beyond the life of those parts.
void SlideDeserializer::bindSlideMedia(PmlSlide& slide, OpcPackage& package,
                                       const RelationshipCollection& relationships, MediaCache& cache) {
    const auto byId = indexById(relationships);
    for (const auto& shape : slide.shapes) {
        if (!shape->embedRelId || shape->embedRelId->empty()) continue;
        const PackageRelationship* relationship = findById(byId, *shape->embedRelId);
        // A linked file (an external target) is no part of the package: the shape keeps its
        // picture visual without bytes.
        if (!relationship || relationship->targetMode == RelationshipTargetMode::external) continue;
        PackagePart* part = package.getPart(relationships.resolve(*relationship));
        if (!part) continue;
        // DrawingML lengths are in English Metric Units, 12700 to a point: a cx of 914400 gives a
        // width of 72.
        const double width = double(shape->transform.cx) / 12700;
        const double height = double(shape->transform.cy) / 12700;
        if (PmlPackageNames::isRelationshipType(relationship->type, "image")) {
            // This refers to the shape's own pointer, so it stops meaning the old visual once that
            // pointer is replaced at the end of the branch. Everything to carry over has to be
            // taken before then.
            const auto& previous = shape->visual;
            auto visual = std::make_shared<OfficeVisual>(previous ? previous->kind : OfficeVisualKind::picture);
            visual->title = previous ? previous->title : shape->name;
            // The first look-up inserts a null pointer, which is then filled. Later shapes with
            // the same part share this buffer, so changing it in place would change them all.
            auto& bytes = cache.images[part];
            if (!bytes) bytes = std::make_shared<ByteBuffer>(part->readBytes());
            visual->imageBytes = bytes;
            visual->width = width;
            visual->height = height;
            if (previous) visual->picture = previous->picture.copy();
            shape->visual = std::move(visual);
        } else if (PmlPackageNames::isRelationshipType(relationship->type, "chart")) {
            auto& chart = cache.charts[part];
            if (!chart) chart = DrawingmlVisualIo::parseChart(PmlPartText::text(*part), u"Chart", height, width);
            // Each shape gets its own copy because the size set below belongs to that shape alone.
            auto visual = chart->copy();
            visual->width = width;
            visual->height = height;
            shape->visual = std::move(visual);
        }
    }
}

std::shared_ptr<PmlPresentation> SlideDeserializer::read(OpcPackage& package, std::vector<OfficeIssue>* issues) {
    auto presentation = std::make_shared<PmlPresentation>(std::vector<std::shared_ptr<PmlSlide>>{});
    PackagePart* main = package.getPart(kPresentationPart);
    if (!main) return presentation;
    const std::vector<std::string> slideParts = readPresentationPart(package, *main, *presentation, issues);

    SlideTemplates templates(package, issues);
    MediaCache media;
    // matchPlaceholder takes a list by reference, so a layout without a master needs a real empty
    // list here, not a null pointer.
    static const std::vector<std::shared_ptr<PmlShape>> kNoPlaceholders;
    for (size_t i = 0; i < slideParts.size(); ++i) {
        PackagePart* part = package.getPart(slideParts[i]);
        if (!part) continue; // the slide stays blank
        PmlSlide& slide = *presentation->slides[i];
        const std::string partName = part->name();
        // These bytes are gone through from the start for shapes, background, motion and hidden
        // flag, so the view has to stay valid through all four.
        const ByteView bytes = PmlPartText::utf8Xml(*part);

        // Stays null when the slide names no layout or the layout part is missing; the slide then
        // uses the default colours and its placeholders inherit no position.
        std::shared_ptr<const SlideTemplate> layout;
        if (auto layoutName = templates.target(partName, "slideLayout")) layout = templates.layout(*layoutName);

        PmlShapeSet positioned;
        XmlPullReader reader = XmlPullReader::fromUtf8(bytes);
        auto shapes = DrawingmlShapeReader::parseSlideShapes(
            reader, {layout ? &layout->colors : &templates.defaultColors(), &positioned, issues, partName});
        if (layout) {
            slide.layoutName = layout->name;
            // The layout's list comes first, so the nearer template wins and the master serves
            // only placeholders that the layout cannot match.
            SlideTemplates::inheritPlaceholders(
                shapes, positioned,
                {&layout->placeholders, layout->master ? &layout->master->placeholders : &kNoPlaceholders});
        }
        slide.shapes.insert(slide.shapes.end(), shapes.begin(), shapes.end());

        slide.background = backgroundColor(bytes);
        XmlPullReader motion = XmlPullReader::fromUtf8(bytes);
        parseSlideMotion(motion, slide);
        slide.hidden = isHiddenSlide(asText(bytes));

        const RelationshipCollection& relationships = package.relationshipsFor(partName);
        bindSlideMedia(slide, package, relationships, media);
        slide.notes = readNotes(package, partName, templates, issues);
    }

    auto layouts = templates.allLayouts();
    // An empty result keeps the layouts the presentation was constructed with.
    if (!layouts.empty()) presentation->layouts = std::move(layouts);
    return presentation;
}

} // namespace kivo::slide
