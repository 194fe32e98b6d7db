#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/opc/office_issue.h"
#include "office_engine/slide/model/pml_presentation.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

namespace kivo {
class OpcPackage;
class PackagePart;
class RelationshipCollection;
} // namespace kivo

namespace kivo::slide {

// Turns an opened presentation package into a presentation: the slides that "/ppt/presentation.xml"
// lists, each with its shapes, layout name, background colour, hidden flag, notes, pictures and
// charts; placeholders without a position of their own take their layout's or master's. Reads
// transitional and Strict packages alike. Nothing is written back.
//
// Tolerant: a missing part leaves defaults in place, and a value that does not parse (a slide
// size, a shape id) keeps the current one and is listed in `issues`. Malformed XML, text that is
// not UTF-8 and archive errors end the read with their exceptions.
class SlideDeserializer {
public:
    // Picture bytes and parsed charts by part, so that a picture or chart that many shapes and
    // slides show is copied and parsed once per read, however often a (hostile) deck repeats it.
    struct MediaCache {
        std::unordered_map<const PackagePart*, std::shared_ptr<ByteBuffer>> images;
        std::unordered_map<const PackagePart*, std::shared_ptr<OfficeVisual>> charts;
    };

    static std::shared_ptr<PmlPresentation> read(OpcPackage& package, std::vector<OfficeIssue>* issues = nullptr);

    // Whether the start tag of the slide part's `<p:sld` root holds `show` set to 0 or false.
    static bool isHiddenSlide(std::string_view slideXml);
    // The `val` of the first `srgbClr` inside the slide's `bg`; "" when there is none.
    static std::u16string backgroundColor(const ByteView& slideXml);
    // Pictures and charts for the shapes that name a relationship of their slide.
    static void bindSlideMedia(PmlSlide& slide, OpcPackage& package, const RelationshipCollection& relationships,
                               MediaCache& cache);
};

} // namespace kivo::slide
