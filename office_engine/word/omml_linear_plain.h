#pragma once

#include "office_engine/word/omml_node.h"

#include <string>

namespace kivo {

// The plain text of a sequence, as used for function names read from markup.
class OmmlLinearPlain {
public:
    // The texts of the sequence's text nodes in order, descending into nested sequences; every
    // structure contributes nothing.
    static std::u16string collect(const OmmlSeq& sequence);
};

} // namespace kivo
