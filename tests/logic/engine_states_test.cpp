// The media engine's two tables of states: the loaded clip's (ClipState)
// and the next clip's (NextState). Each change the engine makes is checked
// against its table as it is made, so a row missing here shows as a
// warning in a play, and a row too many lets a wrong change pass unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/file_streams.h"
#include "media/mpv/clip.h"
#include "media/mpv/next_clip.h"

namespace kestrovane::test {
namespace {

// The states reachable from start by the table's rows.
template <typename State, typename Allowed, std::size_t N>
std::set<State> Reachable(State start, const State (&states)[N], Allowed allowed) {
    std::set<State> seen{start};
    std::vector<State> todo{start};
    while (!todo.empty()) {
        const State from = todo.back();
        todo.pop_back();
        for (State to : states) {
            if (allowed(from, to) && seen.insert(to).second) todo.push_back(to);
        }
    }
    return seen;
}

TEST(EngineStatesTest, TheClipsTableHasTheChangesOfItsLifeAndNoOthers) {
    using S = ClipState;
    struct Case {
        S from, to;
        bool allowed;
    };
    const Case cases[] = {
        {S::Idle, S::Opening, true},                                        // Load
        {S::Opening, S::Paused, true},                                      // loaded
        {S::Opening, S::Following, true},                                   // loaded behind a sounding clip
        {S::Opening, S::TakenOver, true},                                   // loaded the prepared clip
        {S::Opening, S::Idle, true},                                        // failed, or withdrawn
        {S::Paused, S::Playing, true},                                      // Resume
        {S::Following, S::Paused, true},                                    // the event loop came first
        {S::TakenOver, S::Playing, true},                                   // Resume
        {S::Playing, S::Sounding, true},                                    // its end, still sounding
        {S::Playing, S::AtEnd, true},                                       // its end, paused there
        {S::Playing, S::WentOn, true},                                      // its end, gone on
        {S::Sounding, S::Opening, true},                                    // the next Load, appended
        {S::WentOn, S::Opening, true},                                      // the Load that takes over
        {S::WentOn, S::Paused, true},                                       // Seek
        {S::Playing, S::Playing, true},                                     // staying is no change
        {S::Idle, S::Playing, false},                                       // nothing loaded to play
        {S::Idle, S::Paused, false},                                        // only a load makes a clip
        {S::Idle, S::WentOn, false},      {S::Opening, S::Playing, false},  // a Resume while opening waits for the load
        {S::Opening, S::WentOn, false},   {S::AtEnd, S::Playing, false},    // at its end it plays only after a Seek
        {S::WentOn, S::Playing, false},                                     // gone on from: nothing left of it to play
        {S::Sounding, S::Playing, false}, {S::Paused, S::Opening, false},   // a Load of another file unloads first
        {S::Playing, S::Opening, false},  {S::Playing, S::Following, false},  // only a load makes a follower
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ClipStateName(c.from)) + " -> " + ClipStateName(c.to));
        EXPECT_EQ(ClipTransitionAllowed(c.from, c.to), c.allowed);
    }
}

TEST(EngineStatesTest, EveryClipStateIsReachedFromIdleAndLeadsBackToIt) {
    const std::set<ClipState> fromIdle = Reachable(ClipState::Idle, kClipStates, ClipTransitionAllowed);
    std::set<std::string> names;
    for (ClipState state : kClipStates) {
        SCOPED_TRACE(ClipStateName(state));
        EXPECT_TRUE(fromIdle.count(state));
        // An Unload or a failure ends any clip's life.
        EXPECT_TRUE(ClipTransitionAllowed(state, ClipState::Idle));
        EXPECT_STRNE(ClipStateName(state), "?");
        names.insert(ClipStateName(state));
    }
    EXPECT_EQ(names.size(), std::size(kClipStates));
}

TEST(EngineStatesTest, AClipEntersAChangeTheTableLacksButSaysSo) {
    Clip clip;
    EXPECT_EQ(clip.State(), ClipState::Idle);
    EXPECT_TRUE(clip.Enter(ClipState::Opening));
    EXPECT_TRUE(clip.Enter(ClipState::Paused));
    EXPECT_FALSE(clip.Ended());
    EXPECT_FALSE(clip.Enter(ClipState::Following));  // mpv is followed all the same
    EXPECT_EQ(clip.State(), ClipState::Following);
    for (ClipState state : {ClipState::Sounding, ClipState::AtEnd, ClipState::WentOn}) {
        ASSERT_TRUE(clip.Enter(state)) << ClipStateName(state);
        EXPECT_TRUE(clip.Ended()) << ClipStateName(state);
    }
}

TEST(EngineStatesTest, TheNextClipsTableKeepsThePrimedClipsLineInOrder) {
    using N = NextState;
    struct Case {
        N from, to;
        bool allowed;
    };
    const Case cases[] = {
        {N::None, N::Wanted, true},     // behind a clip with video
        {N::None, N::Queued, true},     // behind a sound clip
        {N::Wanted, N::Priming, true},  // the playing clip nears its end
        {N::Wanted, N::Queued, true},   // no spare core
        {N::Priming, N::Ready, true},   // loaded on the spare
        {N::Priming, N::Failed, true},  // cannot be played
        {N::Ready, N::Kept, true},      // its first frame decoded
        {N::Kept, N::SoundOut, true},   // the sound heard out, this one silent
        {N::Kept, N::Going, true},      // set going for its sound
        {N::Going, N::Shown, true},     // its picture up
        {N::Ready, N::Queued, true},    // the cores changed places
        {N::Kept, N::Queued, true},     {N::SoundOut, N::Queued, true},
        {N::Going, N::Queued, true},    {N::Shown, N::Queued, true},
        {N::None, N::Priming, false},                                  // priming is only of a clip wanted
        {N::None, N::Ready, false},     {N::Wanted, N::Ready, false},  // it opens first
        {N::Priming, N::Kept, false},                                  // a frame only once it is loaded
        {N::Priming, N::Queued, false},                                // no change to a clip not loaded
        {N::Failed, N::Ready, false},                                  // a failed priming stays failed
        {N::Failed, N::Queued, false},  {N::Ready, N::Going, false},   // set going only with its frame kept
        {N::Ready, N::Priming, false},                                 // never back up the line
        {N::Kept, N::Ready, false},     {N::Shown, N::Going, false},
        {N::Going, N::SoundOut, false},  // a clip set going for its sound has sound
        {N::SoundOut, N::Going, false}, {N::SoundOut, N::Shown, false},
        {N::Kept, N::Shown, false},      // shown only once set going
        {N::Queued, N::Priming, false},  // queued stays queued until dropped
        {N::Queued, N::Wanted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NextStateName(c.from)) + " -> " + NextStateName(c.to));
        EXPECT_EQ(NextTransitionAllowed(c.from, c.to), c.allowed);
    }
}

TEST(EngineStatesTest, EveryNextStateIsReachedFromNoneAndDroppedBackToIt) {
    const std::set<NextState> fromNone = Reachable(NextState::None, kNextStates, NextTransitionAllowed);
    std::set<std::string> names;
    for (NextState state : kNextStates) {
        SCOPED_TRACE(NextStateName(state));
        EXPECT_TRUE(fromNone.count(state));
        // A skip, a stop or an edit drops the next clip from any state.
        EXPECT_TRUE(NextTransitionAllowed(state, NextState::None));
        EXPECT_STRNE(NextStateName(state), "?");
        names.insert(NextStateName(state));
    }
    EXPECT_EQ(names.size(), std::size(kNextStates));
}

TEST(EngineStatesTest, WhatTheNextClipSaysInEachState) {
    using N = NextState;
    struct Case {
        N state;
        bool primed, ready, kept, going;
        bool queued;  // its entry is the one behind the loaded clip
    };
    const Case cases[] = {
        {N::None, false, false, false, false, false},  {N::Wanted, false, false, false, false, false},
        {N::Queued, false, false, false, false, true}, {N::Priming, true, false, false, false, false},
        {N::Failed, true, false, false, false, false}, {N::Ready, true, true, false, false, false},
        {N::Kept, true, true, true, false, false},     {N::SoundOut, true, true, true, false, false},
        {N::Going, true, true, true, true, false},     {N::Shown, true, true, true, true, false},
    };
    ASSERT_EQ(std::size(cases), std::size(kNextStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(NextStateName(c.state));
        NextClip next;
        next.file = {"/music/b.ogg", "kestrovane://7", nullptr, 42};
        next.Enter(c.state);
        EXPECT_EQ(next.Primed(), c.primed);
        EXPECT_EQ(next.PrimedReady(), c.ready);
        EXPECT_EQ(next.Kept(), c.kept);
        EXPECT_EQ(next.Going(), c.going);
        EXPECT_EQ(next.QueuedEntry(), c.queued ? 42 : 0);
        // A file wanted is not yet prepared, and one prepared no longer wanted.
        EXPECT_EQ(next.WantedPath(), c.state == N::Wanted ? "/music/b.ogg" : "");
        EXPECT_EQ(next.Prepared(), c.state == N::None || c.state == N::Wanted ? "" : "/music/b.ogg");
    }
}

TEST(EngineStatesTest, TheNextClipIsResetInOneStepAndTakenOverWhole) {
    auto source = std::make_shared<ClipSource>("/music/b.ogg");
    NextClip next;
    next.file = {"/music/b.ogg", "kestrovane://7", source, 42};
    ASSERT_TRUE(next.Enter(NextState::Wanted));
    ASSERT_TRUE(next.Enter(NextState::Priming));
    next.cause = "no such codec";
    next.failure = "it cannot be played";
    ASSERT_TRUE(next.Enter(NextState::Failed));
    EXPECT_FALSE(next.Enter(NextState::Ready));  // the table says no; kept all the same
    next.Reset();
    EXPECT_EQ(next.State(), NextState::None);
    EXPECT_TRUE(next.file.path.empty());
    EXPECT_TRUE(next.file.uri.empty());
    EXPECT_EQ(next.file.source, nullptr);
    EXPECT_EQ(next.file.entry, 0);
    EXPECT_TRUE(next.cause.empty());
    EXPECT_TRUE(next.failure.empty());

    next.file = {"/music/c.ogg", "kestrovane://8", source, 43};
    ASSERT_TRUE(next.Enter(NextState::Queued));
    const ClipFile taken = next.Take();
    EXPECT_EQ(taken.path, "/music/c.ogg");
    EXPECT_EQ(taken.uri, "kestrovane://8");
    EXPECT_EQ(taken.source, source);
    EXPECT_EQ(taken.entry, 43);
    EXPECT_EQ(next.State(), NextState::None);
    EXPECT_EQ(next.QueuedEntry(), 0);
    EXPECT_TRUE(next.file.uri.empty());
}

}  // namespace
}  // namespace kestrovane::test
