// The timing of a change to the primed clip, reckoned without mpv: how
// long the playing clip's sound is still heard, a frame's time, what is
// left of the last frame, when the next clip is primed and set going, and
// what the change does once the sound is heard out.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "media/mpv/change_timing.h"

namespace kestrovane::test {
namespace {

using namespace std::chrono_literals;
namespace ct = change_timing;

TEST(ChangeTimingTest, TheSoundHeardIsMpvsWordThenReckonedOnFromIt) {
    const ct::Clock::time_point t0{std::chrono::seconds(100)};
    ct::HeardSound heard;
    // No word yet: the picture's position tells.
    EXPECT_EQ(ct::SoundHeardAt(std::nullopt, heard, t0), std::nullopt);
    EXPECT_EQ(ct::SoundHeardAt(0.0, heard, t0), std::nullopt);  // 0 is no word
    EXPECT_EQ(ct::SoundLeftMs(std::nullopt, 10000, 9000), 1000);
    // mpv says 9.5 s: that is kept, with when it was said.
    ASSERT_EQ(ct::SoundHeardAt(9.5, heard, t0), 9.5);
    EXPECT_EQ(ct::SoundLeftMs(9.5, 10000, 9000), 500);
    // mpv says no more (its last sound is with the output): the sound goes
    // on at its own pace from its last word.
    const std::optional<double> later = ct::SoundHeardAt(std::nullopt, heard, t0 + 120ms);
    ASSERT_TRUE(later);
    EXPECT_NEAR(*later, 9.62, 1e-9);
    EXPECT_EQ(ct::SoundLeftMs(later, 10000, 9000), 380);
    // A new word replaces it.
    EXPECT_EQ(ct::SoundHeardAt(9.9, heard, t0 + 130ms), 9.9);
    EXPECT_NEAR(*ct::SoundHeardAt(std::nullopt, heard, t0 + 140ms), 9.91, 1e-9);
    // Forgotten as the play starts again or moves: the position tells again.
    heard.Forget();
    EXPECT_EQ(ct::SoundHeardAt(std::nullopt, heard, t0 + 150ms), std::nullopt);
}

TEST(ChangeTimingTest, TheChangeWaitsForTheSoundOnlyWhileAnOutputMayHoldIt) {
    struct Case {
        long long soundLeftMs;
        std::chrono::milliseconds lead;
        bool reckonedFromMpv;
        bool stillHeard;
    };
    const Case cases[] = {
        {200, 25ms, true, true},    // heard for a while yet
        {325, 25ms, true, true},    // just what an output may hold
        {326, 25ms, true, false},   // more: mpv told of the end early for another reason
        {28, 25ms, true, true},     // 3 ms past the lead
        {27, 25ms, true, false},    // 2 ms: heard out
        {-40, 0ms, true, false},    // the sound ended before its stated length
        {200, 0ms, true, true},     // a primed clip without sound: no lead
        {200, 25ms, false, false},  // told by the picture, which stands still at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundLeftMs);
        EXPECT_EQ(ct::SoundStillHeard(c.soundLeftMs, c.lead, c.reckonedFromMpv), c.stillHeard);
    }
}

TEST(ChangeTimingTest, AFramesTimeIsFromTheClipsRateOrMpvsReckoning) {
    struct Case {
        std::optional<double> container, estimated;
        long long us;
    };
    const Case cases[] = {
        {25.0, std::nullopt, 40000},
        {30000.0 / 1001, 50.0, 33367},  // the file's rate first
        {std::nullopt, 24.0, 41667},    // WebM: mpv's reckoning
        {0.0, 60.0, 16667},             // a rate of 0 is none
        {4.0, 30.0, 33333},             // under 5 a frame would outlast a slide's
        {std::nullopt, std::nullopt, 0},
        {4.9, 1.0, 0},
        {5.0, std::nullopt, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        EXPECT_EQ(ct::FrameTime(c.container, c.estimated).count(), c.us);
    }
}

TEST(ChangeTimingTest, TheLastFramesRestIsRoundedUpToWholeMs) {
    EXPECT_EQ(ct::LastFrameLeft(40000us, 0ms), 40ms);
    EXPECT_EQ(ct::LastFrameLeft(40000us, 30500us), 10ms);  // 9.5 ms up to 10
    EXPECT_EQ(ct::LastFrameLeft(40000us, 39999us), 1ms);
    EXPECT_EQ(ct::LastFrameLeft(40000us, 40ms), 0ms);
    EXPECT_EQ(ct::LastFrameLeft(40000us, 1s), 0ms);
    EXPECT_EQ(ct::LastFrameLeft(0us, 0ms), 0ms);  // no frame's time known
}

TEST(ChangeTimingTest, TheNextClipIsPrimedAndSetGoingAheadOfTheEnd) {
    EXPECT_EQ(ct::PrimeDelay(60000), 57000ms);  // kPrimeLead before the end
    EXPECT_EQ(ct::PrimeDelay(3000), 0ms);
    EXPECT_EQ(ct::PrimeDelay(1200), 0ms);  // a short clip: at once
    EXPECT_EQ(ct::PrimeDelay(-5), 0ms);
    EXPECT_EQ(ct::PrimeDelay(400LL * 24 * 3600 * 1000), std::chrono::milliseconds(ct::kLongestWaitMs));

    EXPECT_EQ(ct::SoundTimerDelay(5000, 25ms), 4775ms);  // woken 200 ms early
    EXPECT_EQ(ct::SoundTimerDelay(5000, 0ms), 4800ms);
    EXPECT_EQ(ct::SoundTimerDelay(150, 25ms), 0ms);

    EXPECT_EQ(ct::SoundWait(1000, 25ms), std::optional(975ms));
    EXPECT_EQ(ct::SoundWait(28, 25ms), std::optional(3ms));
    EXPECT_EQ(ct::SoundWait(27, 25ms), std::nullopt);  // 2 ms: now
    EXPECT_EQ(ct::SoundWait(-100, 0ms), std::nullopt);
}

TEST(ChangeTimingTest, OnceTheSoundIsHeardOutTheChangeWaitsForTheLastFrame) {
    using K = ct::ChangeStep::Kind;
    struct Case {
        const char* what;
        std::chrono::microseconds frame;
        std::chrono::microseconds shownFor;
        bool told;
        K kind;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {"no frame's time, mpv told", 0us, 10ms, true, K::ChangeNow, 0ms},
        {"no frame's time, mpv not told", 0us, 10ms, false, K::WaitForMpv, 0ms},
        {"the last frame had its time", 40000us, 40ms, false, K::ChangeNow, 0ms},
        {"up to one and a half frames late", 40000us, 60ms, false, K::ChangeNow, 0ms},
        {"the last frame is late to the screen", 40000us, 61ms, false, K::PollForFrame, ct::kLastFramePoll},
        {"late, but mpv told of the end", 40000us, 61ms, true, K::ChangeNow, 0ms},
        {"its rest is still due", 40000us, 25500us, false, K::WaitForFrame, 15ms},
        {"its rest is due though mpv told", 40000us, 39999us, true, K::WaitForFrame, 1ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ct::ChangeStep step = ct::ChangeOnceHeard(c.frame, c.shownFor, c.told);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.wait, c.wait);
    }
}

}  // namespace
}  // namespace kestrovane::test
