/*
 * Turns formula tokens into a syntax tree by precedence climbing. The method expression reads one
 * operand through prefix, then keeps taking operators that bind tightly enough, calling itself for
 * each right side; prefix calls back into it for signs, parentheses and, through call, for
 * arguments. They all share the position pos_, which only moves forward. The depth passed down
 * limits the recursion of the parser, while the height passed back up limits the finished tree.
 */
#include "office_engine/sheet/formula/formula_parser.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf8_text.h"

#include <algorithm>

namespace kivo::sheet {

namespace {

// A higher number binds tighter, and -1 stops the loop in expression. The range operator is tested
// first because formulaOperatorOf does not know it.
int bindingPower(std::u16string_view op) {
    if (op == u":") return 60;
    std::optional<FormulaOperator> o = formulaOperatorOf(op);
    if (!o) return -1;
    switch (*o) {
    case FormulaOperator::concatenate: return 20;
    case FormulaOperator::add:
    case FormulaOperator::subtract: return 30;
    case FormulaOperator::multiply:
    case FormulaOperator::divide: return 40;
    case FormulaOperator::power: return 50;
    default: return 10; // the comparisons
    }
}

// Indexed by the value of FormulaOperator in both directions, so the order must match the enum's
// declaration.
constexpr std::u16string_view kOperatorTexts[] = {u"+", u"-",  u"*", u"/",  u"^", u"&",
                                                  u"=", u"<>", u"<", u"<=", u">", u">="};

constexpr int kPercentPower = 60;
// Above the power operator and the percent sign, so a sign applies first: -2^2 is read as (-2)^2,
// which is 4.
constexpr int kPrefixPower = 70;

[[noreturn]] void fail(const std::string& message) {
    throw FormatException(message);
}

// A reference token split at its last "!" into the sheet and the A1 part.
std::pair<std::optional<std::u16string>, std::u16string_view> splitSheet(std::u16string_view text) {
    // Searching from the end keeps a quoted sheet name that itself contains "!" in one piece.
    size_t bang = text.rfind(u'!');
    if (bang == std::u16string_view::npos) return {std::nullopt, text};
    // The second part is a view into the token's text, so it must be used while the tokens live.
    return {unquoteSheetName(text.substr(0, bang)), text.substr(bang + 1)};
}

} // namespace

std::u16string_view formulaOperatorText(FormulaOperator op) {
    return kOperatorTexts[size_t(op)];
}

std::optional<FormulaOperator> formulaOperatorOf(std::u16string_view text) {
    for (size_t i = 0; i < std::size(kOperatorTexts); ++i)
        if (kOperatorTexts[i] == text) return FormulaOperator(i);
    return std::nullopt;
}

std::u16string unquoteSheetName(std::u16string_view prefix) {
    // The length test keeps a lone apostrophe from counting as both the opening and the closing
    // quote.
    if (prefix.size() > 1 && prefix.front() == u'\'' && prefix.back() == u'\'') {
        std::u16string out;
        std::u16string_view inner = prefix.substr(1, prefix.size() - 2);
        for (size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            if (inner[i] == u'\'' && i + 1 < inner.size() && inner[i + 1] == u'\'') ++i;
        }
        return out;
    }
    return std::u16string(prefix);
}

FormulaParser::FormulaParser(std::vector<FormulaToken> tokens, FormulaArena* arena)
    : tokens_(std::move(tokens)), arena_(arena) {
    // A closing eof token is guaranteed because peek indexes tokens_ without a bounds check.
    if (tokens_.empty() || tokens_.back().kind != FormulaTokenKind::eof)
        tokens_.push_back({FormulaTokenKind::eof, u"", std::nullopt, 0, 0});
}

const FormulaToken& FormulaParser::advance() {
    const FormulaToken& t = tokens_[pos_];
    // Never moves past the last token, so reading on at the end yields eof again and again.
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
}

void FormulaParser::checkDepth(int depth) {
    if (depth > kMaxFormulaDepth) fail("Formula nests deeper than " + std::to_string(kMaxFormulaDepth) + " levels");
}

FormulaNodePtr FormulaParser::parse() {
    return expression(0, 1).node;
}

// Takes only operators whose power is at least minPower. In 1+2*3 the plus has power 30 and reads
// its right side with 31; the star has 40, so it joins that side and gives 1+(2*3).
FormulaParser::Parsed FormulaParser::expression(int minPower, int depth) {
    checkDepth(depth);
    Parsed left = prefix(depth);
    while (peek().kind == FormulaTokenKind::op) {
        // A reference into tokens_ that is read again after advance and the recursive call, so the
        // token list must not change during parsing.
        const std::u16string& op = peek().text;
        if (op == u"%") {
            // An operand of a sign is read with power 70 and leaves the percent sign to its
            // caller, so -5% is (-5)%.
            if (minPower > kPercentPower) break;
            advance();
            left.height += 1;
            checkDepth(left.height);
            left.node =
                make<BinaryNode>(FormulaOperator::divide, std::move(left.node), make<LiteralNode>(int64_t(100)));
            continue;
        }
        int power = bindingPower(op);
        if (power < 0 || power < minPower) break;
        advance();
        // Passing the same power makes "^" group to the right, 2^3^2 being 2^9 = 512. One more
        // makes the others group to the left, so 8-3-2 is 5-2 = 3.
        Parsed right = expression(op == u"^" ? power : power + 1, depth + 1);
        if (op == u":") {
            auto* a = dynamic_cast<const CellNode*>(left.node.get());
            auto* b = dynamic_cast<const CellNode*>(right.node.get());
            if (!a || !b) fail("Invalid range");
            // A sheet named on either corner holds for the whole range, the left one winning when
            // both have one.
            auto sheet = a->sheet ? a->sheet : b->sheet;
            left.node = make<RangeNode>(SmlRange(a->ref, b->ref), std::move(sheet));
            left.height = 1;
            continue;
        }
        left.height = std::max(left.height, right.height) + 1;
        // A long chain is built by the loop without recursion, yet its tree leans ever deeper to
        // the left: 1001 added numbers have height 1001 and are refused here.
        checkDepth(left.height);
        left.node = make<BinaryNode>(*formulaOperatorOf(op), std::move(left.node), std::move(right.node));
    }
    return left;
}

// The caller must have seen the "(" that follows the name.
FormulaParser::Parsed FormulaParser::call(std::u16string name, int depth) {
    advance(); // "("
    std::vector<FormulaNodePtr> args;
    int height = 1;
    if (peek().kind != FormulaTokenKind::rparen) {
        while (true) {
            // Each argument must be an expression, so an empty one, as in F(1,), fails in prefix.
            Parsed arg = expression(0, depth + 1);
            height = std::max(height, arg.height + 1);
            args.push_back(std::move(arg.node));
            if (peek().kind != FormulaTokenKind::comma) break;
            advance();
        }
    }
    if (peek().kind == FormulaTokenKind::rparen) advance();
    checkDepth(height);
    return {make<CallNode>(std::move(name), std::move(args)), height};
}

FormulaParser::Parsed FormulaParser::prefix(int depth) {
    checkDepth(depth);
    const FormulaToken& t = advance();
    switch (t.kind) {
    case FormulaTokenKind::number: return {make<LiteralNode>(*t.number), 1};
    case FormulaTokenKind::string: return {make<LiteralNode>(t.text), 1};
    case FormulaTokenKind::boolTrue: return {make<LiteralNode>(true), 1};
    case FormulaTokenKind::boolFalse: return {make<LiteralNode>(false), 1};
    case FormulaTokenKind::name:
        if (peek().kind == FormulaTokenKind::lparen) return call(asciiUpper(t.text), depth);
        return {make<NamedRangeNode>(t.text), 1};
    case FormulaTokenKind::cell: {
        // Some function names look like cells, LOG10 for one; only the "(" after them tells.
        if (peek().kind == FormulaTokenKind::lparen) return call(asciiUpper(t.text), depth);
        auto [sheet, a1] = splitSheet(t.text);
        return {make<CellNode>(SmlCellRef::parse(a1), std::move(sheet)), 1};
    }
    case FormulaTokenKind::range: {
        auto [sheet, a1] = splitSheet(t.text);
        return {make<RangeNode>(SmlRange::parse(a1), std::move(sheet)), 1};
    }
    case FormulaTokenKind::op: {
        if (t.text == u"-" || t.text == u"+") {
            const FormulaOperator op = t.text == u"-" ? FormulaOperator::subtract : FormulaOperator::add;
            Parsed operand = expression(kPrefixPower, depth + 1);
            checkDepth(operand.height + 1);
            return {make<UnaryNode>(op, std::move(operand.node)), operand.height + 1};
        }
        fail("Unexpected operator " + utf16ToUtf8(t.text));
    }
    case FormulaTokenKind::lparen: {
        // Parentheses add no node, so they use up depth but leave the height as it is.
        Parsed inner = expression(0, depth + 1);
        if (peek().kind == FormulaTokenKind::rparen) advance();
        return inner;
    }
    case FormulaTokenKind::comma:
    case FormulaTokenKind::rparen:
    case FormulaTokenKind::eof: break;
    }
    fail("Unexpected token " + utf16ToUtf8(t.text));
}

// The parser and its tokens end with this call. A tree made in an arena must not outlive that
// arena.
FormulaNodePtr parseFormula(std::u16string_view text, FormulaArena* arena) {
    return FormulaParser(FormulaLexer(text).tokenize(), arena).parse();
}

} // namespace kivo::sheet
