// The real form playing a playlist over the real media engine: each end of a
// clip brings the next entry, and the last is followed by the first.

#include <gtest/gtest.h>

#include <QTimer>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"
#include "platform/stale_calls.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

class FormPlaybackTest : public FormTest {};

TEST_F(FormPlaybackTest, PlaysTheListInOrderAndWrapsAround) {
    const std::vector<std::string> entries{Clip("wav").path, Clip("mp3").path, Clip("mpg").path};
    state.Playlist.Clear();
    for (const std::string& entry : entries) state.Playlist.Add(entry);
    TKestrovane& kestrovane = MakeFormWithMpv();
    ShowWhereDrawn(kestrovane);

    // Each entry as it is opened (the next one may wait for the end of a
    // round's shortest time after the last clip's end, which these three
    // short clips come near).
    std::vector<std::string> played;
    StaleCalls::Ticket seen = kestrovane.MediaPlayer1->OpenCount();
    QObject::connect(kestrovane.MediaPlayer1, &TMediaPlayer::Changed, &kestrovane, [&] {
        if (kestrovane.MediaPlayer1->IsOpen() && kestrovane.MediaPlayer1->OpenCount() != seen) {
            seen = kestrovane.MediaPlayer1->OpenCount();
            played.push_back(kestrovane.MediaPlayer1->FileName);
        }
    });
    kestrovane.Guarded(&TKestrovane::Play1Click);
    ASSERT_TRUE(kestrovane.MediaPlayer1->IsOpen());

    EXPECT_TRUE(ProcessEventsUntil([&] { return played.size() >= 5; }, 10000));
    kestrovane.Guarded(&TKestrovane::Stop1Click);
    ProcessEventsFor(300);

    const std::vector<std::string> expected{entries[0], entries[1], entries[2], entries[0], entries[1]};
    EXPECT_EQ(played, expected);
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_FALSE(state.Playing);
    EXPECT_EQ(state.PlayIndex, 2);
    EXPECT_FALSE(kestrovane.MediaPlayer1->IsOpen());
}

// A slide (one frame that lasts 5 s) stands at its start all the while it
// is shown: beside an empty file, which cannot be opened, it is still an
// entry that played, and the list goes round.
TEST_F(FormPlaybackTest, ASlideAndAnEmptyFileGoRound) {
    const std::string slide = Still("slide mkv").path;
    WriteFile("empty.mp4", "");
    state.Playlist.Clear();
    state.Playlist.Add(slide);
    state.Playlist.Add(PathOf("empty.mp4"));
    TKestrovane& kestrovane = MakeFormWithMpv();
    ShowWhereDrawn(kestrovane);
    int slides = 0;
    unsigned seen = 0;  // the opening counted last
    QObject::connect(kestrovane.MediaPlayer1, &TMediaPlayer::Changed, &kestrovane, [&] {
        if (kestrovane.MediaPlayer1->IsOpen() && kestrovane.MediaPlayer1->FileName == slide &&
            kestrovane.MediaPlayer1->OpenCount() != seen) {
            seen = kestrovane.MediaPlayer1->OpenCount();
            ++slides;
        }
    });
    kestrovane.Guarded(&TKestrovane::Play1Click);
    EXPECT_TRUE(ProcessEventsUntil([&] { return slides >= 2 || !state.Playing; }, 20000));
    kestrovane.Guarded(&TKestrovane::Stop1Click);
    ProcessEventsFor(300);

    EXPECT_EQ(slides, 2) << "the slide was not played again";
    ASSERT_FALSE(prompts.notices.empty());
    EXPECT_EQ(prompts.notices.front().rfind("Cannot open " + PathOf("empty.mp4"), 0), 0u) << prompts.notices.front();
    for (const std::string& notice : prompts.notices) {
        EXPECT_EQ(notice.find("Playback stopped"), std::string::npos) << notice;
    }
    EXPECT_TRUE(prompts.errors.empty());
}

}  // namespace
}  // namespace kestrovane::test
