// The play sequence on its own, over the scripted media engine, with no form:
// a table of cases (how playback stands, one event, what the engine was asked
// to do, how playback stands after), then the longer runs a table cannot
// show (a failing entry in a list that loops, quick skips).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <sstream>

#include "app/shared_state.h"
#include "media/media_player.h"
#include "playback/play_sequence.h"
#include "support/event_loop.h"
#include "support/fake_media_backend.h"
#include "support/scripted_prompts.h"

namespace kestrovane::test {
namespace {

constexpr const char* kNothingPlayed = "Playback stopped: no entry of the playlist could be opened or played";

// How playback stands before the event.
enum class Before {
    Rest,          // stopped, nothing open
    Playing,       // "P" played the entry at the row's index; it has played 300 ms
                   // (an entry marked "~" has no length and stands at 0)
    AwaitingAuto,  // start-up with AutoPlay on: the splash runs, nothing open
    AfterFailure,  // "P" found the row's entry unopenable; the next is on its way
};

enum class Event { P, N, S, End, FailWhilePlaying, NoBorder, CloseAndPlay, PickThird, SplashEnd };

struct Row {
    const char* name;
    // Entries "/m/<name>"; "x!" cannot be opened, "x~" has no length.
    const char* list;
    Before before;
    int index;  // PlayIndex before "before" is set up
    // Applied after "before": the playlist as a panel left it (null: as it
    // was), and an entry that can no longer be opened.
    const char* listThen;
    const char* goneThen;
    Event event;
    // The engine calls of the event and of what the event loop then delivers.
    std::vector<std::string> calls;
    bool playing;
    const char* open;  // the clip open afterwards, "" none
    int indexAfter;
    std::vector<std::string> notices;
};

class PlaySequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeMediaBackend>(media);
        backend = fake.get();
        player = std::make_unique<TMediaPlayer>(std::move(fake));
        sequence = std::make_unique<PlaySequence>(state, *player, prompts, nullptr);
        // Rounds at the engine's pace; the pace of rounds has a case of its own.
        sequence->SetShortestRound(std::chrono::milliseconds(0));
        // The form connects the player's notification the same way.
        QObject::connect(player.get(), &TMediaPlayer::Notify, player.get(), [this] { sequence->PlayEnded(); });
    }

    // Delivers what is queued: notifications and queued entries.
    static void Deliver() {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void SetList(const std::string& list) {
        state.Playlist.Clear();
        std::istringstream words(list);
        for (std::string word; words >> word;) {
            const char mark = word.back();
            if (mark == '!' || mark == '~') word.pop_back();
            const std::string path = "/m/" + word;
            state.Playlist.Add(path);
            if (mark == '!') media.failing.insert(path);
            if (mark == '~') media.lengths[path] = 0;
        }
    }

    void Apply(Event event) {
        switch (event) {
            case Event::P: sequence->Start(); break;
            case Event::N: sequence->Next(); break;
            case Event::S: sequence->Stop(); break;
            case Event::End: backend->FinishClip(); break;
            case Event::FailWhilePlaying: backend->FailClip("broken stream"); break;
            case Event::NoBorder: sequence->RestartInPlace(); break;
            case Event::CloseAndPlay: sequence->PlayFromFirst(); break;
            case Event::PickThird: sequence->Pick(2); break;
            case Event::SplashEnd: sequence->AutoPlayAtSplashEnd(); break;
        }
    }

    // The engine's calls with "/m/" left out of the paths.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (std::string call : media.calls) {
            const size_t at = call.find("/m/");
            if (at != std::string::npos) call.erase(at, 3);
            calls.push_back(call);
        }
        return calls;
    }

    SharedState state;
    FakeMediaBackend::Script media;
    FakeMediaBackend* backend = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<TMediaPlayer> player;
    std::unique_ptr<PlaySequence> sequence;
};

const Row kRows[] = {
    // Starting from rest.
    {"P at rest plays the entry that is next",
     "a b c",
     Before::Rest,
     1,
     nullptr,
     nullptr,
     Event::P,
     {"Load b", "Resume"},
     true,
     "b",
     2,
     {}},
    {"P with an empty playlist does nothing", "", Before::Rest, 0, nullptr, nullptr, Event::P, {}, false, "", 0, {}},
    {"P while a clip plays does nothing", "a b", Before::Playing, 0, nullptr, nullptr, Event::P, {}, true, "a", 1, {}},
    {"P during the AutoPlay splash plays at once",
     "a b",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::P,
     {"Load a", "Resume"},
     true,
     "a",
     1,
     {}},
    {"P while the entry after a failed one is on its way waits for it",
     "a! b",
     Before::AfterFailure,
     0,
     nullptr,
     nullptr,
     Event::P,
     {"Load b", "Resume"},
     true,
     "b",
     0,
     {}},
    {"Close and Play at rest plays the first entry",
     "a b c",
     Before::Rest,
     2,
     nullptr,
     nullptr,
     Event::CloseAndPlay,
     {"Load a", "Resume"},
     true,
     "a",
     1,
     {}},
    {"Close and Play while a clip plays leaves it; the first entry comes next",
     "a b c",
     Before::Playing,
     1,
     nullptr,
     nullptr,
     Event::CloseAndPlay,
     {},
     true,
     "b",
     0,
     {}},
    {"Close and Play with an empty playlist only restarts the index",
     "",
     Before::Rest,
     3,
     nullptr,
     nullptr,
     Event::CloseAndPlay,
     {},
     false,
     "",
     0,
     {}},
    {"a pick in the list display sets the entry that is next",
     "a b c",
     Before::Rest,
     0,
     nullptr,
     nullptr,
     Event::PickThird,
     {},
     false,
     "",
     2,
     {}},

    // The end of a play.
    {"the end of a clip plays the next entry",
     "a b c",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::End,
     {"Unload", "Load b", "Resume"},
     true,
     "b",
     2,
     {}},
    {"the last entry is followed by the first",
     "a b",
     Before::Playing,
     1,
     nullptr,
     nullptr,
     Event::End,
     {"Unload", "Load a", "Resume"},
     true,
     "a",
     1,
     {}},
    {"an entry that cannot be opened is reported and the next plays",
     "a b! c",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::End,
     {"Unload", "Load b", "Load c", "Resume"},
     true,
     "c",
     0,
     {"Cannot open /m/b"}},
    {"an entry that fails while it plays is reported and the next plays",
     "a b",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::FailWhilePlaying,
     {"Load b", "Resume"},
     true,
     "b",
     0,
     {"Cannot play /m/a: broken stream"}},
    {"a clip that played and then failed counts as played",
     "a b!",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::FailWhilePlaying,
     {"Load b", "Load a", "Resume"},
     true,
     "a",
     1,
     {"Cannot play /m/a: broken stream", "Cannot open /m/b"}},
    {"a clip that failed where it began counts as played nothing",
     "a~ b!",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::FailWhilePlaying,
     {"Load b"},
     false,
     "",
     0,
     {"Cannot play /m/a: broken stream", "Cannot open /m/b", kNothingPlayed}},
    {"a pass of entries that cannot be opened stops with a notice that says so",
     "a! b! c!",
     Before::Rest,
     0,
     nullptr,
     nullptr,
     Event::P,
     {"Load a", "Load b", "Load c"},
     false,
     "",
     0,
     {"Cannot open /m/a", "Cannot open /m/b", "Cannot open /m/c", kNothingPlayed}},
    {"empty clips and unopenable entries together make a pass that played nothing",
     "a~ b!",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::End,
     {"Unload", "Load b"},
     false,
     "",
     0,
     {"Cannot open /m/b", kNothingPlayed}},

    // The playlist changed under playback.
    {"a playlist emptied under playback stops it quietly",
     "a b",
     Before::Playing,
     0,
     "",
     nullptr,
     Event::End,
     {"Unload"},
     false,
     "",
     1,
     {}},
    {"a playlist made shorter under playback goes on from its first entry",
     "a b c",
     Before::Playing,
     1,
     "x y",
     nullptr,
     Event::End,
     {"Unload", "Load x", "Resume"},
     true,
     "x",
     1,
     {}},

    // "N".
    {"N stops the clip and the next entry follows",
     "a b c",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::N,
     {"Pause", "Unload", "Load b", "Resume"},
     true,
     "b",
     2,
     {}},
    {"N with nothing open plays the next entry",
     "a b",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::N,
     {"Load a", "Resume"},
     true,
     "a",
     1,
     {}},
    {"N after a failed entry plays the next at once, and only once",
     "a! b c",
     Before::AfterFailure,
     0,
     nullptr,
     nullptr,
     Event::N,
     {"Load b", "Resume"},
     true,
     "b",
     2,
     {}},
    {"N at rest does nothing", "a b", Before::Rest, 0, nullptr, nullptr, Event::N, {}, false, "", 0, {}},

    // "S" and "Stop" (one and the same now).
    {"S stops the clip; nothing follows",
     "a b c",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::S,
     {"Pause", "Unload"},
     false,
     "",
     1,
     {}},
    {"S with nothing open stops playback without an error",
     "a b",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::S,
     {},
     false,
     "",
     0,
     {}},
    {"S after a failed entry stops before the next one opens",
     "a! b",
     Before::AfterFailure,
     0,
     nullptr,
     nullptr,
     Event::S,
     {},
     false,
     "",
     1,
     {}},
    {"S at rest does nothing", "a b", Before::Rest, 0, nullptr, nullptr, Event::S, {}, false, "", 0, {}},

    // "No Border".
    {"No Border restarts the playing clip at its place",
     "a b",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::NoBorder,
     {"Pause", "Unload", "Load a", "Seek 300", "Resume"},
     true,
     "a",
     1,
     {}},
    {"No Border with nothing open leaves playback as it was",
     "a b",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::NoBorder,
     {},
     true,
     "",
     0,
     {}},
    {"No Border at rest restarts nothing",
     "a b",
     Before::Rest,
     0,
     nullptr,
     nullptr,
     Event::NoBorder,
     {},
     false,
     "",
     0,
     {}},
    {"No Border when the clip's file went away reports it and plays the next",
     "a b",
     Before::Playing,
     0,
     nullptr,
     "a",
     Event::NoBorder,
     {"Pause", "Unload", "Load a", "Load b", "Resume"},
     true,
     "b",
     0,
     {"Cannot open /m/a"}},

    // AutoPlay at the end of the splash.
    {"AutoPlay plays the first entry when the splash ends",
     "a b",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::SplashEnd,
     {"Load a", "Resume"},
     true,
     "a",
     1,
     {}},
    {"AutoPlay with an empty or missing playlist starts nothing and says nothing",
     "",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::SplashEnd,
     {},
     false,
     "",
     0,
     {}},
    {"AutoPlay after S during the splash starts nothing",
     "a b",
     Before::Rest,
     0,
     nullptr,
     nullptr,
     Event::SplashEnd,
     {},
     false,
     "",
     0,
     {}},
    {"AutoPlay after P during the splash leaves the clip playing",
     "a b",
     Before::Playing,
     0,
     nullptr,
     nullptr,
     Event::SplashEnd,
     {},
     true,
     "a",
     1,
     {}},
    {"AutoPlay over entries that cannot be opened goes on, then stops with a notice",
     "a! b!",
     Before::AwaitingAuto,
     0,
     nullptr,
     nullptr,
     Event::SplashEnd,
     {"Load a", "Load b"},
     false,
     "",
     0,
     {"Cannot open /m/a", "Cannot open /m/b", kNothingPlayed}},
};

TEST_F(PlaySequenceTest, TableOfEvents) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // A fresh engine, player and sequence for every row.
        state = SharedState{};
        media = {};
        prompts = ScriptedPrompts{};
        sequence.reset();
        player.reset();
        SetUp();

        SetList(row.list);
        state.PlayIndex = row.index;
        switch (row.before) {
            case Before::Rest: break;
            case Before::Playing:
                sequence->Start();
                Deliver();
                ASSERT_TRUE(player->IsOpen());
                if (media.lengths.count(media.loaded) == 0) media.position = 300;
                break;
            case Before::AwaitingAuto: sequence->AwaitAutoPlay(); break;
            case Before::AfterFailure:
                sequence->Start();  // the first entry fails; the next is queued
                ASSERT_FALSE(player->IsOpen());
                ASSERT_TRUE(sequence->Busy());
                break;
        }
        if (row.listThen != nullptr) SetList(row.listThen);
        if (row.goneThen != nullptr) media.failing.insert(std::string("/m/") + row.goneThen);
        media.calls.clear();
        prompts.notices.clear();

        EXPECT_NO_THROW(Apply(row.event)) << "the event left the sequence by an error";
        Deliver();

        EXPECT_EQ(Calls(), row.calls);
        EXPECT_EQ(state.Playing, row.playing);
        EXPECT_EQ(prompts.playing, state.Playing) << "the notices were not told whether something plays";
        EXPECT_EQ(media.loaded, *row.open == '\0' ? "" : std::string("/m/") + row.open);
        EXPECT_EQ(media.playing, *row.open != '\0');
        EXPECT_EQ(state.PlayIndex, row.indexAfter);
        EXPECT_EQ(prompts.notices, row.notices);
        EXPECT_TRUE(prompts.errors.empty());
        // Playing with nothing under way would be a stuck state; only the
        // splash with AutoPlay waits like that, for its end.
        if (row.before != Before::AwaitingAuto || row.event != Event::NoBorder) {
            EXPECT_EQ(state.Playing, sequence->Busy());
        }
    }
}

// Pause, the entry before and moves within a clip: a table of its own, as
// the clip may now stand open and held.
enum class Held { Rest, Playing, Paused };
enum class Step { P, PlayPause, Pause, Resume, Previous, N, S, Seek, NoBorder };

struct HeldRow {
    const char* name;
    const char* list;
    Held before;  // Playing and Paused: "P" played the entry at index, 300 ms in
    int index;
    Step step;
    long long seekMs;  // for Step::Seek
    std::vector<std::string> calls;
    bool playing;  // playback is on afterwards
    const char* open;
    bool sounding;  // the engine plays
    bool paused;
    int indexAfter;
    long long position;  // where the open clip stands
    const char* next;    // the entry the engine holds ready to follow ("" none)
};

const HeldRow kHeldRows[] = {
    {"Pause holds the playing clip where it stands and forgets what follows",
     "a b c",
     Held::Playing,
     0,
     Step::Pause,
     0,
     {"Pause"},
     true,
     "a",
     false,
     true,
     1,
     300,
     ""},
    {"P goes on with a paused clip where it stands",
     "a b c",
     Held::Paused,
     0,
     Step::P,
     0,
     {"Resume"},
     true,
     "a",
     true,
     false,
     1,
     300,
     "b"},
    {"Play/Pause pauses a playing clip",
     "a b c",
     Held::Playing,
     0,
     Step::PlayPause,
     0,
     {"Pause"},
     true,
     "a",
     false,
     true,
     1,
     300,
     ""},
    {"Play/Pause goes on with a paused clip",
     "a b c",
     Held::Paused,
     1,
     Step::PlayPause,
     0,
     {"Resume"},
     true,
     "b",
     true,
     false,
     2,
     300,
     "c"},
    {"Play/Pause at rest plays the entry that is next",
     "a b c",
     Held::Rest,
     1,
     Step::PlayPause,
     0,
     {"Load b", "Resume"},
     true,
     "b",
     true,
     false,
     2,
     0,
     "c"},
    {"Pause at rest does nothing", "a b", Held::Rest, 0, Step::Pause, 0, {}, false, "", false, false, 0, 0, ""},
    {"Resume of a clip that plays does nothing",
     "a b",
     Held::Playing,
     0,
     Step::Resume,
     0,
     {},
     true,
     "a",
     true,
     false,
     1,
     300,
     "b"},
    {"Previous plays the entry before the playing one",
     "a b c",
     Held::Playing,
     1,
     Step::Previous,
     0,
     {"Pause", "Unload", "Load a", "Resume"},
     true,
     "a",
     true,
     false,
     1,
     0,
     "b"},
    {"Previous from the first entry goes round to the last",
     "a b c",
     Held::Playing,
     0,
     Step::Previous,
     0,
     {"Pause", "Unload", "Load c", "Resume"},
     true,
     "c",
     true,
     false,
     0,
     0,
     "a"},
    {"Previous of a paused clip plays the entry before",
     "a b c",
     Held::Paused,
     2,
     Step::Previous,
     0,
     {"Pause", "Unload", "Load b", "Resume"},
     true,
     "b",
     true,
     false,
     2,
     0,
     "c"},
    {"Previous at rest does nothing", "a b c", Held::Rest, 1, Step::Previous, 0, {}, false, "", false, false, 1, 0, ""},
    {"A move while playing plays on from the new place",
     "a b",
     Held::Playing,
     0,
     Step::Seek,
     700,
     {"Seek 700"},
     true,
     "a",
     true,
     false,
     1,
     700,
     "b"},
    {"A move before the start is to the start",
     "a b",
     Held::Playing,
     0,
     Step::Seek,
     -50,
     {"Seek 0"},
     true,
     "a",
     true,
     false,
     1,
     0,
     "b"},
    {"A move of a paused clip leaves it paused there",
     "a b",
     Held::Paused,
     0,
     Step::Seek,
     700,
     {"Seek 700"},
     true,
     "a",
     false,
     true,
     1,
     700,
     ""},
    {"A move past the end goes on to the next entry",
     "a b",
     Held::Playing,
     0,
     Step::Seek,
     5000,
     {"Pause", "Unload", "Load b", "Resume"},
     true,
     "b",
     true,
     false,
     0,
     0,
     "a"},
    {"A move at rest does nothing", "a b", Held::Rest, 0, Step::Seek, 700, {}, false, "", false, false, 0, 0, ""},
    {"S stops a paused clip",
     "a b",
     Held::Paused,
     0,
     Step::S,
     0,
     {"Pause", "Unload"},
     false,
     "",
     false,
     false,
     1,
     0,
     ""},
    {"N from a paused clip plays the next entry",
     "a b c",
     Held::Paused,
     0,
     Step::N,
     0,
     {"Pause", "Unload", "Load b", "Resume"},
     true,
     "b",
     true,
     false,
     2,
     0,
     "c"},
    {"No Border keeps a paused clip paused at its place",
     "a b",
     Held::Paused,
     0,
     Step::NoBorder,
     0,
     {"Pause", "Unload", "Load a", "Seek 300", "Resume", "Pause"},
     true,
     "a",
     false,
     true,
     1,
     300,
     ""},
};

TEST_F(PlaySequenceTest, PauseTheEntryBeforeAndMovesWithinAClip) {
    for (const HeldRow& row : kHeldRows) {
        SCOPED_TRACE(row.name);
        state = SharedState{};
        media = {};
        prompts = ScriptedPrompts{};
        sequence.reset();
        player.reset();
        SetUp();

        SetList(row.list);
        state.PlayIndex = row.index;
        if (row.before != Held::Rest) {
            sequence->Start();
            Deliver();
            ASSERT_TRUE(player->IsOpen());
            media.position = 300;
        }
        if (row.before == Held::Paused) {
            sequence->Pause();
            Deliver();
            ASSERT_TRUE(sequence->Paused());
        }
        media.calls.clear();

        switch (row.step) {
            case Step::P: sequence->Start(); break;
            case Step::PlayPause: sequence->PlayPause(); break;
            case Step::Pause: sequence->Pause(); break;
            case Step::Resume: sequence->Resume(); break;
            case Step::Previous: sequence->PlayPrevious(); break;
            case Step::N: sequence->Next(); break;
            case Step::S: sequence->Stop(); break;
            case Step::Seek: sequence->Seek(row.seekMs); break;
            case Step::NoBorder: sequence->RestartInPlace(); break;
        }
        // A pause ends no play: nothing that is delivered now goes on.
        Deliver();

        EXPECT_EQ(Calls(), row.calls);
        EXPECT_EQ(state.Playing, row.playing);
        EXPECT_EQ(media.loaded, *row.open == '\0' ? "" : std::string("/m/") + row.open);
        EXPECT_EQ(media.playing, row.sounding);
        EXPECT_EQ(sequence->Paused(), row.paused);
        EXPECT_EQ(player->IsPaused(), row.paused);
        EXPECT_EQ(state.PlayIndex, row.indexAfter);
        if (*row.open != '\0') {
            EXPECT_EQ(player->Position(), row.position);
        }
        EXPECT_EQ(media.next, *row.next == '\0' ? "" : std::string("/m/") + row.next);
        EXPECT_EQ(state.Playing, sequence->Busy());
        EXPECT_TRUE(prompts.notices.empty());
        EXPECT_TRUE(prompts.errors.empty());
    }
}

// A paused clip stays paused however long: nothing ends it but the keys,
// and what follows it is told to the engine again when it goes on, as the
// playlist stands then.
TEST_F(PlaySequenceTest, APausedClipWaitsAndGoesOnWithWhatFollowsThen) {
    SetList("a b c");
    sequence->Start();
    Deliver();
    media.position = 400;
    sequence->Pause();
    const size_t prepared = media.prepared.size();
    state.Playlist.Delete(1);  // b goes while a is paused
    sequence->NextChanged();
    Deliver();
    EXPECT_EQ(media.prepared.size(), prepared) << "nothing is prepared while paused";
    EXPECT_TRUE(player->IsOpen());
    EXPECT_TRUE(sequence->Paused());
    sequence->Resume();
    EXPECT_EQ(media.next, "/m/c");
    backend->FinishClip();
    Deliver();
    EXPECT_EQ(media.loaded, "/m/c");
    // Back from c: a.
    sequence->PlayPrevious();
    Deliver();
    EXPECT_EQ(media.loaded, "/m/a");
    EXPECT_EQ(media.loads, (std::vector<std::string>{"/m/a", "/m/c", "/m/a"}));
}

// A missing entry in a list that loops is reported on every pass and never
// stops playback.
TEST_F(PlaySequenceTest, AListWithAFailingEntryLoopsWithoutEnd) {
    SetList("a b! c");
    sequence->Start();
    Deliver();
    std::vector<std::string> played;
    for (int clip = 0; clip < 6; ++clip) {
        played.push_back(media.loaded);
        backend->FinishClip();
        Deliver();
    }
    EXPECT_EQ(played, (std::vector<std::string>{"/m/a", "/m/c", "/m/a", "/m/c", "/m/a", "/m/c"}));
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(prompts.notices, std::vector<std::string>(3, "Cannot open /m/b"));
    EXPECT_EQ(sequence->UnplayedInARow(), 0);
}

// A list whose clips take no time, beside entries that fail, goes round at a
// pace a person can see, not as fast as files open; "N" still acts at once.
TEST_F(PlaySequenceTest, AListOfClipsThatTakeNoTimeGoesRoundAtAPace) {
    constexpr std::chrono::milliseconds kRound{300};
    sequence->SetShortestRound(kRound);
    SetList("a b! c");
    QElapsedTimer clock;
    clock.start();
    sequence->Start();
    Deliver();
    while (media.loads.size() < 7 && clock.elapsed() < 20000) {
        if (player->IsOpen()) backend->FinishClip();
        Deliver();
    }
    // a c | a c | a c | a: three rounds begun after the first.
    ASSERT_EQ(media.loads.size(), 7u);
    EXPECT_GE(clock.elapsed(), 3 * kRound.count());
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(prompts.notices, std::vector<std::string>(3, "Cannot open /m/b"));

    // At the end of a round, "N" does not wait for its pace.
    backend->FinishClip();  // a
    Deliver();
    ASSERT_EQ(media.loaded, "/m/c");
    clock.restart();
    const size_t loads = media.loads.size();
    sequence->Next();
    Deliver();
    EXPECT_EQ(media.loads.size(), loads + 1);
    EXPECT_EQ(media.loaded, "/m/a");
    EXPECT_LT(clock.elapsed(), kRound.count());
}

// Skipping with "N" before a clip has moved is the user's choice, not a clip
// that played nothing: it never stops playback.
TEST_F(PlaySequenceTest, QuickSkipsNeverCountAsPlayingNothing) {
    SetList("a b c");
    sequence->Start();
    Deliver();
    for (int press = 0; press < 7; ++press) {
        ASSERT_EQ(media.position, 0);
        sequence->Next();
        Deliver();
    }
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(media.loaded, "/m/b");  // a, then seven skips: b c a b c a b
    EXPECT_TRUE(prompts.notices.empty());
}

// A list of clips that end where they begin is passed through once, then
// playback stops; one clip that plays keeps such a list going.
TEST_F(PlaySequenceTest, OnePlayingClipKeepsAListOfEmptyOnesGoing) {
    for (const bool withGood : {false, true}) {
        SCOPED_TRACE(withGood ? "one clip plays" : "none plays");
        state = SharedState{};
        media = {};
        prompts = ScriptedPrompts{};
        sequence.reset();
        player.reset();
        SetUp();
        SetList(withGood ? "e~ g f~" : "e~ f~ h~");
        sequence->Start();
        Deliver();
        for (int clip = 0; clip < 9 && player->IsOpen(); ++clip) {
            backend->FinishClip();
            Deliver();
        }
        EXPECT_EQ(state.Playing, withGood);
        EXPECT_EQ(media.loads.size(), withGood ? 10u : 3u);
        EXPECT_EQ(prompts.notices, withGood ? std::vector<std::string>{} : std::vector<std::string>{kNothingPlayed});
    }
}

// A picture or a slide (a clip of one frame) stands at its start until it
// ends: whether it played is told by its time on the screen, so a list of
// slides and entries that fail goes round without end. One that ended as
// soon as it began played nothing, wherever it stood.
TEST_F(PlaySequenceTest, SlidesCountAsPlayedByTheirTimeOnTheScreen) {
    struct Case {
        const char* name;
        const char* list;
        long long shownMs;  // each play's time on the screen, by the engine's clock
        bool playing;       // after five ends
        std::vector<std::string> loads;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"a slide shown 5 s and an entry that cannot be opened go round",
         "slide b!",
         5000,
         true,
         {"/m/slide", "/m/slide", "/m/slide", "/m/slide", "/m/slide", "/m/slide"},
         std::vector<std::string>(5, "Cannot open /m/b")},
        {"two slides go round",
         "slide other",
         5000,
         true,
         {"/m/slide", "/m/other", "/m/slide", "/m/other", "/m/slide", "/m/other"},
         {}},
        {"a slide shown a tenth of a second played",
         "slide b!",
         100,
         true,
         {"/m/slide", "/m/slide", "/m/slide", "/m/slide", "/m/slide", "/m/slide"},
         std::vector<std::string>(5, "Cannot open /m/b")},
        {"a slide that ended at once played nothing",
         "slide b!",
         0,
         false,
         {"/m/slide"},
         {"Cannot open /m/b", kNothingPlayed}},
        {"nor did one that ended within a tenth of a second",
         "slide b!",
         99,
         false,
         {"/m/slide"},
         {"Cannot open /m/b", kNothingPlayed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = SharedState{};
        media = {};
        prompts = ScriptedPrompts{};
        sequence.reset();
        player.reset();
        SetUp();
        SetList(c.list);
        for (const char* slide : {"/m/slide", "/m/other"}) {
            media.oneFrame.insert(slide);
            media.lengths[slide] = 5000;
        }
        sequence->Start();
        Deliver();
        for (int end = 0; end < 5 && player->IsOpen(); ++end) {
            media.clockMs += c.shownMs;
            backend->FinishClip();
            ASSERT_EQ(media.position, 0) << "a slide stands at its start at its end";
            Deliver();
        }
        EXPECT_EQ(state.Playing, c.playing);
        EXPECT_EQ(media.loads, c.loads);
        EXPECT_EQ(prompts.notices, c.notices);
    }
}

// While a clip plays, the engine knows the entry that follows it, whatever
// changed what comes next: the end of a clip, the list's wrap-around, a pick
// in the list display, "Close and Play", an edit of the playlist, a stop.
TEST_F(PlaySequenceTest, TheEngineKnowsWhichEntryFollowsThePlayingClip) {
    SetList("a b c");
    sequence->Start();
    Deliver();
    EXPECT_EQ(media.next, "/m/b");
    backend->FinishClip();
    Deliver();
    EXPECT_EQ(media.loaded, "/m/b");
    EXPECT_EQ(media.next, "/m/c");
    backend->FinishClip();
    Deliver();
    EXPECT_EQ(media.next, "/m/a") << "the list wraps around";

    sequence->Pick(1);
    EXPECT_EQ(media.next, "/m/b");
    sequence->PlayFromFirst();
    EXPECT_EQ(media.loaded, "/m/c") << "the playing clip goes on";
    EXPECT_EQ(media.next, "/m/a");

    // An edit is complete when the event loop comes round.
    state.Playlist.Delete(0);
    sequence->NextChanged();
    sequence->NextChanged();
    Deliver();
    EXPECT_EQ(media.next, "/m/b");
    state.Playlist.Clear();
    sequence->NextChanged();
    Deliver();
    EXPECT_EQ(media.next, "") << "nothing follows in an emptied playlist";

    SetList("a b c");
    sequence->Next();
    Deliver();
    ASSERT_EQ(media.loaded, "/m/a");
    EXPECT_EQ(media.next, "/m/b");
    sequence->Stop();
    EXPECT_EQ(media.next, "");
    sequence->NextChanged();
    Deliver();
    EXPECT_EQ(media.next, "") << "nothing is prepared while playback is stopped";
}

// The entry that follows is checked off the window's thread, as an opened
// one is: a mount that stops answering holds up neither the window nor the
// playing clip, and the entry is prepared once the check answers.
TEST_F(PlaySequenceTest, AnEntryWhoseCheckHangsIsPreparedOnceItAnswers) {
    SetList("a b");
    media.checks->Hold("/m/b");
    sequence->Start();
    Deliver();
    EXPECT_EQ(media.loaded, "/m/a");
    EXPECT_TRUE(media.playing);
    EXPECT_EQ(media.next, "");
    media.checks->Release("/m/b");
    EXPECT_TRUE(ProcessEventsUntil([&] { return media.next == "/m/b"; }, 2000));
    EXPECT_EQ(media.prepared, std::vector<std::string>{"/m/b"});
}

}  // namespace
}  // namespace kestrovane::test
