#include "media/mpv/clip.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kestrovane {

namespace {

using S = ClipState;

// Each change of a clip's state the engine makes, and what makes it. Any
// state goes to Opening on a Load of another file and to Idle on an Unload
// or a failure; those rows are written out with the rest.
// clang-format off
constexpr std::pair<ClipState, ClipState> kClipTransitions[] = {
    {S::Idle, S::Opening},        // Load
    {S::Opening, S::Paused},      // mpv loaded it (a plain load)
    {S::Opening, S::Following},   // mpv loaded it behind a sounding clip
    {S::Opening, S::TakenOver},   // mpv loaded the prepared clip it went on to
    {S::Opening, S::Idle},        // it failed, or Unload withdrew it
    {S::Paused, S::Playing},      // Resume
    {S::Paused, S::Sounding},     // Resume at its end
    {S::Paused, S::AtEnd},        // Resume with nothing left to play
    {S::Paused, S::WentOn},       // mpv told of its end and went on
    {S::Paused, S::Idle},         // Unload, a failure
    {S::Following, S::Playing},   // Resume
    {S::Following, S::Paused},    // the event loop came round first; Seek
    {S::Following, S::Sounding},  // Resume with nothing left to play, still sounding
    {S::Following, S::AtEnd},     // Resume with nothing left to play
    {S::Following, S::WentOn},    // mpv went on to the clip prepared behind it
    {S::Following, S::Idle},      // Unload, a failure
    {S::TakenOver, S::Playing},   // Resume
    {S::TakenOver, S::Paused},    // the event loop came round first; Seek
    {S::TakenOver, S::Sounding},  // Resume with nothing left to play, still sounding
    {S::TakenOver, S::AtEnd},     // Resume with nothing left to play
    {S::TakenOver, S::WentOn},    // mpv went on to the clip prepared behind it
    {S::TakenOver, S::Idle},      // Unload, a failure
    {S::Playing, S::Paused},      // Pause
    {S::Playing, S::Sounding},    // its end, the audio output still sounding
    {S::Playing, S::AtEnd},       // its end, paused there by mpv
    {S::Playing, S::WentOn},      // its end, mpv went on to the prepared clip (or the primed core played on)
    {S::Playing, S::Idle},        // it failed, or stood still for good
    {S::Sounding, S::Opening},    // Load of another file (appended)
    {S::Sounding, S::Paused},     // Seek
    {S::Sounding, S::AtEnd},      // Pause
    {S::Sounding, S::WentOn},     // mpv went on to the prepared clip
    {S::Sounding, S::Idle},       // Unload, a stop once it has sounded out
    {S::AtEnd, S::Opening},       // Load of another file
    {S::AtEnd, S::Paused},        // Seek
    {S::AtEnd, S::WentOn},        // mpv went on to the prepared clip
    {S::AtEnd, S::Idle},          // Unload
    {S::WentOn, S::Opening},      // Load of the prepared file (taken over), Seek (opened again)
    {S::WentOn, S::Paused},       // Seek
    {S::WentOn, S::Idle},         // Unload
};
// clang-format on

}  // namespace

bool ClipTransitionAllowed(ClipState from, ClipState to) {
    return from == to || std::find(std::begin(kClipTransitions), std::end(kClipTransitions), std::pair(from, to)) !=
                             std::end(kClipTransitions);
}

const char* ClipStateName(ClipState state) {
    switch (state) {
        case S::Idle: return "idle";
        case S::Opening: return "opening";
        case S::Paused: return "paused";
        case S::Playing: return "playing";
        case S::Following: return "following";
        case S::TakenOver: return "taken over";
        case S::Sounding: return "sounding out";
        case S::AtEnd: return "at its end";
        case S::WentOn: return "gone on";
    }
    return "?";
}

bool Clip::Enter(ClipState state) {
    const bool allowed = ClipTransitionAllowed(state_, state);
    state_ = state;
    return allowed;
}

bool Clip::Ended() const {
    return state_ == ClipState::Sounding || state_ == ClipState::AtEnd || state_ == ClipState::WentOn;
}

}  // namespace kestrovane
