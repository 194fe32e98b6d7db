/*
 * Supplies both ends of a slide-show test. The small builders make animations and transitions,
 * SlideSetup gathers them per slide, and deck() turns the setups into a presentation for a show.
 * runScript then makes the scripted calls on that show and after each one compares the named
 * values with the map from showState, as strings. The functions are inline so that several test
 * sources can include the header.
 */
#pragma once

// Small presentations for the slide-show tests, and scripts of calls on a show with the state
// expected after each call, written as text so that a table reads like the session it describes.

#include "office_engine/slide/anim/pml_slide_show.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kivo::testing {

using slide::PmlAnimPreset;
using slide::PmlAnimTrigger;
using slide::PmlShapeAnimation;
using slide::PmlSlide;
using slide::PmlSlideShow;
using slide::PmlSlideTransition;
using slide::PmlTransitionDir;
using slide::PmlTransitionKind;

// Order is left at 0 because deck() sets it from the position in the list. Direction comes last
// here, although the struct has it before the times.
inline PmlShapeAnimation showAnim(int64_t shapeId, PmlAnimPreset preset, PmlAnimTrigger trigger, int64_t durationMs,
                                  int64_t delayMs = 0, PmlTransitionDir direction = PmlTransitionDir::left) {
    return PmlShapeAnimation{shapeId, preset, trigger, direction, durationMs, delayMs, 0};
}

inline PmlShapeAnimation click(int64_t durationMs, int64_t shapeId = 1) {
    return showAnim(shapeId, PmlAnimPreset::fade, PmlAnimTrigger::onClick, durationMs);
}
// The second argument is the delay, whereas in click() it is the shape id: click(500, 2) animates
// shape 2, but withPrevious(500, 2) animates shape 1 after a delay of 2.
inline PmlShapeAnimation withPrevious(int64_t durationMs, int64_t delayMs = 0, int64_t shapeId = 1) {
    return showAnim(shapeId, PmlAnimPreset::fade, PmlAnimTrigger::withPrevious, durationMs, delayMs);
}
inline PmlShapeAnimation afterPrevious(int64_t durationMs, int64_t delayMs = 0, int64_t shapeId = 1) {
    return showAnim(shapeId, PmlAnimPreset::fade, PmlAnimTrigger::afterPrevious, durationMs, delayMs);
}

inline PmlSlideTransition transition(PmlTransitionKind kind, int64_t durationMs,
                                     std::optional<int64_t> advanceAfterMs = std::nullopt) {
    return PmlSlideTransition{kind, PmlTransitionDir::left, durationMs, advanceAfterMs};
}

struct SlideSetup {
    std::vector<PmlShapeAnimation> animations; // orders are their positions
    PmlSlideTransition transition = {};
    bool hidden = false;
};

inline std::shared_ptr<slide::PmlPresentation> deck(const std::vector<SlideSetup>& setups) {
    // The explicit empty list matters: a default-built presentation already has a blank slide,
    // which would shift the slide indexes used in scripts.
    auto presentation = std::make_shared<slide::PmlPresentation>(std::vector<std::shared_ptr<PmlSlide>>{});
    for (const auto& setup : setups) {
        auto s = std::make_shared<PmlSlide>();
        s->transition = setup.transition;
        s->hidden = setup.hidden;
        for (size_t i = 0; i < setup.animations.size(); ++i) {
            s->animations.push_back(setup.animations[i]);
            s->animations.back().order = int64_t(i);
        }
        // One shape per animated id, and one that nothing animates.
        s->shapes.push_back(std::make_shared<slide::PmlShape>(99, u"Still"));
        for (const auto& a : setup.animations) {
            // Several animations on one id share a single shape. The search includes the shape
            // with id 99, so an animation given that id would attach to it and leave no still
            // shape.
            bool known = false;
            for (const auto& shape : s->shapes) known = known || shape->id == a.shapeId;
            if (!known) s->shapes.push_back(std::make_shared<slide::PmlShape>(a.shapeId, u""));
        }
        presentation->slides.push_back(s);
    }
    return presentation;
}

// The show's state as "key=value" words; fire times as a list.
inline std::map<std::string, std::string> showState(const PmlSlideShow& show) {
    std::ostringstream fire;
    fire << "[";
    // Written without spaces, as in [0,500], because runScript splits the expectations at white
    // space.
    for (size_t i = 0; i < show.fireTimes().size(); ++i) fire << (i ? "," : "") << show.fireTimes()[i];
    fire << "]";
    std::ostringstream progress;
    // Rounded to three decimals and printed without trailing zeros: a third reads 0.333 and a half
    // reads 0.5, so an expectation of 0.50 would fail.
    progress << std::round(show.transitionProgress() * 1000) / 1000;
    return {
        {"slide", std::to_string(show.slideIndex())},
        {"ms", std::to_string(show.slideMs())},
        {"fired", std::to_string(show.firedGroups())},
        {"fire", fire.str()},
        {"tr", show.transitionPlaying() ? "1" : "0"},
        {"trMs", std::to_string(show.transitionMs())},
        {"rev", show.reversing() ? "1" : "0"},
        {"out", std::to_string(show.outgoingIndex())},
        {"progress", progress.str()},
        {"rw", show.rewinding() ? "1" : "0"},
        {"rwMs", std::to_string(show.rewindMs())},
        {"rwDur", std::to_string(show.rewindDurationMs())},
        {"rwFrom", std::to_string(show.rewindFromMs())},
        {"pause", show.previewEnding() ? "1" : "0"},
        {"pauseMs", std::to_string(show.previewPauseMs())},
        {"running", show.running() ? "1" : "0"},
        {"ended", show.ended() ? "1" : "0"},
    };
}

// One call and the state after it. Calls: "start N", "preview N", "elapse MS", "next", "previous",
// "stop"; "next=false" and "previous=true" also check what the call returns.
struct ScriptStep {
    std::string call;
    std::string expect; // "key=value" words; keys not named are not checked
};

inline void runScript(PmlSlideShow& show, const std::vector<ScriptStep>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const ScriptStep& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.call);
        std::istringstream words(step.call);
        std::string verb;
        words >> verb;
        std::optional<bool> expectedResult;
        // Splits a verb such as next=false into the call and its expected result; text other than
        // true after the sign counts as false.
        if (const size_t eq = verb.find('='); eq != std::string::npos) {
            expectedResult = verb.substr(eq + 1) == "true";
            verb = verb.substr(0, eq);
        }
        // Stays 0 when the step names no number, so a bare start begins at slide 0.
        int64_t argument = 0;
        words >> argument;
        std::optional<bool> result;
        if (verb == "start")
            show.start(argument, false);
        else if (verb == "preview")
            show.start(argument, true);
        else if (verb == "elapse")
            show.elapse(argument);
        else if (verb == "stop")
            show.stop();
        else if (verb == "next")
            result = show.next();
        else if (verb == "previous")
            result = show.previous();
        else
            FAIL() << "unknown call " << verb;
        // For a call that returns nothing, such as stop, result is still empty, so a step that
        // expects a value from it fails.
        if (expectedResult) {
            EXPECT_EQ(result, expectedResult);
        }
        const auto state = showState(show);
        std::istringstream expected(step.expect);
        std::string pair;
        while (expected >> pair) {
            const size_t eq = pair.find('=');
            // A malformed pair or an unknown key ends the script, so a misspelt key cannot pass as
            // a check that was never made.
            ASSERT_NE(eq, std::string::npos) << pair;
            const std::string key = pair.substr(0, eq);
            ASSERT_TRUE(state.count(key)) << "unknown key " << key;
            EXPECT_EQ(state.at(key), pair.substr(eq + 1)) << key;
        }
    }
}

} // namespace kivo::testing
