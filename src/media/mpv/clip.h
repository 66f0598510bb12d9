#pragma once
// A clip of the engine as a value: its file as mpv reads it, what mpv found
// in it, and where its life stands (ClipState). Nothing here talks to mpv;
// the engine (engine.h) fills it in as mpv tells.
//
// The clip's life is one state at a time. Which state may follow which is
// the one table kClipTransitions in clip.cpp (with the event that takes the
// clip along each row); Clip::Enter checks every change against it.
// Resume on a clip with nothing left to play ends its play at once (it then
// stands in Sounding or AtEnd). Unload of a clip that sounds out or that
// mpv went on from leaves that to finish (or to be taken over by the Load
// that follows) while the player holds nothing.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrovane {

class ClipSource;

enum class ClipState { Idle, Opening, Paused, Playing, Following, TakenOver, Sounding, AtEnd, WentOn };

// Whether the table has from -> to (staying in a state always is).
bool ClipTransitionAllowed(ClipState from, ClipState to);
const char* ClipStateName(ClipState state);
// Every state, for a walk over the table.
inline constexpr ClipState kClipStates[] = {ClipState::Idle,     ClipState::Opening,   ClipState::Paused,
                                            ClipState::Playing,  ClipState::Following, ClipState::TakenOver,
                                            ClipState::Sounding, ClipState::AtEnd,     ClipState::WentOn};

// A file given to mpv: what moves from the next clip to the current one
// when mpv goes on to it, with nothing opened again.
struct ClipFile {
    std::string path;                    // the file, as the player named it
    std::string uri;                     // the name mpv reads it under (empty: none)
    std::shared_ptr<ClipSource> source;  // the reader's source of its bytes
    int64_t entry = 0;                   // mpv's playlist entry for it (0: none)
};

class Clip {
public:
    ClipFile file;
    long long lengthMs = 0;
    std::string title;  // its title from its tags
    bool hasVideo = false;
    bool hasAudio = false;
    // A picture (one image, no sound): its still time is its length.
    bool picture = false;

    ClipState State() const { return state_; }
    // Moves to state; false (and moved all the same, as mpv has) when the
    // table does not have the change.
    bool Enter(ClipState state);
    // At its end: heard out, paused there, or gone on from.
    bool Ended() const;

private:
    ClipState state_ = ClipState::Idle;
};

}  // namespace kestrovane
