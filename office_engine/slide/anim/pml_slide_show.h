#pragma once

#include "office_engine/slide/anim/pml_anim_sample.h"
#include "office_engine/slide/model/pml_presentation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kivo::slide {

// Plays a presentation as a slide show on a millisecond clock that its driver advances: which
// slide shows, when its transition plays forwards or backwards, when the click groups of its
// animations fire, how the last fired group is rewound when the user steps back, when a slide
// advances by itself and when the show ends. It paints nothing; the painter reads the current and
// outgoing slide, the transition's progress and one sample per shape on every frame.
//
// The slide editor creates a show when presenting starts, calls `elapse` every frame with the
// milliseconds since the last one, `next` and `previous` for keys and taps, and drops the show once
// `ended` turns true. Plain state driven from one thread.
class PmlSlideShow {
public:
    // One animation placed in its click group, `startMs` after the group fires.
    struct TimedAnim {
        PmlShapeAnimation anim;
        int64_t startMs = 0;
    };

    // Animations that start together from one click (or, for a first group whose first animation
    // is not a click, by themselves when the slide shows).
    struct AnimGroup {
        bool onClick = true;
        std::vector<TimedAnim> anims;
        // The latest end of a member after the group fires; 0 when empty.
        int64_t spanMs() const;
    };

    explicit PmlSlideShow(std::shared_ptr<PmlPresentation> presentation);

    // Runs from that slide (clamped to the slides there are), entered without a transition. A
    // preview plays that one slide and ends.
    void start(int64_t slideIndex, bool preview);
    void stop();
    // Advances whichever clock runs: the preview's closing pause, a rewind, a transition or the
    // slide itself. Nothing happens unless running and not ended, nor for ms that is not positive.
    void elapse(int64_t ms);
    // The user's step forwards: resume a rewind, finish or turn a transition, fire the next click
    // group, or go to the next shown slide. False when not running, ended, or ending in this call.
    bool next();
    // The user's step backwards: finish a rewind or a reverse transition, turn a forward one,
    // rewind the last group the user fired, or go back to the previous shown slide (a first group
    // that started by itself is not rewound). False when not running or already on the first
    // shown slide with nothing fired.
    bool previous();

    // The slide at `slideIndex` clamped to the slides; a blank slide when there are none.
    std::shared_ptr<PmlSlide> currentSlide() const;
    // While a transition plays, the other slide of it; otherwise none.
    std::shared_ptr<PmlSlide> outgoingSlide() const;
    // 0..1 of the playing transition as painted (falling while it plays backwards); 1 when none.
    double transitionProgress() const;
    std::optional<PmlSlideTransition> playingTransition() const;

    // How a shape of the current slide is painted now.
    PmlAnimSample sample(int64_t shapeId) const;
    // How a shape of the current slide looks at a slide clock, from the fired groups.
    PmlAnimSample sampleAt(int64_t shapeId, int64_t clock) const;
    // What one animation contributes at eased progress p.
    static PmlAnimSample applyPreset(const PmlShapeAnimation& animation, bool finished, bool started, double p);
    // The click groups of a list of animations, in `order`.
    static std::vector<AnimGroup> buildGroups(const std::vector<PmlShapeAnimation>& animations);

    // The state, readable by the painter and by tests; changed only through the calls above.
    const std::shared_ptr<PmlPresentation>& presentation() const { return presentation_; }
    int64_t slideIndex() const { return slideIndex_; }
    bool running() const { return running_; }
    bool ended() const { return ended_; }
    bool transitionPlaying() const { return transitionPlaying_; }
    int64_t transitionMs() const { return transitionMs_; }
    int64_t slideMs() const { return slideMs_; }
    int64_t firedGroups() const { return firedGroups_; }
    bool preview() const { return preview_; }
    int64_t previewPauseMs() const { return previewPauseMs_; }
    bool previewEnding() const { return previewEnding_; }
    int64_t outgoingIndex() const { return outgoingIndex_; }
    bool reversing() const { return reversing_; }
    bool rewinding() const { return rewinding_; }
    int64_t rewindMs() const { return rewindMs_; }
    int64_t rewindDurationMs() const { return rewindDurationMs_; }
    int64_t rewindGroup() const { return rewindGroup_; }
    int64_t rewindFromMs() const { return rewindFromMs_; }
    const std::vector<int64_t>& fireTimes() const { return fireTimes_; }
    const std::vector<AnimGroup>& groups() const { return groups_; }
    const std::vector<PmlShapeAnimation>& animations() const { return animations_; }

    // The closing pause of a preview, after its content.
    static constexpr int64_t kPreviewPauseMs = 350;

private:
    std::shared_ptr<PmlSlide> slideAt(int64_t index) const;
    int64_t slideCount() const { return int64_t(presentation_->slides.size()); }
    bool isHidden(int64_t index) const;
    static bool isInstantTransition(const PmlSlideTransition& transition);
    static int64_t transitionLength(const PmlSlideTransition& transition);

    void enterSlide(bool withTransition, bool atEnd = false);
    void armAllClicks();
    void autoFireReadyGroups();
    void fireClick(int64_t at);
    int64_t contentSpan() const;
    bool userFiredAGroup() const;
    bool allGroupsFired() const { return firedGroups_ >= int64_t(groups_.size()); }

    void startReverseTransition(int64_t target);
    void flipTransitionDirection();
    void finishTransition();
    void startRewindLastGroup();
    void popClick();
    void finishRewind();
    void resumeFromRewind();
    void clearRewind();
    // The clock a group's animations see: the slide clock, or the rewound one for the group
    // being rewound.
    int64_t clockForGroup(int64_t group, int64_t fire, int64_t clock) const;
    int64_t rewoundClock(int64_t fire, const AnimGroup& group) const;
    void indexShapes();

    std::shared_ptr<PmlPresentation> presentation_;
    int64_t slideIndex_ = 0;
    bool running_ = false;
    bool ended_ = false;
    bool transitionPlaying_ = false;
    int64_t transitionMs_ = 0;
    int64_t slideMs_ = 0;
    int64_t firedGroups_ = 0;
    bool preview_ = false;
    int64_t previewPauseMs_ = 0;
    bool previewEnding_ = false;
    int64_t outgoingIndex_ = 0;
    bool reversing_ = false;
    bool rewinding_ = false;
    int64_t rewindMs_ = 0;
    int64_t rewindDurationMs_ = 1;
    int64_t rewindGroup_ = -1;
    int64_t rewindFromMs_ = 0;
    std::vector<int64_t> fireTimes_;
    std::vector<AnimGroup> groups_;
    std::vector<PmlShapeAnimation> animations_;

    // The members that target each shape, as (group, member) in group and member order, and
    // whether one of them is an entrance: sampling every shape on every frame looks up only its
    // own animations instead of walking every group.
    struct MemberRef {
        size_t group;
        size_t member;
    };
    struct ShapeAnimations {
        bool hasEntrance = false;
        std::vector<MemberRef> members;
    };
    std::unordered_map<int64_t, ShapeAnimations> byShape_;
    // Shown when the presentation has no slides.
    std::shared_ptr<PmlSlide> blankSlide_;
};

} // namespace kivo::slide
