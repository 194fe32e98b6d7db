#pragma once

#include "office_engine/word/omml_node.h"

#include <set>
#include <string>
#include <vector>

namespace kivo {

// One character (UTF-16 code unit) of an equation: the cell that directly holds its text node,
// the node, and its index in the node's text.
struct OmmlCharRef {
    OmmlSeq* cell = nullptr;
    OmmlText* node = nullptr;
    int index = 0;
};

// The slot walk and character-level editing of equations. Stateless: every call walks the tree
// anew, so answers always match the tree as it is. Slots are named by their index in `slots`;
// indexes out of range are clamped, never an error.
//
// A caret cell is a slot that can hold the caret: an empty sequence, one holding a text node, or
// one holding at least two children of which one is a structure. A sequence holding only one
// structure (or only nested sequences) is not one: the caret goes into the structure's slots.
class OmmlEdit {
public:
    // Every argument sequence, depth-first and pre-order: a sequence, then the sequences inside it.
    // Index 0 is the root. A structure contributes its arguments in its fixed order (fraction:
    // num, den; script: base, sub, sup; radical: deg, e; n-ary: sub, sup, e; matrix: cells row by
    // row; limit: e, lim; the others: e); absent optional arguments are left out, hidden limits
    // are not.
    static std::vector<OmmlSeq*> slots(OmmlSeq& root);
    static std::vector<const OmmlSeq*> slots(const OmmlSeq& root);

    // The caret cells, in slot order, and their slot indexes.
    static std::vector<OmmlSeq*> cells(OmmlSeq& root);
    static std::set<int> cellIndexes(const OmmlSeq& root);
    // Every character in document order: a sequence's children in order, each structure's
    // arguments in walk order, each text left to right.
    static std::vector<OmmlCharRef> chars(OmmlSeq& root);
    static std::vector<OmmlCharRef> cellChars(OmmlSeq& root, const OmmlSeq& cell);
    static std::u16string cellPlain(OmmlSeq& root, const OmmlSeq& cell);

    static OmmlSeq* slotAt(OmmlSeq& root, int slotIndex);
    // The slot index of the cell chosen for a slot: the slot itself when it is a cell, else the
    // first cell inside it, else the outermost cell around it, else the first cell (0 when the
    // equation has no cell).
    static int snapToCell(const OmmlSeq& root, int slotIndex);
    // The cells in the order the caret reads them: by their first character, cells without
    // characters last in slot order.
    static std::vector<OmmlSeq*> readingCells(OmmlSeq& root);
    // The reading cell `delta` steps away, clamped at both ends.
    static int stepReading(const OmmlSeq& root, int slotIndex, int delta);
    // The previous or next reading cell, wrapping around.
    static int prevSlot(const OmmlSeq& root, int slotIndex);
    static int nextSlot(const OmmlSeq& root, int slotIndex);
    static bool hasUserText(const OmmlSeq& root);
    static bool isFirstReadingCell(const OmmlSeq& root, int slotIndex);

    // Inserts typed text before the cell's character at `index` (clamped), joining the text node
    // there and taking over its style; a cell without characters gets `insertText`. An index
    // inside a surrogate pair moves to its start.
    static void insertAt(OmmlSeq& root, OmmlSeq& cell, int index, const std::u16string& text);
    // Appends text to a sequence: to its last text node unless that is upright, else as a new
    // node, italic when it starts with a Latin or Greek letter.
    static void insertText(OmmlSeq& sequence, const std::u16string& text);
    // Deletes the character before (`backward`) or at `index` in the cell, a surrogate pair as a
    // whole, and removes a text node left empty; false when there is nothing there.
    static bool deleteAt(OmmlSeq& root, OmmlSeq& cell, int index, bool backward);
};

} // namespace kivo
