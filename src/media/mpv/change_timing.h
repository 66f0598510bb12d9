#pragma once
// The timing of a change to the primed clip, as plain reckoning: what mpv
// says (its positions, its rates, whether it told of the end) comes in as
// numbers, and what to do when comes out. Nothing here asks mpv or starts
// a timer; the engine does both (change.cpp).

#include <chrono>
#include <optional>

namespace kestrovane::change_timing {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Time enough for a slow share to open the next clip: it is primed this
// long before the playing clip's end (at once for a shorter clip), so the
// spare core holds a second decoder only for that long, and a skip or an
// edit before then has opened nothing.
inline constexpr milliseconds kPrimeLead{3000};
// A primed clip with sound is set going this long before the playing
// clip's sound ends: what a sound server's output (PulseAudio's,
// PipeWire's) takes from its start to its first sample heard. Its
// sound then follows the last one without a gap, and its picture, due
// from that sample on, is shown then, not when mpv tells of the other's
// end (tens of ms later). Its clock runs from its start by mpv's
// reckoning, so the lead is also what its first frame loses. Measured
// on the sinks' monitors: 25 ms leaves no silence through PulseAudio and
// one of 11-21 ms at some changes through PipeWire (as often as 40 ms
// did), the two sounding together for 15 ms at the median (40 ms: 25).
inline constexpr milliseconds kSoundLead{25};
// What a sound server's output may still hold when its sound is heard
// to the end; the old core plays it out before it stops, and mpv's word
// of a clip's end waits no longer than this for its sound.
inline constexpr milliseconds kSoundOut{300};
// How often a last frame late to the screen is looked for.
inline constexpr milliseconds kLastFramePoll{4};
// The sound timer wakes this much early, and is timed again from there.
inline constexpr milliseconds kSoundWakeEarly{200};
// No wait is longer than a day (a timer's bound).
inline constexpr long long kLongestWaitMs = 24LL * 3600 * 1000;

// Where mpv last said the playing clip's sound is heard, and when (pts 0:
// not since the clip's play last started or moved).
struct HeardSound {
    double pts = 0;
    Clock::time_point at{};
    void Forget() { pts = 0; }
};

// Where the playing clip's sound is heard (s): where the sound heard is,
// not the picture shown (a frame's length coarser). mpv tells it as
// audio-pts (none, or not above 0: it said nothing), and says so no more
// once it has handed the clip's last sound to the output, which plays it
// for a while yet: from there on it is reckoned from mpv's last word
// (kept in heard), as sound goes on at its own pace. None when mpv has
// said nothing since the play last started or moved.
std::optional<double> SoundHeardAt(std::optional<double> audioPts, HeardSound& heard, Clock::time_point now);
// How long the playing clip's sound is still to be heard (ms): from where
// it is heard, or with no word of that, from the picture's position
// (positionMs, read only then).
long long SoundLeftMs(std::optional<double> heardAt, long long lengthMs, long long positionMs);

// Whether a change waits for the playing clip's sound to be heard out:
// soundLeftMs less the primed clip's lead is more than 2 ms yet no more
// than an output may hold (kSoundOut). Only a reckoning of the sound heard
// that goes on with time is waited on (reckonedFromMpv: mpv's word of it,
// now or earlier; the picture's position stands still at the end), so a
// clip whose sound ends before its stated length changes at once.
bool SoundStillHeard(long long soundLeftMs, milliseconds lead, bool reckonedFromMpv);

// A frame's time of the playing clip from its rate (container-fps), or
// mpv's reckoning of it where the file does not say (estimated-vf-fps, as
// WebM): 0 when neither is known, or a frame would be longer than a
// slide's (a rate under 5).
microseconds FrameTime(std::optional<double> containerFps, std::optional<double> estimatedFps);

// How long a last frame shown for shownFor is still due on the screen
// (rounded up to whole ms; 0 when its time is over).
milliseconds LastFrameLeft(microseconds frame, Clock::duration shownFor);

// When the clip wanted next is primed: kPrimeLead before the playing
// clip's end (leftMs from now), at once when less is left.
milliseconds PrimeDelay(long long leftMs);

// When the sound timer first wakes, once the primed clip's first frame is
// kept: kSoundWakeEarly before the primed clip is due to be set going.
milliseconds SoundTimerDelay(long long soundLeftMs, milliseconds lead);

// How long is still to wait before the primed clip is set going (or the
// change waits for the last frame): none (nullopt) when 2 ms or less.
std::optional<milliseconds> SoundWait(long long soundLeftMs, milliseconds lead);

// What a change timed by the playing clip's sound does once that sound is
// heard out. mpv's word of the end does not come with it: for most clips it
// comes once the output has played out what it holds (through a sound
// server, 60 to 80 ms later), for a WebM one before. The change comes once
// the last frame has had its time; a last frame not on the screen yet is
// waited for, until mpv tells of the end (told).
struct ChangeStep {
    enum Kind {
        ChangeNow,     // the cores change places now
        WaitForFrame,  // the last frame's rest (wait) is still due
        PollForFrame,  // the last frame is late to the screen: look again after wait
        WaitForMpv,    // no frame's time known: the change comes with mpv's word of the end
    };
    Kind kind;
    milliseconds wait{0};
};
ChangeStep ChangeOnceHeard(microseconds frame, Clock::duration lastFrameShownFor, bool told);

}  // namespace kestrovane::change_timing
