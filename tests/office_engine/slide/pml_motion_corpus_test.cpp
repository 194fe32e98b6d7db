// Every slide of the shared corpus reads its motion, and every deck plays as a slide show frame by
// frame to its end and back. The motion read is checked against libxml2's view of each slide part:
// one animation per effect of the timing tree that targets a shape, on the shape the effect
// targets first, and a transition kind where the transition names an effect.
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/number_text.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/slide/anim/pml_slide_show.h"
#include "office_engine/slide/serial/slide_deserializer.h"
#include "tests/office_engine/slide/slide_corpus_parts.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/processor_time.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

using namespace kivo;
using namespace kivo::slide;
using kivo::testing::corpusDecks;
using kivo::testing::slideParts;

namespace {

// libxml2 keeps names as unsigned characters and, for a prefix bound to a namespace, stores the
// local name alone, so p:spTgt reads as spTgt. The view points into the document and must not
// outlive it.
std::string_view nameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    // An attribute node begins with the same fields as xmlNode, which is what lets both casts
    // work. A missing attribute gives nullopt, an empty one an empty string.
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (nameOf(reinterpret_cast<const xmlNode*>(a)) != name) continue;
        // libxml2 returns a newly allocated buffer that the caller has to release, so the text is
        // copied out before xmlFree.
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        std::string result = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return result;
    }
    return std::nullopt;
}

// The first shape an effect's subtree targets.
std::optional<int64_t> firstTarget(const xmlNode* node) {
    // The search goes depth first in document order, so a target deep inside the first child wins
    // over one in a later sibling. A spid that is missing or not a number does not end it.
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (nameOf(child) == "spTgt") {
            auto spid = attribute(child, "spid");
            if (auto id = spid ? parseIntegerText(std::string_view(*spid)) : std::nullopt) return id;
        }
        if (auto id = firstTarget(child)) return id;
    }
    return std::nullopt;
}

// What libxml2 finds in a slide part: the shapes targeted by the effects (time nodes with a preset
// class) that target one, and whether a transition names an effect the show knows.
struct PartMotion {
    // Kept in document order with repeats, because the list is compared one to one with the
    // animations read.
    std::vector<int64_t> targets;
    bool transitionEffect = false;
};

const std::set<std::string_view> kTransitionElements = {
    "fade",   "cut",    "push",      "wipe",   "split",   "pull",  "cover",     "dissolve", "checker",
    "blinds", "wheel",  "clock",     "circle", "diamond", "plus",  "newsflash", "zoom",     "flash",
    "comb",   "strips", "randomBar", "reveal", "gallery", "doors", "morph"};

void collectMotion(const xmlNode* node, bool inTiming, bool inTransition, PartMotion& out) {
    // The two flags tell whether an ancestor was a timing or a transition element. Without them a
    // cTn elsewhere would count as an effect, and any element named fade or zoom as a transition.
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const auto name = nameOf(child);
        // An effect that targets no shape adds nothing. The recursion below still enters the
        // effect, so a nested time node with its own presetClass is listed after it.
        if (inTiming && name == "cTn" && attribute(child, "presetClass"))
            if (auto target = firstTarget(child)) out.targets.push_back(*target);
        if (inTransition && (kTransitionElements.count(name) ||
                             (name == "prstTrans" && attribute(child, "prst") == std::string("morph"))))
            out.transitionEffect = true;
        collectMotion(child, inTiming || name == "timing", inTransition || name == "transition", out);
    }
}

PartMotion partMotion(const ByteView& bytes) {
    PartMotion motion;
    // NONET keeps the parser off the network and HUGE lifts its built-in size limits for large
    // slides. A part that cannot be parsed gives an empty motion, which then counts as a mismatch
    // if the reader found any.
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) return motion;
    // A document begins with the same fields as a node, so it can stand in as the parent of the
    // root element.
    collectMotion(reinterpret_cast<const xmlNode*>(doc), false, false, motion);
    xmlFreeDoc(doc);
    return motion;
}

// One tally is carried through all decks. unfinished and stuckBack grow by at most one per deck,
// the other counters with each frame, sample or step.
struct PlayTally {
    size_t frames = 0;
    size_t samples = 0;
    size_t outOfRange = 0;
    size_t unfinished = 0;
    size_t stepsBack = 0;
    size_t stuckBack = 0;
};

void checkSamples(const PmlSlideShow& show, PlayTally& tally) {
    for (const auto& shape : show.currentSlide()->shapes) {
        const PmlAnimSample s = show.sample(shape->id);
        ++tally.samples;
        // The ranges are tested inside a negation so that a NaN, for which every comparison is
        // false, is counted as out of range.
        if (!(s.opacity >= 0 && s.opacity <= 1 && s.reveal >= 0 && s.reveal <= 1)) ++tally.outOfRange;
    }
}

// Plays the deck as a presenter would at 60 frames a second, pressing next every 50 frames, to its
// end; then from the last slide steps back one frame apart until the show is at its start.
void play(const std::shared_ptr<PmlPresentation>& presentation, PlayTally& tally) {
    // The counts only size the bounds that stop a show which would never end. With 10 slides and 5
    // animations the frame bound is 50 * (20 + 5 + 4) + 1000 = 2450.
    size_t animations = 0;
    for (const auto& slide : presentation->slides) animations += slide->animations.size();
    const size_t slides = presentation->slides.size();
    // Each press fires a group, finishes a transition or moves on; a wide bound of presses.
    const size_t frameBound = 50 * (2 * slides + animations + 4) + 1000;

    PmlSlideShow show(presentation);
    show.start(0, false);
    size_t frames = 0;
    while (!show.ended() && frames < frameBound) {
        // Time moves and the shapes are sampled before a press, and presses come every 50 * 16 =
        // 800 ms, whether or not the running animations are done.
        show.elapse(16);
        checkSamples(show, tally);
        if (++frames % 50 == 0) show.next();
    }
    tally.frames += frames;
    if (!show.ended()) ++tally.unfinished;

    show.start(int64_t(slides) - 1, false);
    // For 10 slides and 5 animations this is 4 * 15 + 10 = 70. The loop tests it before calling
    // previous(), so the count stays below it only if previous() returned false, which means the
    // start was reached.
    const size_t stepBound = 4 * (slides + animations) + 10;
    size_t steps = 0;
    while (steps < stepBound && show.previous()) {
        ++steps;
        show.elapse(16);
        checkSamples(show, tally);
    }
    tally.stepsBack += steps;
    if (steps >= stepBound) ++tally.stuckBack;
}

} // namespace

TEST(PmlMotionCorpus, EverySlideReadsItsMotionAndEveryDeckPlays) {
    const auto files = corpusDecks();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::vector<std::string>> manifest;
    for (auto& row : kivo::testing::manifestRows("pptx")) manifest[row[kivo::testing::kFile]] = row;

    size_t decks = 0, slides = 0, withTransition = 0, animations = 0, targeted = 0;
    size_t effectMismatches = 0, transitionMismatches = 0;
    std::map<std::string, size_t> kinds, presets;
    std::vector<std::string> untargeted;
    PlayTally tally;
    for (const auto& path : files) {
        // generic_string writes forward slashes on every platform, so the manifest key does not
        // depend on where the test runs.
        const std::string relative = std::filesystem::relative(path, kivo::testing::corpusDir()).generic_string();
        SCOPED_TRACE(relative);
        // A deck that is not in the manifest gets an empty row here, which is why emptiness is
        // tested before the column is read. Encrypted decks are passed over before they are
        // opened.
        const auto& row = manifest[relative];
        if (!row.empty() && !row[kivo::testing::kEncrypted].empty()) continue;
        const double started = kivo::testing::processorSeconds();
        // An EngineException is recorded as a failure of this deck alone, and the loop goes on
        // with the next one.
        try {
            auto package = OpcPackage::openBytes(std::make_shared<ByteBuffer>(kivo::testing::readFile(path)));
            auto presentation = SlideDeserializer::read(*package);
            ++decks;
            const auto parts = slideParts(*package);
            for (size_t i = 0; i < presentation->slides.size(); ++i) {
                const PmlSlide& slide = *presentation->slides[i];
                ++slides;
                if (slide.transition.kind != PmlTransitionKind::none) {
                    ++withTransition;
                    ++kinds[toString(slide.transition.kind)];
                }
                // Animations whose shape is not on the slide are counted and the first ten listed,
                // but they do not fail the test: the target comes from the file, and the
                // comparison below checks only that it was read as written.
                std::unordered_set<int64_t> ids;
                for (const auto& shape : slide.shapes) ids.insert(shape->id);
                for (const auto& animation : slide.animations) {
                    ++animations;
                    ++presets[toString(animation.preset)];
                    if (ids.count(animation.shapeId))
                        ++targeted;
                    else if (untargeted.size() < 10)
                        untargeted.push_back(relative + " slide " + std::to_string(i + 1) + " shape " +
                                             std::to_string(animation.shapeId));
                }
                // Slides and parts are matched by index. A slide without a part at its index is
                // still counted and played, but not compared.
                if (i < parts.size() && parts[i]) {
                    const PartMotion expected = partMotion(parts[i]->bytes());
                    std::vector<int64_t> read;
                    for (const auto& animation : slide.animations) read.push_back(animation.shapeId);
                    // The vectors are compared element by element, so a wrong target or a changed
                    // order fails even when the counts agree.
                    if (read != expected.targets) {
                        ++effectMismatches;
                        ADD_FAILURE() << parts[i]->name() << ": " << read.size() << " animations read, "
                                      << expected.targets.size() << " effects in the part, or other targets";
                    }
                    // This fails both ways: when the part names a known effect that was read as
                    // none, and when a kind was read that the part does not name.
                    if (expected.transitionEffect != (slide.transition.kind != PmlTransitionKind::none)) {
                        ++transitionMismatches;
                        ADD_FAILURE() << parts[i]->name() << ": transition " << toString(slide.transition.kind);
                    }
                }
            }
            play(presentation, tally);
        } catch (const EngineException& e) {
            ADD_FAILURE() << e.toString();
        }
        // The time covers reading, checking and playing this one deck, so a single slow deck
        // cannot hide in the total.
        EXPECT_LT(kivo::testing::processorSeconds() - started, kivo::testing::hangGuardSeconds()) << "hang guard";
    }

    std::printf("%zu decks, %zu slides, %zu with a transition, %zu animations\n", decks, slides, withTransition,
                animations);
    std::printf("transition kinds:");
    for (const auto& [kind, count] : kinds) std::printf(" %s %zu", kind.c_str(), count);
    std::printf("\npresets:");
    for (const auto& [preset, count] : presets) std::printf(" %s %zu", preset.c_str(), count);
    std::printf("\nanimations whose shape is on their slide: %zu of %zu (%.1f%%)\n", targeted, animations,
                animations ? 100.0 * double(targeted) / double(animations) : 0.0);
    for (const auto& miss : untargeted) std::printf("  no such shape: %s\n", miss.c_str());
    std::printf("played %zu frames with %zu samples; %zu steps back\n", tally.frames, tally.samples, tally.stepsBack);

    // These lower bounds keep the test from passing when there was little or nothing to compare,
    // since the mismatch counts below would then be 0 as well.
    EXPECT_GT(decks, 200u);
    EXPECT_GT(withTransition, 0u);
    EXPECT_GT(animations, 0u);
    EXPECT_EQ(effectMismatches, 0u);
    EXPECT_EQ(transitionMismatches, 0u);
    EXPECT_EQ(tally.outOfRange, 0u);
    EXPECT_EQ(tally.unfinished, 0u);
    EXPECT_EQ(tally.stuckBack, 0u);
}
