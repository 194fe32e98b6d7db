#pragma once

#include "office_engine/word/omml_node.h"

#include <string_view>

namespace kivo {

// The one-line text form in which a slot's content is typed, such as x^2+1/2 or \alpha_i. Every
// input is accepted: characters the grammar has no use for become upright text, and none is lost.
class OmmlLinear {
public:
    static OmmlSeq parse(std::u16string_view text);
};

} // namespace kivo
