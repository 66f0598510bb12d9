// The playlist chooser panel driven as a user drives it: choosing a saved
// playlist (and choosing it again), removing entries, "Add File", "Save".

#include <sys/stat.h>

#include <QAction>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "hanging_share.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"
#include "platform/widgets/browsers.h"
#include "playlist_ui.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

class ChooserTest : public FormTest {
protected:
    // A started form with saved playlists listed as start-up lists them.
    TKestrovane& Start(std::initializer_list<std::pair<std::string, std::string>> saved) {
        MakeForm();
        state.HomeDir = Dir();
        for (int line = 0; line < 6; ++line) state.Settings.Add("none");
        WriteFile("Kestrovane.ini", state.Settings.Text());
        for (const auto& [name, content] : saved) {
            WriteFile(name, content);
            form->ListBox2->AddItem(name);
        }
        form->show();
        form->SelectPlayList1->trigger();
        return *form;
    }
    void Click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        ProcessEvents();
    }
    std::string SettingsLine0() const {
        const std::string ini = ReadFile("Kestrovane.ini");
        return ini.substr(0, ini.find("\r\n"));
    }
    std::vector<std::string> Entries() const { return Lines(state.Playlist); }
};

TEST_F(ChooserTest, OpeningOnlyShowsThePanel) {
    MakeForm();
    SetPlaylist({"loaded-at-start.wav"});
    state.PlayIndex = 7;
    form->show();
    form->SelectPlayList1->trigger();
    EXPECT_TRUE(form->Panel2->isVisible());
    const QRect outer = form->frameGeometry();
    EXPECT_EQ(form->Panel2->pos(), QPoint((outer.width() - 681) / 2, (outer.height() - 409) / 2));
    EXPECT_EQ(Rows(*form->ListBox3), std::vector<std::string>{PathOf("loaded-at-start.wav")})
        << "the playlist loaded at start-up is the one shown";
    EXPECT_EQ(state.Playlist.Count(), 1);
    EXPECT_EQ(state.PlayIndex, 7);
}

TEST_F(ChooserTest, ChoosingANameLoadsItRemembersItAndShowsItsEntries) {
    Start({{"Rock.plt", "/m/r1.mp3\r\n/m/r2.mp3\r\n"}, {"Jazz.plt", "/m/j1.mp3\n\n/m/j3.mp3"}});
    state.PlayIndex = 4;

    ClickRow(*form->ListBox2, 0);
    const std::vector<std::string> rock = {"/m/r1.mp3", "/m/r2.mp3"};
    EXPECT_EQ(Entries(), rock);
    EXPECT_EQ(Rows(*form->ListBox3), rock);
    EXPECT_EQ(state.Settings.Get(0), PathOf("Rock.plt"));
    EXPECT_EQ(SettingsLine0(), PathOf("Rock.plt"));
    EXPECT_EQ(state.PlayIndex, 4);

    // Unsaved edits are discarded by choosing the same name again.
    ClickRow(*form->ListBox3, 0);
    ASSERT_EQ(Entries(), std::vector<std::string>{"/m/r2.mp3"});
    ClickRow(*form->ListBox2, 0);
    EXPECT_EQ(Entries(), rock);
    EXPECT_EQ(Rows(*form->ListBox3), rock);

    // The arrow key only moves to the next name; Enter loads it.
    form->ListBox2->setFocus();
    const std::string ini = ReadFile("Kestrovane.ini");
    QTest::keyClick(form->ListBox2, Qt::Key_Down);
    EXPECT_EQ(form->ListBox2->ItemIndex(), 1);
    EXPECT_EQ(Entries(), rock);
    EXPECT_EQ(ReadFile("Kestrovane.ini"), ini);
    QTest::keyClick(form->ListBox2, Qt::Key_Return);
    const std::vector<std::string> jazz = {"/m/j1.mp3", "", "/m/j3.mp3"};
    EXPECT_EQ(Entries(), jazz);
    EXPECT_EQ(Rows(*form->ListBox3), jazz);
    EXPECT_EQ(SettingsLine0(), PathOf("Jazz.plt"));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ChooserTest, ANameWhoseFileIsGoneEmptiesThePlaylistAndKeepsTheRest) {
    Start({{"Rock.plt", "/m/r1.mp3\r\n"}, {"Gone.plt", "x\r\n"}});
    ClickRow(*form->ListBox2, 0);
    ASSERT_EQ(form->ListBox3->Count(), 1);
    ASSERT_EQ(::unlink(PathOf("Gone.plt").c_str()), 0);

    ClickRow(*form->ListBox2, 1);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot open file " + PathOf("Gone.plt") + "."});
    EXPECT_EQ(state.Playlist.Count(), 0);
    EXPECT_EQ(SettingsLine0(), PathOf("Rock.plt"));
    EXPECT_EQ(form->ListBox3->Count(), 0) << "the list shows the emptied playlist";
}

TEST_F(ChooserTest, ARowClickRemovesItsEntryAndRowsFollowTheBuilder) {
    Start({{"Mix.plt", "a\r\nb\r\nc\r\n"}});
    ClickRow(*form->ListBox2, 0);
    ClickRow(*form->ListBox3, 1);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Rows(*form->ListBox3), (std::vector<std::string>{"a", "c"}));
    // Arrows move only; Space removes the row it is on.
    form->ListBox3->setFocus();
    QTest::keyClick(form->ListBox3, Qt::Key_Home);
    QTest::keyClick(form->ListBox3, Qt::Key_PageDown);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "c"}));
    QTest::keyClick(form->ListBox3, Qt::Key_Space);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a"});

    // The builder emptied the playlist and built another: the list shows it,
    // and a click removes the entry of the row clicked.
    form->NewPlayList1->trigger();
    EXPECT_EQ(form->ListBox3->Count(), 0);
    WriteFile("x.wav", "");
    WriteFile("y.wav", "");
    QTest::mouseClick(form->Button1, Qt::LeftButton);  // "Add All"
    const std::vector<std::string> built = Entries();
    ASSERT_EQ(built.size(), 4u);  // Kestrovane.ini, Mix.plt, x.wav, y.wav
    EXPECT_EQ(Rows(*form->ListBox3), built);
    const std::string shown = form->ListBox3->Item(2);
    ClickRow(*form->ListBox3, 2);
    std::vector<std::string> left = built;
    left.erase(std::find(left.begin(), left.end(), shown));
    EXPECT_EQ(Entries(), left);
    EXPECT_EQ(Rows(*form->ListBox3), left);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ChooserTest, AddFileAsksWithTheFileNameMarkerAndAppendsOnlyAChosenFile) {
    Start({{"Mix.plt", "a\r\n"}});
    ClickRow(*form->ListBox2, 0);

    prompts.chosenFiles.push_back(std::nullopt);  // cancelled
    Click(form->Button5);
    EXPECT_EQ(prompts.dialogInitialNames, std::vector<std::string>{"FileName"});
    EXPECT_EQ(Entries(), std::vector<std::string>{"a"});
    EXPECT_EQ(Rows(*form->ListBox3), std::vector<std::string>{"a"});

    prompts.chosenFiles.push_back(PathOf("new song.mp3"));
    Click(form->Button5);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", PathOf("new song.mp3")}));
    EXPECT_EQ(Rows(*form->ListBox3), Entries());

    // After the builder emptied the playlist, the file is the only row.
    form->NewPlayList1->trigger();
    prompts.chosenFiles.push_back("/x/y.wav");
    Click(form->Button5);
    EXPECT_EQ(Entries(), std::vector<std::string>{"/x/y.wav"});
    EXPECT_EQ(Rows(*form->ListBox3), Entries());
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ChooserTest, SaveWritesWhatTheListShowsOverTheSelectedNameOnly) {
    Start({{"Rock.plt", "r\r\n"}, {"Jazz.plt", "j\r\n"}});
    // Nothing selected: the index error with -1, nothing written.
    Click(form->Button6);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_EQ(ReadFile("Rock.plt"), "r\r\n");
    EXPECT_EQ(ReadFile("Jazz.plt"), "j\r\n");
    EXPECT_FALSE(Exists(".plt"));

    ClickRow(*form->ListBox2, 1);
    const std::string ini = ReadFile("Kestrovane.ini");
    // A list built in the builder since then is what the list shows, and
    // what is written.
    WriteFile("one.wav", "");
    form->NewPlayList1->trigger();
    const std::vector<std::string> files = Rows(*form->FileListBox1);
    ClickRow(*form->FileListBox1, static_cast<int>(std::find(files.begin(), files.end(), "one.wav") - files.begin()));
    prompts.chosenFiles.push_back("");
    Click(form->Button5);
    EXPECT_EQ(Rows(*form->ListBox3), (std::vector<std::string>{PathOf("one.wav"), ""}));
    Click(form->Button6);
    EXPECT_EQ(ReadFile("Jazz.plt"), PathOf("one.wav") + "\r\n\r\n");
    EXPECT_EQ(ReadFile("Rock.plt"), "r\r\n");
    EXPECT_EQ(ReadFile("Kestrovane.ini"), ini) << "the settings are not touched";
    EXPECT_TRUE(form->Panel2->isVisible());

    // An empty playlist saves an empty file.
    form->NewPlayList1->trigger();
    Click(form->Button6);
    EXPECT_EQ(ReadFile("Jazz.plt"), "");
    EXPECT_EQ(prompts.errors.size(), 1u);
}

// A saved playlist on a share that is slow to answer shows "Reading ..." and
// no entries. "Save" then must not write that empty list over it: it is
// refused with a notice, and nothing touches the share from the window.
TEST_F(ChooserTest, SaveWhileThePlaylistIsStillBeingReadIsRefusedAndWritesNothing) {
    ::mkdir(PathOf("share").c_str(), 0755);
    Start({{"share/Remote.plt", "/m/one.wav\r\n/m/two.wav\r\n"}});
    const std::string ini = ReadFile("Kestrovane.ini");
    {
        HangingShare share(PathOf("share"));
        ClickRow(*form->ListBox2, 0);
        ASSERT_TRUE(share.WaitHeld());
        EXPECT_EQ(form->ListBox3->Notice().toStdString(), kReadingNotice);
        Click(form->Button6);
        ASSERT_EQ(prompts.notices.size(), 1u);
        EXPECT_NE(prompts.notices[0].find("still being read"), std::string::npos) << prompts.notices[0];
        EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();

        // Once it answers, the entries are shown and a save writes them.
        share.Release();
        ASSERT_TRUE(ProcessEventsUntil([&] { return state.Playlist.Count() == 2; }, 20000));
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();
    }
    EXPECT_EQ(ReadFile("share/Remote.plt"), "/m/one.wav\r\n/m/two.wav\r\n") << "the refused save wrote";
    EXPECT_EQ(SettingsLine0(), PathOf("share/Remote.plt"));
    Click(form->Button6);
    EXPECT_EQ(prompts.notices.size(), 1u);
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(ReadFile("share/Remote.plt"), "/m/one.wav\r\n/m/two.wav\r\n");
    EXPECT_NE(ReadFile("Kestrovane.ini"), ini);
}

// A save onto a share that stops answering runs off the window's thread: the
// window goes on, and at the bound the save is reported as not done. The
// file is whole throughout: the old list, or the new one once the share
// answers.
TEST_F(ChooserTest, ASaveOnAShareThatStopsAnsweringIsGivenUpAtTheBound) {
    ::mkdir(PathOf("share").c_str(), 0755);
    const std::string old = "/m/old.wav\r\n";
    Start({{"share/Remote.plt", old}});
    form->ListBox2->SetItemIndex(0);
    SetPlaylist({"new.wav"});
    HangingShare share(PathOf("share"));
    bool ticked = false;
    QTimer::singleShot(kFileSystemGrace.count() + 200, form.get(), [&ticked] { ticked = true; });
    Click(form->Button6);
    ASSERT_TRUE(share.WaitHeld());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !prompts.errors.empty(); }, 30000));
    EXPECT_TRUE(ticked) << "the window waited on the save";
    EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0], "The playlist " + PathOf("share/Remote.plt") +
                                     " does not answer (gave up after 4 seconds): it may not have been saved.");
    EXPECT_EQ(ReadFile("share/Remote.plt"), old);

    // The share answers again: whatever the held save then does, the file is
    // whole, and nothing more is reported.
    share.Release();
    ProcessEventsFor(300);
    const std::string now = ReadFile("share/Remote.plt");
    EXPECT_TRUE(now == old || now == PathOf("new.wav") + "\r\n") << now;
    EXPECT_EQ(prompts.errors.size(), 1u);
}

// Whatever changes the playlist, the builder's list, the chooser's list and
// the current list display show it as it is now, in place, before the next
// click; a click on a row then removes the entry that row shows.
TEST_F(ChooserTest, EveryListShowsThePlaylistAfterEveryChange) {
    WriteFile("a.wav", "");
    WriteFile("b.wav", "");
    Start({{"Mix.plt", "m1\r\nm2\r\nm3\r\n"}, {"Two.plt", "t1\r\nt2\r\n"}});
    form->NewPlayList1->trigger();
    form->SelectPlayList1->trigger();
    form->DisplayCurrentList1->trigger();
    ProcessEvents();
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a saved name chosen", [&] { ClickRow(*form->ListBox2, 0); }},
        {"a file clicked in the builder", [&] { ClickRow(*form->FileListBox1, 1); }},
        {"a file added in the chooser",
         [&] {
             prompts.chosenFiles.push_back("/x/added.wav");
             Click(form->Button5);
         }},
        {"a row removed in the builder", [&] { ClickRow(*form->ListBox1, 0); }},
        {"a row removed in the chooser", [&] { ClickRow(*form->ListBox3, 1); }},
        {"Enter in the builder's list",
         [&] {
             form->ListBox1->SetItemIndex(0);
             QTest::keyClick(form->ListBox1, Qt::Key_Return);
         }},
        {"another saved name chosen with Enter",
         [&] {
             form->ListBox2->SetItemIndex(1);
             QTest::keyClick(form->ListBox2, Qt::Key_Enter);
         }},
        {"Add All", [&] { Click(form->Button1); }},
        {"a pick in the display", [&] { ClickRow(*form->ListBox4, 1); }},
        {"New Play List", [&] { form->NewPlayList1->trigger(); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        ProcessEvents();
        const std::vector<std::string> entries = Entries();
        for (TListBox* list : {form->ListBox1, form->ListBox3, form->ListBox4}) {
            EXPECT_EQ(Rows(*list), entries);
            EXPECT_EQ(&list->Items(), &state.Playlist) << "shown in place, not copied";
        }
        EXPECT_EQ(form->ListBox4->ItemIndex(), state.PlayIndex < state.Playlist.Count() ? state.PlayIndex : -1);
        // A click on a row of either panel removes the entry it shows.
        for (TListBox* list : {form->ListBox1, form->ListBox3}) {
            if (list->Count() < 2) continue;
            std::vector<std::string> left = Entries();
            ClickRow(*list, 1);
            left.erase(left.begin() + 1);
            EXPECT_EQ(Entries(), left);
            EXPECT_EQ(Rows(*form->ListBox1), left);
            EXPECT_EQ(Rows(*form->ListBox3), left);
            EXPECT_EQ(Rows(*form->ListBox4), left);
        }
    }
    EXPECT_TRUE(prompts.errors.empty());
}

}  // namespace
}  // namespace kestrovane::test
