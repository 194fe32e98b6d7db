#pragma once

#include "office_engine/slide/model/pml_presentation.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kivo::slide {

// Declaration order is the index order.
enum class PmlMorphRole { keep, enter, exit };

// "PmlMorphRole.keep" and so on.
std::string toString(PmlMorphRole role);

// One pairing of a morph: both shapes for a shape that stays, only `from` for one that leaves,
// only `to` for one that enters.
struct PmlMorphPair {
    std::shared_ptr<PmlShape> from;
    std::shared_ptr<PmlShape> to;
};

// One shape of a morph at one progress. `shape` supplies everything the frame does not override
// (outline, text colour, font, picture, table): the incoming shape for keep and enter, the
// outgoing one for exit.
struct PmlMorphFrame {
    std::shared_ptr<PmlShape> shape;
    PmlTransform transform;
    std::u16string fillColor; // six hexadecimal digits, "" for none
    std::u16string text;
    PmlMorphRole role = PmlMorphRole::keep;
};

// A morph transition turns one slide into the next by moving the shapes both slides share. Pure
// functions over the model; nothing is cached, every call pairs again, with identical results.
class PmlMorph {
public:
    // Pairs the shapes one to one by name, then by id, then by preset and text; a key that two
    // shapes share on either side matches nothing in its pass. Pairs in matching order, then the
    // leaving shapes, then the entering ones, each in slide order.
    static std::vector<PmlMorphPair> pair(const PmlSlide& outgoing, const PmlSlide& incoming);
    // One frame per pair at progress t (clamped to 0..1, NaN as 0): every exit frame, then every
    // keep frame, then every enter frame, each group in pairing order.
    static std::vector<PmlMorphFrame> frames(const PmlSlide& outgoing, const PmlSlide& incoming, double t);
    // The ids of the kept shapes, from the outgoing side or the incoming one.
    static std::set<int64_t> keepIds(const std::vector<PmlMorphPair>& pairs, bool fromSide);
    // Smoothstep of x clamped to 0..1.
    static double ease(double x);

    // Interpolation steps, in the model's units.
    static int64_t lerpInt(int64_t a, int64_t b, double e);
    // Rotations in 60000ths of a degree, the shorter way round; the result is not brought back
    // into one turn.
    static int64_t lerpRot(int64_t a, int64_t b, double e);
    static PmlTransform lerpTransform(const PmlTransform& a, const PmlTransform& b, double e);
    // Fill colours; a missing fill switches half-way.
    static std::u16string lerpHex(const std::u16string& a, const std::u16string& b, double e);
    // A fill as 0xRRGGBB: the last six characters, padded with "0" on the left; 4472C4 when they
    // are not hexadecimal.
    static uint32_t rgb(std::u16string_view text);
};

} // namespace kivo::slide
