#pragma once

#include "office_engine/word/laid_out_omml.h"
#include "office_engine/word/omml_equation.h"

#include <string_view>

namespace kivo {

// Lays out an equation without fonts: every advance comes from a fixed per-character width
// model, so the result depends only on the tree and the font size, on every machine and thread.
class OmmlLayout {
public:
    // The equation's root painted at (8, 6) inside a box with a margin around the ink.
    static LaidOutOmml layout(const OmmlEquation& equation, double fontSize);
};

// The estimated advance of a text at a font size; an empty text measures 0.35 of the size.
double ommlMeasure(std::u16string_view text, double size);
// The estimated advance of one code point.
double _ommlAdvance(char32_t codePoint, double size);

} // namespace kivo
