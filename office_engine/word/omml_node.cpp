/*
 * Prints the equation enums, builds the nodes whose constructors need more than plain moves, and
 * deep-copies whole trees. Copying alternates between two methods: a node with arguments calls
 * copySeq on each sequence, and copySeq calls the virtual copy of every child, down to the text
 * nodes. The result owns all its nodes and shares none with the source. Optional arguments arrive
 * as std::optional values but are stored behind unique_ptr, so the two helpers below do the boxing
 * and the copying.
 */
#include "office_engine/word/omml_node.h"

namespace kivo {

namespace {

// Null stays null, so an absent argument remains distinct from a present but empty one, which
// yields a non-null sequence without children.
std::unique_ptr<OmmlSeq> copyOptional(const std::unique_ptr<OmmlSeq>& seq) {
    return seq ? std::make_unique<OmmlSeq>(seq->copySeq()) : nullptr;
}

// Moves the content out of the caller's optional, which stays engaged around a moved-from
// sequence, so a constructor must not read the parameter afterwards.
std::unique_ptr<OmmlSeq> boxOptional(std::optional<OmmlSeq>& seq) {
    return seq ? std::make_unique<OmmlSeq>(std::move(*seq)) : nullptr;
}

} // namespace

std::string toString(OmmlDisplay value) {
    return value == OmmlDisplay::inline_ ? "OmmlDisplay.inline" : "OmmlDisplay.display";
}

// With a single enumerator the argument is ignored; a second one would need a lookup here, or it
// would print as professional.
std::string toString(OmmlView) {
    return "OmmlView.professional";
}

// The enumerator's number indexes the table, so both must keep the same order: skewed is 2 and
// picks names[2]. The value must be a declared enumerator.
std::string toString(OmmlFracType value) {
    static const char* const names[] = {"bar", "noBar", "skewed", "linear"};
    return std::string("OmmlFracType.") + names[static_cast<int>(value)];
}

std::string toString(OmmlScriptKind value) {
    static const char* const names[] = {"sub", "sup", "subSup", "preSubSup"};
    return std::string("OmmlScriptKind.") + names[static_cast<int>(value)];
}

std::string toString(OmmlStrokeKind value) {
    static const char* const names[] = {"radical", "parenLeft", "parenRight", "braceLeft", "braceRight"};
    return std::string("OmmlStrokeKind.") + names[static_cast<int>(value)];
}

std::unique_ptr<OmmlNode> OmmlSeq::copy() const {
    return std::make_unique<OmmlSeq>(copySeq());
}

// Children must not be null, since each is dereferenced to reach its own copy.
OmmlSeq OmmlSeq::copySeq() const {
    OmmlSeq result;
    result.children.reserve(children.size());
    for (const auto& child : children) result.children.push_back(child->copy());
    return result;
}

std::unique_ptr<OmmlNode> OmmlText::copy() const {
    return std::make_unique<OmmlText>(text, italic, plain);
}

std::unique_ptr<OmmlNode> OmmlFrac::copy() const {
    return std::make_unique<OmmlFrac>(num.copySeq(), den.copySeq(), type);
}

OmmlScript::OmmlScript(OmmlSeq base, std::optional<OmmlSeq> sub, std::optional<OmmlSeq> sup, OmmlScriptKind kind)
    : base(std::move(base)), sub(boxOptional(sub)), sup(boxOptional(sup)), kind(kind) {}

// Sub and sup are already boxed while the constructor takes optionals, so the node starts with its
// base alone and receives the rest by assignment. Without the kind line every copy would become a
// plain sub.
std::unique_ptr<OmmlNode> OmmlScript::copy() const {
    auto result = std::make_unique<OmmlScript>(base.copySeq());
    result->sub = copyOptional(sub);
    result->sup = copyOptional(sup);
    result->kind = kind;
    return result;
}

OmmlRad::OmmlRad(std::optional<OmmlSeq> deg, OmmlSeq e) : deg(boxOptional(deg)), e(std::move(e)) {}

std::unique_ptr<OmmlNode> OmmlRad::copy() const {
    auto result = std::make_unique<OmmlRad>(std::nullopt, e.copySeq());
    result->deg = copyOptional(deg);
    return result;
}

OmmlNary::OmmlNary(std::u16string chr, std::optional<OmmlSeq> sub, std::optional<OmmlSeq> sup, OmmlSeq e, bool subHide,
                   bool supHide)
    : chr(std::move(chr)),
      sub(boxOptional(sub)),
      sup(boxOptional(sup)),
      e(std::move(e)),
      subHide(subHide),
      supHide(supHide) {}

std::unique_ptr<OmmlNode> OmmlNary::copy() const {
    auto result = std::make_unique<OmmlNary>(chr, std::nullopt, std::nullopt, e.copySeq(), subHide, supHide);
    result->sub = copyOptional(sub);
    result->sup = copyOptional(sup);
    return result;
}

std::unique_ptr<OmmlNode> OmmlDelim::copy() const {
    return std::make_unique<OmmlDelim>(begChr, endChr, e.copySeq());
}

// Every cell is a real, empty sequence rather than null, which copy relies on when it dereferences
// cells.
OmmlMatrix::OmmlMatrix() {
    for (int r = 0; r < 2; ++r) {
        Row row;
        for (int c = 0; c < 2; ++c) row.push_back(std::make_unique<OmmlSeq>());
        rows.push_back(std::move(row));
    }
}

OmmlMatrix::OmmlMatrix(std::vector<std::vector<OmmlSeq>> cells) {
    rows.reserve(cells.size());
    for (auto& cellRow : cells) {
        Row row;
        row.reserve(cellRow.size());
        for (auto& cell : cellRow) row.push_back(std::make_unique<OmmlSeq>(std::move(cell)));
        rows.push_back(std::move(row));
    }
}

// Passing boxed rows selects the constructor that takes Row lists, which moves the pointers in
// without boxing the cells again.
std::unique_ptr<OmmlNode> OmmlMatrix::copy() const {
    std::vector<Row> copied;
    copied.reserve(rows.size());
    for (const auto& row : rows) {
        Row cells;
        cells.reserve(row.size());
        for (const auto& cell : row) cells.push_back(std::make_unique<OmmlSeq>(cell->copySeq()));
        copied.push_back(std::move(cells));
    }
    return std::make_unique<OmmlMatrix>(std::move(copied));
}

std::unique_ptr<OmmlNode> OmmlAcc::copy() const {
    return std::make_unique<OmmlAcc>(chr, e.copySeq());
}

std::unique_ptr<OmmlNode> OmmlFunc::copy() const {
    return std::make_unique<OmmlFunc>(name, e.copySeq());
}

// Only a missing base gives "lim"; a base that is present but empty is kept empty.
OmmlLimLow::OmmlLimLow(OmmlSeq lim, std::optional<OmmlSeq> base) : lim(std::move(lim)) {
    if (base)
        e = std::move(*base);
    else
        e.children.push_back(std::make_unique<OmmlText>(u"lim", false, true));
}

// The base is wrapped in an engaged optional so that an emptied base copies as empty instead of
// turning back into "lim".
std::unique_ptr<OmmlNode> OmmlLimLow::copy() const {
    return std::make_unique<OmmlLimLow>(lim.copySeq(), std::optional<OmmlSeq>(e.copySeq()));
}

std::unique_ptr<OmmlNode> OmmlBar::copy() const {
    return std::make_unique<OmmlBar>(e.copySeq());
}

} // namespace kivo
