/*
 * Reads a slide's motion in one forward pass over its XML, with flags telling whether the cursor
 * is inside the transition or the timing tree. Transition values gather in local variables and
 * reach the slide after the last event, if a known kind was met. Each animation gathers in one
 * reusable effect record, filled from nodes as they go by and appended to the slide when a time
 * node closes with preset and shape both known. The small lookup functions turn element names,
 * numbers and direction words into the model's enums, with a default for values they do not know.
 */
#include "office_engine/slide/anim/pml_motion_io.h"

#include "office_engine/base/number_text.h"

#include <optional>
#include <string_view>

namespace kivo::slide {

namespace {

// An absent attribute gives the same empty result as one with no usable number, so callers need a
// single test for both.
std::optional<int64_t> integerAttribute(const XmlPullReader& reader, std::string_view name) {
    auto value = reader.getAttribute(name);
    if (!value) return std::nullopt;
    return parseIntegerText(std::u16string_view(*value));
}

struct KindName {
    std::string_view element;
    PmlTransitionKind kind;
};

// Several element names may lead to one kind, as "wheel" and "clock" do. Fade through black has no
// row, because it is told from a plain fade by an attribute.
constexpr KindName kTransitionKinds[] = {
    {"fade", PmlTransitionKind::fade},
    {"cut", PmlTransitionKind::cut},
    {"push", PmlTransitionKind::push},
    {"wipe", PmlTransitionKind::wipe},
    {"split", PmlTransitionKind::split},
    {"pull", PmlTransitionKind::uncover},
    {"cover", PmlTransitionKind::cover},
    {"dissolve", PmlTransitionKind::dissolve},
    {"checker", PmlTransitionKind::checkerboard},
    {"blinds", PmlTransitionKind::blinds},
    {"wheel", PmlTransitionKind::clock},
    {"clock", PmlTransitionKind::clock},
    {"circle", PmlTransitionKind::shapeCircle},
    {"diamond", PmlTransitionKind::shapeDiamond},
    {"plus", PmlTransitionKind::shapePlus},
    {"newsflash", PmlTransitionKind::newsflash},
    {"zoom", PmlTransitionKind::zoom},
    {"flash", PmlTransitionKind::flash},
    {"comb", PmlTransitionKind::comb},
    {"strips", PmlTransitionKind::strips},
    {"randomBar", PmlTransitionKind::randomBars},
    {"reveal", PmlTransitionKind::reveal},
    {"gallery", PmlTransitionKind::gallery},
    {"doors", PmlTransitionKind::doors},
    {"morph", PmlTransitionKind::morph},
};

// An empty result is not an error: the caller leaves the kind open and tries the next element
// inside the transition.
std::optional<PmlTransitionKind> kindOfElement(std::string_view local) {
    for (const auto& entry : kTransitionKinds)
        if (entry.element == local) return entry.kind;
    return std::nullopt;
}

// The corner values ("lu", "rd" …) and "l" fall to the default, left.
PmlTransitionDir directionOfText(const std::optional<std::u16string>& text) {
    if (!text) return PmlTransitionDir::left;
    const std::u16string_view v = *text;
    if (v == u"r" || v == u"right") return PmlTransitionDir::right;
    if (v == u"u" || v == u"up") return PmlTransitionDir::up;
    if (v == u"d" || v == u"down") return PmlTransitionDir::down;
    if (v == u"horz") return PmlTransitionDir::horizontal;
    if (v == u"vert") return PmlTransitionDir::vertical;
    if (v == u"in") return PmlTransitionDir::inward;
    if (v == u"out") return PmlTransitionDir::outward;
    return PmlTransitionDir::left;
}

// The same number means different presets in different classes, so the class is settled first: 10
// is fadeOut for an exit but fade for an entrance. A missing id becomes -1, which matches no case
// and gives the default of its class.
PmlAnimPreset presetOf(std::optional<PmlAnimClass> category, std::optional<int64_t> id) {
    const int64_t n = id.value_or(-1);
    switch (category.value_or(PmlAnimClass::entrance)) {
    case PmlAnimClass::emphasis:
        if (n == 24) return PmlAnimPreset::spin;
        if (n == 25) return PmlAnimPreset::teeter;
        if (n == 26) return PmlAnimPreset::growShrink;
        return PmlAnimPreset::pulse;
    case PmlAnimClass::exit:
        if (n == 2) return PmlAnimPreset::flyOut;
        if (n == 9) return PmlAnimPreset::shrink;
        if (n == 10) return PmlAnimPreset::fadeOut;
        return PmlAnimPreset::disappear;
    case PmlAnimClass::motion: return n == 17 ? PmlAnimPreset::pathArc : PmlAnimPreset::pathLine;
    case PmlAnimClass::entrance: break;
    }
    // Entrances come here, and so do effects with no class at all. Numbers without a case, 9 and
    // 11 among them, become a plain appear.
    switch (n) {
    case 2: return PmlAnimPreset::flyIn;
    case 3: return PmlAnimPreset::floatIn;
    case 4: return PmlAnimPreset::split;
    case 5: return PmlAnimPreset::wipe;
    case 6: return PmlAnimPreset::grow;
    case 7: return PmlAnimPreset::zoom;
    case 8: return PmlAnimPreset::bounce;
    case 10: return PmlAnimPreset::fade;
    case 12: return PmlAnimPreset::peekIn;
    case 13: return PmlAnimPreset::riseUp;
    case 14: return PmlAnimPreset::swivel;
    case 15: return PmlAnimPreset::growTurn;
    default: return PmlAnimPreset::appear;
    }
}

// The value is compared as a whole, not bit by bit, so a sum such as 1 + 2 = 3 matches neither up
// nor right and gives left.
PmlTransitionDir directionOfSubtype(int64_t subtype) {
    switch (subtype) {
    case 1: return PmlTransitionDir::up;
    case 2: return PmlTransitionDir::right;
    case 4: return PmlTransitionDir::down;
    case 16: return PmlTransitionDir::horizontal;
    case 32: return PmlTransitionDir::vertical;
    case 64: return PmlTransitionDir::inward;
    case 128: return PmlTransitionDir::outward;
    default: return PmlTransitionDir::left;
    }
}

// The effect being collected. Its fields fill in as the effect's `cTn`, its conditions and its
// behaviours' targets go by; it is emitted at the end of the first `cTn` that closes with both a
// preset and a shape known.
struct EffectInProgress {
    bool hasShape = false;
    int64_t shapeId = 0;
    bool hasPreset = false;
    PmlAnimPreset preset = PmlAnimPreset::appear;
    PmlAnimTrigger trigger = PmlAnimTrigger::onClick;
    std::optional<PmlAnimClass> category;
    PmlTransitionDir direction = PmlTransitionDir::left;
    // Stands when the effect's own node gives no positive duration.
    int64_t durationMs = 500;
    int64_t delayMs = 0;

    // A new effect begins. The target and the condition seen before it belong to other nodes: the
    // trailing behaviour target of the effect just emitted, or the start of the enclosing group
    // (which already counts the earlier effects' time). Kept, they would move the wrong shape or
    // delay an after-previous effect twice.
    void readTimeNode(const XmlPullReader& reader, const std::u16string& presetClass) {
        hasShape = false;
        delayMs = 0;
        if (presetClass == u"entr")
            category = PmlAnimClass::entrance;
        else if (presetClass == u"emph")
            category = PmlAnimClass::emphasis;
        else if (presetClass == u"exit")
            category = PmlAnimClass::exit;
        else if (presetClass == u"path")
            category = PmlAnimClass::motion;
        // Must follow the class tests above, since the preset number is looked up within the class
        // they set.
        preset = presetOf(category, integerAttribute(reader, "presetID"));
        hasPreset = true;
        // Zero, negative or missing durations leave the default of 500 in place, unlike the
        // transition's duration, where they count.
        if (auto dur = integerAttribute(reader, "dur"); dur && *dur > 0) durationMs = *dur;
        if (auto subtype = integerAttribute(reader, "presetSubtype")) direction = directionOfSubtype(*subtype);
        const auto nodeType = reader.getAttribute("nodeType");
        // A missing attribute compares unequal to both words, so such an effect waits for a click.
        trigger = nodeType == u"withEffect"    ? PmlAnimTrigger::withPrevious
                  : nodeType == u"afterEffect" ? PmlAnimTrigger::afterPrevious
                                               : PmlAnimTrigger::onClick;
    }

    // Trigger and class carry over to the next effect; the rest starts afresh.
    void resetAfterEmit() {
        hasShape = false;
        hasPreset = false;
        direction = PmlTransitionDir::left;
        durationMs = 500;
        delayMs = 0;
    }
};

} // namespace

// Consumes the reader to its end, so nothing after this call can read the same events. The slide's
// animations are appended during the pass, its transition is set once afterwards.
void parseSlideMotion(XmlPullReader& reader, PmlSlide& slide) {
    bool inTransition = false;
    bool inTiming = false;
    // Empty until the first recognised element inside a transition; once set it is not replaced.
    std::optional<PmlTransitionKind> kind;
    PmlTransitionDir direction = PmlTransitionDir::left;
    int64_t durationMs = 700;
    std::optional<int64_t> advanceAfterMs;

    EffectInProgress effect;
    // Numbers the stored animations 0, 1, 2 in the order they are completed; the slide show sorts
    // by this number.
    int64_t emitted = 0;

    while (reader.next()) {
        const XmlEventType event = reader.eventType();
        if (event == XmlEventType::startElement) {
            const std::string_view local = reader.localName();
            if (local == "transition") {
                inTransition = true;
                const auto speed = reader.getAttribute("spd");
                // Gives the length in words first, so that an exact `dur` can replace it: "slow"
                // alone is 1200 ms, "slow" with a `dur` of 2000 is 2000 ms.
                durationMs = speed == u"slow" ? 1200 : speed == u"fast" ? 350 : 700;
                // Any whole number counts, zero and negatives too: they make the transition instant.
                if (auto dur = integerAttribute(reader, "dur")) durationMs = *dur;
                // Zero and negative times are ignored, which leaves the slide without a timed
                // advance.
                if (auto advance = integerAttribute(reader, "advTm"); advance && *advance > 0)
                    advanceAfterMs = *advance;
            } else if (local == "timing") {
                inTiming = true;
            }

            // The `transition` start tag itself comes through here too, finds no row in the table
            // and leaves the kind open for its children.
            if (inTransition && !kind) {
                if (local == "prstTrans") {
                    // Another preset name leaves the kind empty, so a later element of the same
                    // transition can still supply it.
                    if (reader.getAttribute("prst") == u"morph") kind = PmlTransitionKind::morph;
                } else if (auto found = kindOfElement(local)) {
                    kind = *found;
                    if (*found == PmlTransitionKind::fade && reader.getAttribute("thruBlk") == u"1")
                        kind = PmlTransitionKind::fadeThroughBlack;
                    auto dir = reader.getAttribute("dir");
                    // `orient` is consulted only when `dir` is absent; with neither, the direction
                    // is left.
                    direction = directionOfText(dir ? dir : reader.getAttribute("orient"));
                }
            }

            if (inTiming) {
                if (local == "cTn") {
                    // Time nodes without a preset class are groups or behaviours. They must not
                    // start an effect, or they would wipe the target and delay of the one being
                    // collected.
                    if (auto presetClass = reader.getAttribute("presetClass"))
                        effect.readTimeNode(reader, *presetClass);
                } else if (local == "cond") {
                    // Accepts 1 to 99999 ms. Words, zero and larger numbers leave the delay as it
                    // was, and a later condition in range replaces an earlier one.
                    if (auto delay = integerAttribute(reader, "delay"); delay && *delay > 0 && *delay < 100000)
                        effect.delayMs = *delay;
                } else if (local == "spTgt") {
                    // A target without a readable id withdraws the shape, so the effect waits for
                    // another target and is not tied to shape 0.
                    const auto spid = integerAttribute(reader, "spid");
                    effect.hasShape = spid.has_value();
                    effect.shapeId = spid.value_or(0);
                }
            }
        } else if (event == XmlEventType::endElement) {
            const std::string_view local = reader.localName();
            if (local == "transition") {
                inTransition = false;
            } else if (local == "timing") {
                inTiming = false;
            } else if (inTiming && local == "cTn" && effect.hasPreset && effect.hasShape) {
                // Say an effect node opens and its first behaviour's time node closes before the
                // target: nothing is emitted, as no shape is known. The target follows, and the
                // next time node to close, a second behaviour's or the effect's own, stores the
                // effect. Past the limit the effect is dropped and takes no order number.
                if (slide.animations.size() < kMaxSlideAnimations) {
                    PmlShapeAnimation animation;
                    animation.shapeId = effect.shapeId;
                    animation.preset = effect.preset;
                    animation.trigger = effect.trigger;
                    animation.direction = effect.direction;
                    animation.durationMs = effect.durationMs;
                    animation.delayMs = effect.delayMs;
                    animation.order = emitted++;
                    slide.animations.push_back(animation);
                }
                // Runs for dropped effects too. With the preset cleared, the time nodes that close
                // next cannot emit the same effect again.
                effect.resetAfterEmit();
            }
        }
    }

    // Without a recognised kind the slide keeps the transition it already had.
    if (kind) slide.transition = PmlSlideTransition{*kind, direction, durationMs, advanceAfterMs};
}

} // namespace kivo::slide
