// TMediaPlayer over the real media engine (libmpv, null audio and video
// outputs): plays, stops, closes, seeks, and refuses whatever is not one
// playable local file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"
#include "platform/exceptions.h"

namespace kestrovane::test {
namespace {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(MediaClips().empty());
        ASSERT_TRUE(dir_.isValid());
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        player = std::make_unique<TMediaPlayer>(CreateMpvBackend());
        window_ = VideoWindow();
        if (window_) player->SetDisplay(window_.get());
        notified = std::make_unique<QSignalSpy>(player.get(), &TMediaPlayer::Notify);
    }
    void TearDown() override {
        notified.reset();
        End();
        QDir::setCurrent(oldCwd_);
    }

    std::string Folder() const { return dir_.path().toStdString(); }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(Folder() + "/" + name, std::ios::binary) << bytes;
    }
    void Open(const std::string& fileName) {
        player->FileName = fileName;
        player->Open();
    }
    // Waits for the count of notifications to reach count (bounded), then a
    // little longer, so that a second notification would be seen.
    void ExpectNotifications(int count) {
        EXPECT_TRUE(ProcessEventsUntil([&] { return notified->count() >= count; }, 5000))
            << "only " << notified->count() << " of " << count << " notifications";
        ProcessEventsFor(250);
        EXPECT_EQ(notified->count(), count);
    }
    std::string OpenError(const std::string& fileName) {
        try {
            Open(fileName);
        } catch (const EMCIDeviceError& error) {
            return error.what();
        }
        return {};
    }

    // Whether video is drawn into a window here (a real window system).
    bool DrawsVideo() const { return window_ != nullptr; }
    QWidget* Window() const { return window_.get(); }
    // The player goes, then the window it draws in, as at the program's end.
    void End() {
        player.reset();
        window_.reset();
    }

    std::unique_ptr<TMediaPlayer> player;
    std::unique_ptr<QSignalSpy> notified;

private:
    QTemporaryDir dir_;
    QString oldCwd_;
    std::unique_ptr<QWidget> window_;
};

class EachFormat : public PlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachFormat, PlaysToItsEndOnceThenAgainFromTheStart) {
    const MediaClip& clip = Clip(GetParam());
    Open(clip.path);
    ASSERT_TRUE(player->IsOpen());
    EXPECT_EQ(player->HasVideo(), clip.video);
    EXPECT_NEAR(player->Length(), clip.lengthMs, 60);
    // At its start: a clip that follows one which played to its end is
    // paused only once it has started (so the audio output drains), which
    // may be a frame in.
    EXPECT_LE(player->Position(), 40);

    QElapsedTimer clock;
    clock.start();
    player->Play();
    EXPECT_EQ(notified->count(), 0) << "the notification comes through the event queue";
    ExpectNotifications(1);
    // It really played: pictures are shown in real time (sound ends once the
    // audio output holds its last sample, see AudioPlaysInRealTime).
    if (clip.video) {
        EXPECT_GE(clock.elapsed(), clip.lengthMs - 100);
    }
    EXPECT_TRUE(player->IsOpen()) << "a finished clip stays open at its end";
    EXPECT_TRUE(player->Backend().AtEnd());
    EXPECT_NEAR(player->Position(), player->Length(), 60);

    // Play at the end rewinds first: the whole clip plays again.
    clock.restart();
    player->Play();
    ExpectNotifications(2);
    if (clip.video) {
        EXPECT_GE(clock.elapsed(), clip.lengthMs - 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, ::testing::Values("wav", "mp3", "mpg", "avi", "mp4"));

TEST_F(PlayerTest, StopNotifiesOnceAndHoldsThePlace) {
    const MediaClip& clip = Clip("long wav");
    Open(clip.path);
    player->Play();
    // The clip is under way (the audio output may take a while to start on a
    // busy machine) before it is stopped.
    ASSERT_TRUE(ProcessEventsUntil([&] { return player->Position() > 100; }, 10000));
    player->Stop();
    const long long stoppedAt = player->Position();
    EXPECT_GT(stoppedAt, 100);
    EXPECT_LT(stoppedAt, clip.lengthMs - 200);
    EXPECT_EQ(notified->count(), 0);
    // Well past the clip's length: a stopped clip neither moves nor ends.
    ProcessEventsFor(static_cast<int>(clip.lengthMs));
    EXPECT_EQ(notified->count(), 1);
    EXPECT_NEAR(player->Position(), stoppedAt, 100);
    EXPECT_FALSE(player->Backend().AtEnd());

    // Closing a stopped clip ends no play; nothing is open afterwards.
    player->Close();
    EXPECT_FALSE(player->IsOpen());
    player->Close();
    ProcessEventsFor(200);
    EXPECT_EQ(notified->count(), 1);
    for (auto command : {+[](TMediaPlayer& p) { p.Play(); }, +[](TMediaPlayer& p) { p.Stop(); },
                         +[](TMediaPlayer& p) { p.SetPosition(100); }}) {
        try {
            command(*player);
            ADD_FAILURE() << "a command with nothing open went through";
        } catch (const EMCIDeviceError& error) {
            EXPECT_STREQ(error.what(), "No media file is open");
        }
    }
}

// A pause holds the clip where it is and ends no play, however long it
// lasts; the play goes on from there and ends once, at the clip's end. A
// move while it plays goes on from the new place, and the clip prepared to
// follow, told again after the move, still starts by itself at the end.
TEST_F(PlayerTest, APauseHoldsThePlaceAndAMovePlaysOnFromTheNewOne) {
    const MediaClip& clip = Clip("long wav");
    const MediaClip& next = Clip("long wav");
    Open(clip.path);
    player->SetNext(next.path);
    player->Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return player->Position() > 200; }, 10000));
    player->Pause();
    EXPECT_TRUE(player->IsPaused());
    const long long pausedAt = player->Position();
    EXPECT_LT(pausedAt, clip.lengthMs - 400);
    // Well past the clip's length: a paused clip neither moves nor ends.
    ProcessEventsFor(static_cast<int>(clip.lengthMs));
    EXPECT_EQ(notified->count(), 0);
    EXPECT_NEAR(player->Position(), pausedAt, 40);
    EXPECT_FALSE(player->Backend().AtEnd());

    // Moved while paused: it stays paused there.
    player->SetPosition(300);
    ProcessEventsFor(300);
    EXPECT_TRUE(player->IsPaused());
    EXPECT_NEAR(player->Position(), 300, 40);
    EXPECT_EQ(notified->count(), 0);
    // It goes on from there.
    player->Resume();
    player->SetNext(next.path);
    EXPECT_FALSE(player->IsPaused());
    ASSERT_TRUE(ProcessEventsUntil([&] { return player->Position() > 0; }, 10000));
    EXPECT_NEAR(player->Position(), 300, 80);
    ASSERT_TRUE(ProcessEventsUntil([&] { return player->Position() > 450; }, 10000)) << "it did not go on";
    // A move ahead while it plays: it plays on from there to its end, and
    // the clip prepared to follow, told again, still starts by itself.
    player->SetPosition(900);
    player->SetNext(next.path);
    EXPECT_GE(player->Position(), 900);
    ASSERT_TRUE(ProcessEventsUntil([&] { return player->Position() > 950 || notified->count() > 0; }, 5000));
    EXPECT_EQ(notified->count(), 0) << "the move ended the play";
    ExpectNotifications(1);
    EXPECT_EQ(player->EndFailure(), "");
    EXPECT_NEAR(player->EndedAt(), clip.lengthMs, 60);
    // The prepared clip followed by itself, and is taken over under way
    // (opened once it is heard, after the first one's last samples).
    ProcessEventsFor(static_cast<int>(next.lengthMs / 2));
    EXPECT_EQ(notified->count(), 1);
    Open(next.path);
    EXPECT_GT(player->Position(), 40) << "the clip prepared after the move did not start by itself";
    player->Play();
    ExpectNotifications(2);
}

TEST_F(PlayerTest, AClipOpenedAtTheEndOfAnotherStandsAtItsStartUntilPlayed) {
    // Opened from the notification, as the next entry is, while the old
    // clip's last samples may still sound (or, prepared to follow, it has
    // started by itself); then not played.
    const MediaClip& next = Clip("mp3");
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared to follow" : "not prepared");
        notified->clear();
        QObject::connect(
            player.get(), &TMediaPlayer::Notify, player.get(), [&] { Open(next.path); }, Qt::SingleShotConnection);
        Open(Clip("wav").path);
        if (prepared) player->SetNext(next.path);
        player->Play();
        ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 5000));
        ASSERT_TRUE(player->IsOpen());
        ProcessEventsFor(static_cast<int>(next.lengthMs) + 400);
        EXPECT_LT(player->Position(), 50) << "it played on by itself";
        EXPECT_EQ(notified->count(), 1);

        player->Play();
        ExpectNotifications(2);
        EXPECT_TRUE(player->Backend().AtEnd());
    }
}

// Whether this process holds path open (the media engine reading it).
bool HeldOpen(const std::string& path) {
    QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).toStdString() == path) return true;
    }
    return false;
}

// A clip prepared to follow starts by itself the moment the playing one
// ends, so the Open of it finds it under way; each play still ends once.
class PreparedToFollow : public PlayerTest,
                         public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(PreparedToFollow, StartsByItselfAndIsTakenOverUnderWay) {
    const MediaClip& first = Clip(GetParam().first);
    const MediaClip& next = Clip(GetParam().second);
    Open(first.path);
    player->SetNext(next.path);  // before the play, as the play sequence does
    player->Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 5000));
    EXPECT_TRUE(player->Backend().AtEnd());
    EXPECT_NEAR(player->EndedAt(), first.lengthMs, 60);
    EXPECT_EQ(player->HasVideo(), first.video) << "to the player the ended clip stands at its end";

    // Opened later than the play sequence would open it, once the next clip
    // is heard (after the first one's last samples, up to 0.4 s).
    ProcessEventsFor(static_cast<int>(next.lengthMs / 2));
    EXPECT_EQ(notified->count(), 1);
    Open(next.path);
    EXPECT_GT(player->Position(), 40) << "it did not start by itself";
    EXPECT_EQ(player->HasVideo(), next.video);
    EXPECT_NEAR(player->Length(), next.lengthMs, 60);
    player->Play();
    ExpectNotifications(2);
    EXPECT_NEAR(player->Position(), next.lengthMs, 60);
    EXPECT_TRUE(player->Backend().AtEnd());
}

// A clip of sound then one with video is left out: the first video in a
// window waits at its start while the surface for it is made.
INSTANTIATE_TEST_SUITE_P(Pairs, PreparedToFollow,
                         ::testing::Values(std::pair("wav", "long wav"), std::pair("mp4", "mpg"),
                                           std::pair("mp4", "long wav"), std::pair("mp3", "long wav")),
                         [](const auto& info) {
                             std::string name = std::string(info.param.first) + "_then_" + info.param.second;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Taken over only once it has played to its end (the window was busy that
// long), the prepared clip is not played again: its play ends at once.
TEST_F(PlayerTest, APreparedClipTakenOverAtItsEndIsNotPlayedAgain) {
    const MediaClip& next = Clip("long wav");
    Open(Clip("wav").path);
    player->SetNext(next.path);  // before the play, as the play sequence does
    player->Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 5000));
    ProcessEventsFor(static_cast<int>(next.lengthMs) + 500);
    Open(next.path);
    player->Play();
    // Played again, it would stand back at its start now.
    EXPECT_GT(player->Position(), 500) << "played again from its start";
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 2; }, 5000));
    EXPECT_NEAR(player->EndedAt(), next.lengthMs, 60);

    // The clip after it starts from its own start.
    Open(Clip("mp3").path);
    EXPECT_LE(player->Position(), 40);
    player->Play();
    ExpectNotifications(3);
}

// A clip prepared to follow that does not come never plays, and the engine
// lets go of its file.
TEST_F(PlayerTest, APreparedClipThatDoesNotComeIsLetGo) {
    // Long enough to be stopped before the audio output holds its end.
    const MediaClip& first = Clip("long wav");
    const MediaClip& prepared = Clip("mp3");
    const MediaClip& other = Clip("mpg");
    struct Case {
        const char* name;
        std::function<void()> act;  // from where the first clip's play has ended (or been stopped)
        int notifications;
    };
    const Case cases[] = {
        {"another clip is opened", [&] { Open(other.path); }, 1},
        {"the ended clip is closed", [&] { player->Close(); }, 1},
        {"the ended clip is played again", [&] { player->Play(); }, 2},
        {"stopped before its end", [] {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notified->clear();
        Open(first.path);
        player->SetNext(prepared.path);
        player->Play();
        if (std::string(c.name) == "stopped before its end") {
            ProcessEventsFor(100);
            player->Stop();
        }
        ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 5000));
        c.act();
        const long long position = player->Position();
        ExpectNotifications(c.notifications);
        ProcessEventsFor(static_cast<int>(prepared.lengthMs));
        EXPECT_FALSE(HeldOpen(prepared.path)) << "the prepared clip is still open";
        if (player->IsOpen()) {
            const bool playedAgain = c.notifications == 2;
            EXPECT_EQ(player->Backend().AtEnd(), playedAgain);
            EXPECT_EQ(player->HasVideo(), std::string(c.name) == "another clip is opened");
            if (playedAgain) {
                EXPECT_NEAR(player->Position(), first.lengthMs, 60);
            } else {
                // mpv may settle the position of a pause a few frames late on a
                // busy machine; a clip that plays on moves it by hundreds of ms.
                EXPECT_NEAR(player->Position(), position, 150) << "something played on";
            }
        }
        player->Close();
    }
}

// mpv goes on to the prepared clip by itself, and the window's thread may
// not have heard of it yet when the player acts next (an edit, a pick, a
// close): whatever it does then, the clip that played ends as one that played
// to its end, and the clip that comes next opens and plays.
TEST_F(PlayerTest, WhatComesAfterAnUnheardChangeFindsTheClipAtItsEnd) {
    const MediaClip& first = Clip("wav");
    const MediaClip& prepared = Clip("long wav");
    const MediaClip& other = Clip("mp3");
    struct Case {
        const char* name;
        std::function<void()> act;  // with mpv's news of the change still waiting
        const MediaClip* next;      // the clip that plays next; none: the player closes
        bool opens;                 // act opened next itself (the old end is then not told)
    };
    const Case cases[] = {
        {"the entry that follows changes", [&] { player->Backend().SetNext(other.path); }, &other, false},
        {"nothing follows any more", [&] { player->Backend().SetNext(""); }, nullptr, false},
        {"the prepared clip is opened", [&] { Open(prepared.path); }, &prepared, true},
        {"another clip is picked", [&] { Open(other.path); }, &other, true},
        {"the clip is closed", [&] { player->Close(); }, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notified->clear();
        Open(first.path);
        player->Backend().SetNext(prepared.path);
        player->Play();
        // The window's thread hears nothing while mpv plays the clip out and
        // goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(first.lengthMs + 800));
        c.act();
        if (!c.opens) ExpectNotifications(1);
        EXPECT_EQ(player->EndFailure(), "") << "a clip that played to its end was told as failed";
        if (c.next != nullptr) {
            if (!c.opens) {
                EXPECT_EQ(OpenError(c.next->path), "");
            }
            notified->clear();
            player->Play();
            ExpectNotifications(1);
            EXPECT_EQ(player->EndFailure(), "");
            EXPECT_NEAR(player->EndedAt(), c.next->lengthMs, 60);
        }
        player->Close();
        ProcessEventsFor(300);
        // (A clip closed at its end sounds out, and mpv holds it until the next load.)
        if (c.next != &prepared) {
            EXPECT_FALSE(HeldOpen(prepared.path)) << "the prepared clip that does not come is open";
        }
    }
}

// Through a real sound server: a play whose sound output stops taking sound
// (its sink suspended) is started again where it stands, then given up as
// failed, and the next clip plays once the output takes sound again.
TEST_F(PlayerTest, APlayThatStandsStillForGoodIsGivenUp) {
    if (qgetenv("KESTROVANE_AO") != "pulse") GTEST_SKIP() << "needs a real sound server";
    const auto suspend = [](bool on) {
        return QProcess::execute("pactl", {"suspend-sink", "@DEFAULT_SINK@", on ? "1" : "0"});
    };
    struct Resume {
        std::function<int(bool)> suspend;
        ~Resume() { suspend(false); }
    } resume{suspend};
    Open(Clip("long wav").path);
    player->Play();
    ProcessEventsFor(200);
    ASSERT_EQ(suspend(true), 0);
    const long long stoodAt = player->Position();
    // Twice the three seconds a play may stand still, and time to spare.
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 12000)) << "never given up";
    EXPECT_EQ(player->EndFailure(), "the sound output stopped playing it");
    EXPECT_NEAR(player->EndedAt(), stoodAt, 300);
    EXPECT_FALSE(player->IsOpen());

    ASSERT_EQ(suspend(false), 0);
    Open(Clip("wav").path);
    player->Play();
    ExpectNotifications(2);
    EXPECT_EQ(player->EndFailure(), "");
    EXPECT_NEAR(player->EndedAt(), Clip("wav").lengthMs, 60);
}

// Whether an OpenGL driver is mapped into this process.
bool OpenGLDriverLoaded() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("_dri.so") != std::string::npos || line.find("libGLX_") != std::string::npos) return true;
    }
    return false;
}

// Run in a process of its own (a driver, once loaded, stays).
TEST_F(PlayerTest, SoundAloneLoadsNoOpenGLDriverAndTheFirstVideoStillShows) {
    if (!DrawsVideo()) GTEST_SKIP() << "no window system draws video here";
    if (qEnvironmentVariable("LD_PRELOAD").contains("_dri.so")) {
        GTEST_SKIP() << "the driver is kept loaded from the start here (for the leak checker)";
    }
    ASSERT_FALSE(OpenGLDriverLoaded()) << "loaded before anything was played";
    Open(Clip("wav").path);
    player->Play();
    ExpectNotifications(1);
    EXPECT_FALSE(OpenGLDriverLoaded()) << "loaded for a clip of sound alone";

    // Opened from the notification, as the next entry is, and played.
    const MediaClip& video = Clip("mp4");
    Open(video.path);
    EXPECT_TRUE(player->HasVideo());
    EXPECT_LE(player->Position(), 40);
    player->Play();
    ExpectNotifications(2);
    EXPECT_TRUE(OpenGLDriverLoaded());
    EXPECT_NEAR(player->Position(), video.lengthMs, 60);
}

// Run with a driver that takes longer to set up than the wait for it (see
// slow_gl.cpp): the first clip with video plays unseen, and once the driver
// has answered, the next clip with video shows.
TEST_F(PlayerTest, VideoShowsOnceASlowDriverHasAnswered) {
    if (!DrawsVideo() || !qEnvironmentVariable("LD_PRELOAD").contains("slow_gl")) {
        GTEST_SKIP() << "needs a window system and the slow driver's stand-in";
    }
    const MediaClip& video = Clip("mp4");
    Open(video.path);
    player->Play();
    ExpectNotifications(1);
    // The stand-in answers a few seconds after the wait gave up.
    ProcessEventsFor(4000);
    notified->clear();
    Open(video.path);
    player->Play();
    // Seen at any time while it plays: a loaded machine draws the first
    // frame late in so short a clip.
    bool shown = false;
    ProcessEventsUntil([&] { return (shown = ShowsPicture(*Window())) || notified->count() > 0; },
                       static_cast<int>(video.lengthMs) + 2000);
    EXPECT_TRUE(shown) << "the video stayed black";
    ExpectNotifications(1);
}

// Run with a driver that never answers its set-up (see slow_gl.cpp): the
// clip with video plays unseen, and the window and the engine go at once.
TEST_F(PlayerTest, ADriverThatNeverAnswersHoldsUpNeitherPlayNorEnd) {
    if (!DrawsVideo() || qEnvironmentVariable("KESTROVANE_SLOW_GL_MS").toLongLong() < 600000) {
        GTEST_SKIP() << "needs a window system and the stand-in of a driver that never answers";
    }
    const MediaClip& video = Clip("mp4");
    Open(video.path);
    player->Play();
    ExpectNotifications(1);
    QElapsedTimer clock;
    clock.start();
    End();
    EXPECT_LT(clock.elapsed(), 5000) << "the end waited for the driver";
}

TEST_F(PlayerTest, AudioPlaysInRealTime) {
    // The end comes when the audio output has taken the last sample; it holds
    // at most a few tenths of a second.
    const MediaClip& clip = Clip("long wav");
    Open(clip.path);
    QElapsedTimer clock;
    clock.start();
    player->Play();
    EXPECT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 5000));
    EXPECT_GE(clock.elapsed(), clip.lengthMs - 500);
}

TEST_F(PlayerTest, CloseOfAPlayingClipNotifiesOnce) {
    Open(Clip("mp4").path);
    player->Play();
    ProcessEventsFor(100);
    player->Close();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_FALSE(player->HasVideo());
    ExpectNotifications(1);
    ProcessEventsFor(400);
    EXPECT_EQ(notified->count(), 1);
}

class PositionOf : public PlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PositionOf, WriteThenReadLandsWithinAFrame) {
    Open(Clip(GetParam()).path);
    for (long long target : {200LL, 80LL, 0LL, 320LL}) {
        SCOPED_TRACE(target);
        player->SetPosition(target);
        // One frame at 25 frames a second.
        EXPECT_NEAR(player->Position(), target, 40);
    }
    // Playing from a written position ends once, at the clip's end.
    player->Play();
    ExpectNotifications(1);
    EXPECT_TRUE(player->Backend().AtEnd());
}

INSTANTIATE_TEST_SUITE_P(Formats, PositionOf, ::testing::Values("long wav", "avi", "mp4"));

TEST_F(PlayerTest, AnOpenDropsTheNotificationStillPendingFromTheOldClip) {
    Open(Clip("long wav").path);
    player->Play();
    ProcessEventsFor(60);
    player->Stop();  // its notification is queued
    Open(Clip("mp3").path);
    ProcessEventsFor(300);
    EXPECT_EQ(notified->count(), 0);

    player->Play();
    ExpectNotifications(1);
}

// Names that must never open anything but fail at once: not a regular file,
// not playable, or a protocol, a playlist or a reference to other files.
struct BadEntry {
    const char* label;
    std::function<std::string(const std::string& folder)> make;  // returns FileName
};

class BadEntries : public PlayerTest, public ::testing::WithParamInterface<BadEntry> {};

TEST_P(BadEntries, FailToOpenAndLeaveNothingOpen) {
    const std::string fileName = GetParam().make(Folder());
    // A clip plays when the failing Open comes: Open closes it first, and the
    // end of that play is not notified any more.
    Open(Clip("wav").path);
    player->Play();

    const std::string error = OpenError(fileName);
    ASSERT_FALSE(error.empty()) << fileName << " opened";
    const std::string shownName = fileName.substr(fileName.find_last_of('/') + 1);
    EXPECT_NE(error.find(shownName), std::string::npos) << error;
    EXPECT_FALSE(player->IsOpen());
    EXPECT_FALSE(player->Backend().Loaded());
    ProcessEventsFor(300);
    EXPECT_EQ(notified->count(), 0);
    EXPECT_FALSE(player->Backend().Loaded()) << "something was opened after all";

    // The player is still good for the next entry.
    Open(Clip("mp3").path);
    EXPECT_NEAR(player->Length(), 400, 60);
}

std::string RandomBytes(size_t size) {
    std::mt19937 random(12345);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, BadEntries,
    ::testing::Values(
        BadEntry{"missing", [](const std::string&) { return std::string("missing.wav"); }},
        BadEntry{"directory",
                 [](const std::string& folder) {
                     ::mkdir((folder + "/folder.wav").c_str(), 0700);
                     return std::string("folder.wav");
                 }},
        BadEntry{"fifo",
                 [](const std::string& folder) {
                     ::mkfifo((folder + "/pipe.wav").c_str(), 0600);
                     return std::string("pipe.wav");
                 }},
        BadEntry{"device", [](const std::string&) { return std::string("/dev/zero"); }},
        BadEntry{"zero_bytes", [](const std::string& folder) { return Write(folder, "empty.wav", ""); }},
        BadEntry{"random_bytes",
                 [](const std::string& folder) { return Write(folder, "noise.avi", RandomBytes(64 * 1024)); }},
        BadEntry{
            "m3u_playlist",
            [](const std::string& folder) { return Write(folder, "list.m3u", "#EXTM3U\n" + Clip("wav").path + "\n"); }},
        BadEntry{"plain_m3u",
                 [](const std::string& folder) { return Write(folder, "plain.m3u", Clip("mp3").path + "\n"); }},
        BadEntry{"edl_file",
                 [](const std::string& folder) {
                     return Write(folder, "joined.edl", "# mpv EDL v0\n" + Clip("wav").path + "\n");
                 }},
        BadEntry{"av_protocol", [](const std::string&) { return std::string("av://lavfi:sine"); }},
        BadEntry{"http_url", [](const std::string&) { return std::string("http://127.0.0.1:9/x.mp3"); }},
        BadEntry{"memory_url", [](const std::string&) { return std::string("memory://RIFF"); }}),
    [](const ::testing::TestParamInfo<BadEntry>& info) { return std::string(info.param.label); });

TEST_F(PlayerTest, TitleComesFromTheClipsTagsWhateverTheirCase) {
    // Ogg writes its tag names as given, MP3 in its own frames.
    struct Case {
        const char* name;
        const char* tag;
        const char* title;  // expected
    };
    const Case cases[] = {
        {"upper.ogg", "TITLE=Kestrel Song", "Kestrel Song"},
        {"lower.mp3", "title=Caf\u00e9 \u266b", "Caf\u00e9 \u266b"},
        {"none.wav", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=f=440:d=0.3"};
        if (c.tag != nullptr) args << "-metadata" << QString::fromUtf8(c.tag);
        args << QString::fromStdString(Folder() + "/" + c.name);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().data();
        Open(c.name);
        EXPECT_EQ(player->Title(), c.title);
    }
    player->Close();
    EXPECT_EQ(player->Title(), "");
}

TEST_F(PlayerTest, ChangedTellsOfEveryOpenPlayStopAndClose) {
    QSignalSpy changed(player.get(), &TMediaPlayer::Changed);
    Open(Clip("wav").path);
    EXPECT_EQ(changed.count(), 1);
    player->Play();
    EXPECT_EQ(changed.count(), 2);
    player->Stop();
    EXPECT_EQ(changed.count(), 3);
    player->Close();
    EXPECT_EQ(changed.count(), 4);
    // A play that runs to its end tells of it too.
    Open(Clip("wav").path);
    player->Play();
    const int before = changed.count();
    ExpectNotifications(1);
    EXPECT_GT(changed.count(), before);
}

TEST_F(PlayerTest, ANameLikeAProtocolIsALocalFile) {
    // "av://lavfi:sine" taken from the working folder is the file
    // "lavfi:sine" in the folder "av:", not an endless generated tone.
    ASSERT_EQ(::mkdir((Folder() + "/av:").c_str(), 0700), 0);
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(Clip("wav").path), QString::fromStdString(Folder() + "/av:/lavfi:sine")));
    Open("av://lavfi:sine");
    EXPECT_NEAR(player->Length(), 400, 60);
    player->Play();
    ExpectNotifications(1);
}

}  // namespace
}  // namespace kestrovane::test
