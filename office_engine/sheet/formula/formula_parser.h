#pragma once

#include "office_engine/sheet/formula/formula_arena.h"
#include "office_engine/sheet/formula/formula_lexer.h"
#include "office_engine/sheet/formula/formula_node.h"

#include <string_view>
#include <vector>

namespace kivo::sheet {

// How deep a formula may nest (parentheses, prefix signs, calls, and the operator tree itself);
// deeper input is a format error, so no walk over a tree can exhaust the stack.
inline constexpr int kMaxFormulaDepth = 1000;

// Builds the syntax tree of a formula by operator precedence. Lenient at the end: parsing stops at
// the first token that cannot continue the expression, and a missing ")" is accepted. Malformed
// input raises FormatException ("Unexpected token …", "Unexpected operator …", "Invalid range",
// "Invalid A1 reference: …", "Invalid double", or the depth limit).
class FormulaParser {
public:
    // Nodes are made in `arena` when one is given, on the heap otherwise.
    explicit FormulaParser(std::vector<FormulaToken> tokens, FormulaArena* arena = nullptr);
    FormulaNodePtr parse();

private:
    // A node with the height of its tree.
    struct Parsed {
        FormulaNodePtr node;
        int height;
    };
    Parsed expression(int minPower, int depth);
    Parsed prefix(int depth);
    Parsed call(std::u16string name, int depth);
    const FormulaToken& peek() const { return tokens_[pos_]; }
    const FormulaToken& advance();
    static void checkDepth(int depth);
    template <typename T, typename... Args>
    FormulaNodePtr make(Args&&... args) {
        if (arena_) return arena_->make<T>(std::forward<Args>(args)...);
        return FormulaNodePtr(new T(std::forward<Args>(args)...));
    }

    std::vector<FormulaToken> tokens_;
    FormulaArena* arena_ = nullptr;
    size_t pos_ = 0;
};

FormulaNodePtr parseFormula(std::u16string_view text, FormulaArena* arena = nullptr);

// The sheet name of a reference prefix: enclosing apostrophes removed and doubled ones made
// single ('it''s' → it's); anything else unchanged.
std::u16string unquoteSheetName(std::u16string_view prefix);

} // namespace kivo::sheet
