// Playback control through the form against the scripted media engine:
// endless play in order, the play keys, the menu items, "No Border", and
// failures that are reported while playback goes on.

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QTest>

#include "media/media_player.h"
#include "platform/exceptions.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/list_box.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Drives the form through key presses, menu items and direct handler calls, then checks the shared
// state, the scripted engine's record in media and the messages collected in prompts. A test
// builds the form, fills the playlist, starts playback and ends clips one at a time. The end of a
// clip and a stop both reach the form as a queued notification, so the next entry loads only once
// events are processed. PlayIndex holds the entry to play next, not the one now playing, and it
// wraps at the end of the list.
class PlaybackTest : public FormTest {
protected:
    // Types one character at the form, as the user would.
    void Type(char key) {
        // The key goes to the focused widget only if that lies inside the form. With no focus, or
        // focus elsewhere, the form itself gets it, so tests need not activate a window.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr && form->isAncestorOf(focused) ? focused : form.get(), key);
        ProcessEvents();
    }
    // The playing clip runs to its end and its notification is delivered.
    void FinishClip() {
        backend->FinishClip();
        ProcessEvents();
    }
    // Empty when the engine has no clip open, which is how the tests recognise a stop.
    std::string Loaded() const { return media.loaded; }
};

TEST_F(PlaybackTest, PlaysTheListInOrderWithoutEnd) {
    MakeForm();
    SetPlaylist({"a.wav", "b.mpg", "c.avi"});
    Type('p');
    ASSERT_TRUE(state.Playing);
    const std::vector<std::string> expected = {"a.wav", "b.mpg", "c.avi", "a.wav", "b.mpg", "c.avi", "a.wav"};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Loaded(), PathOf(expected[i]));
        EXPECT_TRUE(media.playing);
        // The index has already moved on when a clip starts: a.wav at 0 leaves 1, and c.avi at 2
        // leaves (2 + 1) % 3 = 0.
        EXPECT_EQ(state.PlayIndex, static_cast<int>((i + 1) % 3));
        FinishClip();
    }
    // The first key press loads one clip and each of the seven finished clips loads another, which
    // makes eight.
    EXPECT_EQ(media.loads.size(), expected.size() + 1);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(PlaybackTest, OneEntryPlaysAgainAndAgain) {
    MakeForm();
    SetPlaylist({"only.mp3"});
    form->Play1Click();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Loaded(), PathOf("only.mp3"));
        EXPECT_EQ(state.PlayIndex, 0);
        FinishClip();
    }
    EXPECT_EQ(media.loads.size(), 4u);
}

TEST_F(PlaybackTest, PlayDoesNothingOnAnEmptyListOrWhilePlaying) {
    MakeForm();
    Type('P');
    form->Play1Click();
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(media.loads.empty());

    SetPlaylist({"a.wav", "b.wav"});
    Type('P');
    Type('p');
    form->Play1Click();
    EXPECT_EQ(media.loads.size(), 1u);
    // One start moves the index from 0 to 1. A second start would have wrapped it back to 0.
    EXPECT_EQ(state.PlayIndex, 1);
}

TEST_F(PlaybackTest, NextStopsTheClipAndTheStoppedPlaysNotificationBringsTheNext) {
    MakeForm();
    SetPlaylist({"a.wav", "b.wav", "c.wav"});
    Type('p');
    media.position = 300;
    // Sent directly because Type would process events and so pass over the moment between the stop
    // and the next load.
    QTest::keyClick(form.get(), 'n');  // its notification is still queued here
    // Playing has to stay true here: it is what tells the notification handler to load the next
    // entry instead of leaving playback stopped.
    EXPECT_TRUE(state.Playing);
    EXPECT_TRUE(Loaded().empty());
    ProcessEvents();
    EXPECT_EQ(Loaded(), PathOf("b.wav"));
    EXPECT_EQ(state.PlayIndex, 2);
    EXPECT_TRUE(media.playing);
}

TEST_F(PlaybackTest, StopAndTheStopItemEndPlaybackAndPPlaysTheFollowingEntryFromItsStart) {
    for (const bool useMenu : {false, true}) {
        SCOPED_TRACE(useMenu ? "Stop item" : "S key");
        // Both passes share one fixture. Without a reset, the two loads of the first pass would
        // still be counted in the second.
        state = SharedState{};
        media = {};
        MakeForm();
        SetPlaylist({"a.wav", "b.wav", "c.wav"});
        Type('p');
        media.position = 400;
        if (useMenu) {
            form->Stop1->trigger();
        } else {
            Type('s');
        }
        ProcessEvents();  // the late notification finds Playing false
        EXPECT_FALSE(state.Playing);
        EXPECT_TRUE(Loaded().empty());
        EXPECT_EQ(media.loads.size(), 1u);

        Type('p');
        // Starting a.wav had already set the index to 1 and stopping does not move it back, so P
        // goes on to b.wav, at 0 and not at the old 400.
        EXPECT_EQ(Loaded(), PathOf("b.wav"));
        EXPECT_EQ(media.position, 0);
        form.reset();
    }
}

TEST_F(PlaybackTest, PlayKeysDoNothingWhileStopped) {
    MakeForm();
    SetPlaylist({"a.wav"});
    for (const char key : {'n', 'N', 's', 'S'}) Type(key);
    form->Stop1Click();
    EXPECT_FALSE(state.Playing);
    // Stronger than checking the state: the keys must not send the engine even a Pause or an
    // Unload.
    EXPECT_TRUE(media.calls.empty());
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(PlaybackTest, KeysOtherThanThePlayKeysDoNothing) {
    MakeForm();
    SetPlaylist({"a.wav"});
    for (const char key : {'x', 'q', ' ', '1'}) Type(key);
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(media.calls.empty());
}

TEST_F(PlaybackTest, AnEntryThatFailsToOpenIsReportedAndTheNextPlays) {
    MakeForm();
    SetPlaylist({"a.wav", "broken.avi", "c.wav"});
    media.failing.insert(PathOf("broken.avi"));
    Type('p');
    // One finished clip carries playback across two entries, with the index going from 1 over 2 to
    // 0.
    FinishClip();  // a.wav ends; broken.avi fails to open; c.wav follows
    EXPECT_EQ(prompts.notices, std::vector<std::string>{"Cannot open " + PathOf("broken.avi")});
    EXPECT_TRUE(prompts.errors.empty()) << "a box that waits for a click";
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(Loaded(), PathOf("c.wav"));
    EXPECT_EQ(state.PlayIndex, 0);

    // The keys act as usual: S stops, P plays the entry that is next.
    Type('s');
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(Loaded().empty());
    Type('p');
    EXPECT_EQ(Loaded(), PathOf("a.wav"));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(PlaybackTest, TheKeysActWithNothingOpenAndReportNoError) {
    MakeForm();
    SetPlaylist({"a.wav", "b.wav"});
    state.Playing = true;  // as during the splash with AutoPlay on
    // With no clip to stop there is no notification to wait for, yet the key must still start the
    // entry at index 0.
    Type('n');             // on to the next entry: the first
    EXPECT_EQ(Loaded(), PathOf("a.wav"));
    Type('s');
    EXPECT_FALSE(state.Playing);

    state.Playing = true;
    form->Stop1->trigger();
    EXPECT_FALSE(state.Playing);
    Type('p');
    EXPECT_EQ(Loaded(), PathOf("b.wav"));
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_TRUE(prompts.notices.empty());
}

TEST_F(PlaybackTest, AnEmptiedPlaylistStopsPlaybackQuietlyWhenTheClipEnds) {
    MakeForm();
    SetPlaylist({"a.wav", "b.wav"});
    Type('p');
    state.Playlist.Clear();  // emptied in a panel while the clip plays
    FinishClip();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_TRUE(prompts.notices.empty());
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(Loaded().empty());
    // The index stays at 1, which is outside the emptied list, so the handler must find the list
    // empty before it reads an entry.
    EXPECT_EQ(state.PlayIndex, 1);
}

TEST_F(PlaybackTest, ANotificationArrivesOncePerPlay) {
    MakeForm();
    int notifications = 0;
    QObject::connect(form->MediaPlayer1, &TMediaPlayer::Notify, [&] { ++notifications; });
    SetPlaylist({"a.wav"});
    // Keeps the form's own handler from loading another clip, so the count belongs to this single
    // play.
    state.Playing = false;
    form->MediaPlayer1->FileName = PathOf("a.wav");
    form->MediaPlayer1->Open();
    form->MediaPlayer1->Play();
    form->MediaPlayer1->Stop();
    // A repeated Stop on an open clip is allowed and adds no second notification. After Close,
    // Stop and Play throw, while another Close does not.
    form->MediaPlayer1->Stop();
    form->MediaPlayer1->Close();
    ProcessEvents();
    EXPECT_EQ(notifications, 1);
    EXPECT_THROW(form->MediaPlayer1->Stop(), EMCIDeviceError);
    EXPECT_THROW(form->MediaPlayer1->Play(), EMCIDeviceError);
    EXPECT_NO_THROW(form->MediaPlayer1->Close());
}

TEST_F(PlaybackTest, PlayAtTheEndRewindsFirst) {
    MakeForm();
    form->MediaPlayer1->FileName = PathOf("a.wav");
    form->MediaPlayer1->Open();
    form->MediaPlayer1->SetPosition(1000);  // the clip's length
    form->MediaPlayer1->Play();
    EXPECT_EQ(media.position, 0);
    // Resume comes last, so the rewind is done before the clip starts to run.
    EXPECT_EQ(media.calls.back(), "Resume");
}

TEST_F(PlaybackTest, NoBorderRestartsThePlayingClipAtItsPlace) {
    MakeForm();
    form->FindTaskbar();
    SetPlaylist({"a.mp4", "b.mp4"});
    Type('p');
    media.position = 734;
    // Drops the calls made by the first start, leaving only those of the restart to compare.
    media.calls.clear();
    form->NoBoarder1->trigger();
    EXPECT_TRUE(state.Borderless);
    EXPECT_TRUE(panels->hidden);
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(state.SavedPosition, 734);
    // The order matters: the seek comes after the load, since the clip is opened anew, and before
    // Resume, so nothing is played from the beginning.
    const std::vector<std::string> expected = {"Pause", "Unload", "Load " + PathOf("a.mp4"), "Seek 734", "Resume"};
    EXPECT_EQ(media.calls, expected);
    // The restart reloads the current entry without advancing, so b.mp4 at 1 is still next.
    EXPECT_EQ(state.PlayIndex, 1);

    ProcessEvents();  // the stopped play's notification must not skip the clip
    EXPECT_EQ(Loaded(), PathOf("a.mp4"));
    EXPECT_TRUE(media.playing);

    form->NoBoarder1->trigger();
    ProcessEvents();
    EXPECT_FALSE(state.Borderless);
    EXPECT_FALSE(panels->hidden);
    EXPECT_EQ(Loaded(), PathOf("a.mp4"));
    // Only the notifications of the restarts are passed over. A real end of the clip must still
    // bring the next entry.
    FinishClip();
    EXPECT_EQ(Loaded(), PathOf("b.mp4"));
}

TEST_F(PlaybackTest, NoBorderWhileStoppedChangesOnlyTheLayout) {
    MakeForm();
    form->FindTaskbar();
    SetPlaylist({"a.mp4"});
    form->NoBoarder1Click();
    EXPECT_TRUE(state.Borderless);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(media.calls.empty());
}

TEST_F(PlaybackTest, NoBorderWithNothingOpenChangesTheLayoutAndLeavesPlaybackOn) {
    MakeForm();
    state.Playing = true;  // AutoPlay during the splash: nothing open yet
    // Called through Guarded so that both its result and the absence of a reported error can be
    // checked.
    EXPECT_TRUE(form->Guarded(&TKestrovane::NoBoarder1Click));
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_TRUE(state.Borderless);
    EXPECT_TRUE(state.Playing);
    EXPECT_TRUE(media.calls.empty());
}

TEST_F(PlaybackTest, PlayKeysAreIgnoredWhileAPanelIsShownButEscStillCloses) {
    // Each panel gets a new form, because Esc closes the form at the end of the pass.
    for (QFrame* TKestrovane::*panel : {&TKestrovane::Panel1, &TKestrovane::Panel2, &TKestrovane::Panel3}) {
        MakeForm();
        form->FindTaskbar();
        form->show();
        SetPlaylist({"a.wav"});
        (form.get()->*panel)->show();
        Type('p');
        EXPECT_FALSE(state.Playing);
        EXPECT_TRUE(form->isVisible());
        // 27 is the character code of Esc.
        Type(27);
        EXPECT_FALSE(form->isVisible());
        EXPECT_GE(panels->shows, 1);
        form.reset();
    }
}

TEST_F(PlaybackTest, TheListDisplayDoesNotBlockThePlayKeys) {
    MakeForm();
    SetPlaylist({"a.wav"});
    form->ListBox4->show();
    Type('p');
    EXPECT_TRUE(state.Playing);
}

TEST_F(PlaybackTest, APassInWhichNoClipPlayedStopsPlaybackWithAMessage) {
    MakeForm();
    SetPlaylist({"empty1.wav", "empty2.wav", "empty3.wav"});
    // A length of 0 makes a clip that opens without error but has nothing to play, unlike an entry
    // in media.failing.
    for (const char* name : {"empty1.wav", "empty2.wav", "empty3.wav"}) media.lengths[PathOf(name)] = 0;
    Type('p');
    // The first two ends load empty2.wav and empty3.wav. The third completes a pass without any
    // clip having played, so playback stops there and the loads stay at three.
    for (int clip = 0; clip < 3; ++clip) FinishClip();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(prompts.notices,
              std::vector<std::string>{"Playback stopped: no entry of the playlist could be opened or played"});
    EXPECT_FALSE(state.Playing);
    EXPECT_EQ(media.loads.size(), 3u);
    EXPECT_TRUE(Loaded().empty());
}

TEST_F(PlaybackTest, OneClipThatPlaysKeepsAListOfEmptyOnesGoing) {
    MakeForm();
    SetPlaylist({"empty1.wav", "good.wav", "empty2.wav"});
    media.lengths[PathOf("empty1.wav")] = 0;
    media.lengths[PathOf("empty2.wav")] = 0;
    Type('p');
    // Nine ends are three full passes. good.wav plays in each of them, so the stop for an
    // unplayable list never comes, and the loads are 1 + 9 = 10.
    for (int clip = 0; clip < 9; ++clip) FinishClip();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(media.loads.size(), 10u);
}

// The last character decides, by its code compared with the full stop's 46. 'x' (120) and '5' (53)
// lie above it and get one added; ')' (41), '!' (33) and the full stop itself do not. An empty
// message has no last character and stays empty.
TEST(ExceptionDisplay, AppendsAFullStopAfterCharactersAboveIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Cannot open file x", "Cannot open file x."},
        {"List index out of bounds (3)", "List index out of bounds (3)"},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Track 5", "Track 5."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExceptionDisplayText(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace kestrovane::test
