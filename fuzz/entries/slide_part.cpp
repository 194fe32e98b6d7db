// Feeds arbitrary bytes to the presentation reader as a slide part: the shape tree with a colour
// map, the background and the hidden flag. Only the engine's own exceptions may come out.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/slide/serial/slide_deserializer.h"
#include "office_engine/slide/shapes/drawingml_shape_reader.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

void kivo::fuzz::slidePart(const uint8_t* data, size_t size) {
    using namespace kivo::slide;
    static const PmlColorMap colors = {{u"accent1", u"4472C4"}, {u"bg1", u"FFFFFF"}, {u"tx1", u"000000"}};
    const kivo::ByteView bytes(std::make_shared<kivo::ByteBuffer>(data, data + size));
    try {
        PmlShapeSet positioned;
        std::vector<kivo::OfficeIssue> issues;
        kivo::XmlPullReader reader = kivo::XmlPullReader::fromUtf8(bytes);
        auto shapes = DrawingmlShapeReader::parseSlideShapes(reader, {&colors, &positioned, &issues, "/fuzz.xml"});
        (void)shapes.size();
        (void)SlideDeserializer::backgroundColor(bytes);
    } catch (const kivo::EngineException&) {
    }
    (void)SlideDeserializer::isHiddenSlide(std::string_view(reinterpret_cast<const char*>(data), size));
}
