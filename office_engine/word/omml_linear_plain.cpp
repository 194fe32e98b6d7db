#include "office_engine/word/omml_linear_plain.h"

#include <utility>
#include <vector>

namespace kivo {

std::u16string OmmlLinearPlain::collect(const OmmlSeq& sequence) {
    std::u16string result;
    // Explicit stack of (sequence, next child) so that nesting depth costs no call stack.
    std::vector<std::pair<const OmmlSeq*, size_t>> stack{{&sequence, 0}};
    while (!stack.empty()) {
        auto& [seq, index] = stack.back();
        if (index >= seq->children.size()) {
            stack.pop_back();
            continue;
        }
        const OmmlNode* child = seq->children[index++].get();
        if (const auto* text = dynamic_cast<const OmmlText*>(child))
            result += text->text;
        else if (const auto* nested = dynamic_cast<const OmmlSeq*>(child))
            stack.emplace_back(nested, 0);
    }
    return result;
}

} // namespace kivo
