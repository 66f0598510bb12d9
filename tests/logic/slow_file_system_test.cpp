// File-system calls that take long or never answer (a mount whose server has
// gone): the lane that runs them off the window's thread, and the media
// player's file check, with checks the test holds and lets go.

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <future>
#include <mutex>

#include "media/media_player.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// A call the test lets go of when it wants; shared with the call's thread,
// which may outlive the test's scope.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void Open() {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
};

TEST(FileSystemCallsTest, AnAnswerWithinTheGraceIsHandedOverAtOnce) {
    FileSystemCalls calls;
    int got = 0;
    EXPECT_TRUE(calls.Start([] { return 7; }, [&got](int& value) { got = value; }, [] {}));
    EXPECT_EQ(got, 7);
    EXPECT_FALSE(calls.Pending());

    // What done raises then reaches the caller.
    EXPECT_THROW(calls.Start([] { return 1; }, [](int&) { throw Exception("no"); }, [] {}), Exception);
    // And so does what the work raised.
    EXPECT_THROW(calls.Start([]() -> int { throw Exception("Cannot open file x"); }, [](int&) {}, [] {}), Exception);
}

TEST(FileSystemCallsTest, ALateAnswerComesThroughTheEventLoop) {
    FileSystemCalls calls;
    auto gate = std::make_shared<Gate>();
    int got = 0;
    bool timedOut = false;
    EXPECT_FALSE(calls.Start(
        [gate] {
            gate->Wait();
            return 5;
        },
        [&got](int& value) { got = value; }, [&timedOut] { timedOut = true; }));
    EXPECT_TRUE(calls.Pending());
    EXPECT_EQ(got, 0);
    gate->Open();
    EXPECT_TRUE(ProcessEventsUntil([&] { return got == 5; }, 10000));
    EXPECT_FALSE(calls.Pending());
    EXPECT_FALSE(timedOut);
}

TEST(FileSystemCallsTest, TheBoundGivesUpAndTheAnswerAfterItIsDropped) {
    FileSystemCalls calls;
    std::vector<std::string> failures;
    calls.SetFailureHandler([&failures](const std::string& message) { failures.push_back(message); });
    auto gate = std::make_shared<Gate>();
    int got = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(calls.Start(
        [gate] {
            gate->Wait();
            return 5;
        },
        [&got](int& value) { got = value; }, [] { throw Exception("The folder /x does not answer"); }));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !failures.empty(); }, 30000));
    EXPECT_GE(clock.elapsed(), kFileSystemBound.count() - 50);
    EXPECT_EQ(failures, std::vector<std::string>{"The folder /x does not answer"});
    EXPECT_FALSE(calls.Pending());

    gate->Open();
    QTest::qWait(300);
    EXPECT_EQ(got, 0) << "an answer after the bound acted";
}

TEST(FileSystemCallsTest, ANewerCallDropsTheAnswerOfTheOlder) {
    FileSystemCalls calls;
    auto older = std::make_shared<Gate>();
    auto newer = std::make_shared<Gate>();
    std::vector<int> got;
    const auto take = [&got](int& value) { got.push_back(value); };
    EXPECT_FALSE(calls.Start(
        [older] {
            older->Wait();
            return 1;
        },
        take, [] {}));
    EXPECT_FALSE(calls.Start(
        [newer] {
            newer->Wait();
            return 2;
        },
        take, [] {}));
    older->Open();
    QTest::qWait(300);
    EXPECT_TRUE(got.empty()) << "the older answer acted";
    newer->Open();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !got.empty(); }, 10000));
    EXPECT_EQ(got, std::vector<int>{2});
}

class SlowMediaFileTest : public FormTest {
protected:
    void TearDown() override {
        // No check thread stays held past the test.
        for (const std::string& path : held_) media.checks->Release(path);
        FormTest::TearDown();
    }
    void Hold(const std::string& name) {
        held_.push_back(PathOf(name));
        media.checks->Hold(PathOf(name));
    }
    void Release(const std::string& name) { media.checks->Release(PathOf(name)); }
    // Types a key at the form from inside the wait of the handler running now.
    void TypeLater(int ms, char key) {
        QTimer::singleShot(ms, form.get(), [this, key] { QTest::keyClick(form.get(), key); });
    }

    std::vector<std::string> held_;
};

TEST_F(SlowMediaFileTest, TheWindowLivesWhileTheCheckHangsAndTheBoundFailsTheEntry) {
    MakeForm();
    SetPlaylist({"far.wav", "near.wav"});
    Hold("far.wav");
    // While P waits on the check, the window's events go on: a timer fires.
    bool ticked = false;
    QTimer::singleShot(kFileSystemGrace.count() + 200, form.get(), [&ticked] { ticked = true; });
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(form.get(), 'p');
    ProcessEventsUntil([&] { return !prompts.notices.empty(); }, 30000);
    EXPECT_TRUE(ticked) << "the window waited on the file system";
    EXPECT_GE(clock.elapsed(), kFileSystemBound.count() - 50);
    // The entry that does not answer is reported like any failed entry, and
    // playback goes on with the next one.
    ASSERT_EQ(prompts.notices.size(), 1u);
    EXPECT_NE(prompts.notices[0].find(PathOf("far.wav")), std::string::npos) << prompts.notices[0];
    EXPECT_NE(prompts.notices[0].find("does not answer"), std::string::npos) << prompts.notices[0];
    EXPECT_TRUE(prompts.errors.empty());
    ProcessEventsUntil([&] { return !media.loads.empty(); }, 5000);
    EXPECT_EQ(media.loads, std::vector<std::string>{PathOf("near.wav")});

    // The check answers late: nothing acts on it.
    Release("far.wav");
    QTest::qWait(300);
    EXPECT_EQ(media.loads, std::vector<std::string>{PathOf("near.wav")});
}

TEST_F(SlowMediaFileTest, AnAnswerAfterStopNeverStartsTheClip) {
    MakeForm();
    SetPlaylist({"far.wav", "near.wav"});
    Hold("far.wav");
    TypeLater(kFileSystemGrace.count() + 100, 's');
    QTest::keyClick(form.get(), 'p');  // returns once "S" has withdrawn the open
    ProcessEvents();
    EXPECT_FALSE(state.Playing);
    Release("far.wav");
    QTest::qWait(300);
    EXPECT_TRUE(media.loads.empty()) << media.loads.front();
    EXPECT_FALSE(form->MediaPlayer1->IsOpen());
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();

    // P again, answering now: the next entry plays as usual.
    QTest::keyClick(form.get(), 'p');
    ProcessEvents();
    EXPECT_EQ(media.loaded, PathOf("near.wav"));
}

TEST_F(SlowMediaFileTest, NextWhileTheCheckHangsGoesOnWithTheNextEntry) {
    MakeForm();
    SetPlaylist({"far.wav", "near.wav"});
    Hold("far.wav");
    TypeLater(kFileSystemGrace.count() + 100, 'n');
    QTest::keyClick(form.get(), 'p');
    ProcessEvents();
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(media.loaded, PathOf("near.wav"));
    EXPECT_EQ(media.loads, std::vector<std::string>{PathOf("near.wav")});
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
}

// The engine takes its time to open the file (a share that is slow to give
// its first bytes): the keys act at once, and an answer that comes after
// them never starts what they withdrew.
struct KeyWhileOpening {
    const char* name;
    char key;
    bool playing;                     // playback is on afterwards
    std::vector<std::string> loaded;  // the clips loaded in the end, by name
};

class SlowEngineTest : public FormTest, public ::testing::WithParamInterface<KeyWhileOpening> {};

TEST_P(SlowEngineTest, AKeyDuringAnOpeningActsAtOnce) {
    const KeyWhileOpening& c = GetParam();
    MakeForm();
    SetPlaylist({"far.wav", "near.wav"});
    media.slow.insert(PathOf("far.wav"));
    bool typed = false;
    QTimer::singleShot(100, form.get(), [&] {
        typed = true;
        QTest::keyClick(form.get(), c.key);
    });
    // The engine answers late: only what the key left open may load.
    QTimer::singleShot(400, form.get(), [this] { backend->FinishLoad(); });
    QTest::keyClick(form.get(), 'p');  // waits for the engine; the key comes meanwhile
    EXPECT_TRUE(typed);
    QTest::qWait(500);
    ProcessEvents();
    EXPECT_EQ(state.Playing, c.playing);
    std::vector<std::string> loaded;
    for (const std::string& name : c.loaded) loaded.push_back(PathOf(name));
    EXPECT_EQ(media.loads, loaded);
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_TRUE(prompts.notices.empty()) << prompts.notices.front();
}

INSTANTIATE_TEST_SUITE_P(Keys, SlowEngineTest,
                         ::testing::Values(KeyWhileOpening{"next", 'n', true, {"near.wav"}},
                                           KeyWhileOpening{"stop", 's', false, {}},
                                           KeyWhileOpening{"play", 'p', true, {"far.wav"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrovane::test
