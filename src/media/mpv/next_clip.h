#pragma once
// The clip that comes next, as the engine prepares it: one state at a time
// (NextState), its file as mpv reads it, and why it cannot be played. The
// states a primed clip goes through follow one line: Priming -> Ready ->
// Kept -> SoundOut | Going -> Shown; the table kNextTransitions in
// next_clip.cpp is the one list of the changes, and Enter checks each.
// Nothing here talks to mpv.

#include <string>

#include "media/mpv/clip.h"

namespace kestrovane {

enum class NextState {
    None,      // nothing comes next (or the player has not said)
    Wanted,    // to be primed once the playing clip nears its end
    Queued,    // behind the playing clip in its core's playlist (or on the
               // core mpv went on with, the cores having changed places)
    Priming,   // opening on the spare core, paused at its start
    Failed,    // opened on the spare core, and it cannot be played (Failure)
    Ready,     // loaded there, paused
    Kept,      // its first frame decoded, kept off the screen
    SoundOut,  // the playing clip's sound heard out: a primed clip without
               // sound waits only for the playing one's last frame
    Going,     // set going ahead for its sound, its picture still held
    Shown,     // set going, its picture on the screen
};

bool NextTransitionAllowed(NextState from, NextState to);
const char* NextStateName(NextState state);
inline constexpr NextState kNextStates[] = {
    NextState::None,  NextState::Wanted, NextState::Queued,   NextState::Priming, NextState::Failed,
    NextState::Ready, NextState::Kept,   NextState::SoundOut, NextState::Going,   NextState::Shown};

class NextClip {
public:
    NextState State() const { return state_; }
    // Moves to state; false (and moved all the same) when the table does
    // not have the change.
    bool Enter(NextState state);
    // Back to None, its file and its failure forgotten: the one reset. The
    // file's entry in a core and its reader's name are the caller's to let
    // go of first.
    void Reset();
    // Its file, handed on to the clip that takes it over; the next clip is
    // then none.
    ClipFile Take();

    // Opening, or opened, on the spare core (and not yet changed to).
    bool Primed() const;
    // Loaded on the spare core: the cores may change places.
    bool PrimedReady() const;
    // Its first frame is drawn and kept.
    bool Kept() const;
    // Set going ahead of the change, for its sound.
    bool Going() const { return state_ == NextState::Going || state_ == NextState::Shown; }
    // The entry behind the playing clip in the loaded clip's core; 0 when
    // none (or the next clip is primed on the spare).
    int64_t QueuedEntry() const { return state_ == NextState::Queued ? file.entry : 0; }
    // The file queued or primed (empty: none), and the one to prime once
    // the playing clip nears its end (empty: none).
    const std::string& Prepared() const;
    const std::string& WantedPath() const;

    // The file to prime (Wanted), or the one prepared (empty: none).
    ClipFile file;
    // What mpv said of a priming that failed, and the failure it makes.
    std::string cause;
    std::string failure;

private:
    NextState state_ = NextState::None;
};

}  // namespace kestrovane
