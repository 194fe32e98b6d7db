/*
 * Turns typed linear math such as x^2+1 into an equation tree. The rules call each other from
 * loose to tight binding: readUntil, parseExpr, parseAddend for fractions, parseUnary for roots
 * and n-ary signs, parseScript and parseAtom. They return sequences that the caller splices into
 * its own, so nesting arises where a structure takes an argument. The rules share the read
 * position and the depth counters, and input that fits no rule becomes upright text instead of an
 * error.
 */
#include "office_engine/word/omml_linear.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf16_text.h"

#include <algorithm>
#include <array>
#include <string>

namespace kivo {

namespace {

using Seq = OmmlSeq;

// Taken by _takeWhile as plain predicates on code units.
bool _isDigit(char16_t c) {
    return isAsciiDigit(c);
}
bool _isDigitOrDot(char16_t c) {
    return _isDigit(c) || c == u'.';
}
bool _isAsciiLetter(char16_t c) {
    return isAsciiLetter(c);
}
bool isGreekSmall(char16_t c) {
    // The range covers alpha to omega, the final sigma included; accented Greek letters lie
    // outside it.
    return c >= 0x03B1 && c <= 0x03C9;
}
bool isGreekCapital(char16_t c) {
    return c >= 0x0391 && c <= 0x03A9;
}

bool _isRelOrAdd(char16_t c) {
    // The division sign is not listed. It ends the running expression, and the next round of
    // readUntil takes it as upright text.
    return std::u16string_view(u"+-=\u00B1\u00D7\u00B7\u2260\u2264\u2265\u2248\u2192\u2190").find(c) !=
           std::u16string_view::npos;
}

bool _startsAtom(char16_t c) {
    // Decides whether a neighbour without an operator still belongs to a denominator. Of the Greek
    // letters, pi and theta are listed: 1/2 followed by pi puts pi into the denominator, while
    // alpha in its place follows the fraction.
    return std::u16string_view(u"([{|\\\u221A\u222B\u2211\u220F\u03C0\u221E\u03B8").find(c) !=
               std::u16string_view::npos ||
           _isDigit(c) || _isAsciiLetter(c);
}

bool _isMathItalic(char16_t c) {
    // Greek capitals typed directly come out upright. Those written as commands take the flag from
    // the symbol table instead.
    return _isAsciiLetter(c) || isGreekSmall(c);
}

std::unique_ptr<OmmlText> uprightText(std::u16string text) {
    return std::make_unique<OmmlText>(std::move(text), false, true);
}

void splice(Seq& into, Seq&& from) {
    // Moves the nodes and leaves null pointers behind in the source, which must be dropped
    // afterwards. This flattening keeps "a+b" one sequence of three nodes.
    for (auto& child : from.children) into.children.push_back(std::move(child));
}

Seq single(std::unique_ptr<OmmlNode> node) {
    Seq seq;
    seq.children.push_back(std::move(node));
    return seq;
}

// One-node sequence of a symbol from a command.
Seq _sym(std::u16string text, bool italic = true) {
    return single(std::make_unique<OmmlText>(std::move(text), italic, !italic));
}

struct Symbol {
    std::u16string_view name;
    std::u16string_view text;
    bool italic;
};

// Names are compared as a whole, so neither the order nor a name that begins another, such as inf
// and infty, matters.
constexpr std::array kSymbols = {
    Symbol{u"alpha", u"\u03B1", true},      Symbol{u"beta", u"\u03B2", true},
    Symbol{u"gamma", u"\u03B3", true},      Symbol{u"delta", u"\u03B4", true},
    Symbol{u"epsilon", u"\u03B5", true},    Symbol{u"theta", u"\u03B8", true},
    Symbol{u"lambda", u"\u03BB", true},     Symbol{u"mu", u"\u03BC", true},
    Symbol{u"pi", u"\u03C0", true},         Symbol{u"sigma", u"\u03C3", true},
    Symbol{u"phi", u"\u03C6", true},        Symbol{u"omega", u"\u03C9", true},
    Symbol{u"Gamma", u"\u0393", true},      Symbol{u"Delta", u"\u0394", true},
    Symbol{u"Theta", u"\u0398", true},      Symbol{u"Lambda", u"\u039B", true},
    Symbol{u"Pi", u"\u03A0", true},         Symbol{u"Sigma", u"\u03A3", true},
    Symbol{u"Omega", u"\u03A9", true},      Symbol{u"infty", u"\u221E", false},
    Symbol{u"inf", u"\u221E", false},       Symbol{u"pm", u"\u00B1", false},
    Symbol{u"times", u"\u00D7", false},     Symbol{u"cdot", u"\u00B7", false},
    Symbol{u"le", u"\u2264", false},        Symbol{u"leq", u"\u2264", false},
    Symbol{u"ge", u"\u2265", false},        Symbol{u"geq", u"\u2265", false},
    Symbol{u"ne", u"\u2260", false},        Symbol{u"neq", u"\u2260", false},
    Symbol{u"approx", u"\u2248", false},    Symbol{u"rightarrow", u"\u2192", false},
    Symbol{u"leftarrow", u"\u2190", false},
};

// These are recognised without a backslash. None begins another, so the order is free.
constexpr std::array<std::u16string_view, 6> kFunctions = {u"sin", u"cos", u"tan", u"log", u"ln", u"lim"};

// Recursive descent over the trimmed text, one code unit of look-ahead. `depth_` is the nesting
// of the sequence being filled (the root is 1); no structure is opened that would put a sequence
// deeper than kOmmlMaxDepth, so typed text can neither overflow the stack nor build a tree the
// model's walks refuse. What is refused stays as upright text.
class Parser {
public:
    explicit Parser(std::u16string_view text) : text_(text) {}

    Seq parseAll() {
        Seq result;
        readUntil(result, 0);
        return result;
    }

private:
    // ---- scanning

    void skipSpaces() {
        while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t' || text_[pos_] == u'\n')) ++pos_;
    }
    // The next character after spaces, 0 at the end. A NUL in the text looks like the end to the
    // look-ahead only; the loops run on `atEnd`, and the atom rule still takes it as text.
    char16_t peek() {
        // Looking ahead moves past spaces, tabs and line feeds for good, so they separate tokens
        // but do not reach the tree: "a b" and "ab" give the same nodes.
        skipSpaces();
        return pos_ < text_.size() ? text_[pos_] : 0;
    }
    bool atEnd() {
        skipSpaces();
        return pos_ >= text_.size();
    }
    // One character, a surrogate pair taken whole so that no lone half is created.
    std::u16string take() {
        skipSpaces();
        if (pos_ >= text_.size()) return {};
        size_t length = 1;
        if (isHighSurrogate(text_[pos_]) && pos_ + 1 < text_.size() && isLowSurrogate(text_[pos_ + 1])) length = 2;
        std::u16string taken(text_.substr(pos_, length));
        pos_ += length;
        return taken;
    }
    bool eat(std::u16string_view token) {
        // A plain prefix test that does not check what follows the token. At the end of the text
        // the remaining view is empty, so a token that is not empty fails.
        skipSpaces();
        if (text_.substr(pos_).substr(0, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }
    template <class Test>
    std::u16string _takeWhile(Test test) {
        // Unlike the other scanners this one does not skip spaces, so "1 2" gives two numbers.
        size_t start = pos_;
        while (pos_ < text_.size() && test(text_[pos_])) ++pos_;
        return std::u16string(text_.substr(start, pos_ - start));
    }

    bool isStop(char16_t c) const {
        // A bar is ambiguous: it opens a pair when none is open and closes one otherwise. So
        // "|a|b|c|" reads as two pairs with b between them.
        return c == u')' || c == u']' || c == u'}' || c == u',' || (c == u'|' && barDepth_ > 0);
    }
    bool canNest() const { return depth_ + 1 <= kOmmlMaxDepth; }

    // Runs a parse of an argument sequence one level deeper.
    template <class F>
    Seq nested(F&& parse) {
        // The level counts even if the parse returns an empty sequence, because that sequence
        // still becomes an argument in the tree. depth_ is back at its old value afterwards.
        ++depth_;
        deepest_ = std::max(deepest_, depth_);
        Seq seq = parse();
        --depth_;
        return seq;
    }

    // ---- rules

    // Expressions up to `closer` (0: the end of the text). A character that stops an expression
    // without closing anything (a comma, an unmatched bracket) is kept as upright text, and
    // reading goes on after it.
    void readUntil(Seq& out, char16_t closer) {
        for (;;) {
            // Every round makes progress: either the expression takes something, or it stops at
            // once on a stop character, which is taken below or ends the loop.
            splice(out, parseExpr());
            char16_t c = peek();
            if (atEnd() || (closer != 0 && c == closer)) return;
            // A bar that closes an enclosing bar pair ends an inner bracket too.
            if (c == u'|' && barDepth_ > 0 && closer != u'|') return;
            // In "(a]" the square bracket is kept as text, and reading goes on for the round one.
            if (isStop(c)) out.children.push_back(uprightText(take()));
        }
    }

    Seq parseExpr() {
        Seq seq;
        while (!atEnd()) {
            if (isStop(peek())) break;
            splice(seq, parseAddend());
            char16_t c = peek();
            if (c != 0 && _isRelOrAdd(c)) {
                // Relations and signs stay in the sequence as text and form no structure, so a
                // sign may also lead or repeat.
                seq.children.push_back(uprightText(take()));
                continue;
            }
            if (c == 0 || !_startsAtom(c)) break;
        }
        return seq;
    }

    Seq parseAddend() {
        // How far below this level the left side reaches: each fraction puts it one deeper.
        const int outerDeepest = deepest_;
        // Reset so that deepest_ measures the left operand alone, then joined with the saved value
        // so that enclosing rules still see the greatest depth.
        deepest_ = depth_;
        Seq left = parseUnary();
        int span = deepest_ - depth_;
        deepest_ = std::max(outerDeepest, deepest_);
        // Fractions group to the left: a/b/c becomes a/b over c.
        while (peek() == u'/') {
            if (depth_ + span + 1 > kOmmlMaxDepth) break; // the slash stays as text
            take();
            // The denominator takes a run of neighbours while the numerator is one unary, so
            // "1/2x" puts 2x below the line and "2x/3" leaves the 2 in front of it.
            Seq right = nested([&] { return parseJuxtaposed(); });
            left = single(std::make_unique<OmmlFrac>(std::move(left), std::move(right), OmmlFracType::bar));
            ++span;
            deepest_ = std::max(deepest_, depth_ + span);
        }
        return left;
    }

    Seq parseJuxtaposed() {
        Seq seq = parseUnary();
        for (;;) {
            char16_t c = peek();
            if (c == 0 || isStop(c) || c == u'/' || _isRelOrAdd(c) || !_startsAtom(c)) break;
            splice(seq, parseUnary());
        }
        return seq;
    }

    Seq parseUnary() {
        skipSpaces();
        // At the depth limit the root and n-ary signs are not tried; parseAtom then takes them
        // character by character as text.
        if (canNest()) {
            if (eat(u"\u221A") || eat(u"sqrt") || eat(u"\\sqrt")) {
                // The radicand is one atom: "sqrt 2x" roots the 2 and leaves x after it. Brackets
                // around a longer radicand remain in the tree as a delimiter.
                Seq e = nested([&] { return parseAtom(); });
                return single(std::make_unique<OmmlRad>(std::nullopt, std::move(e)));
            }
            if (auto nary = _tryNary()) return single(std::move(nary));
        }
        return parseScript();
    }

    std::unique_ptr<OmmlNode> _tryNary() {
        struct Operator {
            std::u16string_view token;
            std::u16string_view chr;
        };
        static constexpr Operator operators[] = {{u"\u222B", u"\u222B"}, {u"\\int", u"\u222B"},  {u"\u2211", u"\u2211"},
                                                 {u"\\sum", u"\u2211"},  {u"\u220F", u"\u220F"}, {u"\\prod", u"\u220F"},
                                                 {u"\u222E", u"\u222E"}};
        for (const Operator& op : operators) {
            if (!eat(op.token)) continue;
            std::optional<Seq> sub;
            std::optional<Seq> sup;
            // A subscript is looked for before a superscript, and each takes one atom. A limit
            // that was not typed is marked hidden, so it shows no empty slot.
            if (eat(u"_")) sub = nested([&] { return parseAtom(); });
            if (eat(u"^")) sup = nested([&] { return parseAtom(); });
            Seq e;
            char16_t c = peek();
            // A relation, a sign, a slash or the end leaves the operand empty. Otherwise it is a
            // single unary, and what follows stands beside the n-ary node.
            if (c != 0 && !_isRelOrAdd(c) && c != u'/') e = nested([&] { return parseUnary(); });
            const bool subHide = !sub;
            const bool supHide = !sup;
            return std::make_unique<OmmlNary>(std::u16string(op.chr), std::move(sub), std::move(sup), std::move(e),
                                              subHide, supHide);
        }
        return nullptr;
    }

    Seq parseScript() {
        // The base becomes an argument when a script follows, one level below this one.
        const int outerDeepest = deepest_;
        deepest_ = depth_;
        Seq base = parseAtom();
        const int span = deepest_ - depth_;
        deepest_ = std::max(outerDeepest, deepest_);
        if (depth_ + span + 1 > kOmmlMaxDepth) return base; // a script mark stays as text
        std::optional<Seq> sub;
        std::optional<Seq> sup;
        // "x^10" raises the whole number because a digit run is one atom, while "x^ab" raises the
        // a alone. A mark at the end of the text still makes a script, with an empty argument to
        // fill in.
        if (eat(u"_")) sub = nested([&] { return parseAtom(); });
        if (eat(u"^")) sup = nested([&] { return parseAtom(); });
        if (!sub && !sup) return base;
        deepest_ = std::max(deepest_, depth_ + span + 1);
        OmmlScriptKind kind = sub && sup ? OmmlScriptKind::subSup : sub ? OmmlScriptKind::sub : OmmlScriptKind::sup;
        return single(std::make_unique<OmmlScript>(std::move(base), std::move(sub), std::move(sup), kind));
    }

    Seq parseAtom() {
        if (atEnd()) return {};
        const char16_t c = text_[pos_];
        // At the limit one character is taken as text, which keeps the callers' loops moving
        // without opening a level.
        if (!canNest()) return single(uprightText(take()));
        if (c == u'(' || c == u'[' || c == u'{') {
            const char16_t closer = c == u'(' ? u')' : c == u'[' ? u']' : u'}';
            take();
            Seq content = nested([&] {
                Seq inner;
                readUntil(inner, closer);
                return inner;
            });
            // A missing closer is tolerated, and the node gets both characters anyway: "(a"
            // becomes a complete pair. In "|(a|" the bar ends the round bracket and is left for
            // the outer pair.
            _closeDelim(closer);
            return single(
                std::make_unique<OmmlDelim>(std::u16string(1, c), std::u16string(1, closer), std::move(content)));
        }
        if (c == u'|') {
            take();
            // Must be raised before the content is read, or the closing bar would be taken for the
            // start of a new pair.
            ++barDepth_;
            Seq content = nested([&] {
                Seq inner;
                readUntil(inner, u'|');
                return inner;
            });
            --barDepth_;
            _closeDelim(u'|');
            return single(std::make_unique<OmmlDelim>(u"|", u"|", std::move(content)));
        }
        if (c == u'\\') {
            take();
            return _command();
        }
        // Functions come before identifiers, which would otherwise split "sin" into three letters.
        if (auto func = _tryFunction()) return single(std::move(func));
        if (_isDigit(c)) return single(uprightText(_takeWhile(_isDigitOrDot)));
        if (auto ident = _takeIdent()) return single(std::move(ident));
        return single(uprightText(take()));
    }

    void _closeDelim(char16_t closer) {
        // Compares before taking, so a different stop character stays for the enclosing rule.
        if (peek() == closer) take();
    }

    std::unique_ptr<OmmlNode> _tryFunction() {
        for (std::u16string_view name : kFunctions) {
            if (text_.substr(pos_).substr(0, name.size()) != name) continue;
            size_t after = pos_ + name.size();
            // A letter right after the name rules the function out: "sinx" is four identifiers,
            // while "sin x" and "sin(x)" are functions.
            if (after < text_.size() && _isAsciiLetter(text_[after])) continue;
            pos_ = after;
            // One atom is the argument, so in "sin 2x" the x follows the function. At the end of
            // the text the argument is empty.
            Seq argument = nested([&] { return parseAtom(); });
            return std::make_unique<OmmlFunc>(std::u16string(name), std::move(argument));
        }
        return nullptr;
    }

    std::unique_ptr<OmmlNode> _takeIdent() {
        const char16_t c = text_[pos_];
        if (!_isAsciiLetter(c) && !isGreekSmall(c) && !isGreekCapital(c) && c != u'\u221E') return nullptr;
        ++pos_;
        const bool italic = _isMathItalic(c);
        return std::make_unique<OmmlText>(std::u16string(1, c), italic, !italic);
    }

    // After a backslash.
    Seq _command() {
        // The name is the longest run of letters: "\alpha2" is alpha and then 2, while "\alphab"
        // is an unknown name, kept as text without its backslash.
        const std::u16string name = _takeWhile(_isAsciiLetter);
        for (const Symbol& symbol : kSymbols)
            if (symbol.name == name) return _sym(std::u16string(symbol.text), symbol.italic);
        // Reached when the command stands where a single atom is read, as in "x^\sum"; elsewhere
        // parseUnary has already taken it. The limits here are empty but visible, while those of
        // int are hidden.
        if (name == u"sum" || name == u"prod")
            return single(
                std::make_unique<OmmlNary>(name == u"sum" ? u"\u2211" : u"\u220F", Seq(), Seq(), Seq(), false, false));
        if (name == u"int")
            return single(std::make_unique<OmmlNary>(u"\u222B", std::nullopt, std::nullopt, Seq(), true, true));
        const bool isFunction = name == u"sin" || name == u"cos" || name == u"tan" || name == u"log" || name == u"ln";
        if (isFunction || name == u"lim") {
            Seq argument;
            // A command takes an argument in round brackets and no other, so "\sin x" leaves the
            // argument empty and puts x after it.
            if (peek() == u'(') argument = nested([&] { return parseAtom(); });
            if (isFunction) return single(std::make_unique<OmmlFunc>(name, std::move(argument)));
            return single(std::make_unique<OmmlLimLow>(std::move(argument)));
        }
        // A lone backslash is kept, so that no typed character disappears.
        return single(uprightText(name.empty() ? std::u16string(u"\\") : name));
    }

    std::u16string_view text_;
    size_t pos_ = 0;
    int depth_ = 1;
    int deepest_ = 1;
    // Number of bar pairs open around the read position; isStop and readUntil use it to tell a
    // closing bar from an opening one.
    int barDepth_ = 0;
};

} // namespace

OmmlSeq OmmlLinear::parse(std::u16string_view text) {
    // The parser keeps a view of the text, which therefore has to last for this call; the nodes
    // own copies. "x^2+1" gives a script, a sign and a number, and a blank text gives an empty
    // sequence.
    return Parser(trimView16(text)).parseAll();
}

} // namespace kivo
