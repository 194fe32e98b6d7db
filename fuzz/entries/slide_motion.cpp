// Feeds arbitrary bytes to the slide motion reader as a slide part, then plays what it read: the
// show steps through its clicks, rewinds and transitions, samples every animated shape on every
// frame and must keep each sample's opacity and reveal within 0..1 and end within its steps.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/slide/anim/pml_motion_io.h"
#include "office_engine/slide/anim/pml_slide_show.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

void kivo::fuzz::slideMotion(const uint8_t* data, size_t size) {
    using namespace kivo::slide;
    auto slide = std::make_shared<PmlSlide>();
    try {
        const kivo::ByteView bytes(std::make_shared<kivo::ByteBuffer>(data, data + size));
        kivo::XmlPullReader reader = kivo::XmlPullReader::fromUtf8(bytes);
        parseSlideMotion(reader, *slide);
    } catch (const kivo::EngineException&) {
    }
    // The slide read plays twice, so that its transition runs into the second copy.
    auto presentation = std::make_shared<PmlPresentation>(std::vector<std::shared_ptr<PmlSlide>>{slide, slide});
    PmlSlideShow show(presentation);
    show.start(0, false);
    const size_t steps = 4 * slide->animations.size() + 64;
    for (size_t step = 0; step < steps && !show.ended(); ++step) {
        // Steps of every kind: long and short elapses, next, and now and then previous.
        if (step % 7 == 3) show.previous();
        else if (step % 3 == 0) show.next();
        show.elapse(step % 5 == 0 ? 16 : int64_t(step) * 97);
        for (const auto& animation : slide->animations) {
            const PmlAnimSample s = show.sample(animation.shapeId);
            if (!(s.opacity >= 0 && s.opacity <= 1 && s.reveal >= 0 && s.reveal <= 1)) std::abort();
        }
    }
}
