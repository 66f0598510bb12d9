// Pictures and slides over the real media engine: a picture stays on the
// screen for the still time the player sets, a slide (a clip of one frame
// that lasts) for its length, an animated GIF plays as the clip it is, and
// a picture between two clips keeps its time as the next follows.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"

namespace kestrovane::test {
namespace {

// What is left to a busy machine past the time a play is due: timings
// finer than that are for the benchmarks.
constexpr long long kSlackMs = 1500;
// mpv's clock and ours may part by a few ms.
constexpr long long kEarlyMs = 50;

class StillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(MediaClips().empty());
        player = std::make_unique<TMediaPlayer>(CreateMpvBackend());
        window_ = VideoWindow();
        if (window_) player->SetDisplay(window_.get());
        notified = std::make_unique<QSignalSpy>(player.get(), &TMediaPlayer::Notify);
    }
    void TearDown() override {
        notified.reset();
        player.reset();
        window_.reset();
    }

    void Open(const std::string& path) {
        player->FileName = path;
        player->Open();
        if (window_) player->SetDisplayRect(window_->rect());
    }
    // Plays the open clip and waits for its end (bounded by dueMs and the
    // slack): how long it was under way, ms; -1 when it did not end.
    long long PlayToEnd(long long dueMs) {
        const int before = notified->count();
        QElapsedTimer clock;
        clock.start();
        player->Play();
        if (!ProcessEventsUntil([&] { return notified->count() > before; }, static_cast<int>(dueMs + kSlackMs))) {
            return -1;
        }
        return clock.elapsed();
    }
    // No second notification of the same play comes.
    void ExpectNoMoreThan(int count) {
        ProcessEventsFor(250);
        EXPECT_EQ(notified->count(), count);
    }

    // Whether video is drawn into a window here (a real window system):
    // only then is the clip after one with video primed on a second core.
    bool DrawsVideo() const { return window_ != nullptr; }

    std::unique_ptr<TMediaPlayer> player;
    std::unique_ptr<QSignalSpy> notified;

private:
    std::unique_ptr<QWidget> window_;
};

struct PictureCase {
    const char* format;
    long long stillMs;
};

class EachPicture : public StillTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(EachPicture, StaysForTheStillTimeEachTimeItIsPlayed) {
    const PictureCase& c = GetParam();
    player->SetStillTime(c.stillMs);
    Open(Still(c.format).path);
    EXPECT_TRUE(player->HasVideo()) << "a picture is shown as video is";
    EXPECT_EQ(player->Length(), c.stillMs) << "a picture lasts its still time";
    const long long first = PlayToEnd(c.stillMs);
    EXPECT_GE(first, c.stillMs - kEarlyMs) << "the picture went before its time";
    EXPECT_NE(first, -1) << "the picture stayed past its time";
    ExpectNoMoreThan(1);
    EXPECT_TRUE(player->IsOpen()) << "a picture at its end stays open, as a clip does";
    EXPECT_TRUE(player->Backend().AtEnd());

    // Played again from its end, it stays as long again.
    const long long again = PlayToEnd(c.stillMs);
    EXPECT_GE(again, c.stillMs - kEarlyMs);
    EXPECT_NE(again, -1);
    ExpectNoMoreThan(2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachPicture,
                         ::testing::Values(PictureCase{"png", 2000}, PictureCase{"jpeg", 3000},
                                           PictureCase{"webp", 2000}, PictureCase{"bmp", 2000}),
                         [](const auto& info) { return std::string(info.param.format); });

TEST_F(StillTest, AnAnimatedGifPlaysAsTheClipItIs) {
    const MediaClip& gif = Still("gif");
    player->SetStillTime(5000);
    Open(gif.path);
    EXPECT_NEAR(player->Length(), gif.lengthMs, 60) << "its own length, not the still time";
    const long long played = PlayToEnd(gif.lengthMs);
    EXPECT_GE(played, gif.lengthMs - 100);
    EXPECT_NE(played, -1) << "it stayed past its length";
    EXPECT_LT(played, 5000 - kEarlyMs) << "it was held as a picture";
    EXPECT_GT(player->EndedAt(), gif.lengthMs / 2) << "its frames did not move on";
    ExpectNoMoreThan(1);
}

class EachSlide : public StillTest, public ::testing::WithParamInterface<const char*> {};

// One frame that lasts 5 s: mpv tells of its end as soon as it has shown
// that frame (at once for Matroska's, whose frame has no length of its own).
TEST_P(EachSlide, StaysForItsLength) {
    const MediaClip& slide = Still(GetParam());
    player->SetStillTime(1000);
    Open(slide.path);
    EXPECT_NEAR(player->Length(), slide.lengthMs, 60);
    const long long played = PlayToEnd(slide.lengthMs);
    EXPECT_GE(played, slide.lengthMs - kEarlyMs) << "the slide went before its length";
    EXPECT_NE(played, -1) << "the slide stayed past its length";
    ExpectNoMoreThan(1);
}

INSTANTIATE_TEST_SUITE_P(Containers, EachSlide, ::testing::Values("slide mkv", "slide mp4"), [](const auto& info) {
    std::string name = info.param;
    return name.substr(name.find(' ') + 1);
});

// Played as the play sequence plays a list (each next entry prepared before
// the play; in a window the one after a clip with video is primed on the
// second core): the picture keeps its time between two clips with video,
// and shows in silence between two songs, and the clip after it plays whole.
TEST_F(StillTest, APictureBetweenTwoClipsKeepsItsTime) {
    const long long stillMs = 2000;
    player->SetStillTime(stillMs);
    const std::string picture = Still("png").path;
    for (const char* format : {"mp4", "wav"}) {
        SCOPED_TRACE(format);
        const MediaClip& clip = Clip(format);
        const std::vector<std::string> list = {clip.path, picture, clip.path};
        notified->clear();
        for (size_t i = 0; i < list.size(); ++i) {
            Open(list[i]);
            if (i + 1 < list.size()) player->SetNext(list[i + 1]);
            const bool isPicture = list[i] == picture;
            EXPECT_EQ(player->HasVideo(), isPicture || clip.video);
            const long long played = PlayToEnd(isPicture ? stillMs : clip.lengthMs + 2000);
            ASSERT_NE(played, -1) << "entry " << i << " did not end";
            if (isPicture) {
                EXPECT_GE(played, stillMs - kEarlyMs) << "the picture went before its time";
                EXPECT_LE(played, stillMs + kSlackMs) << "the picture stayed past its time";
            } else {
                EXPECT_NEAR(player->EndedAt(), clip.lengthMs, 60) << "entry " << i << " did not play to its end";
            }
        }
        ExpectNoMoreThan(3);
        player->Close();
    }
}

// The entry after a picture can change while the picture is shown (an edit
// of the playlist), long after mpv has told of the picture's end: it is
// still prepared, and in a window it is under way by itself when its Open
// comes, as after any clip with video.
TEST_F(StillTest, WhatFollowsAPictureMayBeToldWhileItIsShown) {
    const long long stillMs = 2000;
    player->SetStillTime(stillMs);
    const MediaClip& next = Clip("mp4");
    Open(Still("png").path);
    const int before = notified->count();
    QElapsedTimer clock;
    clock.start();
    player->Play();
    ProcessEventsFor(500);
    ASSERT_EQ(notified->count(), before) << "the picture went before its time";
    player->SetNext(next.path);
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() > before; }, stillMs + kSlackMs));
    EXPECT_GE(clock.elapsed(), stillMs - kEarlyMs);
    ProcessEventsFor(static_cast<int>(next.lengthMs / 2));
    Open(next.path);
    if (DrawsVideo()) {
        EXPECT_GT(player->Position(), 40) << "it did not start by itself";
    }
    EXPECT_TRUE(player->HasVideo());
    EXPECT_NEAR(player->Length(), next.lengthMs, 60);
    player->Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() > before + 1; }, 5000));
    EXPECT_NEAR(player->EndedAt(), next.lengthMs, 60);
    ExpectNoMoreThan(before + 2);
}

}  // namespace
}  // namespace kestrovane::test
