/*
 * Collects part texts and relationships in two maps and turns them into a zipped package on
 * request. The starting deck supplies a theme, a master and a layout, the static functions produce
 * the XML of single parts, and added slides are numbered by how many came before. Tests change the
 * public maps freely up to the moment the bytes are made, because the presentation part, the slide
 * list and the relationship parts are generated only then. Text is inserted without XML escaping,
 * so callers pass markup or text that is already valid.
 */
#pragma once

// Small presentation packages built inside tests: a deck of slides on one layout and master by
// default, with every part replaceable, so that each fixture shows one behaviour.

#include "office_engine/opc/opc_package.h"
#include "tests/office_engine/support/package_builder.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

// Declares the prefixes a, r and p that the fragments passed to the functions below rely on. It
// does not end in a space, which matters to whatever is appended to it.
inline constexpr std::string_view kPmlNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// One line of a relationships part. The target is written as given, so an internal one is relative
// to the folder of its source part, as in "../theme/theme1.xml".
struct DeckRelationship {
    std::string id;
    std::string type; // the last segment of the type ("slide", "image")
    std::string target;
    // Adds TargetMode="External", which marks the target as something outside the package.
    bool external = false;
};

class SlideDeckBuilder {
public:
    // The relationship types' common start; the Strict spelling for Strict decks.
    std::string typeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string relationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

    // Part name (without leading "/") to text.
    std::map<std::string, std::string> parts;
    // Source part name to its relationships.
    std::map<std::string, std::vector<DeckRelationship>> relationships;

    // Slide ids as written inside `p:sldIdLst`, and what follows the list in the presentation.
    std::vector<std::string> slideIds;
    // Goes in verbatim behind the slide list, and is ignored when a test supplies its own
    // presentation part.
    std::string afterSlideList = "<p:sldSz cx=\"12192000\" cy=\"6858000\"/>";

    // A deck whose slides all use layout 1 on master 1 with theme 1.
    static SlideDeckBuilder standard() {
        SlideDeckBuilder deck;
        deck.parts["ppt/theme/theme1.xml"] = theme("4472C4", "000000", "FFFFFF");
        // Two placeholders with distinct positions, a title at y 10 and a body with idx 1 at y 30,
        // so a test can tell which one a slide's shape took its place from.
        deck.parts["ppt/slideMasters/slideMaster1.xml"] = master(
            "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title\"/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
            "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"10\" y=\"10\"/><a:ext cx=\"100\" cy=\"10\"/></a:xfrm>"
            "</p:spPr></p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Body\"/><p:nvPr>"
            "<p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"10\" y=\"30\"/>"
            "<a:ext cx=\"100\" cy=\"50\"/></a:xfrm></p:spPr></p:sp>");
        deck.relationships["ppt/slideMasters/slideMaster1.xml"] = {
            {"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}, {"rId2", "theme", "../theme/theme1.xml"}};
        // The layout has no shapes of its own, which leaves the master as the one source of
        // placeholder geometry in the standard deck.
        deck.parts["ppt/slideLayouts/slideLayout1.xml"] = layout("Title and Content", "");
        deck.relationships["ppt/slideLayouts/slideLayout1.xml"] = {
            {"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}};
        return deck;
    }

    // Colours are hex digits without "#". The parameters come in the order accent1, dk1, lt1,
    // which is not their order in the XML. The dark colour is written as a system colour with its
    // last value, the other two as plain RGB.
    static std::string theme(const char* accent1, const char* dk1, const char* lt1) {
        return std::string(
                   "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                   "<a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" "
                   "lastClr=\"") +
               dk1 + "\"/></a:dk1><a:lt1><a:srgbClr val=\"" + lt1 +
               "\"/></a:lt1><a:dk2><a:srgbClr val=\"44546AFF\"/></a:dk2><a:accent1><a:srgbClr val=\"" + accent1 +
               "\"/></a:accent1></a:clrScheme></a:themeElements></a:theme>";
    }

    // The colour map is a whole element, so passing an empty string leaves it out.
    static std::string master(
        const std::string& tree,
        const std::string& colorMap = "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\"/>") {
        return "<p:sldMaster " + std::string(kPmlNamespaces) + "><p:cSld><p:spTree>" + tree + "</p:spTree></p:cSld>" +
               colorMap + "</p:sldMaster>";
    }

    static std::string layout(const std::string& name, const std::string& tree) {
        return "<p:sldLayout " + std::string(kPmlNamespaces) + "><p:cSld name=\"" + name + "\"><p:spTree>" + tree +
               "</p:spTree></p:cSld></p:sldLayout>";
    }

    // The root attributes follow the namespaces directly and therefore must begin with a space.
    // Whatever belongs inside the slide data ahead of the shape tree, such as a background, goes
    // into beforeTree.
    static std::string slide(const std::string& tree, const std::string& rootAttributes = "",
                             const std::string& beforeTree = "") {
        return "<p:sld " + std::string(kPmlNamespaces) + rootAttributes + "><p:cSld>" + beforeTree + "<p:spTree>" +
               tree + "</p:spTree></p:cSld></p:sld>";
    }

    // Adds slide N (1-based, in order) on layout 1 with its relationship from the presentation.
    void addSlide(const std::string& text, std::vector<DeckRelationship> extra = {}) {
        // All numbers derive from the slides added so far: the first gets slide1.xml, rId100 and
        // slide id 256, the second slide2.xml, rId101 and 257. Slide ids start at 256 because the
        // format allows none lower.
        const std::string n = std::to_string(slideIds.size() + 1);
        const std::string id = "rId" + std::to_string(100 + slideIds.size());
        relationships["ppt/presentation.xml"].push_back({id, "slide", "slides/slide" + n + ".xml"});
        slideIds.push_back("<p:sldId id=\"" + std::to_string(255 + slideIds.size() + 1) + "\" r:id=\"" + id + "\"/>");
        parts["ppt/slides/slide" + n + ".xml"] = text;
        // The layout relationship is put in for the caller, so the extra ones must not use the id
        // rIdLayout.
        extra.insert(extra.begin(), {"rIdLayout", "slideLayout", "../slideLayouts/slideLayout1.xml"});
        relationships["ppt/slides/slide" + n + ".xml"] = std::move(extra);
    }

    std::shared_ptr<ByteBuffer> bytes() const {
        Members members;
        members.push_back({"_rels/.rels", relationshipsPart({{"rId1", "officeDocument", "ppt/presentation.xml"}})});
        std::string list;
        for (const auto& id : slideIds) list += id;
        // A presentation part set by the test wins; adding the generated one as well would put the
        // same name into the zip twice.
        if (!parts.contains("ppt/presentation.xml"))
            members.push_back({"ppt/presentation.xml", "<p:presentation " + std::string(kPmlNamespaces) +
                                                           "><p:sldIdLst>" + list + "</p:sldIdLst>" + afterSlideList +
                                                           "</p:presentation>"});
        for (const auto& [name, text] : parts) members.push_back({name, text});
        for (const auto& [source, list] : relationships) {
            // Relationships live in a _rels folder beside their source: ppt/slides/slide1.xml gets
            // ppt/slides/_rels/slide1.xml.rels. A source without a folder gets _rels at the root.
            const size_t slash = source.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : source.substr(0, slash + 1);
            const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
            members.push_back({folder + "_rels/" + file + ".rels", relationshipsPart(list)});
        }
        return zipOf(members);
    }

    std::unique_ptr<OpcPackage> open() const { return OpcPackage::openBytes(bytes()); }

private:
    // Prefixes each short type with typeBase, including that of the package's root relationship,
    // so changing that one field respells the relationship types of the whole deck.
    std::string relationshipsPart(const std::vector<DeckRelationship>& list) const {
        std::string text = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (const auto& r : list)
            text += "<Relationship Id=\"" + r.id + "\" Type=\"" + typeBase + r.type + "\" Target=\"" + r.target + "\"" +
                    (r.external ? " TargetMode=\"External\"" : "") + "/>";
        return text + "</Relationships>";
    }
};

} // namespace kivo::testing
