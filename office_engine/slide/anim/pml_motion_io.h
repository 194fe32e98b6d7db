#pragma once

#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <cstddef>

namespace kivo::slide {

// The most animations one slide keeps. Every effect costs the show work on each frame, so a part
// that lists more than any deck needs stops adding them here instead of slowing every frame.
inline constexpr size_t kMaxSlideAnimations = 20000;

// The motion of one slide from its part, in one pass of the pull reader: the transition into the
// slide (`p:transition`) and the effects of its timing tree (`p:timing`). Appends one animation per
// effect that names both a preset and a shape, in document order; replaces the slide's transition
// only when a transition kind was recognised. The package reader calls it once per slide, after
// the slide's shapes. Malformed XML raises the pull reader's error.
//
// Elements are recognised by local name and attributes by local name under any prefix, so the
// choice and the fallback of an alternate-content block are both read (the last transition
// element's duration counts) and `p14:dur` is found as `dur`.
void parseSlideMotion(XmlPullReader& reader, PmlSlide& slide);

} // namespace kivo::slide
