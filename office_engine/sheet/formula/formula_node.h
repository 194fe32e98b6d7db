#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kivo::sheet {

enum class FormulaNodeKind { literal, cell, range, namedRange, unary, binary, call };

// A node of a parsed formula. Trees are immutable once built and at most kMaxFormulaDepth deep,
// so every walk over them may recurse.
class FormulaNode {
public:
    explicit FormulaNode(FormulaNodeKind kind) : kind_(kind) {}
    virtual ~FormulaNode() = default;
    FormulaNodeKind kind() const { return kind_; }

private:
    FormulaNodeKind kind_;
};

using FormulaNodePtr = std::unique_ptr<const FormulaNode>;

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
};

class RangeNode : public FormulaNode {
public:
    RangeNode(SmlRange r, std::optional<std::u16string> s)
        : FormulaNode(FormulaNodeKind::range), range(r), sheet(std::move(s)) {}
    const SmlRange range; // corners as written
    const std::optional<std::u16string> sheet;
};

class NamedRangeNode : public FormulaNode {
public:
    explicit NamedRangeNode(std::u16string n) : FormulaNode(FormulaNodeKind::namedRange), name(std::move(n)) {}
    const std::u16string name; // as written
};

class UnaryNode : public FormulaNode {
public:
    UnaryNode(std::u16string o, FormulaNodePtr x) : FormulaNode(FormulaNodeKind::unary), op(std::move(o)), operand(std::move(x)) {}
    const std::u16string op; // "+" or "-"
    const FormulaNodePtr operand;
};

class BinaryNode : public FormulaNode {
public:
    BinaryNode(std::u16string o, FormulaNodePtr l, FormulaNodePtr r)
        : FormulaNode(FormulaNodeKind::binary), op(std::move(o)), left(std::move(l)), right(std::move(r)) {}
    const std::u16string op;
    const FormulaNodePtr left;
    const FormulaNodePtr right;
};

class CallNode : public FormulaNode {
public:
    CallNode(std::u16string n, std::vector<FormulaNodePtr> a)
        : FormulaNode(FormulaNodeKind::call), name(std::move(n)), args(std::move(a)) {}
    const std::u16string name; // upper case
    const std::vector<FormulaNodePtr> args;
};

} // namespace kivo::sheet
