// The form on the session bus, without a bus: what the media keys do (as the
// menu items and keys do, also while a panel is open), what the desktop's
// media controls are shown, and when the screen is kept awake.

#include <sys/stat.h>

#include <QAction>
#include <QDBusObjectPath>
#include <QFrame>
#include <functional>

#include "desktop/desktop_session.h"
#include "hanging_share.h"
#include "platform/list_box.h"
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
