/*
 * Works out the in-between pictures of a morph from one slide to the next. Shapes of the two
 * slides are first paired by name, then by id, then by preset and text, and what stays unpaired
 * leaves or enters. For a given time the pairs become frames, with position, size, rotation and
 * fill of paired shapes interpolated by one eased progress value. Nothing is kept between calls,
 * so each frame request pairs the slides anew.
 */
#include "office_engine/slide/anim/pml_morph.h"

#include "office_engine/base/number_text.h"
#include "office_engine/slide/anim/pml_motion_numbers.h"
#include "office_engine/slide/shapes/drawingml_color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kivo::slide {

std::string toString(PmlMorphRole role) {
    // Indexed by the enumerator's value, so the names must stay in the order of the enum.
    static constexpr const char* names[] = {"keep", "enter", "exit"};
    return std::string("PmlMorphRole.") + names[static_cast<int>(role)];
}

namespace {

// Shapes still unmatched, in slide order.
struct Unmatched {
    // Both lists share one index per shape. Null shapes are copied as well, to keep the indices
    // aligned with `taken`, and are skipped wherever shapes are used.
    std::vector<std::shared_ptr<PmlShape>> shapes;
    std::vector<bool> taken;

    explicit Unmatched(const std::vector<std::shared_ptr<PmlShape>>& list) : taken(list.size(), false) {
        shapes.reserve(list.size());
        for (const auto& shape : list) shapes.push_back(shape);
    }
};

// Keys in order of first appearance, each with its unmatched shapes in slide order.
struct Grouping {
    // The map has no defined iteration order; this list makes the order of the resulting pairs
    // repeatable.
    std::vector<std::u16string> keys;
    std::unordered_map<std::u16string, std::vector<size_t>> members;
};

// A shape for which keyOf gives no key sits out this pass and stays available to the next.
template <typename KeyOf>
Grouping groupBy(const Unmatched& side, const KeyOf& keyOf) {
    Grouping grouping;
    for (size_t i = 0; i < side.shapes.size(); ++i) {
        if (side.taken[i] || !side.shapes[i]) continue;
        std::optional<std::u16string> key = keyOf(*side.shapes[i]);
        if (!key) continue;
        auto [entry, added] = grouping.members.try_emplace(*key);
        // try_emplace reports an insertion only the first time a key is seen, so each key is
        // listed once.
        if (added) grouping.keys.push_back(*key);
        entry->second.push_back(i);
    }
    return grouping;
}

// The preset's member name ("rect"), as the third pass's key begins.
std::u16string_view presetName(PmlShapePreset preset) {
    static constexpr std::u16string_view names[] = {u"rect", u"roundRect", u"ellipse", u"triangle", u"connector"};
    // An enumerator inserted before connector stops the build here until its name is added to the
    // table.
    static_assert(std::size(names) == size_t(PmlShapePreset::connector) + 1);
    return names[static_cast<size_t>(preset)];
}

std::u16string decimal(int64_t value) {
    // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
    // room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    return std::u16string(digits, end);
}

constexpr uint32_t kDefaultFill = 0x4472C4;

} // namespace

// Each pass sees only what the earlier ones left. If the outgoing slide has two shapes named "Box"
// and the incoming one has one, the name pass skips them, but a unique id may still pair one of
// them.
std::vector<PmlMorphPair> PmlMorph::pair(const PmlSlide& outgoing, const PmlSlide& incoming) {
    Unmatched from(outgoing.shapes);
    Unmatched to(incoming.shapes);
    std::vector<PmlMorphPair> pairs;

    // Both groupings of a pass are made before any match, so a key that two shapes share on
    // either side matches nothing in it: which of two alike shapes should move is not known.
    auto matchBy = [&](const auto& keyOf) {
        const Grouping out = groupBy(from, keyOf);
        const Grouping in = groupBy(to, keyOf);
        for (const auto& key : out.keys) {
            const auto& outMembers = out.members.at(key);
            if (outMembers.size() != 1) continue;
            const auto found = in.members.find(key);
            if (found == in.members.end() || found->second.size() != 1) continue;
            const size_t a = outMembers[0];
            const size_t b = found->second[0];
            pairs.push_back({from.shapes[a], to.shapes[b]});
            from.taken[a] = true;
            to.taken[b] = true;
        }
    };
    matchBy([](const PmlShape& shape) -> std::optional<std::u16string> {
        // Unnamed shapes would otherwise share the empty key, and a lone one on each slide would
        // be paired for no reason.
        if (shape.name.empty()) return std::nullopt;
        return shape.name;
    });
    matchBy([](const PmlShape& shape) -> std::optional<std::u16string> { return decimal(shape.id); });
    // A shape without text still has a key here, so a single textless rectangle on each slide is
    // paired, while two on one side match nothing.
    matchBy([](const PmlShape& shape) -> std::optional<std::u16string> {
        std::u16string key(presetName(shape.preset));
        key += u'\x1F';
        key += shape.text;
        return key;
    });

    for (size_t i = 0; i < from.shapes.size(); ++i)
        if (!from.taken[i] && from.shapes[i]) pairs.push_back({from.shapes[i], nullptr});
    for (size_t i = 0; i < to.shapes.size(); ++i)
        if (!to.taken[i] && to.shapes[i]) pairs.push_back({nullptr, to.shapes[i]});
    return pairs;
}

std::vector<PmlMorphFrame> PmlMorph::frames(const PmlSlide& outgoing, const PmlSlide& incoming, double t) {
    const double e = ease(t);
    const std::vector<PmlMorphPair> pairs = pair(outgoing, incoming);
    std::vector<PmlMorphFrame> exits, keeps, enters;
    for (const auto& p : pairs) {
        if (p.from && p.to) {
            // A kept frame carries the incoming shape, with only transform, fill and text set for
            // this moment. Text cannot be blended and switches at e = 0.5, which is also t = 0.5.
            keeps.push_back({p.to, lerpTransform(p.from->transform, p.to->transform, e),
                             lerpHex(p.from->fillColor, p.to->fillColor, e), e >= 0.5 ? p.to->text : p.from->text,
                             PmlMorphRole::keep});
        } else if (p.from) {
            exits.push_back({p.from, p.from->transform, p.from->fillColor, p.from->text, PmlMorphRole::exit});
        } else {
            enters.push_back({p.to, p.to->transform, p.to->fillColor, p.to->text, PmlMorphRole::enter});
        }
    }
    std::vector<PmlMorphFrame> result;
    result.reserve(pairs.size());
    // Exits come first, then kept shapes, then entering ones. Within a group the order is that of
    // the pairs, so kept shapes follow the matching passes and not the slide.
    for (auto* group : {&exits, &keeps, &enters})
        for (auto& frame : *group) result.push_back(std::move(frame));
    return result;
}

std::set<int64_t> PmlMorph::keepIds(const std::vector<PmlMorphPair>& pairs, bool fromSide) {
    std::set<int64_t> ids;
    for (const auto& p : pairs)
        if (p.from && p.to) ids.insert(fromSide ? p.from->id : p.to->id);
    // The two ids of a pair can differ, since a match by name or by text ignores them; the caller
    // picks the slide whose ids it needs.
    return ids;
}

double PmlMorph::ease(double x) {
    const double c = motion::unitClamp(x);
    // Starts and ends with zero speed: 0.25 gives 0.0625 * 2.5 = 0.15625, and 0.5 stays 0.5.
    return c * c * (3 - 2 * c);
}

int64_t PmlMorph::lerpInt(int64_t a, int64_t b, double e) {
    if (std::isnan(e)) e = 0;
    return motion::roundSaturated(double(a) + motion::difference(a, b) * e);
}

// Turns the shorter way round. A full turn is 21,600,000, that is 360 degrees of 60,000 units
// each.
int64_t PmlMorph::lerpRot(int64_t a, int64_t b, double e) {
    constexpr double kHalfTurn = 1.08e7;
    constexpr double kTurn = 2.16e7;
    if (std::isnan(e)) e = 0;
    // Into [-half, half] by whole turns, exactly half a turn keeping its sign; fmod is exact, so
    // the result equals repeated subtraction wherever that is exact, in bounded time for any d.
    double d = std::fmod(motion::difference(a, b), kTurn);
    // From 350 to 10 degrees the difference is -20,400,000; adding a turn makes it 1,200,000, so
    // the shape moves 20 degrees forward, not 340 back. The sum is not wrapped again and ends at
    // 370 degrees.
    if (d > kHalfTurn)
        d -= kTurn;
    else if (d < -kHalfTurn)
        d += kTurn;
    return motion::roundSaturated(double(a) + d * e);
}

PmlTransform PmlMorph::lerpTransform(const PmlTransform& a, const PmlTransform& b, double e) {
    return PmlTransform{lerpInt(a.x, b.x, e), lerpInt(a.y, b.y, e), lerpInt(a.cx, b.cx, e), lerpInt(a.cy, b.cy, e),
                        lerpRot(a.rot, b.rot, e)};
}

std::u16string PmlMorph::lerpHex(const std::u16string& a, const std::u16string& b, double e) {
    if (std::isnan(e)) e = 0;
    // With no colour on one side there is nothing to blend, so the fill switches halfway, as the
    // text does.
    if (a.empty() || b.empty()) return e < 0.5 ? a : b;
    const uint32_t from = rgb(a);
    const uint32_t to = rgb(b);
    uint32_t value = 0;
    for (int shift : {16, 8, 0}) {
        const int64_t channel = lerpInt((from >> shift) & 0xFF, (to >> shift) & 0xFF, e);
        // A channel outside 0..255, possible when e leaves 0..1, would spill into the bits of its
        // neighbours. From "000000" to "FFFFFF" at 0.25 each channel is 63.75, rounded to 64,
        // which gives "404040".
        value |= uint32_t(std::clamp<int64_t>(channel, 0, 255)) << shift;
    }
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(6, u'0');
    for (int i = 5; i >= 0; --i, value >>= 4) text[size_t(i)] = kDigits[value & 15];
    return text;
}

uint32_t PmlMorph::rgb(std::u16string_view text) {
    // Short texts are padded with zeros on the left and long ones keep their last six digits: "FF"
    // becomes "0000FF", and "80112233" loses its leading pair.
    std::u16string six(text.size() < 6 ? 6 - text.size() : 0, u'0');
    six += text.size() > 6 ? text.substr(text.size() - 6) : text;
    const std::optional<std::u16string> hex = DrawingmlColor::normalHex(six);
    if (!hex) return kDefaultFill;
    return uint32_t(parseIntegerText(u"0x" + *hex).value_or(kDefaultFill));
}

} // namespace kivo::slide
