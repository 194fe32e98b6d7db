#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// Declaration order is each enum's index order. `inline` is a keyword, hence `inline_`; it still
// prints as "OmmlDisplay.inline".
enum class OmmlDisplay { inline_, display };
enum class OmmlView { professional };
enum class OmmlFracType { bar, noBar, skewed, linear };
enum class OmmlScriptKind { sub, sup, subSup, preSubSup };
enum class OmmlStrokeKind { radical, parenLeft, parenRight, braceLeft, braceRight };

// "OmmlFracType.noBar" and so on.
std::string toString(OmmlDisplay value);
std::string toString(OmmlView value);
std::string toString(OmmlFracType value);
std::string toString(OmmlScriptKind value);
std::string toString(OmmlStrokeKind value);

// Nesting limit for equation trees built from outside input (markup or typed text). The model's
// own walks are iterative, but copying and destroying recurse, so builders refuse anything deeper.
inline constexpr int kOmmlMaxDepth = 256;

// A node of an equation tree. Nodes own their argument sequences and children outright; nothing is
// shared between parents. Sequences are told apart by address (slots, caret cells), so a node is
// never moved once it sits in a tree: children are held through unique_ptr, and argument
// sequences live inside their node.
class OmmlNode {
public:
    virtual ~OmmlNode() = default;
    // A deep copy of the same kind.
    virtual std::unique_ptr<OmmlNode> copy() const = 0;

protected:
    OmmlNode() = default;
    OmmlNode(const OmmlNode&) = default;
    OmmlNode(OmmlNode&&) = default;
    OmmlNode& operator=(const OmmlNode&) = default;
    OmmlNode& operator=(OmmlNode&&) = default;
};

// An argument sequence: the container of every slot.
class OmmlSeq final : public OmmlNode {
public:
    std::vector<std::unique_ptr<OmmlNode>> children;

    OmmlSeq() = default;
    explicit OmmlSeq(std::vector<std::unique_ptr<OmmlNode>> nodes) : children(std::move(nodes)) {}
    // A sequence of the given nodes, in order.
    template <class... Nodes>
    static OmmlSeq of(std::unique_ptr<Nodes>... nodes) {
        OmmlSeq seq;
        (seq.children.push_back(std::move(nodes)), ...);
        return seq;
    }

    OmmlSeq(OmmlSeq&&) = default;
    OmmlSeq& operator=(OmmlSeq&&) = default;
    OmmlSeq(const OmmlSeq&) = delete;
    OmmlSeq& operator=(const OmmlSeq&) = delete;

    bool isEmpty() const noexcept { return children.empty(); }
    std::unique_ptr<OmmlNode> copy() const override;
    // The same deep copy as a value, for argument fields.
    OmmlSeq copySeq() const;
};

// A run of math text; drawn italic only when `italic` is set and `plain` is not.
class OmmlText final : public OmmlNode {
public:
    std::u16string text;
    bool italic = true;
    bool plain = false;

    explicit OmmlText(std::u16string text = {}, bool italic = true, bool plain = false)
        : text(std::move(text)), italic(italic), plain(plain) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

class OmmlFrac final : public OmmlNode {
public:
    OmmlSeq num;
    OmmlSeq den;
    OmmlFracType type = OmmlFracType::bar;

    explicit OmmlFrac(OmmlSeq num = {}, OmmlSeq den = {}, OmmlFracType type = OmmlFracType::bar)
        : num(std::move(num)), den(std::move(den)), type(type) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

class OmmlScript final : public OmmlNode {
public:
    OmmlSeq base;
    std::unique_ptr<OmmlSeq> sub; // absent when null
    std::unique_ptr<OmmlSeq> sup;
    OmmlScriptKind kind = OmmlScriptKind::sub;

    explicit OmmlScript(OmmlSeq base = {}, std::optional<OmmlSeq> sub = std::nullopt,
                        std::optional<OmmlSeq> sup = std::nullopt, OmmlScriptKind kind = OmmlScriptKind::sub);
    std::unique_ptr<OmmlNode> copy() const override;
};

class OmmlRad final : public OmmlNode {
public:
    std::unique_ptr<OmmlSeq> deg; // absent when null
    OmmlSeq e;

    explicit OmmlRad(std::optional<OmmlSeq> deg = std::nullopt, OmmlSeq e = {});
    std::unique_ptr<OmmlNode> copy() const override;
};

// An n-ary operator: `chr` over `sub` and `sup` limits, applied to `e`. The hide flags only keep a
// present limit from being laid out.
class OmmlNary final : public OmmlNode {
public:
    std::u16string chr;
    std::unique_ptr<OmmlSeq> sub;
    std::unique_ptr<OmmlSeq> sup;
    OmmlSeq e;
    bool subHide = false;
    bool supHide = false;

    explicit OmmlNary(std::u16string chr = u"\u222B", std::optional<OmmlSeq> sub = std::nullopt,
                      std::optional<OmmlSeq> sup = std::nullopt, OmmlSeq e = {}, bool subHide = false,
                      bool supHide = false);
    std::unique_ptr<OmmlNode> copy() const override;
};

// A bracketed expression; an empty character draws nothing on that side.
class OmmlDelim final : public OmmlNode {
public:
    std::u16string begChr;
    std::u16string endChr;
    OmmlSeq e;

    explicit OmmlDelim(std::u16string begChr = u"(", std::u16string endChr = u")", OmmlSeq e = {})
        : begChr(std::move(begChr)), endChr(std::move(endChr)), e(std::move(e)) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

// Rows may differ in length. Cells are held through pointers so that their addresses survive
// changes to the row lists.
class OmmlMatrix final : public OmmlNode {
public:
    using Row = std::vector<std::unique_ptr<OmmlSeq>>;
    std::vector<Row> rows;

    // Two rows of two empty cells.
    OmmlMatrix();
    // Exactly these rows; an empty list stays empty.
    explicit OmmlMatrix(std::vector<std::vector<OmmlSeq>> rows);
    explicit OmmlMatrix(std::vector<Row> rows) : rows(std::move(rows)) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

class OmmlAcc final : public OmmlNode {
public:
    std::u16string chr;
    OmmlSeq e;

    explicit OmmlAcc(std::u16string chr = u"\u02C6", OmmlSeq e = {}) : chr(std::move(chr)), e(std::move(e)) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

class OmmlFunc final : public OmmlNode {
public:
    std::u16string name;
    OmmlSeq e;

    explicit OmmlFunc(std::u16string name = u"sin", OmmlSeq e = {}) : name(std::move(name)), e(std::move(e)) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

// A base with a limit written under it; without a base, an upright "lim".
class OmmlLimLow final : public OmmlNode {
public:
    OmmlSeq e;
    OmmlSeq lim;

    explicit OmmlLimLow(OmmlSeq lim = {}, std::optional<OmmlSeq> e = std::nullopt);
    std::unique_ptr<OmmlNode> copy() const override;
};

class OmmlBar final : public OmmlNode {
public:
    OmmlSeq e;

    explicit OmmlBar(OmmlSeq e = {}) : e(std::move(e)) {}
    std::unique_ptr<OmmlNode> copy() const override;
};

} // namespace kivo
