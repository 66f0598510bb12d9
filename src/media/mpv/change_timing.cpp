/*
 * Turns positions, lengths and rates into timer delays and the next step of a change. SoundHeardAt
 * gives the position SoundLeftMs counts from, and what is left feeds the sound waits; FrameTime
 * feeds the reckoning of the last frame. Only the HeardSound passed in carries anything from one
 * call to the next.
 */
#include "media/mpv/change_timing.h"

#include <algorithm>
#include <cmath>

namespace kestrovane::change_timing {

std::optional<double> SoundHeardAt(std::optional<double> audioPts, HeardSound& heard, Clock::time_point now) {
    if (audioPts && *audioPts > 0) {
        heard.pts = *audioPts;
        heard.at = now;
        return *audioPts;
    }
    // A last word of 9.8 s given 150 ms ago makes 9.95 s.
    if (heard.pts > 0) return heard.pts + std::chrono::duration<double>(now - heard.at).count();
    return std::nullopt;
}

long long SoundLeftMs(std::optional<double> heardAt, long long lengthMs, long long positionMs) {
    if (!heardAt) return lengthMs - positionMs;
    return lengthMs - std::llround(*heardAt * 1000);
}

bool SoundStillHeard(long long soundLeftMs, milliseconds lead, bool reckonedFromMpv) {
    const long long left = soundLeftMs - lead.count();
    return reckonedFromMpv && left > 2 && left <= kSoundOut.count();
}

microseconds FrameTime(std::optional<double> containerFps, std::optional<double> estimatedFps) {
    double rate = containerFps.value_or(0);
    // Negated so that a NaN rate is refused as well; 25 frames a second gives 40000 microseconds.
    if (!(rate >= 5)) rate = estimatedFps.value_or(0);
    if (!(rate >= 5)) return microseconds(0);
    return microseconds(std::llround(1e6 / rate));
}

milliseconds LastFrameLeft(microseconds frame, Clock::duration shownFor) {
    if (shownFor >= frame) return milliseconds(0);
    // Rounded up so a timer does not fire before the frame's time is over: 23.4 ms left becomes
    // 24.
    return std::chrono::ceil<milliseconds>(frame - shownFor);
}

milliseconds PrimeDelay(long long leftMs) {
    return milliseconds(std::clamp(leftMs - kPrimeLead.count(), 0LL, kLongestWaitMs));
}

milliseconds SoundTimerDelay(long long soundLeftMs, milliseconds lead) {
    return milliseconds(std::clamp(soundLeftMs - lead.count() - kSoundWakeEarly.count(), 0LL, kLongestWaitMs));
}

std::optional<milliseconds> SoundWait(long long soundLeftMs, milliseconds lead) {
    const long long wait = soundLeftMs - lead.count();
    if (wait <= 2) return std::nullopt;
    return milliseconds(std::min(wait, kLongestWaitMs));
}

ChangeStep ChangeOnceHeard(microseconds frame, Clock::duration lastFrameShownFor, bool told) {
    // mpv may have told of the end before the sound was heard out; then
    // nothing is waited for but the last frame's time.
    if (frame.count() == 0) return {told ? ChangeStep::ChangeNow : ChangeStep::WaitForMpv};
    // With a 40 ms frame not yet told of its end, 30 ms shown waits 10 more, 40 to 60 ms changes
    // now, and beyond 60 the last frame counts as late and is polled for.
    if (lastFrameShownFor > frame * 3 / 2 && !told) return {ChangeStep::PollForFrame, kLastFramePoll};
    if (lastFrameShownFor < frame) {
        return {ChangeStep::WaitForFrame, std::chrono::ceil<milliseconds>(frame - lastFrameShownFor)};
    }
    return {ChangeStep::ChangeNow};
}

}  // namespace kestrovane::change_timing
