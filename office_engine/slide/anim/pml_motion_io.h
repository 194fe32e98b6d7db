#pragma once

#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/xml/xml_pull_reader.h"

namespace kivo::slide {

// The motion of one slide from its part: the transition into the slide and the animations of its
// timing tree. The package reader calls it once per slide, after the slide's shapes.
//
// Transitions and animations are not read yet: every slide keeps the default transition and no
// animations, which the slide show plays as a plain cut on demand.
void parseSlideMotion(XmlPullReader& reader, PmlSlide& slide);

} // namespace kivo::slide
