#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo::sheet {

class SmlWorksheet;
struct FormulaFunctionSpec;

enum class FormulaNodeKind { literal, cell, range, namedRange, unary, binary, call };

// The operators of a formula. Declaration order is the operators' index order; a unary node uses
// `add` and `subtract` for its sign.
enum class FormulaOperator : uint8_t {
    add,
    subtract,
    multiply,
    divide,
    power,
    concatenate,
    equal,
    notEqual,
    less,
    lessOrEqual,
    greater,
    greaterOrEqual
};

// The operator as a formula writes it ("+", "<>", "&" …).
std::u16string_view formulaOperatorText(FormulaOperator op);
// The binary operator a token spells; none for "%", ":" and anything else.
std::optional<FormulaOperator> formulaOperatorOf(std::u16string_view text);

// What a reference node names in one workbook, seen from the sheet of the formula, as the bind
// pass resolved it: evaluation then reads the sheet and range here instead of looking up sheet
// names, defined names and tables by their text each time. A binding is valid only for the sheet
// it was made for, while the workbook's sheets, names and tables stay as they were; a node bound
// for another sheet, or never bound, is resolved from its text.
struct FormulaBinding {
    enum class Kind : uint8_t {
        unbound,
        target, // `sheet` and `range`
        span,   // a three-dimensional prefix: resolved from the text when read
        error,  // names nothing: `error` is the formula's result
    };
    Kind kind = Kind::unbound;
    const SmlWorksheet* boundFor = nullptr;
    SmlWorksheet* sheet = nullptr;
    SmlRange range;
    std::u16string_view error;
    // Whether a table reference names it; the dependency order leaves those to evaluation.
    bool table = false;

    bool isFor(const SmlWorksheet* formulaSheet) const { return kind != Kind::unbound && boundFor == formulaSheet; }
};

class FormulaNode;

// Ends a node's life: a node made on the heap is deleted, one made in a FormulaArena is only
// destroyed, its memory going when the arena goes.
struct FormulaNodeDeleter {
    void operator()(const FormulaNode* node) const;
};

using FormulaNodePtr = std::unique_ptr<const FormulaNode, FormulaNodeDeleter>;

// A node of a parsed formula. Trees are immutable once built, apart from the bindings of their
// reference nodes and the functions of their calls, which the bind pass fills in; they are at most
// kMaxFormulaDepth deep, so every walk over them may recurse.
class FormulaNode {
public:
    explicit FormulaNode(FormulaNodeKind kind) : kind_(kind) {}
    virtual ~FormulaNode() = default;
    FormulaNodeKind kind() const { return kind_; }

private:
    friend class FormulaArena;
    friend struct FormulaNodeDeleter;
    FormulaNodeKind kind_;
    bool inArena_ = false;
};

inline void FormulaNodeDeleter::operator()(const FormulaNode* node) const {
    if (node->inArena_)
        node->~FormulaNode();
    else
        delete node;
}

// A number (double), a text, a boolean, or the whole number 100 that the percent operator divides
// by.
class LiteralNode : public FormulaNode {
public:
    using Value = std::variant<double, std::u16string, bool, int64_t>;
    explicit LiteralNode(Value v) : FormulaNode(FormulaNodeKind::literal), value(std::move(v)) {}
    const Value value;
};

class CellNode : public FormulaNode {
public:
    CellNode(SmlCellRef r, std::optional<std::u16string> s)
        : FormulaNode(FormulaNodeKind::cell), ref(r), sheet(std::move(s)) {}
    const SmlCellRef ref;                      // "$" signs dropped
    const std::optional<std::u16string> sheet; // unquoted
    mutable FormulaBinding binding;            // only with a sheet name
};

class RangeNode : public FormulaNode {
public:
    RangeNode(SmlRange r, std::optional<std::u16string> s)
        : FormulaNode(FormulaNodeKind::range), range(r), sheet(std::move(s)) {}
    const SmlRange range; // corners as written
    const std::optional<std::u16string> sheet;
    mutable FormulaBinding binding; // only with a sheet name
};

// A defined name, a table reference ("Sales[Amount]") or a whole-row or whole-column reference
// ("A:C", "Data!3:5"), told apart when bound; or a LET name, seen only while evaluating.
class NamedRangeNode : public FormulaNode {
public:
    explicit NamedRangeNode(std::u16string n) : FormulaNode(FormulaNodeKind::namedRange), name(std::move(n)) {}
    const std::u16string name; // as written
    mutable FormulaBinding binding;
};

class UnaryNode : public FormulaNode {
public:
    UnaryNode(FormulaOperator o, FormulaNodePtr x)
        : FormulaNode(FormulaNodeKind::unary), op(o), operand(std::move(x)) {}
    const FormulaOperator op; // add or subtract
    const FormulaNodePtr operand;
};

class BinaryNode : public FormulaNode {
public:
    BinaryNode(FormulaOperator o, FormulaNodePtr l, FormulaNodePtr r)
        : FormulaNode(FormulaNodeKind::binary), op(o), left(std::move(l)), right(std::move(r)) {}
    const FormulaOperator op;
    const FormulaNodePtr left;
    const FormulaNodePtr right;
};

class CallNode : public FormulaNode {
public:
    CallNode(std::u16string n, std::vector<FormulaNodePtr> a)
        : FormulaNode(FormulaNodeKind::call), name(std::move(n)), args(std::move(a)) {}
    const std::u16string name; // upper case
    const std::vector<FormulaNodePtr> args;
    // The function the name means with this many arguments (null: none); looked up on the first
    // call, as function names never change meaning.
    mutable const FormulaFunctionSpec* function = nullptr;
    mutable bool functionResolved = false;
};

} // namespace kivo::sheet
