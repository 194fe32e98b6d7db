/*
 * Feeds slide XML to parseSlideMotion and compares the transition and shape animations it puts
 * into a PmlSlide with expected values. Fragments go through readMotion, which wraps them in a
 * complete slide part; effect() builds a single effect and timing() the nested time nodes around
 * it. The slide is passed in and handed back, so tests can also see which of its earlier contents
 * survive a parse.
 */
#include "office_engine/slide/anim/pml_motion_io.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kivo;
using namespace kivo::slide;

namespace {

// The p:sld element is left open here and readMotion closes it. Prefixes p, p14, p159 and mc are
// declared for the fragments; p15 is not, which is why the prstTrans cases bring their own
// xmlns:p15. Shape id 4 is the default target of effect() and anim().
constexpr const char* kSlideOpen =
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" "
    "xmlns:p159=\"http://schemas.microsoft.com/office/powerpoint/2015/09/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
    "<p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Box\"/></p:nvSpPr></p:sp></p:spTree></p:cSld>";

// Taking the slide by value leaves the caller's object alone, so one starting slide can serve many
// parses. The text sits in a named local because the reader is built from a view of it, and the
// text has to outlive the parse.
PmlSlide readMotion(const std::string& body, PmlSlide slide = PmlSlide()) {
    const std::string xml = std::string(kSlideOpen) + body + "</p:sld>";
    XmlPullReader reader = XmlPullReader::fromUtf8(std::string_view(xml));
    parseSlideMotion(reader, slide);
    return slide;
}

// One effect as the presentation program writes it: the effect's time node with its condition,
// a set behaviour whose time node comes before its target, and an animation behaviour.
std::string effect(const std::string& attributes, const std::string& delay = "0", const std::string& spid = "4") {
    // Both behaviours point at this same shape. The effect's own node has no dur unless the
    // attributes bring one; cases without it expect 500, the figure on the animEffect's node,
    // rather than the 1 on the set's node, while a dur of 2000 among the attributes expects 2000.
    const std::string target = "<p:tgtEl><p:spTgt spid=\"" + spid + "\"/></p:tgtEl>";
    return "<p:par><p:cTn id=\"5\" " + attributes + " fill=\"hold\"><p:stCondLst><p:cond delay=\"" + delay +
           "\"/></p:stCondLst><p:childTnLst><p:set><p:cBhvr><p:cTn id=\"6\" dur=\"1\" fill=\"hold\"><p:stCondLst>"
           "<p:cond delay=\"0\"/></p:stCondLst></p:cTn>" +
           target +
           "<p:attrNameLst><p:attrName>style.visibility</p:attrName></p:attrNameLst></p:cBhvr>"
           "<p:to><p:strVal val=\"visible\"/></p:to></p:set><p:animEffect transition=\"in\" filter=\"fade\">"
           "<p:cBhvr><p:cTn id=\"7\" dur=\"500\"/>" +
           target + "</p:cBhvr></p:animEffect></p:childTnLst></p:cTn></p:par>";
}

// Effects inside the main sequence of a timing tree, behind the click group's own nodes, whose
// "indefinite" condition and zero delay must not count.
std::string timing(const std::string& effects) {
    // The four nodes opened here have no preset attributes, so none of them may turn up as an
    // animation. The build list at the end names shape 4 again after the effects have closed, and
    // it must not add an entry either.
    return "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" nodeType=\"tmRoot\">"
           "<p:childTnLst><p:seq concurrent=\"1\" nextAc=\"seek\"><p:cTn id=\"2\" dur=\"indefinite\" "
           "nodeType=\"mainSeq\"><p:childTnLst><p:par><p:cTn id=\"3\" fill=\"hold\"><p:stCondLst>"
           "<p:cond delay=\"indefinite\"/></p:stCondLst><p:childTnLst><p:par><p:cTn id=\"4\" fill=\"hold\">"
           "<p:stCondLst><p:cond delay=\"0\"/></p:stCondLst><p:childTnLst>" +
           effects +
           "</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn>"
           "</p:seq></p:childTnLst></p:cTn></p:par></p:tnLst><p:bldLst><p:bldP spid=\"4\" grpId=\"0\"/>"
           "</p:bldLst></p:timing>";
}

// The shape id moves from first place in the struct to last place here so that it can default to
// 4. Duration, delay and order are neighbours of the same type, so swapping them would compile.
PmlShapeAnimation anim(PmlAnimPreset preset, PmlAnimTrigger trigger, PmlTransitionDir direction, int64_t duration,
                       int64_t delay, int64_t order, int64_t shapeId = 4) {
    return PmlShapeAnimation{shapeId, preset, trigger, direction, duration, delay, order};
}

} // namespace

// Each case starts from a default slide, whose transition is none, left, 700 and no advance time.
// A body that yields no known kind must leave exactly that, even when it carries a speed: the
// p14:vortex case has spd slow yet expects 700, not 1200.
TEST(PmlMotionIo, Transitions) {
    using K = PmlTransitionKind;
    using D = PmlTransitionDir;
    struct Case {
        const char* name;
        std::string body;
        PmlSlideTransition expected;
    };
    // The speed gives 350 for fast, 1200 for slow and 700 when absent. A readable dur replaces it,
    // so slow with 2000 gives 2000, and slow with abc stays at 1200. In the AlternateContent case
    // the kind comes from the Choice but the duration from the Fallback, so the 2000 is dropped
    // and slow gives 1200. An advTm of 0 leaves no advance time, while 3000 is kept.
    const Case cases[] = {
        {"no transition keeps the default", "", {K::none, D::left, 700, std::nullopt}},
        {"fast fade through black",
         "<p:transition spd=\"fast\"><p:fade thruBlk=\"1\"/></p:transition>",
         {K::fadeThroughBlack, D::left, 350, std::nullopt}},
        {"plain fade", "<p:transition><p:fade thruBlk=\"0\"/></p:transition>", {K::fade, D::left, 700, std::nullopt}},
        {"p14:dur over slow",
         "<p:transition spd=\"slow\" p14:dur=\"2000\"><p:push dir=\"u\"/></p:transition>",
         {K::push, D::up, 2000, std::nullopt}},
        {"unreadable dur keeps the speed",
         "<p:transition spd=\"slow\" dur=\"abc\"><p:cut/></p:transition>",
         {K::cut, D::left, 1200, std::nullopt}},
        {"zero and negative dur count",
         "<p:transition dur=\"-5\"><p:wipe dir=\"d\"/></p:transition>",
         {K::wipe, D::down, -5, std::nullopt}},
        {"advTm 0 advances on demand",
         "<p:transition advTm=\"0\"><p:cover dir=\"r\"/></p:transition>",
         {K::cover, D::right, 700, std::nullopt}},
        {"advTm 3000",
         "<p:transition advClick=\"0\" advTm=\"3000\"><p:pull/></p:transition>",
         {K::uncover, D::left, 700, 3000}},
        {"morph choice, fade fallback: the fallback's duration",
         "<mc:AlternateContent><mc:Choice Requires=\"p159\"><p:transition spd=\"slow\" p14:dur=\"2000\">"
         "<p159:morph option=\"byObject\"/></p:transition></mc:Choice><mc:Fallback><p:transition spd=\"slow\">"
         "<p:fade/></p:transition></mc:Fallback></mc:AlternateContent>",
         {K::morph, D::left, 1200, std::nullopt}},
        {"preset transition named morph",
         "<p:transition><p15:prstTrans xmlns:p15=\"urn:p15\" prst=\"morph\"/></p:transition>",
         {K::morph, D::left, 700, std::nullopt}},
        {"other preset transitions are skipped",
         "<p:transition><p15:prstTrans xmlns:p15=\"urn:p15\" prst=\"curtains\"/><p:zoom dir=\"in\"/></p:transition>",
         {K::zoom, D::inward, 700, std::nullopt}},
        {"split by orient",
         "<p:transition><p:split orient=\"vert\"/></p:transition>",
         {K::split, D::vertical, 700, std::nullopt}},
        {"dir wins over orient",
         "<p:transition><p:split orient=\"vert\" dir=\"out\"/></p:transition>",
         {K::split, D::outward, 700, std::nullopt}},
        {"corner directions are left",
         "<p:transition><p:cover dir=\"rd\"/></p:transition>",
         {K::cover, D::left, 700, std::nullopt}},
        {"the first recognised element decides",
         "<p:transition><p:sndAc/><p:blinds dir=\"horz\"/><p:checker/></p:transition>",
         {K::blinds, D::horizontal, 700, std::nullopt}},
        {"unknown effect leaves the default",
         "<p:transition spd=\"slow\"><p14:vortex dir=\"r\"/></p:transition>",
         {K::none, D::left, 700, std::nullopt}},
        {"elements outside the transition do not count",
         "<p:fade/><p:transition spd=\"fast\"/>",
         {K::none, D::left, 700, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PmlSlide slide = readMotion(c.body);
        EXPECT_EQ(slide.transition, c.expected);
        EXPECT_TRUE(slide.animations.empty());
    }
}

// Every transition element of the file format, the presentation part's own and those of the 2010
// and 2015 extensions: each either reads as a kind the show plays, replacing the slide's whole
// transition, or leaves the slide's own transition as it was; and every kind the show plays is
// reached from some element, so no transition the show can play is lost in reading.
TEST(PmlMotionIo, EveryTransitionTheShowPlaysIsReachedFromTheFormatsElements) {
    using K = PmlTransitionKind;
    const char* const elements[] = {
        "p:blinds", "p:checker", "p:circle", "p:comb", "p:cover", "p:cut", "p:diamond", "p:dissolve",
        "p:fade", "p:newsflash", "p:plus", "p:pull", "p:push", "p:random", "p:randomBar", "p:split",
        "p:strips", "p:wedge", "p:wheel", "p:wipe", "p:zoom", "p14:vortex", "p14:switch", "p14:flip",
        "p14:ripple", "p14:honeycomb", "p14:prism", "p14:doors", "p14:window", "p14:ferris", "p14:gallery",
        "p14:conveyor", "p14:pan", "p14:glitter", "p14:warp", "p14:flythrough", "p14:flash", "p14:shred",
        "p14:reveal", "p14:wheelReverse", "p159:morph"};
    // This differs from the defaults in every field, which lets the loop tell an untouched slide
    // from one that was read. Even p:cut, the same kind as here, compares unequal once read,
    // because the parse gives 700 and no advance time in place of 123 and 456.
    PmlSlide own;
    own.transition = {K::cut, PmlTransitionDir::up, 123, 456};
    std::set<K> reached;
    for (const char* element : elements) {
        // The second round adds thruBlk so that p:fade puts fadeThroughBlack into the set; without
        // it the check over the kinds below would miss that one.
        for (const char* attributes : {"", " thruBlk=\"1\""}) {
            SCOPED_TRACE(std::string(element) + attributes);
            const PmlSlide slide =
                readMotion(std::string("<p:transition>") + "<" + element + attributes + "/></p:transition>", own);
            if (slide.transition == own.transition) continue; // not one the show plays
            EXPECT_NE(slide.transition.kind, K::none);
            EXPECT_EQ(slide.transition.durationMs, 700);
            EXPECT_EQ(slide.transition.advanceAfterMs, std::nullopt);
            reached.insert(slide.transition.kind);
        }
    }
    // Walks the enum by number, which relies on none coming before the playable kinds, doors being
    // the last and no gaps between. A kind added after doors goes unchecked until this bound
    // moves.
    for (int k = int(K::none) + 1; k <= int(K::doors); ++k)
        EXPECT_TRUE(reached.count(K(k))) << toString(K(k)) << " is read from no element";
    // Fading through black is the one attribute that changes the kind.
    EXPECT_EQ(readMotion("<p:transition><p:fade thruBlk=\"1\"/></p:transition>").transition.kind, K::fadeThroughBlack);
    EXPECT_EQ(readMotion("<p:transition><p:wipe thruBlk=\"1\"/></p:transition>").transition.kind, K::wipe);
}

// Attributes an effect leaves out have fallbacks: without nodeType the trigger is onClick, without
// presetSubtype the direction is left. Orders count from 0 in document order.
TEST(PmlMotionIo, Animations) {
    using P = PmlAnimPreset;
    using T = PmlAnimTrigger;
    using D = PmlTransitionDir;
    struct Case {
        const char* name;
        std::string effects;
        std::vector<PmlShapeAnimation> expected;
    };
    // The class decides what a presetID means: 10 is fade under entr and fadeOut under exit, 2 is
    // flyIn or flyOut. An id that is no number still makes an effect, so x under entr expects
    // appear. Subtypes 4, 2, 128 and 16 expect down, right, outward and horizontal. Delays of 500
    // and 250 are kept, while 100000 becomes 0. Id 9 under mediacall expects shrink, just as under
    // exit, because the effect before it was an exit.
    const Case cases[] = {
        {"fade entrance after a 500 ms condition",
         effect("presetID=\"10\" presetClass=\"entr\" presetSubtype=\"0\" nodeType=\"clickEffect\"", "500"),
         {anim(P::fade, T::onClick, D::left, 500, 500, 0)}},
        {"exit 2 flies out",
         effect("presetID=\"2\" presetClass=\"exit\" presetSubtype=\"4\""),
         {anim(P::flyOut, T::onClick, D::down, 500, 0, 0)}},
        {"exit 4 disappears",
         effect("presetID=\"4\" presetClass=\"exit\""),
         {anim(P::disappear, T::onClick, D::left, 500, 0, 0)}},
        {"subtypes 8 and 12 are left",
         effect("presetID=\"2\" presetClass=\"entr\" presetSubtype=\"8\"") +
             effect("presetID=\"2\" presetClass=\"entr\" presetSubtype=\"12\""),
         {anim(P::flyIn, T::onClick, D::left, 500, 0, 0), anim(P::flyIn, T::onClick, D::left, 500, 0, 1)}},
        {"a delay of 100000 is ignored",
         effect("presetID=\"10\" presetClass=\"entr\"", "100000"),
         {anim(P::fade, T::onClick, D::left, 500, 0, 0)}},
        {"a group's start before the effect is not its delay",
         "<p:par><p:cTn id=\"8\" fill=\"hold\"><p:stCondLst><p:cond delay=\"1500\"/></p:stCondLst><p:childTnLst>" +
             effect("presetID=\"10\" presetClass=\"entr\" nodeType=\"afterEffect\"") +
             "</p:childTnLst></p:cTn></p:par>",
         {anim(P::fade, T::afterPrevious, D::left, 500, 0, 0)}},
        // Each effect's last behaviour names its target after the effect is emitted; the next
        // effect must not take that target for its own.
        {"three effects in document order, each on its own shape",
         effect("presetID=\"24\" presetClass=\"emph\" dur=\"2000\" nodeType=\"clickEffect\"", "0", "7") +
             effect("presetID=\"17\" presetClass=\"path\" presetSubtype=\"2\" nodeType=\"withEffect\"", "250", "8") +
             effect("presetID=\"9\" presetClass=\"exit\" presetSubtype=\"128\" nodeType=\"afterEffect\"", "0", "9"),
         {anim(P::spin, T::onClick, D::left, 2000, 0, 0, 7),
          anim(P::pathArc, T::withPrevious, D::right, 500, 250, 1, 8),
          anim(P::shrink, T::afterPrevious, D::outward, 500, 0, 2, 9)}},
        {"emphasis, path and entrance tables",
         effect("presetID=\"25\" presetClass=\"emph\"") + effect("presetID=\"26\" presetClass=\"emph\"") +
             effect("presetID=\"99\" presetClass=\"emph\"") + effect("presetID=\"1\" presetClass=\"path\"") +
             effect("presetID=\"10\" presetClass=\"exit\"") + effect("presetID=\"15\" presetClass=\"entr\"") +
             effect("presetID=\"x\" presetClass=\"entr\" presetSubtype=\"16\""),
         {anim(P::teeter, T::onClick, D::left, 500, 0, 0), anim(P::growShrink, T::onClick, D::left, 500, 0, 1),
          anim(P::pulse, T::onClick, D::left, 500, 0, 2), anim(P::pathLine, T::onClick, D::left, 500, 0, 3),
          anim(P::fadeOut, T::onClick, D::left, 500, 0, 4), anim(P::growTurn, T::onClick, D::left, 500, 0, 5),
          anim(P::appear, T::onClick, D::horizontal, 500, 0, 6)}},
        {"an unknown class keeps the previous one",
         effect("presetID=\"2\" presetClass=\"exit\"") + effect("presetID=\"9\" presetClass=\"mediacall\""),
         {anim(P::flyOut, T::onClick, D::left, 500, 0, 0), anim(P::shrink, T::onClick, D::left, 500, 0, 1)}},
        {"a target that is no number makes no effect", effect("presetID=\"10\" presetClass=\"entr\"", "0", "x"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PmlSlide slide = readMotion(timing(c.effects));
        // Comparing whole vectors checks count, sequence and fields together. For the target x the
        // expected list is empty: the effect is dropped, not stored under some default shape id.
        EXPECT_EQ(slide.animations, c.expected);
        EXPECT_EQ(slide.transition, PmlSlideTransition{});
    }
}

// With no time node nested inside this effect, the end of its own cTn is the one left to emit it,
// and by then the target has been seen. The 800 comes from that same node's dur.
TEST(PmlMotionIo, EffectWithOneBehaviourIsEmittedAtItsOwnEnd) {
    const PmlSlide slide = readMotion(
        "<p:timing><p:tnLst><p:par><p:cTn presetID=\"10\" presetClass=\"entr\" dur=\"800\"><p:childTnLst>"
        "<p:animEffect><p:cBhvr><p:tgtEl><p:spTgt spid=\"12\"/></p:tgtEl></p:cBhvr></p:animEffect>"
        "</p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>");
    EXPECT_EQ(slide.animations,
              (std::vector{anim(PmlAnimPreset::fade, PmlAnimTrigger::onClick, PmlTransitionDir::left, 800, 0, 0, 12)}));
}

// The node carries a preset, a class and a target, which is enough to make an effect in the budget
// test below. The difference is that no p:timing element encloses it here.
TEST(PmlMotionIo, TimeNodesOutsideTheTimingTreeAreNotRead) {
    const PmlSlide slide =
        readMotion("<p:extLst><p:cTn presetID=\"10\" presetClass=\"entr\"><p:spTgt spid=\"4\"/></p:cTn></p:extLst>");
    EXPECT_TRUE(slide.animations.empty());
}

TEST(PmlMotionIo, AppendsToTheSlidesAnimationsAndKeepsTransitionAndEffectsTogether) {
    PmlSlide slide;
    slide.animations.push_back(anim(PmlAnimPreset::zoom, PmlAnimTrigger::onClick, PmlTransitionDir::left, 1, 0, 0, 1));
    slide = readMotion("<p:transition spd=\"fast\"><p:dissolve/></p:transition>" +
                           timing(effect("presetID=\"7\" presetClass=\"entr\"")),
                       slide);
    ASSERT_EQ(slide.animations.size(), 2u);
    // The parsed effect lands at index 1 but expects order 0: order counts the effects of one
    // parse, not places in the slide's list, so it can repeat when a slide already had animations.
    EXPECT_EQ(slide.animations[1],
              anim(PmlAnimPreset::zoom, PmlAnimTrigger::onClick, PmlTransitionDir::left, 500, 0, 0));
    EXPECT_EQ(slide.transition,
              (PmlSlideTransition{PmlTransitionKind::dissolve, PmlTransitionDir::left, 350, std::nullopt}));
}

// The p:fade element is still open when p:transition closes. Building the reader stays outside
// EXPECT_THROW, so the exception has to come from the parse itself. What the slide holds
// afterwards is not checked.
TEST(PmlMotionIo, MalformedXmlRaises) {
    PmlSlide slide;
    std::string xml = kSlideOpen;
    xml += "<p:transition><p:fade></p:transition></p:sld>";
    XmlPullReader reader = XmlPullReader::fromUtf8(std::string_view(xml));
    EXPECT_THROW(parseSlideMotion(reader, slide), XmlParseException);
}

// A part that lists more effects than any deck stops adding them at the budget.
TEST(PmlMotionIo, AnimationsStopAtTheBudget) {
    std::string effects;
    const std::string one = "<p:cTn presetClass=\"entr\" presetID=\"10\"><p:spTgt spid=\"4\"/></p:cTn>";
    effects.reserve(one.size() * (kMaxSlideAnimations + 5));
    // Going five past the limit makes the cap visible; with an input no longer than the limit, the
    // size check would pass without one.
    for (size_t i = 0; i < kMaxSlideAnimations + 5; ++i) effects += one;
    const PmlSlide slide = readMotion("<p:timing>" + effects + "</p:timing>");
    ASSERT_EQ(slide.animations.size(), kMaxSlideAnimations);
    // Orders start at 0, so the last one kept has the limit minus one. The size is asserted first
    // because back() on an empty vector is undefined.
    EXPECT_EQ(slide.animations.back().order, int64_t(kMaxSlideAnimations - 1));
}
