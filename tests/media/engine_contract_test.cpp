// What every media engine owes the player, held to the same cases over the
// scripted engine of the logic tests and over libmpv: the current clip's
// load, play, seek and end, and the change to the next clip, which the
// engine makes by itself at the current clip's end and the Load of that
// file then makes current as it stands. The scripted engine keeps time as
// the test moves it on; libmpv's plays in real time (the null outputs here,
// and again through a sound server).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/media_backend.h"
#include "media/mpv/backend.h"
#include "media_clips.h"
#include "support/event_loop.h"
#include "support/fake_media_backend.h"

namespace kestrovane::test {
namespace {

// A short clip and a long one, each under names of their own, and a file
// that is no media.
struct Files {
    std::string a, b, c;       // short (about 0.4 s)
    std::string longA, longB;  // long (about 1.5 s)
    std::string bad;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual MediaBackend& Backend() = 0;
    virtual const Files& Clips() const = 0;
    virtual long long LengthOf(const std::string& path) const = 0;
    // The engine's time goes on by ms, and the event loop with it.
    virtual void Run(int ms) = 0;
};

class ScriptedEngine : public Engine {
public:
    ScriptedEngine() : backend_(script_) {
        files_ = {"/clips/a.wav",      "/clips/b.wav",      "/clips/c.wav",
                  "/clips/long-a.wav", "/clips/long-b.wav", "/clips/bad.wav"};
        for (const std::string* path : {&files_.a, &files_.b, &files_.c}) script_.lengths[*path] = 400;
        for (const std::string* path : {&files_.longA, &files_.longB}) script_.lengths[*path] = 1500;
        script_.failing.insert(files_.bad);
    }
    MediaBackend& Backend() override { return backend_; }
    const Files& Clips() const override { return files_; }
    long long LengthOf(const std::string& path) const override { return script_.lengths.at(path); }
    void Run(int ms) override {
        // In steps, as time goes for a real engine, with the event loop
        // coming round between them.
        for (int step = 0; step < ms; step += 10) {
            backend_.Run(std::min(10, ms - step));
            QCoreApplication::processEvents();
        }
    }

private:
    FakeMediaBackend::Script script_;
    FakeMediaBackend backend_;
    Files files_;
};

class LibmpvEngine : public Engine {
public:
    LibmpvEngine() : backend_(CreateMpvBackend()) {
        const QString folder = dir_.path();
        const auto copy = [&](const MediaClip& clip, const char* name) {
            const QString path = folder + "/" + name;
            QFile::copy(QString::fromStdString(clip.path), path);
            lengths_[path.toStdString()] = clip.lengthMs;
            return path.toStdString();
        };
        files_.a = copy(Clip("wav"), "a.wav");
        files_.b = copy(Clip("wav"), "b.wav");
        files_.c = copy(Clip("wav"), "c.wav");
        files_.longA = copy(Clip("long wav"), "long-a.wav");
        files_.longB = copy(Clip("long wav"), "long-b.wav");
        files_.bad = (folder + "/bad.wav").toStdString();
        QFile bad(QString::fromStdString(files_.bad));
        EXPECT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is no sound, only words\n");
    }
    MediaBackend& Backend() override { return *backend_; }
    const Files& Clips() const override { return files_; }
    long long LengthOf(const std::string& path) const override { return lengths_.at(path); }
    void Run(int ms) override { ProcessEventsFor(ms); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<MediaBackend> backend_;
    Files files_;
    std::map<std::string, long long> lengths_;
};

class EngineContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "libmpv") {
            engine_ = std::make_unique<LibmpvEngine>();
        } else {
            engine_ = std::make_unique<ScriptedEngine>();
        }
        Backend().SetLoadedCallback([this](const std::string& error) { loads.push_back(error); });
        Backend().SetEndedCallback([this] {
            ++ended;
            failures.push_back(Backend().Failure());
        });
    }

    MediaBackend& Backend() { return engine_->Backend(); }
    const Files& F() const { return engine_->Clips(); }
    void Run(int ms) { engine_->Run(ms); }
    // Runs until done holds, or well past any clip's length.
    bool RunUntil(const std::function<bool()>& done) {
        for (int waited = 0; waited < 5000; waited += 10) {
            if (done()) return true;
            Run(10);
        }
        return done();
    }
    // Loads path and waits for the engine to say how it went: true when it
    // said so within Load itself.
    bool Load(const std::string& path) {
        const size_t before = loads.size();
        Backend().Load(path);
        const bool atOnce = loads.size() > before;
        EXPECT_TRUE(RunUntil([&] { return loads.size() > before; })) << "no word of the load of " << path;
        return atOnce;
    }
    // Plays the current clip to its end, which is reported once.
    void PlayToItsEnd(int endsBefore) {
        Backend().Resume();
        ASSERT_TRUE(RunUntil([&] { return ended > endsBefore; })) << "the play did not end";
    }
    long long Length(const std::string& path) const { return engine_->LengthOf(path); }

    std::unique_ptr<Engine> engine_;
    std::vector<std::string> loads;  // each report of a load: empty, or why it failed
    int ended = 0;
    std::vector<std::string> failures;
};

TEST_P(EngineContract, ALoadedClipStandsPausedAtItsStart) {
    Load(F().a);
    EXPECT_EQ(loads, std::vector<std::string>{""});
    EXPECT_TRUE(Backend().Loaded());
    Run(600);
    EXPECT_EQ(Backend().PositionMs(), 0);
    EXPECT_FALSE(Backend().AtEnd());
    EXPECT_EQ(ended, 0);
}

TEST_P(EngineContract, AFileThatCannotBePlayedIsReportedByName) {
    Load(F().bad);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0].find(F().bad), std::string::npos) << loads[0];
    EXPECT_FALSE(Backend().Loaded());
    Run(300);
    EXPECT_EQ(ended, 0);
}

// However it comes (loaded at once, or named next and loaded once the clip
// before has ended), and however often, a file that cannot be played is
// told in the same words: a list that loops over it names it once.
TEST_P(EngineContract, AFileThatCannotBePlayedIsToldInOneWording) {
    std::vector<std::string> told;
    for (int round = 0; round < 3; ++round) {
        loads.clear();
        Load(F().bad);
        ASSERT_EQ(loads.size(), 1u);
        told.push_back(loads.back());
        Load(F().a);
        Backend().SetNext(F().bad);
        PlayToItsEnd(ended);
        Run(300);
        Load(F().bad);
        ASSERT_EQ(loads.size(), 3u);
        told.push_back(loads.back());
    }
    for (const std::string& text : told) EXPECT_EQ(text, told.front());
    EXPECT_NE(told.front().find(F().bad), std::string::npos) << told.front();
}

TEST_P(EngineContract, APlayEndsOnceAndTheClipStandsAtItsEnd) {
    Load(F().a);
    PlayToItsEnd(0);
    Run(500);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(failures, std::vector<std::string>{""});
    EXPECT_TRUE(Backend().Loaded());
    EXPECT_TRUE(Backend().AtEnd());
    EXPECT_NEAR(Backend().PositionMs(), Length(F().a), 60);
}

TEST_P(EngineContract, ASeekStandsThereAtOnceAndThePlayGoesOnFromThere) {
    Load(F().longA);
    Backend().Seek(1000);
    EXPECT_EQ(Backend().PositionMs(), 1000);
    Run(300);
    EXPECT_NEAR(Backend().PositionMs(), 1000, 40) << "a clip sought while paused moved";
    PlayToItsEnd(0);
    EXPECT_NEAR(Backend().PositionMs(), Length(F().longA), 60);
    EXPECT_EQ(ended, 1);
}

TEST_P(EngineContract, AnUnloadEndsNoPlay) {
    Load(F().longA);
    Backend().Resume();
    Run(200);
    Backend().Unload();
    Run(1800);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(Backend().Loaded());
}

// The next clip is under way once the current one has ended: its Load makes
// it current where it has got to, without opening it again, and a play then
// goes on from there. Without a play before the event loop comes round, it
// stands at its start instead.
TEST_P(EngineContract, TheNextClipFollowsAndItsLoadMakesItCurrentAsItStands) {
    for (const bool playAtOnce : {true, false}) {
        SCOPED_TRACE(playAtOnce ? "played at once" : "played later");
        ended = 0;
        Load(F().a);
        Backend().SetNext(F().longB);
        PlayToItsEnd(0);
        EXPECT_TRUE(Backend().AtEnd()) << "the current clip stands at its end";
        Run(700);
        EXPECT_TRUE(Load(F().longB)) << "the clip under way was opened again";
        EXPECT_GT(Backend().PositionMs(), 40) << "the next clip was not under way";
        EXPECT_EQ(ended, 1);
        if (!playAtOnce) {
            Run(300);
            EXPECT_LT(Backend().PositionMs(), 40) << "it played on without a play";
            EXPECT_EQ(ended, 1);
        }
        PlayToItsEnd(1);
        Run(300);
        EXPECT_EQ(ended, 2);
        EXPECT_NEAR(Backend().PositionMs(), Length(F().longB), 60);
        Backend().Unload();
        Run(300);
    }
}

// Whatever the next clip was, what forgets it leaves nothing under way: the
// Load of that file opens it afresh, at its start.
TEST_P(EngineContract, WhatForgetsTheNextClipLeavesNothingUnderWay) {
    struct Case {
        const char* name;
        std::function<void()> beforeTheEnd;  // while the current clip plays
        std::function<void()> afterTheEnd;   // once it has ended
    };
    const Case cases[] = {
        {"another next clip is named", [&] { Backend().SetNext(F().c); }, [] {}},
        {"nothing comes next, told while it plays", [&] { Backend().SetNext(""); }, [] {}},
        {"the play is paused and goes on",
         [&] {
             Backend().Pause();
             Backend().Resume();
         },
         [] {}},
        {"the ended clip is unloaded", [] {}, [&] { Backend().Unload(); }},
        {"nothing comes next any more", [] {}, [&] { Backend().SetNext(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended = 0;
        Load(F().longA);
        Backend().SetNext(F().longB);
        Backend().Resume();
        Run(300);
        c.beforeTheEnd();
        ASSERT_TRUE(RunUntil([&] { return ended > 0; }));
        c.afterTheEnd();
        Run(700);
        EXPECT_EQ(ended, 1);
        Load(F().longB);
        EXPECT_LT(Backend().PositionMs(), 40) << "the forgotten clip was under way";
        Run(300);
        EXPECT_LT(Backend().PositionMs(), 40) << "it plays without a play";
        Backend().Unload();
        Run(300);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineContract, ::testing::Values("scripted", "libmpv"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kestrovane::test
