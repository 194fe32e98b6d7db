#include "office_engine/slide/anim/pml_motion_io.h"

namespace kivo::slide {

void parseSlideMotion(XmlPullReader& reader, PmlSlide& slide) {
    (void)reader;
    (void)slide;
}

} // namespace kivo::slide
