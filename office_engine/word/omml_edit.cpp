/*
 * Numbers the argument sequences of an equation tree, moves the caret between those that can hold
 * it, and edits their text by UTF-16 code unit. The slot walk fixes the numbering, Walk pairs it
 * with the caret cells for one call, and the snapping and stepping helpers work on that pair.
 * Editing goes through a second walk that maps each code unit to its text node. Nothing is cached
 * between calls, but pointers in an earlier result can dangle once a deletion has removed a node.
 */
#include "office_engine/word/omml_edit.h"

#include "office_engine/base/utf16_text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kivo {

namespace {

// The argument sequences a child of a sequence brings into the walk, in walk order: a nested
// sequence is itself one.
void appendArguments(const OmmlNode* node, std::vector<const OmmlSeq*>& out) {
    // A text node matches no branch and adds nothing, so inserting or deleting text leaves the
    // slot indexes of the tree unchanged.
    if (const auto* seq = dynamic_cast<const OmmlSeq*>(node)) {
        out.push_back(seq);
    } else if (const auto* frac = dynamic_cast<const OmmlFrac*>(node)) {
        out.push_back(&frac->num);
        out.push_back(&frac->den);
    } else if (const auto* script = dynamic_cast<const OmmlScript*>(node)) {
        out.push_back(&script->base);
        // An absent script must be left out rather than pushed as null, because the walks
        // dereference every entry. Adding or removing one therefore shifts the indexes of the
        // slots after it.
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
        // For a root holding a fraction whose numerator holds a radical without a degree, the
        // order is root 0, num 1, the radical's e 2, den 3: den waits on the stack until
        // everything inside num has come off.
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

namespace {

// Whatever is neither text nor a sequence counts, so a new node kind is a structure without a
// change here.
bool isStructure(const OmmlNode& node) {
    return !dynamic_cast<const OmmlText*>(&node) && !dynamic_cast<const OmmlSeq*>(&node);
}

// Two fractions side by side make a cell, because the caret can stand between them; one fraction
// alone does not, and neither do two nested sequences. Children must not be null, since they are
// dereferenced.
bool isCell(const OmmlSeq& seq) {
    if (seq.children.empty()) return true;
    bool structure = false;
    for (const auto& child : seq.children) {
        if (dynamic_cast<const OmmlText*>(child.get())) return true;
        structure = structure || isStructure(*child);
    }
    return structure && seq.children.size() >= 2;
}

// Slots, their indexes and which of them are cells, computed once per call.
struct Walk {
    std::vector<const OmmlSeq*> slots;
    std::unordered_map<const OmmlSeq*, int> index;
    std::vector<int> cells; // slot indexes, in slot order

    explicit Walk(const OmmlSeq& root) : slots(OmmlEdit::slots(root)) {
        for (size_t i = 0; i < slots.size(); ++i) {
            index.emplace(slots[i], int(i));
            if (isCell(*slots[i])) cells.push_back(int(i));
        }
    }

    // The root is always a slot, so the upper bound is at least 0, as std::clamp requires.
    int clamp(int slotIndex) const { return std::clamp(slotIndex, 0, int(slots.size()) - 1); }
};

// Walks depth-first with an explicit stack of sequence and next child. Unlike the slot walk, it
// finishes a child's arguments before going on to the next child, so text after a structure comes
// after the text inside it.
std::vector<OmmlCharRef> charsOf(const OmmlSeq& root) {
    std::vector<OmmlCharRef> result;
    std::vector<std::pair<const OmmlSeq*, size_t>> stack{{&root, 0}};
    std::vector<const OmmlSeq*> arguments;
    while (!stack.empty()) {
        auto& [seq, next] = stack.back();
        if (next >= seq->children.size()) {
            stack.pop_back();
            continue;
        }
        const OmmlSeq* owner = seq;
        // The position is advanced before any arguments are stacked, because emplace_back may move
        // the frames and leave seq and next dangling.
        const OmmlNode* child = seq->children[next++].get();
        if (const auto* text = dynamic_cast<const OmmlText*>(child)) {
            for (size_t i = 0; i < text->text.size(); ++i)
                result.push_back({const_cast<OmmlSeq*>(owner), const_cast<OmmlText*>(text), int(i)});
            continue;
        }
        arguments.clear();
        // A nested sequence comes back as its own argument, so it is entered the same way as the
        // arguments of a structure.
        appendArguments(child, arguments);
        // Pushed in reverse so that the first argument is read first.
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) stack.emplace_back(*it, 0);
    }
    return result;
}

// Cell slot indexes in reading order.
std::vector<int> readingOrder(const Walk& walk, const OmmlSeq& root) {
    std::unordered_map<const OmmlSeq*, size_t> firstChar;
    auto all = charsOf(root);
    // emplace keeps an existing entry, so each cell retains the position of its first character
    // and later ones are ignored.
    for (size_t i = 0; i < all.size(); ++i) firstChar.emplace(all[i].cell, i);
    std::vector<int> order = walk.cells;
    // Slot order is not reading order. A root with the fraction a/b followed by the text c has
    // slots root 0, num 1, den 2, but its characters run a, b, c, so the cells read 1, 2, 0. Two
    // cells without characters compare as equal, and the stable sort leaves them in slot order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        auto fa = firstChar.find(walk.slots[a]);
        auto fb = firstChar.find(walk.slots[b]);
        if (fa == firstChar.end() || fb == firstChar.end()) return fa != firstChar.end() && fb == firstChar.end();
        return fa->second < fb->second;
    });
    return order;
}

int snap(const Walk& walk, int slotIndex) {
    // This happens when no sequence is empty, holds text or has a structure beside another child,
    // as with a root whose only child is a matrix without rows.
    if (walk.cells.empty()) return 0;
    const int at = walk.clamp(slotIndex);
    const OmmlSeq* slot = walk.slots[at];
    if (isCell(*slot)) return at;
    auto inside = OmmlEdit::slots(*slot);
    std::unordered_set<const OmmlSeq*> insideSet(inside.begin(), inside.end());
    // The cells are in slot order, so the first hit is the earliest one inside. The slot itself is
    // in the set too, but it has already been found not to be a cell.
    for (int cell : walk.cells)
        if (insideSet.count(walk.slots[cell])) return cell;
    // An enclosing sequence comes before its contents in slot order, so the first cell whose walk
    // contains the slot is the outermost one.
    for (int cell : walk.cells) {
        auto around = OmmlEdit::slots(*walk.slots[cell]);
        if (std::find(around.begin(), around.end(), slot) != around.end()) return cell;
    }
    return walk.cells.front();
}

// Works in positions of the reading order, not in slot indexes: the slot is snapped to a cell,
// that cell's position is moved by delta, and the cell found there is turned back into a slot
// index. Without cells it steps over the raw slots instead.
int step(const OmmlSeq& root, int slotIndex, int delta, bool wrap) {
    Walk walk(root);
    const int slotCount = int(walk.slots.size());
    if (walk.cells.empty()) {
        if (slotCount <= 1) return 0;
        // The sum is made in 64 bits so that an extreme index or delta cannot overflow int.
        const long long moved = (long long)slotIndex + delta;
        return wrap ? int(((moved % slotCount) + slotCount) % slotCount)
                    : int(std::clamp<long long>(moved, 0, slotCount - 1));
    }
    auto order = readingOrder(walk, root);
    const int cell = snap(walk, slotIndex);
    auto found = std::find(order.begin(), order.end(), cell);
    const int position = found == order.end() ? 0 : int(found - order.begin());
    const int count = int(order.size());
    const long long moved = (long long)position + delta;
    // The remainder takes the sign of the dividend in C++, hence the added count: from position 0
    // of 3, a step of -1 gives -1, then 2, the last cell.
    const int target = wrap ? int(((moved % count) + count) % count) : int(std::clamp<long long>(moved, 0, count - 1));
    return order[target];
}

// Looks at the first code unit alone, so "x2" qualifies and "2x" does not.
bool looksLikeMathIdent(const std::u16string& text) {
    if (text.empty()) return false;
    const char16_t c = text[0];
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x03B1 && c <= 0x03C9) ||
           (c >= 0x0391 && c <= 0x03A9);
}

} // namespace

std::vector<OmmlSeq*> OmmlEdit::cells(OmmlSeq& root) {
    std::vector<OmmlSeq*> result;
    for (OmmlSeq* slot : slots(root))
        if (isCell(*slot)) result.push_back(slot);
    return result;
}

std::set<int> OmmlEdit::cellIndexes(const OmmlSeq& root) {
    Walk walk(root);
    return std::set<int>(walk.cells.begin(), walk.cells.end());
}

std::vector<OmmlCharRef> OmmlEdit::chars(OmmlSeq& root) {
    return charsOf(root);
}

// Cells are matched by address, so the cell must be the object inside this tree; a copy of it
// yields nothing. Text in nested sequences belongs to those and is not included.
std::vector<OmmlCharRef> OmmlEdit::cellChars(OmmlSeq& root, const OmmlSeq& cell) {
    std::vector<OmmlCharRef> result;
    for (const OmmlCharRef& ref : charsOf(root))
        if (ref.cell == &cell) result.push_back(ref);
    return result;
}

std::u16string OmmlEdit::cellPlain(OmmlSeq& root, const OmmlSeq& cell) {
    std::u16string text;
    for (const OmmlCharRef& ref : cellChars(root, cell)) text += ref.node->text[size_t(ref.index)];
    return text;
}

OmmlSeq* OmmlEdit::slotAt(OmmlSeq& root, int slotIndex) {
    auto all = slots(root);
    return all[size_t(std::clamp(slotIndex, 0, int(all.size()) - 1))];
}

int OmmlEdit::snapToCell(const OmmlSeq& root, int slotIndex) {
    return snap(Walk(root), slotIndex);
}

std::vector<OmmlSeq*> OmmlEdit::readingCells(OmmlSeq& root) {
    Walk walk(root);
    std::vector<OmmlSeq*> result;
    for (int index : readingOrder(walk, root)) result.push_back(const_cast<OmmlSeq*>(walk.slots[size_t(index)]));
    return result;
}

int OmmlEdit::stepReading(const OmmlSeq& root, int slotIndex, int delta) {
    return step(root, slotIndex, delta, false);
}

int OmmlEdit::prevSlot(const OmmlSeq& root, int slotIndex) {
    return step(root, slotIndex, -1, true);
}

int OmmlEdit::nextSlot(const OmmlSeq& root, int slotIndex) {
    return step(root, slotIndex, 1, true);
}

// Any code unit in a text node counts, a space or a stored separator included.
bool OmmlEdit::hasUserText(const OmmlSeq& root) {
    return !charsOf(root).empty();
}

bool OmmlEdit::isFirstReadingCell(const OmmlSeq& root, int slotIndex) {
    Walk walk(root);
    // An equation without cells has nothing before the caret, so each of its slots counts as
    // first.
    if (walk.cells.empty()) return true;
    return snap(walk, slotIndex) == readingOrder(walk, root).front();
}

// The index counts the characters held directly by the cell, across its text nodes and past any
// structures between them.
void OmmlEdit::insertAt(OmmlSeq& root, OmmlSeq& cell, int index, const std::u16string& text) {
    if (text.empty()) return;
    auto refs = cellChars(root, cell);
    if (refs.empty()) {
        insertText(cell, text);
        return;
    }
    const int count = int(refs.size());
    if (index > 0 && index < count) {
        const OmmlCharRef& at = refs[size_t(index)];
        // Never split a surrogate pair: the text goes in front of it.
        if (at.index > 0 && isLowSurrogate(at.node->text[size_t(at.index)]) &&
            isHighSurrogate(at.node->text[size_t(at.index) - 1]))
            --index;
    }
    if (index <= 0) {
        refs.front().node->text.insert(size_t(refs.front().index), text);
    } else if (index < count) {
        // Between two nodes the text joins the later one: with "ab" and "cd", index 2 is the "c",
        // so it goes to the front of "cd".
        refs[size_t(index)].node->text.insert(size_t(refs[size_t(index)].index), text);
    } else {
        // The end means after the last character, not after the last child: in a cell with x and
        // then a fraction, the text lands between the two.
        refs.back().node->text.insert(size_t(refs.back().index) + 1, text);
    }
}

void OmmlEdit::insertText(OmmlSeq& sequence, const std::u16string& text) {
    if (text.empty()) return;
    if (!sequence.children.empty()) {
        if (auto* last = dynamic_cast<OmmlText*>(sequence.children.back().get()); last && !last->plain) {
            last->text += text;
            return;
        }
    }
    // The style is settled when the node is made. Text added to it later does not change it, so an
    // "x" typed after "2" joins the non-italic node.
    sequence.children.push_back(std::make_unique<OmmlText>(text, looksLikeMathIdent(text), false));
}

bool OmmlEdit::deleteAt(OmmlSeq& root, OmmlSeq& cell, int index, bool backward) {
    auto refs = cellChars(root, cell);
    // Widened first, so that subtracting one from the smallest int cannot overflow.
    const long long target = backward ? (long long)index - 1 : (long long)index;
    if (target < 0 || target >= (long long)refs.size()) return false;
    OmmlText* node = refs[size_t(target)].node;
    size_t at = size_t(refs[size_t(target)].index);
    size_t length = 1;
    // A surrogate pair goes as a whole, so that no lone half is left behind.
    if (isLowSurrogate(node->text[at]) && at > 0 && isHighSurrogate(node->text[at - 1])) {
        // With "a" and then a surrogate pair, deleting backward from index 3 targets unit 2, the
        // low half; the start moves to 1 and two units go.
        --at;
        length = 2;
    } else if (isHighSurrogate(node->text[at]) && at + 1 < node->text.size() && isLowSurrogate(node->text[at + 1])) {
        length = 2;
    }
    node->text.erase(at, length);
    // The caller's slot index still names the same sequence, but that sequence may no longer be a
    // cell: text beside a fraction leaves the fraction alone. Such an index has to be snapped
    // again.
    if (node->text.empty()) {
        for (OmmlSeq* slot : slots(root)) {
            auto found = std::find_if(slot->children.begin(), slot->children.end(),
                                      [&](const std::unique_ptr<OmmlNode>& child) { return child.get() == node; });
            if (found != slot->children.end()) {
                // Erasing the child destroys the node, so neither it nor the refs that point to it
                // may be used from here on.
                slot->children.erase(found);
                break;
            }
        }
    }
    return true;
}

} // namespace kivo
