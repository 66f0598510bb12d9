#include "media/mpv/next_clip.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kestrovane {

namespace {

using N = NextState;

// Each change of the next clip's state, and what makes it. Every state
// goes back to None as the next clip is dropped (a skip, a stop, an edit,
// a failure) or taken over by its Load.
// clang-format off
constexpr std::pair<NextState, NextState> kNextTransitions[] = {
    {N::None, N::Wanted},       // told of it behind a clip with video
    {N::None, N::Queued},       // told of it behind a sound clip
    {N::Wanted, N::Priming},    // the playing clip nears its end
    {N::Wanted, N::Queued},     // no spare core to prime it on
    {N::Wanted, N::None},
    {N::Queued, N::None},
    {N::Priming, N::Ready},     // the spare core loaded it
    {N::Priming, N::Failed},    // the spare core could not open it
    {N::Priming, N::None},
    {N::Failed, N::None},
    {N::Ready, N::Kept},        // its first frame is decoded
    {N::Ready, N::Queued},      // the cores changed places (no frame kept)
    {N::Ready, N::None},
    {N::Kept, N::SoundOut},     // the playing clip's sound is heard out; this one has none
    {N::Kept, N::Going},        // set going, its sound to follow the playing one's
    {N::Kept, N::Queued},       // the cores changed places
    {N::Kept, N::None},
    {N::SoundOut, N::Queued},   // the cores changed places once the last frame had its time
    {N::SoundOut, N::None},
    {N::Going, N::Shown},       // its picture on the screen, a lead after its start
    {N::Going, N::Queued},      // the cores changed places
    {N::Going, N::None},
    {N::Shown, N::Queued},      // the cores changed places
    {N::Shown, N::None},
};
// clang-format on

}  // namespace

bool NextTransitionAllowed(NextState from, NextState to) {
    return from == to || std::find(std::begin(kNextTransitions), std::end(kNextTransitions), std::pair(from, to)) !=
                             std::end(kNextTransitions);
}

const char* NextStateName(NextState state) {
    switch (state) {
        case N::None: return "none";
        case N::Wanted: return "wanted";
        case N::Queued: return "queued";
        case N::Priming: return "priming";
        case N::Failed: return "failed";
        case N::Ready: return "ready";
        case N::Kept: return "kept";
        case N::SoundOut: return "after the sound";
        case N::Going: return "going";
        case N::Shown: return "shown";
    }
    return "?";
}

bool NextClip::Enter(NextState state) {
    const bool allowed = NextTransitionAllowed(state_, state);
    state_ = state;
    return allowed;
}

void NextClip::Reset() {
    state_ = NextState::None;
    file = {};
    cause.clear();
    failure.clear();
}

ClipFile NextClip::Take() {
    ClipFile taken = std::exchange(file, {});
    Reset();
    return taken;
}

bool NextClip::Primed() const {
    return state_ != NextState::None && state_ != NextState::Wanted && state_ != NextState::Queued;
}

bool NextClip::PrimedReady() const { return Primed() && state_ != NextState::Priming && state_ != NextState::Failed; }

const std::string& NextClip::Prepared() const {
    static const std::string kNone;
    return state_ == NextState::None || state_ == NextState::Wanted ? kNone : file.path;
}

const std::string& NextClip::WantedPath() const {
    static const std::string kNone;
    return state_ == NextState::Wanted ? file.path : kNone;
}

bool NextClip::Kept() const { return PrimedReady() && state_ != NextState::Ready; }

}  // namespace kestrovane
