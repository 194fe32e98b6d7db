#pragma once

#include "office_engine/word/omml_node.h"

#include <vector>

namespace kivo {

// The slot walk and character-level editing of equations. Stateless: every call walks the tree
// anew, so answers always match the tree as it is.
class OmmlEdit {
public:
    // Every argument sequence, depth-first and pre-order: a sequence, then the sequences inside it.
    // Index 0 is the root. A structure contributes its arguments in its fixed order (fraction:
    // num, den; script: base, sub, sup; radical: deg, e; n-ary: sub, sup, e; matrix: cells row by
    // row; limit: e, lim; the others: e); absent optional arguments are left out, hidden limits
    // are not.
    static std::vector<OmmlSeq*> slots(OmmlSeq& root);
    static std::vector<const OmmlSeq*> slots(const OmmlSeq& root);
};

} // namespace kivo
