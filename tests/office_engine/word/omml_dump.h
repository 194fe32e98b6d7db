/*
 * Turns an equation tree into one line of text and measures how deep it nests. dumpSeq writes the
 * braces and hands each child to dumpOmml, which finds the concrete node type by dynamic_cast and
 * sends the argument sequences back to dumpSeq, so dumping recurses as deep as the tree. ommlDepth
 * visits the same node types with its own stack. A new node type needs a branch in both: without
 * one it prints as "?" and its arguments are left out of the depth.
 */
#pragma once

// A compact text form of equation trees for test expectations:
//   text        x (italic), 'x' (upright, plain), ~x (neither italic nor plain), x' (both)
//   sequence    {a '+' b}
//   structures  frac({num},{den}) with .noBar/.skewed/.linear, sup/sub/subSup/pre({base},{sub}|-,{sup}|-),
//               rad(deg|-,{e}), nary(chr,sub|-,sup|-,{e}) with [subHide]/[supHide], delim(beg,end,{e}),
//               m[{a},{b};{c}], acc(chr,{e}), func(name,{e}), limLow({e},{lim}), bar({e})

#include "office_engine/base/utf8_text.h"
#include "office_engine/word/omml_node.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kivo::testing {

// Declared ahead because dumpSeq and dumpOmml call each other.
inline std::string dumpOmml(const OmmlNode& node);

// Takes a pointer so that an absent argument and an empty one stay distinct: rad(-,{x}) has no
// degree, rad({},{x}) has an empty one.
inline std::string dumpSeq(const OmmlSeq* seq) {
    if (!seq) return "-";
    std::string out = "{";
    for (size_t i = 0; i < seq->children.size(); ++i) {
        if (i) out += ' ';
        out += dumpOmml(*seq->children[i]);
    }
    return out + "}";
}

inline std::string dumpOmml(const OmmlNode& node) {
    auto u8 = [](const std::u16string& s) { return utf16ToUtf8(s); };
    if (const auto* seq = dynamic_cast<const OmmlSeq*>(&node)) return dumpSeq(seq);
    if (const auto* t = dynamic_cast<const OmmlText*>(&node)) {
        if (t->italic && !t->plain) return u8(t->text);
        if (!t->italic && t->plain) return "'" + u8(t->text) + "'";
        // The returns above leave only nodes whose two flags are equal, so italic alone decides:
        // both false gives ~2, both true gives x'.
        if (!t->italic) return "~" + u8(t->text);
        return u8(t->text) + "'";
    }
    if (const auto* f = dynamic_cast<const OmmlFrac*>(&node)) {
        // The enum value is the index, so the entries must keep the enum's order, and a new
        // fraction type needs an entry here. The same holds for the script kinds below.
        static const char* const types[] = {"", ".noBar", ".skewed", ".linear"};
        return std::string("frac") + types[int(f->type)] + "(" + dumpSeq(&f->num) + "," + dumpSeq(&f->den) + ")";
    }
    if (const auto* s = dynamic_cast<const OmmlScript*>(&node)) {
        static const char* const kinds[] = {"sub", "sup", "subSup", "pre"};
        return std::string(kinds[int(s->kind)]) + "(" + dumpSeq(&s->base) + "," + dumpSeq(s->sub.get()) + "," +
               dumpSeq(s->sup.get()) + ")";
    }
    if (const auto* r = dynamic_cast<const OmmlRad*>(&node))
        return "rad(" + dumpSeq(r->deg.get()) + "," + dumpSeq(&r->e) + ")";
    // The hide flags are printed apart from the limits, since a limit can be present and hidden at
    // once: {} with [subHide] is not the same as "-".
    if (const auto* n = dynamic_cast<const OmmlNary*>(&node))
        return "nary(" + u8(n->chr) + "," + dumpSeq(n->sub.get()) + "," + dumpSeq(n->sup.get()) + "," + dumpSeq(&n->e) +
               ")" + (n->subHide ? "[subHide]" : "") + (n->supHide ? "[supHide]" : "");
    if (const auto* d = dynamic_cast<const OmmlDelim*>(&node))
        return "delim(" + u8(d->begChr) + "," + u8(d->endChr) + "," + dumpSeq(&d->e) + ")";
    if (const auto* m = dynamic_cast<const OmmlMatrix*>(&node)) {
        std::string out = "m[";
        for (size_t r = 0; r < m->rows.size(); ++r) {
            if (r) out += ";";
            // Separators go only between cells, so ragged rows stay visible as m[{a},{b};{c}] and
            // a row without cells leaves nothing before its semicolon, as in m[;{}].
            for (size_t c = 0; c < m->rows[r].size(); ++c) out += (c ? "," : "") + dumpSeq(m->rows[r][c].get());
        }
        return out + "]";
    }
    if (const auto* a = dynamic_cast<const OmmlAcc*>(&node)) return "acc(" + u8(a->chr) + "," + dumpSeq(&a->e) + ")";
    if (const auto* f = dynamic_cast<const OmmlFunc*>(&node)) return "func(" + u8(f->name) + "," + dumpSeq(&f->e) + ")";
    if (const auto* l = dynamic_cast<const OmmlLimLow*>(&node))
        return "limLow(" + dumpSeq(&l->e) + "," + dumpSeq(&l->lim) + ")";
    if (const auto* b = dynamic_cast<const OmmlBar*>(&node)) return "bar(" + dumpSeq(&b->e) + ")";
    return "?";
}

// How deeply argument sequences nest (the root is 1), walked without recursion.
inline int ommlDepth(const OmmlSeq& root) {
    int deepest = 0;
    // Each entry holds a node and the number of sequences around it. For {frac({a},{b})} the root
    // enters with 0 and counts as 1, the fraction enters with 1, and its numerator counts as 2.
    std::vector<std::pair<const OmmlNode*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // The init capture copies depth because C++17 lambdas cannot capture a structured binding
        // directly. Null arguments are dropped here, so callers can pass optional ones unchecked.
        auto push = [&, depth = depth](const OmmlSeq* s) {
            if (s) stack.emplace_back(s, depth);
        };
        if (const auto* s = dynamic_cast<const OmmlSeq*>(node)) {
            // Only sequences add a level; structures pass their own depth on to their arguments,
            // and text nodes match no branch and end the walk.
            deepest = std::max(deepest, depth + 1);
            for (const auto& child : s->children) stack.emplace_back(child.get(), depth + 1);
        } else if (const auto* f = dynamic_cast<const OmmlFrac*>(node)) {
            push(&f->num), push(&f->den);
        } else if (const auto* sc = dynamic_cast<const OmmlScript*>(node)) {
            push(&sc->base), push(sc->sub.get()), push(sc->sup.get());
        } else if (const auto* r = dynamic_cast<const OmmlRad*>(node)) {
            push(r->deg.get()), push(&r->e);
        } else if (const auto* n = dynamic_cast<const OmmlNary*>(node)) {
            push(n->sub.get()), push(n->sup.get()), push(&n->e);
        } else if (const auto* d = dynamic_cast<const OmmlDelim*>(node)) {
            push(&d->e);
        } else if (const auto* m = dynamic_cast<const OmmlMatrix*>(node)) {
            for (const auto& row : m->rows)
                for (const auto& cell : row) push(cell.get());
        } else if (const auto* a = dynamic_cast<const OmmlAcc*>(node)) {
            push(&a->e);
        } else if (const auto* fn = dynamic_cast<const OmmlFunc*>(node)) {
            push(&fn->e);
        } else if (const auto* l = dynamic_cast<const OmmlLimLow*>(node)) {
            push(&l->e), push(&l->lim);
        } else if (const auto* b = dynamic_cast<const OmmlBar*>(node)) {
            push(&b->e);
        }
    }
    return deepest;
}

} // namespace kivo::testing
