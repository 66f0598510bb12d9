// The form on the session bus, without a bus: what the media keys do (as the
// menu items and keys do, also while a panel is open), what the desktop's
// media controls are shown, and when the screen is kept awake.

#include <sys/stat.h>

#include <QAction>
#include <QDBusObjectPath>
#include <QFrame>
#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <vector>

#include "desktop/desktop_session.h"
#include "hanging_share.h"
#include "platform/widgets/list_box.h"
#include "playlist_ui.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

class DesktopSessionTest : public FormTest {
protected:
    DesktopSession& MakeSession() {
        MakeForm();
        form->show();
        session = new DesktopSession(*form, false);  // the form owns it
        return *session;
    }
    void FinishClip() {
        backend->FinishClip();
        ProcessEvents();
    }
    void Run(const std::function<void()>& command) {
        command();
        ProcessEvents();
    }
    const MprisState& Shown() const { return session->PlayerState(); }
    const MprisCommands& Commands() const { return session->Commands(); }
    DesktopSession* session = nullptr;
};

TEST_F(DesktopSessionTest, ScreenKeptAwakeOnlyWhileVideoPlays) {
    MakeSession();
    SetPlaylist({"one.mp4", "two.mkv", "tone.wav", "three.avi"});
    media.withVideo = {PathOf("one.mp4"), PathOf("two.mkv"), PathOf("three.avi")};
    EXPECT_FALSE(session->KeepsAwake());

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* loaded;  // "" when nothing is open
        bool playing;
        bool awake;
    };
    const Step steps[] = {
        {"P", [&] { form->Play1->trigger(); }, "one.mp4", true, true},
        {"natural end", [&] { backend->FinishClip(); }, "two.mkv", true, true},
        {"N onto sound",
         [&] {
             char n = 'n';
             form->FormKeyPress(n);
         },
         "tone.wav", true, false},
        {"end of the sound", [&] { backend->FinishClip(); }, "three.avi", true, true},
        {"S",
         [&] {
             char s = 's';
             form->FormKeyPress(s);
         },
         "", false, false},
        {"Play again", [&] { form->Play1->trigger(); }, "one.mp4", true, true},
        {"Stop", [&] { form->Stop1->trigger(); }, "", false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Run(step.act);
        EXPECT_EQ(media.loaded, *step.loaded ? PathOf(step.loaded) : "");
        EXPECT_EQ(Shown().playing, step.playing);
        EXPECT_EQ(session->KeepsAwake(), step.awake);
    }

    // A clip that fails to open is reported and passed: the screen stays
    // awake for the video that follows it.
    media.failing = {PathOf("tone.wav")};
    Run([&] { form->Play1->trigger(); });
    ASSERT_EQ(media.loaded, PathOf("two.mkv"));
    ASSERT_TRUE(session->KeepsAwake());
    Run([&] { backend->FinishClip(); });
    EXPECT_EQ(media.loaded, PathOf("three.avi"));
    EXPECT_EQ(prompts.notices.size(), 1u);
    EXPECT_TRUE(session->KeepsAwake());

    // A whole pass in which nothing can be opened stops playback: nothing is
    // kept awake any more.
    media.failing = {PathOf("one.mp4"), PathOf("two.mkv"), PathOf("tone.wav"), PathOf("three.avi")};
    Run([&] { backend->FinishClip(); });
    EXPECT_EQ(media.loaded, "");
    EXPECT_FALSE(Shown().playing);
    EXPECT_FALSE(session->KeepsAwake());
}

TEST_F(DesktopSessionTest, BusCommandsActAsTheMenuAndTheKeysEvenWithAPanelOpen) {
    MakeSession();
    SetPlaylist({"a.wav", "b.wav", "c.wav"});
    form->SelectPlayList1->trigger();  // a panel is open: P, N and S are letters now
    ASSERT_TRUE(form->Panel2->isVisible());
    const MprisCommands& bus = session->Commands();

    Run(bus.play);
    EXPECT_EQ(media.loaded, PathOf("a.wav"));
    Run(bus.play);  // already playing: as the menu item, nothing
    EXPECT_EQ(media.loads.size(), 1u);
    Run(bus.next);
    EXPECT_EQ(media.loaded, PathOf("b.wav"));
    Run(bus.stop);
    EXPECT_EQ(media.loaded, "");
    EXPECT_FALSE(state.Playing);
    Run(bus.next);  // nothing plays: nothing to skip
    EXPECT_EQ(media.loaded, "");
    Run(bus.play);
    EXPECT_EQ(media.loaded, PathOf("c.wav"));
    EXPECT_TRUE(prompts.errors.empty());

    // Quit does what Esc does: the window closes.
    Run(bus.quit);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(DesktopSessionTest, ShowsTheClipPlayingAndWhetherThereIsAnythingToPlay) {
    MakeSession();
    EXPECT_FALSE(Shown().canPlay);
    SetPlaylist({"tagged.mp3", "plain name.ogg"});
    media.titles[PathOf("tagged.mp3")] = "Kestrel Song";
    media.lengths[PathOf("tagged.mp3")] = 183500;
    Run([&] { form->Play1->trigger(); });
    EXPECT_TRUE(Shown().canPlay);
    ASSERT_TRUE(Shown().track.has_value());
    EXPECT_EQ(Shown().track->title, "Kestrel Song");
    EXPECT_EQ(Shown().track->url, "file://" + QString::fromStdString(PathOf("tagged.mp3")));
    EXPECT_EQ(Shown().track->lengthUs, 183500000);
    const QVariantMap metadata = MprisService::Metadata(Shown());
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 183500000);
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Kestrel Song");
    const QString firstTrack = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_TRUE(firstTrack.startsWith("/")) << firstTrack.toStdString();

    // No title in the tags: the file name; a space in it is escaped in the URI.
    FinishClip();
    ASSERT_TRUE(Shown().track.has_value());
    EXPECT_EQ(Shown().track->title, "plain name.ogg");
    EXPECT_TRUE(Shown().track->url.endsWith("/plain%20name.ogg")) << Shown().track->url.toStdString();
    EXPECT_NE(MprisService::Metadata(Shown()).value("mpris:trackid").value<QDBusObjectPath>().path(), firstTrack);

    // The same entry played again is another track.
    const quint64 serial = Shown().track->serial;
    FinishClip();
    FinishClip();
    EXPECT_EQ(Shown().track->title, "plain name.ogg");
    EXPECT_NE(Shown().track->serial, serial);

    // Stopped: no track. A new, empty playlist from the builder: nothing to play.
    Run([&] { form->Stop1->trigger(); });
    EXPECT_FALSE(Shown().track.has_value());
    EXPECT_TRUE(MprisService::Metadata(Shown()).isEmpty());
    Run([&] { form->NewPlayList1->trigger(); });
    EXPECT_FALSE(Shown().canPlay);
}

// Next acts only while playback is on: stopped, the desktop is told that it
// cannot go next, whatever the playlist holds.
TEST_F(DesktopSessionTest, CanGoNextOnlyWhileNextWouldPlaySomething) {
    MakeSession();
    const struct {
        const char* what;
        std::function<void()> step;
        bool canPlay;
        bool canGoNext;
    } steps[] = {
        {"empty", [] {}, false, false},
        {"a playlist, stopped",
         [&] {
             Run([&] {
                 SetPlaylist({"a.wav", "b.wav"});
                 form->Stop1->trigger();
             });
         },
         true, false},
        {"playing", [&] { Run([&] { form->Play1->trigger(); }); }, true, true},
        {"next while playing", [&] { Run([&] { Commands().next(); }); }, true, true},
        {"stopped again", [&] { Run([&] { form->Stop1->trigger(); }); }, true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        EXPECT_EQ(Shown().canPlay, s.canPlay);
        EXPECT_EQ(Shown().canGoNext, s.canGoNext);
        if (!s.canGoNext) {
            // And Next indeed does nothing then.
            const size_t loads = media.loads.size();
            Run([&] { Commands().next(); });
            EXPECT_EQ(media.loads.size(), loads);
            EXPECT_FALSE(state.Playing);
        }
    }
}

// The media keys as users expect: Play/Pause pauses and goes on where the
// clip was, Pause pauses, Play goes on; Seek and SetPosition move within
// the clip (in microseconds; SetPosition only for the clip the desktop is
// shown, and only to a place inside it); Previous goes to the entry before.
// What the desktop is shown follows each step.
TEST_F(DesktopSessionTest, MediaKeysPauseMoveWithinTheClipAndGoBack) {
    MakeSession();
    SetPlaylist({"a.mp4", "b.wav", "c.wav"});
    for (const char* name : {"a.mp4", "b.wav", "c.wav"}) media.lengths[PathOf(name)] = 10000;
    media.withVideo = {PathOf("a.mp4")};
    MprisService& bus = session->Mpris();
    QSignalSpy seeked(&bus, &MprisService::Seeked);
    const auto trackId = [&] { return Shown().track ? MprisService::TrackId(*Shown().track) : QString(); };

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* loaded;  // "" nothing open
        const char* status;
        long long positionMs;  // -1: not looked at
        bool canSeek;
        bool canGoPrevious;
        bool awake;
    };
    const Step steps[] = {
        {"Play/Pause at rest plays", [&] { Commands().playPause(); }, "a.mp4", "Playing", 0, true, true, true},
        {"Play/Pause pauses where it is",
         [&] {
             media.position = 2000;
             Commands().playPause();
         },
         "a.mp4", "Paused", 2000, true, true, false},
        {"Play/Pause goes on there", [&] { Commands().playPause(); }, "a.mp4", "Playing", 2000, true, true, true},
        {"Pause", [&] { Commands().pause(); }, "a.mp4", "Paused", 2000, true, true, false},
        {"Pause again stays paused", [&] { Commands().pause(); }, "a.mp4", "Paused", 2000, true, true, false},
        {"Play goes on", [&] { Commands().play(); }, "a.mp4", "Playing", 2000, true, true, true},
        {"Seek ahead", [&] { bus.Seek(3'000'000); }, "a.mp4", "Playing", 5000, true, true, true},
        {"Seek back before the start", [&] { bus.Seek(-10'000'000); }, "a.mp4", "Playing", 0, true, true, true},
        {"SetPosition in the clip shown", [&] { bus.SetPosition(trackId(), 7'000'000); }, "a.mp4", "Playing", 7000,
         true, true, true},
        {"SetPosition for another clip is ignored", [&] { bus.SetPosition("/org/kestrovane/Track/999", 1'000'000); },
         "a.mp4", "Playing", 7000, true, true, true},
        {"SetPosition past the end is ignored", [&] { bus.SetPosition(trackId(), 10'000'001); }, "a.mp4", "Playing",
         7000, true, true, true},
        {"SetPosition before the start is ignored", [&] { bus.SetPosition(trackId(), -1); }, "a.mp4", "Playing", 7000,
         true, true, true},
        {"a move of a paused clip leaves it paused",
         [&] {
             Commands().pause();
             bus.SetPosition(trackId(), 4'000'000);
         },
         "a.mp4", "Paused", 4000, true, true, false},
        {"Seek past the end goes on to the next entry", [&] { bus.Seek(20'000'000); }, "b.wav", "Playing", 0, true,
         true, false},
        {"Previous goes to the entry before", [&] { Commands().previous(); }, "a.mp4", "Playing", 0, true, true, true},
        {"Previous from the first goes round to the last", [&] { Commands().previous(); }, "c.wav", "Playing", 0, true,
         true, false},
        {"Stop", [&] { Commands().stop(); }, "", "Stopped", -1, false, false, false},
        {"Previous while stopped does nothing", [&] { Commands().previous(); }, "", "Stopped", -1, false, false, false},
        {"Seek while stopped does nothing", [&] { bus.Seek(1'000'000); }, "", "Stopped", -1, false, false, false},
        {"Pause while stopped does nothing", [&] { Commands().pause(); }, "", "Stopped", -1, false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Run(step.act);
        EXPECT_EQ(media.loaded, *step.loaded ? PathOf(step.loaded) : "");
        EXPECT_EQ(MprisService::Status(Shown()).toStdString(), step.status);
        if (step.positionMs >= 0) {
            EXPECT_EQ(Commands().positionUs(), step.positionMs * 1000);
        }
        EXPECT_EQ(Shown().canSeek, step.canSeek);
        EXPECT_EQ(Shown().canGoPrevious, step.canGoPrevious);
        EXPECT_EQ(session->KeepsAwake(), step.awake);
        EXPECT_TRUE(prompts.errors.empty());
    }
    // Each move the desktop asked for was told back (Seeked), where it landed;
    // the ignored ones and the one that went on to the next entry were not.
    std::vector<qint64> told;
    for (const QList<QVariant>& signal : seeked) told.push_back(signal.at(0).toLongLong());
    EXPECT_EQ(told, (std::vector<qint64>{5'000'000, 0, 7'000'000, 4'000'000}));
    EXPECT_EQ(media.loads.size(), 4u) << "pauses and moves opened nothing again";
}

// Volume as the desktop's applets and "playerctl volume" set it (0.0 to
// 1.0): the engine plays at it, the desktop is shown it, and it is kept for
// the next start.
TEST_F(DesktopSessionTest, TheVolumeSetFromTheBusIsHeardShownAndKept) {
    MakeSession();
    state.HomeDir = Dir();
    for (int line = 0; line < 6; ++line) state.Settings.Add("none");
    EXPECT_EQ(Shown().volume, 100);
    const struct {
        double asked;
        int volume;
    } cases[] = {{0.5, 50},  {0.333, 33}, {1.7, 100}, {-0.2, 0}, {std::nan(""), 0 /* not a volume: as it was */},
                 {1.0, 100}, {0.05, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        Run([&] { session->Mpris().SetVolume(c.asked); });
        EXPECT_EQ(media.volume, c.volume);
        EXPECT_EQ(Shown().volume, c.volume);
        EXPECT_NE(ReadFile("Kestrovane.ini").find("Volume=" + std::to_string(c.volume) + "\r\n"), std::string::npos)
            << ReadFile("Kestrovane.ini");
    }
    // The keys' changes are shown too.
    char minus = '-';
    Run([&] { form->FormKeyPress(minus); });
    EXPECT_EQ(Shown().volume, 0);
    char plus = '+';
    Run([&] { form->FormKeyPress(plus); });
    EXPECT_EQ(Shown().volume, 5);
    EXPECT_TRUE(prompts.errors.empty());
}

// A playlist that answers late, from a share slow to answer, fills in from the
// event loop, outside any handler: the desktop learns of it all the same.
TEST_F(DesktopSessionTest, APlaylistThatAnswersLateIsShownAsPlayable) {
    ::mkdir(PathOf("share").c_str(), 0755);
    WriteFile("share/Remote.plt", "/m/one.wav\r\n");
    MakeSession();
    state.HomeDir = Dir();
    for (int line = 0; line < 6; ++line) state.Settings.Add("none");
    form->ListBox2->AddItem("share/Remote.plt");
    form->SelectPlayList1->trigger();
    ProcessEvents();
    EXPECT_FALSE(Shown().canPlay);
    {
        HangingShare share(PathOf("share"));
        ClickRow(*form->ListBox2, 0);
        ASSERT_TRUE(share.WaitHeld());
        ProcessEvents();
        EXPECT_FALSE(Shown().canPlay);
        share.Release();
        ASSERT_TRUE(ProcessEventsUntil([&] { return state.Playlist.Count() == 1; }, 20000));
    }
    ProcessEvents();
    EXPECT_TRUE(Shown().canPlay) << "the desktop still shows nothing to play";
}

}  // namespace
}  // namespace kestrovane::test
