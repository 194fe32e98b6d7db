/*
 * Plays a presentation as a state machine driven by elapsed milliseconds and by next and previous
 * steps. Entering a slide sorts its animations into groups, indexes them by shape and resets the
 * clocks; groups then fire on a click or by themselves, and each firing records the slide clock.
 * While running, the show is in one phase at a time: preview pause, rewind, transition or normal
 * play, and elapsed time feeds just that phase. Drawing code asks for a shape's sample, which is
 * computed afresh from the fire times and the clock, so sampling changes no state.
 */
#include "office_engine/slide/anim/pml_slide_show.h"

#include "office_engine/slide/anim/pml_motion_numbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo::slide {

using motion::addSaturated;
using motion::roundSaturated;
using motion::subSaturated;
using motion::unitClamp;

// The latest end among the animations, measured from the group's firing, not the sum of their
// lengths. A group starting animations at 0 and 200 that last 500 and 1000 spans 1200.
int64_t PmlSlideShow::AnimGroup::spanMs() const {
    int64_t span = 0;
    for (const auto& timed : anims) span = std::max(span, addSaturated(timed.startMs, timed.anim.durationMs));
    return span;
}

// A null presentation becomes an empty one, so the other methods can use the pointer without
// testing it.
PmlSlideShow::PmlSlideShow(std::shared_ptr<PmlPresentation> presentation)
    : presentation_(presentation ? std::move(presentation)
                                 : std::make_shared<PmlPresentation>(std::vector<std::shared_ptr<PmlSlide>>{})),
      blankSlide_(std::make_shared<PmlSlide>()) {}

// ---- slides -------------------------------------------------------------------------------------

std::shared_ptr<PmlSlide> PmlSlideShow::slideAt(int64_t index) const {
    const int64_t count = slideCount();
    // Together with the clamp and the null test below, this makes the result non-null for any
    // index, which callers rely on when they read the transition directly.
    if (count == 0) return blankSlide_;
    const auto& slide = presentation_->slides[size_t(std::clamp<int64_t>(index, 0, count - 1))];
    return slide ? slide : blankSlide_;
}

// The index must be in range, as it is in the loops of next() and previous(). An empty slot counts
// as shown.
bool PmlSlideShow::isHidden(int64_t index) const {
    const auto& slide = presentation_->slides[size_t(index)];
    return slide && slide->hidden;
}

std::shared_ptr<PmlSlide> PmlSlideShow::currentSlide() const {
    return slideAt(slideIndex_);
}

// While a transition plays backwards this is the slide the show is returning to.
std::shared_ptr<PmlSlide> PmlSlideShow::outgoingSlide() const {
    return transitionPlaying_ ? slideAt(outgoingIndex_) : nullptr;
}

bool PmlSlideShow::isInstantTransition(const PmlSlideTransition& transition) {
    return transition.kind == PmlTransitionKind::none || transition.kind == PmlTransitionKind::cut ||
           transition.durationMs < 1;
}

// At least 1 ms, so that comparing and mirroring the transition clock also works for zero or
// negative durations.
int64_t PmlSlideShow::transitionLength(const PmlSlideTransition& transition) {
    return std::max<int64_t>(transition.durationMs, 1);
}

double PmlSlideShow::transitionProgress() const {
    if (!transitionPlaying_) return 1;
    const PmlSlideTransition& transition = currentSlide()->transition;
    // Must come before the division, since durations below 1 end here. Otherwise 175 ms into a 700
    // ms transition gives 0.25 forwards and 0.75 in reverse.
    if (isInstantTransition(transition)) return reversing_ ? 0 : 1;
    const double t = unitClamp(double(transitionMs_) / double(transition.durationMs));
    return reversing_ ? 1 - t : t;
}

std::optional<PmlSlideTransition> PmlSlideShow::playingTransition() const {
    if (!transitionPlaying_) return std::nullopt;
    return currentSlide()->transition;
}

// ---- groups -------------------------------------------------------------------------------------

std::vector<PmlSlideShow::AnimGroup> PmlSlideShow::buildGroups(const std::vector<PmlShapeAnimation>& animations) {
    // Works on a sorted copy, stable so that equal order numbers keep their listed sequence. Take
    // a click effect of 500 ms, one with it delayed 200 and lasting 1000, then one after it
    // delayed 100 and lasting 300. They start at 0, 200 and 1300 within one group, and the running
    // end goes 500, 1200, 1600.
    std::vector<PmlShapeAnimation> sorted = animations;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PmlShapeAnimation& a, const PmlShapeAnimation& b) { return a.order < b.order; });
    std::vector<AnimGroup> groups;
    AnimGroup current;
    // The end of the previous animation within its group: an after-previous one starts there.
    int64_t prevEnd = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const PmlShapeAnimation& anim = sorted[i];
        const int64_t ownEnd = addSaturated(anim.delayMs, anim.durationMs);
        int64_t end = ownEnd;
        if (i == 0) {
            // The first animation opens a group whatever its trigger. Later groups open on a click
            // trigger, so the first is the only one that can start by itself.
            current.onClick = anim.trigger == PmlAnimTrigger::onClick;
            current.anims.push_back({anim, anim.delayMs});
        } else if (anim.trigger == PmlAnimTrigger::onClick) {
            groups.push_back(std::move(current));
            // The old object was moved from, so it needs a fresh value before it is filled again.
            current = AnimGroup{};
            current.onClick = true;
            current.anims.push_back({anim, anim.delayMs});
        } else if (anim.trigger == PmlAnimTrigger::withPrevious) {
            current.anims.push_back({anim, anim.delayMs});
            // Keeps the later of the two ends: an after-previous animation that follows waits for
            // the longer of the parallel ones.
            end = std::max(prevEnd, ownEnd);
        } else {
            const int64_t start = addSaturated(prevEnd, anim.delayMs);
            current.anims.push_back({anim, start});
            end = addSaturated(start, anim.durationMs);
        }
        prevEnd = end;
    }
    if (!current.anims.empty()) groups.push_back(std::move(current));
    return groups;
}

// Stores positions in groups_, so it must run again whenever the groups are rebuilt. Walking group
// by group gives each shape's list in firing order, and sampleAt() stops early because of it.
void PmlSlideShow::indexShapes() {
    byShape_.clear();
    for (size_t g = 0; g < groups_.size(); ++g) {
        for (size_t m = 0; m < groups_[g].anims.size(); ++m) {
            const PmlShapeAnimation& anim = groups_[g].anims[m].anim;
            ShapeAnimations& entry = byShape_[anim.shapeId];
            entry.members.push_back({g, m});
            // One entrance anywhere in the slide is enough to keep the shape hidden until an
            // entrance starts.
            if (anim.category() == PmlAnimClass::entrance) entry.hasEntrance = true;
        }
    }
}

// Reads the slide at slideIndex_, so callers set that index first. `atEnd` serves backward moves,
// where the slide must appear with its animations already done, and it takes precedence over
// `withTransition`.
void PmlSlideShow::enterSlide(bool withTransition, bool atEnd) {
    const std::shared_ptr<PmlSlide> slide = currentSlide();
    animations_ = slide->animations;
    groups_ = buildGroups(animations_);
    indexShapes();
    fireTimes_.clear();
    firedGroups_ = 0;
    slideMs_ = 0;
    transitionMs_ = 0;
    previewPauseMs_ = 0;
    previewEnding_ = false;
    reversing_ = false;
    clearRewind();
    if (atEnd) {
        transitionPlaying_ = false;
        armAllClicks();
        return;
    }
    // With a transition to play, self-starting animations are held back and finishTransition()
    // fires them. Otherwise they fire here at clock 0.
    transitionPlaying_ = withTransition && !isInstantTransition(slide->transition);
    if (!transitionPlaying_) autoFireReadyGroups();
}

// Shows the slide as after its last animation: every group fired, one after the other.
void PmlSlideShow::armAllClicks() {
    // Needs the empty fire list and zero count that enterSlide() has just set. For spans of 500
    // and 0 the fire times are 0 and 500 and the clock ends at 501; the 1 ms minimum keeps each
    // firing later than the one before.
    int64_t t = 0;
    for (const auto& group : groups_) {
        fireTimes_.push_back(t);
        ++firedGroups_;
        t = addSaturated(t, std::max<int64_t>(group.spanMs(), 1));
    }
    slideMs_ = t;
}

// Fires at the current clock and stops at the first group that waits for a click, so calling it on
// each tick is harmless.
void PmlSlideShow::autoFireReadyGroups() {
    while (firedGroups_ < int64_t(groups_.size())) {
        if (groups_[size_t(firedGroups_)].onClick) return;
        if (firedGroups_ > 0) {
            const size_t previous = size_t(firedGroups_ - 1);
            const int64_t fire = previous < fireTimes_.size() ? fireTimes_[previous] : slideMs_;
            if (slideMs_ < addSaturated(fire, groups_[previous].spanMs())) return;
        }
        fireTimes_.push_back(slideMs_);
        ++firedGroups_;
    }
}

// A first group that starts by itself is no step of the user's: rewound and popped, it would
// fire again on the next frame, and `previous` could never leave the slide.
bool PmlSlideShow::userFiredAGroup() const {
    if (firedGroups_ <= 0) return false;
    return firedGroups_ > 1 || groups_.empty() || groups_[0].onClick;
}

// The fire list and the count grow together, as an entry's position in the list is its group's
// number. The caller makes sure that a group is left to fire.
void PmlSlideShow::fireClick(int64_t at) {
    fireTimes_.push_back(at);
    ++firedGroups_;
}

// The slide time at which the fired groups are done. An early group may outlast a later one: fired
// at 0 and 2000 with spans of 3000 and 500, the result is 3000.
int64_t PmlSlideShow::contentSpan() const {
    int64_t span = 0;
    const size_t fired = std::min(fireTimes_.size(), groups_.size());
    for (size_t i = 0; i < fired; ++i) span = std::max(span, addSaturated(fireTimes_[i], groups_[i].spanMs()));
    return span;
}

// ---- the driver's calls -------------------------------------------------------------------------

void PmlSlideShow::start(int64_t slideIndex, bool preview) {
    running_ = true;
    ended_ = false;
    preview_ = preview;
    previewEnding_ = false;
    previewPauseMs_ = 0;
    const int64_t count = slideCount();
    // The starting slide is taken even if hidden; stepping is what skips hidden slides.
    slideIndex_ = count == 0 ? 0 : std::clamp<int64_t>(slideIndex, 0, count - 1);
    enterSlide(false);
}

// Keeps the slide index, and from here on sample() reports shapes as plainly visible.
void PmlSlideShow::stop() {
    running_ = false;
    transitionPlaying_ = false;
    reversing_ = false;
    ended_ = false;
    clearRewind();
}

// One call serves one phase, and time left over is not passed on: 100 ms given to a transition
// with 30 ms to go completes it, and the slide clock still starts at its old value.
void PmlSlideShow::elapse(int64_t ms) {
    if (!running_ || ended_ || ms <= 0) return;
    if (previewEnding_) {
        previewPauseMs_ = addSaturated(previewPauseMs_, ms);
        if (previewPauseMs_ >= kPreviewPauseMs) {
            ended_ = true;
            running_ = false;
            previewEnding_ = false;
        }
        return;
    }
    if (rewinding_) {
        rewindMs_ = addSaturated(rewindMs_, ms);
        if (rewindMs_ >= rewindDurationMs_) finishRewind();
        return;
    }
    if (transitionPlaying_) {
        transitionMs_ = addSaturated(transitionMs_, ms);
        if (transitionMs_ >= transitionLength(currentSlide()->transition)) finishTransition();
        return;
    }
    slideMs_ = addSaturated(slideMs_, ms);
    // Comes before the end tests below, so that a group due on this tick is counted in them.
    autoFireReadyGroups();
    if (preview_) {
        if (allGroupsFired() && slideMs_ >= contentSpan()) {
            previewEnding_ = true;
            previewPauseMs_ = 0;
        }
        return;
    }
    const std::optional<int64_t> advance = currentSlide()->transition.advanceAfterMs;
    // The advance time counts from the end of the animations: with content ending at 3000 and an
    // advance of 2000, the slide leaves at 5000. Since no other phase is active and no group is
    // left, next() goes straight to changing slides.
    if (advance && *advance > 0 && allGroupsFired() && slideMs_ >= addSaturated(*advance, contentSpan())) next();
}

// What a step does depends on the phase: it turns a rewind or a backward transition round,
// completes a forward one, fires the next group, or leaves the slide. False means that the show
// was not running or has just ended.
bool PmlSlideShow::next() {
    if (!running_ || ended_) return false;
    if (rewinding_) {
        resumeFromRewind();
    } else if (transitionPlaying_) {
        if (reversing_)
            flipTransitionDirection();
        else
            finishTransition();
    } else if (!allGroupsFired()) {
        // Does not wait for the group before, so the animations of two groups may overlap.
        fireClick(slideMs_);
    } else {
        int64_t target = -1;
        for (int64_t i = std::max<int64_t>(slideIndex_ + 1, 0); i < slideCount(); ++i) {
            if (!isHidden(i)) {
                target = i;
                break;
            }
        }
        // A preview stays on its one slide, so a step past its last group ends it just as running
        // out of slides does.
        if (preview_ || target < 0) {
            ended_ = true;
            running_ = false;
            return false;
        }
        // Must be saved before slideIndex_ changes, for the transition needs both slides and a
        // reversal returns to this one.
        outgoingIndex_ = slideIndex_;
        slideIndex_ = target;
        enterSlide(true);
    }
    return true;
}

// Mirrors next(): the first call during a rewind or a backward transition completes it, a forward
// transition turns round, and otherwise the last fired group is taken back before the slide is
// left.
bool PmlSlideShow::previous() {
    if (!running_) return false;
    ended_ = false;
    if (rewinding_) {
        finishRewind();
    } else if (transitionPlaying_) {
        if (reversing_)
            finishTransition();
        else
            startReverseTransition(outgoingIndex_);
    } else if (!userFiredAGroup()) {
        int64_t target = -1;
        for (int64_t i = std::min(slideIndex_, slideCount()) - 1; i >= 0; --i) {
            if (!isHidden(i)) {
                target = i;
                break;
            }
        }
        // No shown slide lies before this one, so the show stays where it is.
        if (target < 0) return false;
        startReverseTransition(target);
    } else {
        startRewindLastGroup();
    }
    return true;
}

// ---- transitions --------------------------------------------------------------------------------

// The transition played backwards is the current slide's own: the one that brought the show here.
void PmlSlideShow::startReverseTransition(int64_t target) {
    // Nothing could be seen of an instant transition, so the earlier slide is entered directly in
    // its finished state.
    if (isInstantTransition(currentSlide()->transition)) {
        slideIndex_ = target;
        enterSlide(false, true);
    } else if (!transitionPlaying_ || reversing_) {
        // slideIndex_ stays on the slide being left until finishTransition(), because the
        // transition played is read from that slide.
        outgoingIndex_ = target;
        transitionMs_ = 0;
        reversing_ = true;
        transitionPlaying_ = true;
    } else {
        // A forward transition is under way, and outgoingIndex_ already names the slide to return
        // to.
        flipTransitionDirection();
    }
}

// The picture continues from the same point in the other direction.
void PmlSlideShow::flipTransitionDirection() {
    // Mirrors the clock within the length. At 200 of 700 ms it becomes 500, and reversed progress
    // is 1 - 500/700, the same 200/700 as before, so the picture does not jump.
    const int64_t length = transitionLength(currentSlide()->transition);
    transitionMs_ = std::clamp<int64_t>(subSaturated(length, transitionMs_), 0, length);
    reversing_ = !reversing_;
}

void PmlSlideShow::finishTransition() {
    // Read before the flags are cleared, as it decides which slide the show ends up on.
    const bool wasReversing = reversing_;
    transitionPlaying_ = false;
    reversing_ = false;
    transitionMs_ = 0;
    if (wasReversing) {
        slideIndex_ = outgoingIndex_;
        enterSlide(false, true);
    } else {
        // The firing that enterSlide() held back while the slide was coming in.
        autoFireReadyGroups();
    }
}

// ---- rewinding ----------------------------------------------------------------------------------

void PmlSlideShow::startRewindLastGroup() {
    const int64_t i = firedGroups_ - 1;
    if (i >= 0 && i < int64_t(groups_.size())) {
        const int64_t fire = size_t(i) < fireTimes_.size() ? fireTimes_[size_t(i)] : slideMs_;
        const int64_t span = std::max<int64_t>(groups_[size_t(i)].spanMs(), 1);
        // The share of the group already played. Fired at 2000 with a span of 1000 and a clock of
        // 2400 it is 0.4, so the rewind below lasts 400 ms; very short ones are stretched to 80
        // ms.
        const double progress =
            slideMs_ >= addSaturated(fire, span) ? 1.0 : unitClamp(motion::difference(fire, slideMs_) / double(span));
        // A group that has barely started is taken back at once: a rewind would not be seen.
        if (progress > 0.01) {
            rewinding_ = true;
            rewindGroup_ = i;
            rewindMs_ = 0;
            // Fixes the point the rewind starts from; slideMs_ itself stands still while the
            // rewind runs.
            rewindFromMs_ = slideMs_;
            rewindDurationMs_ = std::max<int64_t>(80, roundSaturated(double(span) * progress));
            return;
        }
    }
    popClick();
}

// The slide then shows as at the end of the group before.
void PmlSlideShow::popClick() {
    // Count and list shrink together to stay in step.
    if (firedGroups_ > 0) --firedGroups_;
    if (!fireTimes_.empty()) fireTimes_.pop_back();
    if (fireTimes_.empty()) {
        slideMs_ = 0;
        return;
    }
    const size_t last = fireTimes_.size() - 1;
    const int64_t span = last < groups_.size() ? groups_[last].spanMs() : 0;
    // Places the clock where the group now last has ended: fired at 300 with a span of 500, it
    // becomes 800. Time the user spent waiting after that is discarded.
    slideMs_ = addSaturated(fireTimes_[last], std::max<int64_t>(span, 1));
}

void PmlSlideShow::finishRewind() {
    if (!rewinding_) return;
    clearRewind();
    popClick();
}

// The clock a rewinding group sees, running from where it had got to back to its firing. With a
// fire time of 2000, a rewind from 2400 and 100 of 400 ms gone, it gives 2000 + 400 * 0.75 = 2300.
// The played time is capped at the span, so a group that ended long ago starts moving back at
// once.
int64_t PmlSlideShow::rewoundClock(int64_t fire, const AnimGroup& group) const {
    const double p = unitClamp(double(rewindMs_) / double(std::max<int64_t>(rewindDurationMs_, 1)));
    const int64_t ran = std::clamp<int64_t>(subSaturated(rewindFromMs_, fire), 0, std::max<int64_t>(group.spanMs(), 1));
    return addSaturated(fire, roundSaturated(double(ran) * (1 - p)));
}

// The group stays fired and plays forwards again from where the rewind had brought it.
void PmlSlideShow::resumeFromRewind() {
    if (!rewinding_) return;
    if (rewindGroup_ >= 0 && rewindGroup_ < int64_t(groups_.size())) {
        const size_t g = size_t(rewindGroup_);
        const int64_t fire = g < fireTimes_.size() ? fireTimes_[g] : 0;
        slideMs_ = rewoundClock(fire, groups_[g]);
    }
    // Must come last, since rewoundClock() above reads the fields this clears.
    clearRewind();
}

// Only the group being taken back sees the backward clock; earlier groups keep the normal one and
// stay in their finished state.
int64_t PmlSlideShow::clockForGroup(int64_t group, int64_t fire, int64_t clock) const {
    if (!rewinding_ || group != rewindGroup_ || group < 0 || group >= int64_t(groups_.size())) return clock;
    return rewoundClock(fire, groups_[size_t(group)]);
}

void PmlSlideShow::clearRewind() {
    rewinding_ = false;
    rewindMs_ = 0;
    rewindDurationMs_ = 1;
    // Matches no group index, so at rest no group can be taken for the rewinding one.
    rewindGroup_ = -1;
    rewindFromMs_ = 0;
}

// ---- sampling -----------------------------------------------------------------------------------

PmlAnimSample PmlSlideShow::sample(int64_t shapeId) const {
    if (!running_) return PmlAnimSample::visibleSample();
    if (transitionPlaying_ && !reversing_) {
        // Shapes do not move while the slide comes in; those that enter later are not there yet.
        const auto found = byShape_.find(shapeId);
        return found != byShape_.end() && found->second.hasEntrance ? PmlAnimSample::hiddenSample()
                                                                    : PmlAnimSample::visibleSample();
    }
    // Also used while a transition plays backwards: slideMs_ is frozen then, so the slide leaves
    // looking as it did.
    return sampleAt(shapeId, slideMs_);
}

PmlAnimSample PmlSlideShow::sampleAt(int64_t shapeId, int64_t clock) const {
    const auto found = byShape_.find(shapeId);
    if (found == byShape_.end()) return PmlAnimSample::visibleSample();
    const ShapeAnimations& shape = found->second;

    PmlAnimSample out;
    // An unfired entrance has to hide its shape already, and the loop does not reach unfired
    // groups.
    out.visible = !shape.hasEntrance;
    const size_t fired = size_t(std::clamp<int64_t>(firedGroups_, 0, int64_t(groups_.size())));
    for (const MemberRef& ref : shape.members) {
        // Members are listed group by group, so the first unfired group ends the walk.
        if (ref.group >= fired) break;
        const int64_t fire = ref.group < fireTimes_.size() ? fireTimes_[ref.group] : clock;
        const int64_t h = clockForGroup(int64_t(ref.group), fire, clock);
        const TimedAnim& timed = groups_[ref.group].anims[ref.member];
        const PmlShapeAnimation& anim = timed.anim;
        const int64_t m = addSaturated(fire, timed.startMs);
        const int64_t l = anim.durationMs;
        const bool started = h >= m;
        // An animation of zero or negative length is finished at the moment it starts and jumps to
        // its end state.
        const bool finished = h >= addSaturated(m, l);
        double p = 0;
        if (finished) {
            p = 1;
        } else if (started) {
            const double t = unitClamp(motion::difference(m, h) / double(l > 0 ? l : 1));
            // Cubic ease-out, fast at first and slow at the end: half the time gives 1 - 0.125 =
            // 0.875.
            p = 1 - (1 - t) * (1 - t) * (1 - t);
        }
        // An animation still in its delay adds nothing, so the effects before it remain in force.
        if (!started) continue;
        const PmlAnimSample s = applyPreset(anim, finished, started, p);
        // Later animations act on the result of earlier ones. An entrance replaces visibility and
        // opacity, which lets a shape return after an exit. An exit sets visibility but multiplies
        // opacity, so it fades from the level reached. Emphasis and motion can hide a shape but
        // cannot show a hidden one.
        switch (anim.category()) {
        case PmlAnimClass::entrance:
            out.visible = s.visible;
            out.opacity = s.opacity;
            break;
        case PmlAnimClass::exit:
            out.visible = s.visible;
            out.opacity *= s.opacity;
            break;
        default:
            out.visible = out.visible && s.visible;
            out.opacity *= s.opacity;
            break;
        }
        // Rotations and offsets add up and scales multiply, so a moved shape that then spins stays
        // where the motion left it.
        out.rotation += s.rotation;
        out.scale *= s.scale;
        out.dy += s.dy;
        out.dx += s.dx;
        // The reveal fields are taken as one set from the latest wipe or split, since two partial
        // reveals are not combined.
        if (s.wipe || s.split) {
            out.direction = s.direction;
            out.split = s.split;
            out.wipe = s.wipe;
            out.reveal = s.reveal;
        }
    }
    if (!out.visible) return PmlAnimSample::hiddenSample();
    out.opacity = std::clamp(out.opacity, 0.0, 1.0);
    return out;
}

namespace {

// A unit step along the axes, with up as negative y; the presets scale it.
struct Offset {
    double x;
    double y;
};

Offset directionOffset(PmlTransitionDir direction) {
    switch (direction) {
    case PmlTransitionDir::left: return {-1, 0};
    case PmlTransitionDir::right: return {1, 0};
    case PmlTransitionDir::up: return {0, -1};
    case PmlTransitionDir::down: return {0, 1};
    case PmlTransitionDir::horizontal: return {-1, 0};
    case PmlTransitionDir::vertical: return {0, -1};
    // These have no side to move from, so a fly-in with such a direction fades in on the spot.
    case PmlTransitionDir::inward:
    case PmlTransitionDir::outward: return {0, 0};
    }
    return {0, 0};
}

} // namespace

// Maps eased progress to one animation's effect alone, without regard to the others on the shape.
// Entrances scale their offset by q, which brings them to rest at 0, while exits and motion paths
// scale it by p and move away from rest.
PmlAnimSample PmlSlideShow::applyPreset(const PmlShapeAnimation& animation, bool finished, bool started, double p) {
    using std::numbers::pi;
    if (std::isnan(p)) p = 0;
    const double q = 1 - p;
    const Offset o = directionOffset(animation.direction);
    // Pulse, teeter and grow-shrink use this to return exactly to rest afterwards, where the sine
    // at p = 1 might leave a tiny remainder.
    const bool running = started && !finished;
    PmlAnimSample s;
    switch (animation.preset) {
    case PmlAnimPreset::appear:
        s.visible = started;
        s.opacity = started ? 1 : 0;
        break;
    case PmlAnimPreset::fade:
        s.visible = started;
        s.opacity = p;
        break;
    case PmlAnimPreset::flyIn:
        s.visible = started;
        s.opacity = p;
        s.dx = o.x * q;
        s.dy = o.y * q;
        break;
    case PmlAnimPreset::floatIn:
        s.visible = started;
        s.opacity = p;
        // Moving down means starting above the final place, hence the negative offset; other
        // directions rise from below.
        s.dy = animation.direction == PmlTransitionDir::down ? -0.18 * q : 0.18 * q;
        break;
    case PmlAnimPreset::peekIn:
        s.visible = started;
        s.dx = o.x * q;
        s.dy = o.y * q;
        break;
    case PmlAnimPreset::riseUp:
        s.visible = started;
        s.opacity = p;
        s.dy = 0.28 * q;
        break;
    case PmlAnimPreset::split:
    // Both expose the shape in place, and the flags tell the drawing code which form the reveal
    // takes.
    case PmlAnimPreset::wipe:
        s.visible = started;
        s.split = animation.preset == PmlAnimPreset::split;
        s.wipe = animation.preset == PmlAnimPreset::wipe;
        s.reveal = p;
        s.direction = animation.direction;
        break;
    case PmlAnimPreset::grow:
        s.visible = started;
        s.opacity = p;
        s.scale = 0.2 + 0.8 * p;
        break;
    case PmlAnimPreset::growTurn:
        s.visible = started;
        s.opacity = p;
        s.scale = 0.15 + 0.85 * p;
        s.rotation = -90 * q;
        break;
    case PmlAnimPreset::zoom:
        s.visible = started;
        s.opacity = p;
        s.scale = 0.05 + 0.95 * p;
        break;
    case PmlAnimPreset::swivel:
        s.visible = started;
        s.opacity = p;
        s.scale = 0.35 + 0.65 * p;
        s.rotation = 70 * q;
        break;
    case PmlAnimPreset::bounce:
        s.visible = started;
        s.opacity = p;
        s.scale = 0.7 + 0.3 * p;
        // A swing that dies out with q: at p = 0.5 the sine is -1, which gives 0.18 * 0.5 * -1 =
        // -0.09.
        s.dy = p < 1 ? 0.18 * q * std::sin(3 * pi * p) : 0;
        break;
    // Peaks at 1.12 when p is 0.5.
    case PmlAnimPreset::pulse: s.scale = running ? 1 + 0.12 * std::sin(pi * p) : 1; break;
    // Stays at 360 once finished, a full turn that looks like no rotation.
    case PmlAnimPreset::spin: s.rotation = started ? 360 * p : 0; break;
    // Two complete swings of 8 degrees to either side.
    case PmlAnimPreset::teeter: s.rotation = running ? 8 * std::sin(4 * pi * p) : 0; break;
    case PmlAnimPreset::growShrink: s.scale = running ? 1 + 0.22 * std::sin(pi * p) : 1; break;
    case PmlAnimPreset::disappear:
        s.visible = !started;
        s.opacity = started ? 0 : 1;
        break;
    case PmlAnimPreset::fadeOut:
        // Exits stay visible until they finish, or their fade could not be seen.
        s.visible = !finished;
        s.opacity = q;
        break;
    case PmlAnimPreset::flyOut:
        s.visible = !finished;
        s.opacity = q;
        s.dx = o.x * p;
        s.dy = o.y * p;
        break;
    case PmlAnimPreset::shrink:
        s.visible = !finished;
        s.opacity = q;
        s.scale = 1 - 0.85 * p;
        break;
    case PmlAnimPreset::pathLine:
        // The offset remains after the end, so the shape rests at its new place.
        s.dx = 0.28 * o.x * p;
        s.dy = 0.28 * o.y * p;
        break;
    case PmlAnimPreset::pathArc:
        s.dx = 0.28 * o.x * p;
        // The line with a bow upwards that is highest half-way. Going left at p = 0.5, the offset
        // is -0.14 across and -0.16 up; at p = 1 the bow is gone and the end is the line's.
        s.dy = 0.28 * o.y * p - 0.16 * std::sin(pi * p);
        break;
    }
    return s;
}

} // namespace kivo::slide
