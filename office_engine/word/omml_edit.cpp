#include "office_engine/word/omml_edit.h"

namespace kivo {

namespace {

// The argument sequences a child of a sequence brings into the walk, in walk order: a nested
// sequence is itself one.
void appendArguments(const OmmlNode* node, std::vector<const OmmlSeq*>& out) {
    if (const auto* seq = dynamic_cast<const OmmlSeq*>(node)) {
        out.push_back(seq);
    } else if (const auto* frac = dynamic_cast<const OmmlFrac*>(node)) {
        out.push_back(&frac->num);
        out.push_back(&frac->den);
    } else if (const auto* script = dynamic_cast<const OmmlScript*>(node)) {
        out.push_back(&script->base);
        if (script->sub) out.push_back(script->sub.get());
        if (script->sup) out.push_back(script->sup.get());
    } else if (const auto* rad = dynamic_cast<const OmmlRad*>(node)) {
        if (rad->deg) out.push_back(rad->deg.get());
        out.push_back(&rad->e);
    } else if (const auto* nary = dynamic_cast<const OmmlNary*>(node)) {
        if (nary->sub) out.push_back(nary->sub.get());
        if (nary->sup) out.push_back(nary->sup.get());
        out.push_back(&nary->e);
    } else if (const auto* delim = dynamic_cast<const OmmlDelim*>(node)) {
        out.push_back(&delim->e);
    } else if (const auto* matrix = dynamic_cast<const OmmlMatrix*>(node)) {
        for (const auto& row : matrix->rows)
            for (const auto& cell : row) out.push_back(cell.get());
    } else if (const auto* acc = dynamic_cast<const OmmlAcc*>(node)) {
        out.push_back(&acc->e);
    } else if (const auto* func = dynamic_cast<const OmmlFunc*>(node)) {
        out.push_back(&func->e);
    } else if (const auto* lim = dynamic_cast<const OmmlLimLow*>(node)) {
        out.push_back(&lim->e);
        out.push_back(&lim->lim);
    } else if (const auto* bar = dynamic_cast<const OmmlBar*>(node)) {
        out.push_back(&bar->e);
    }
}

} // namespace

std::vector<const OmmlSeq*> OmmlEdit::slots(const OmmlSeq& root) {
    std::vector<const OmmlSeq*> result;
    // Pending sequences, next on top; a sequence's arguments are pushed in reverse so that they
    // come off in order, each followed by everything inside it.
    std::vector<const OmmlSeq*> pending{&root};
    std::vector<const OmmlSeq*> arguments;
    while (!pending.empty()) {
        const OmmlSeq* seq = pending.back();
        pending.pop_back();
        result.push_back(seq);
        arguments.clear();
        for (const auto& child : seq->children) appendArguments(child.get(), arguments);
        pending.insert(pending.end(), arguments.rbegin(), arguments.rend());
    }
    return result;
}

std::vector<OmmlSeq*> OmmlEdit::slots(OmmlSeq& root) {
    // The tree is the caller's to change; the walk itself only reads it.
    auto found = slots(static_cast<const OmmlSeq&>(root));
    std::vector<OmmlSeq*> result;
    result.reserve(found.size());
    for (const OmmlSeq* seq : found) result.push_back(const_cast<OmmlSeq*>(seq));
    return result;
}

} // namespace kivo
