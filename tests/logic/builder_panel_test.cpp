// The playlist builder panel driven as a user drives it: opening, browsing,
// clicking files, "Add All", removing rows, "Save Playlist As", the two ways
// to close, and the play keys while the panel is up.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "file_system_helpers.h"
#include "hanging_share.h"
#include "platform/file_system_calls.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/widgets/browsers.h"
#include "playlist_ui.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Every test here calls Start() first and, where the panel matters, Open() after it. Input goes
// through real mouse clicks, key presses or menu actions, and the results are read from what the
// form leaves behind: state.Playlist, the rows of ListBox1, the settings, the files in Dir(), and
// what the scripted prompts and media recorded. Comparing the playlist with the list rows matters
// because the two are separate copies that must stay in step.
class BuilderTest : public FormTest {
protected:
    // A started form: the state FormCreate leaves for a user with no saved
    // playlist, shown on the (offscreen) screen.
    TKestrovane& Start() {
        MakeForm();
        state.HomeDir = Dir();
        for (int line = 0; line < 6; ++line) state.Settings.Add("none");
        form->Edit1->setText("PlayList0");
        form->show();
        // Without this the window would have no settled geometry, and the centring arithmetic of
        // the first test needs it.
        ProcessEvents();  // the window takes its size
        return *form;
    }
    void Open() {
        form->NewPlayList1->trigger();
        ProcessEvents();
    }
    // The pending events are run before returning, so a caller can check results on the next line.
    // Work that outlasts this one pass, such as a save to a slow folder, must be awaited with
    // ProcessEventsUntil instead.
    void Click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        ProcessEvents();
    }
    // ASSERT_EQ needs a function returning void. A failure leaves just this helper: it is
    // recorded, but the calling test runs on.
    void MakeFolder(const std::string& name) const { ASSERT_EQ(::mkdir(PathOf(name).c_str(), 0755), 0); }
    std::vector<std::string> Entries() const { return Lines(state.Playlist); }
};

TEST_F(BuilderTest, OpeningClearsThePlaylistCentresThePanelAndStartsTheBrowsersAtHome) {
    Start();
    WriteFile("song.mp3", "x");
    // The playlist and its list both start with an old row, so finding them empty later shows that
    // opening cleared the two of them.
    SetPlaylist({"old.wav"});
    form->ListBox1->SetItems(state.Playlist);
    // A list display open beneath: the panel comes above it.
    form->DisplayCurrentList1Click();
    // The process is moved away from Dir() so that the later CurrentDirectory() check proves that
    // opening the panel changes the working directory too, not just what the browsers show.
    ASSERT_EQ(::chdir("/"), 0);

    Open();
    EXPECT_EQ(state.Playlist.Count(), 0);
    EXPECT_TRUE(form->Panel1->isVisible());
    const QRect outer = form->frameGeometry();
    // The position is half of what the window, frame included, leaves over beyond 697 by 409.
    // Integer division drops an odd pixel: a frame 1000 wide leaves 303, which puts the panel at x
    // = 151.
    EXPECT_EQ(form->Panel1->pos(), QPoint((outer.width() - 697) / 2, (outer.height() - 409) / 2));
    const QPoint centre = form->Panel1->geometry().center();
    QWidget* top = form->childAt(centre);
    // childAt() gives the innermost visible widget at the point, which may be a control inside the
    // panel, so a descendant counts as well as the panel itself.
    EXPECT_TRUE(top == form->Panel1 || form->Panel1->isAncestorOf(top)) << "the panel lies above the list";
    EXPECT_EQ(form->ListBox1->Count(), 0) << "the list shows the emptied playlist, no old rows";

    EXPECT_EQ(form->DirectoryListBox1->Directory(), Dir());
    EXPECT_EQ(form->FileListBox1->Directory(), Dir());
    EXPECT_EQ(Rows(*form->FileListBox1), std::vector<std::string>{"song.mp3"});
    // The expected volume is worked out from the live mount table, so the test holds on machines
    // that mount the temporary folder differently.
    EXPECT_EQ(form->DriveComboBox1->Drive(), VolumeOf(Dir(), MountedVolumes()));
    EXPECT_EQ(CurrentDirectory(), Dir());

    // The folder persists between openings.
    MakeFolder("sub");
    // Home is the starting point of the first opening alone. A folder chosen afterwards must
    // survive closing and reopening, and the file list must come back to it as well.
    form->DirectoryListBox1->SetDirectory(PathOf("sub"));
    Click(form->Button9);
    Open();
    EXPECT_EQ(form->DirectoryListBox1->Directory(), PathOf("sub"));
    EXPECT_EQ(form->FileListBox1->Directory(), PathOf("sub"));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(BuilderTest, ClickedFilesAreAppendedWithTheirFolder) {
    Start();
    MakeFolder("music");
    WriteFile("music/b.mp3", "x");
    WriteFile("music/a.wav", "x");
    WriteFile("music/c.avi", "x");
    Open();

    // Into the folder with a double click; the file list follows.
    const auto& paths = form->DirectoryListBox1->RowPaths();
    // The row is looked up because the number of rows listed ahead of this folder is not fixed
    // here. If the path were absent, find() would return end() and the index would be one past the
    // last row.
    const int musicRow = static_cast<int>(std::find(paths.begin(), paths.end(), PathOf("music")) - paths.begin());
    DoubleClickRow(*form->DirectoryListBox1, musicRow);
    ProcessEvents();
    // The files were written in the order b, a, c, so this also pins the sorting by name. The row
    // numbers below rest on it: row 1 is b.mp3 and row 2 is c.avi.
    ASSERT_EQ(Rows(*form->FileListBox1), (std::vector<std::string>{"a.wav", "b.mp3", "c.avi"}));
    EXPECT_EQ(CurrentDirectory(), PathOf("music"));

    // The same file twice; the arrow key only moves to the next file, and
    // Enter appends it.
    ClickRow(*form->FileListBox1, 1);
    ClickRow(*form->FileListBox1, 1);
    // The highlight goes from row 1 to row 2 while the count stays at 2, so a mere change of
    // selection must not be taken for a click. The Enter that follows appends c.avi as the third
    // entry.
    QTest::keyClick(form->FileListBox1, Qt::Key_Down);
    EXPECT_EQ(state.Playlist.Count(), 2);
    QTest::keyClick(form->FileListBox1, Qt::Key_Return);
    const std::vector<std::string> expected = {PathOf("music/b.mp3"), PathOf("music/b.mp3"), PathOf("music/c.avi")};
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Rows(*form->ListBox1), expected);
    // Appending entries leaves the play position where it was.
    EXPECT_EQ(state.PlayIndex, 0);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(BuilderTest, AddAllTakesThePlainVisibleFilesOfTheWorkingDirectory) {
    Start();
    WriteFile("one.wav", "x");
    WriteFile("two.mp3", "x");
    WriteFile(".hidden.wav", "x");
    MakeFolder("folder");
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0644), 0);
    // A link's target is resolved from the folder that holds the link. The link to one.wav counts
    // as a plain file and is taken under its own name, while the link to a folder and the one that
    // leads nowhere are left out, as is the fifo.
    ASSERT_EQ(::symlink("one.wav", PathOf("link.wav").c_str()), 0);
    ASSERT_EQ(::symlink("folder", PathOf("link-folder").c_str()), 0);
    ASSERT_EQ(::symlink("missing", PathOf("dangling").c_str()), 0);
    Open();
    // One entry is present beforehand, so the final count tells replacing from appending: three
    // entries if the old list was dropped, four if it was kept.
    ClickRow(*form->FileListBox1, 0);  // discarded by "Add All"
    ASSERT_EQ(state.Playlist.Count(), 1);

    Click(form->Button1);
    const std::vector<std::string> entries = Entries();
    // The order in which a folder is read is not fixed, so the names are compared as a set. A set
    // hides duplicates, which is why the size is checked separately, and the list rows are then
    // compared in exact playlist order.
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
              (std::set<std::string>{PathOf("one.wav"), PathOf("two.mp3"), PathOf("link.wav")}));
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(Rows(*form->ListBox1), entries);

    // A folder with nothing plain and visible in it empties the list.
    MakeFolder("folder/.inner");
    WriteFile("folder/.dot", "x");
    // Changing the working directory is enough to redirect "Add All"; the browsers are left alone.
    // The folder holds a hidden file and a hidden folder and nothing else, and an empty result
    // replaces the three entries rather than keeping them.
    ASSERT_EQ(::chdir(PathOf("folder").c_str()), 0);
    Click(form->Button1);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(form->ListBox1->Count(), 0);
    EXPECT_TRUE(prompts.errors.empty());
}

// A playlist keeps one entry a line: a file whose name holds a line break is
// not taken by a click nor by "Add All", and a notice names it.
TEST_F(BuilderTest, FilesWhoseNamesAPlaylistCannotKeepAreRefusedByName) {
    Start();
    MakeFolder("music");
    WriteFile("music/a.wav", "x");
    WriteFile("music/line\nbreak.wav", "x");
    ASSERT_EQ(::chdir(PathOf("music").c_str()), 0);
    Open();
    form->DirectoryListBox1->SetDirectory(PathOf("music"));
    ProcessEvents();
    const std::vector<std::string> rows = Rows(*form->FileListBox1);
    const auto bad = std::find(rows.begin(), rows.end(), "line\nbreak.wav");
    ASSERT_NE(bad, rows.end());
    // The file name holds a real line break, but the notice shows it as a backslash followed by
    // the letter n, which keeps the message on one line.
    const std::string refusal = "Cannot open \"" + PathOf("music/line\\nbreak.wav") +
                                "\": a name with a line break or a NUL byte cannot be kept in a playlist";
    ClickRow(*form->FileListBox1, static_cast<int>(bad - rows.begin()));
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(prompts.notices, std::vector<std::string>{refusal});

    // Cleared so that the exact comparison below sees the notice of "Add All" alone. One refused
    // file does not stop the run: a.wav from the same folder is still taken.
    prompts.notices.clear();
    Click(form->Button1);
    EXPECT_EQ(Entries(), std::vector<std::string>{PathOf("music/a.wav")});
    EXPECT_EQ(prompts.notices, std::vector<std::string>{refusal});
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(BuilderTest, AddAllReadsTheWorkingDirectoryNotTheBrowsers) {
    Start();
    MakeFolder("elsewhere");
    WriteFile("elsewhere/x.wav", "x");
    WriteFile("here.wav", "x");
    Open();
    // The browsers still show Dir() with here.wav in it. The single entry from the other folder
    // shows that their choice plays no part, and that the recorded path is built from the working
    // directory.
    ASSERT_EQ(::chdir(PathOf("elsewhere").c_str()), 0);
    Click(form->Button1);
    EXPECT_EQ(Entries(), std::vector<std::string>{PathOf("elsewhere/x.wav")});
}

TEST_F(BuilderTest, AddAllInAFolderThatCannotBeReadKeepsThePlaylist) {
    Start();
    MakeFolder("doomed");
    WriteFile("a.wav", "x");
    Open();
    ClickRow(*form->FileListBox1, 0);
    ClickRow(*form->FileListBox1, 0);
    const std::vector<std::string> before = Entries();
    ASSERT_EQ(before.size(), 2u);
    // The order matters: the process must enter the folder before it is removed, since chdir()
    // into a missing folder would fail. Afterwards the working directory has a path that no longer
    // resolves, so reading it has to fail.
    ASSERT_EQ(::chdir(PathOf("doomed").c_str()), 0);
    ASSERT_EQ(::rmdir(PathOf("doomed").c_str()), 0);

    Click(form->Button1);
    EXPECT_EQ(prompts.errors,
              std::vector<std::string>{"Cannot read folder " + PathOf("doomed") + " (No such file or directory)"});
    // The folder must be read successfully before the old playlist is dropped. Here the two equal
    // entries survive, in the playlist and in the list.
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Rows(*form->ListBox1), before);
}

// At the root the separator is inserted all the same: "//name".
TEST_F(BuilderTest, AddAllAtTheRootDoublesTheSeparator) {
    Start();
    Open();
    // A file of our own at the root where we may write one; else what is there.
    std::string own;
    // mkstemp() writes the chosen letters over the X's, so this has to be a writable array, and
    // the name is copied from it after the call. An ordinary user usually cannot write at the
    // root; then the call returns -1 and the name stays empty.
    char pattern[] = "/kestrovane-add-all-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) {
        ::close(fd);
        own = pattern;
    }
    // The destructor removes the file on every way out of the test, including the early return
    // made by GTEST_SKIP(). An empty path means that no file was made.
    struct Remove {
        std::string path;
        ~Remove() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    } cleanup{own};
    ASSERT_EQ(::chdir("/"), 0);
    Click(form->Button1);
    if (state.Playlist.Count() == 0) GTEST_SKIP() << "no plain file at the root";
    for (const std::string& entry : Entries()) {
        // The search for a further separator starts at position 2, just past the doubled one, so
        // "//name" passes while "/name" and "//folder/name" fail.
        EXPECT_TRUE(entry.starts_with("//") && entry.find('/', 2) == std::string::npos) << entry;
    }
    if (!own.empty()) {
        const std::vector<std::string> entries = Entries();
        // The name already begins with one separator, so putting another in front gives the
        // doubled form that "Add All" is expected to record.
        EXPECT_NE(std::find(entries.begin(), entries.end(), "/" + own), entries.end());
    }
}

TEST_F(BuilderTest, ARowClickRemovesItsEntryAndReopenedRowsShowTheNewPlaylist) {
    Start();
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) WriteFile(name, "x");
    Open();
    Click(form->Button1);
    // The order is taken from the playlist itself, since reading a folder promises none. The same
    // erasures are then applied to this copy and compared after each step.
    std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 4u);

    ClickRow(*form->ListBox1, 1);
    entries.erase(entries.begin() + 1);
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(Rows(*form->ListBox1), entries);
    // The arrow keys only move the highlight; Enter removes the row it is on.
    form->ListBox1->setFocus();
    // Three rows are left at this point. End puts the highlight on row 2 and Up brings it to row
    // 1, with the playlist unchanged throughout. Enter then removes entry 1 and leaves two.
    QTest::keyClick(form->ListBox1, Qt::Key_Down);
    QTest::keyClick(form->ListBox1, Qt::Key_End);
    QTest::keyClick(form->ListBox1, Qt::Key_Up);
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 1);
    QTest::keyClick(form->ListBox1, Qt::Key_Return);
    entries.erase(entries.begin() + 1);
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(Rows(*form->ListBox1), entries);

    // Reopened: the playlist is new and empty, and so is the list.
    Click(form->Button9);
    Open();
    EXPECT_EQ(state.Playlist.Count(), 0);
    EXPECT_EQ(form->ListBox1->Count(), 0);
    // A click where a row used to be, now that the list is empty, must neither remove anything nor
    // raise an error.
    ClickRow(*form->ListBox1, 1);
    EXPECT_TRUE(prompts.errors.empty());
}

// The extension is appended to whatever was typed, even if the text already ends in it, and
// surrounding spaces are kept as part of the name.
TEST_F(BuilderTest, SaveAsNamesTheFileFromTheTypedTextAndAdvancesTheDefaultName) {
    const struct {
        const char* typed;
        const char* file;
    } cases[] = {{"Rock", "Rock.plt"}, {"Rock.plt", "Rock.plt.plt"}, {" spaced ", " spaced .plt"}};
    Start();
    state.PlaylistCounter = 3;
    SetPlaylist({"a.wav", "b.wav"});
    int counter = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form->Edit1->setText(c.typed);
        Click(form->Button3);
        EXPECT_TRUE(prompts.questions.empty()) << "a new name is saved without a question";
        EXPECT_EQ(ReadFile(c.file), PathOf("a.wav") + "\r\n" + PathOf("b.wav") + "\r\n");
        EXPECT_EQ(state.Settings.Get(0), PathOf(c.file));
        // The settings file is cut to the length of the path plus 2 for the line ending, so this
        // compares exactly its first line and ignores the rest.
        EXPECT_EQ(ReadFile("Kestrovane.ini").substr(0, PathOf(c.file).size() + 2), PathOf(c.file) + "\r\n");
        EXPECT_EQ(state.PlaylistCounter, ++counter);
        // The counter starts at 3, so the first save raises it to 4 and proposes "PlayList4"; the
        // third ends at 6 with "PlayList6".
        EXPECT_EQ(form->Edit1->text().toStdString(), "PlayList" + std::to_string(counter));
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{PathOf("a.wav"), PathOf("b.wav")}));

    EXPECT_TRUE(prompts.errors.empty());
}

// The proposed name is never one that is taken in the start-up folder.
TEST_F(BuilderTest, TheProposedNameIsTheFirstFreeOneFromTheCounter) {
    // In the taken names a trailing "/" stands for a folder and a trailing "@" for a link, and
    // neither mark is part of the name on disk. In the third case the counter goes from 0 to 1,
    // names 1 to 3 are occupied and 4 is proposed; the search stops there, so the taken 5 has no
    // effect.
    const struct {
        const char* what;
        int counter;
        std::vector<std::string> taken;  // names in the start-up folder
        const char* afterSave;           // proposed after saving as "Saved"
    } cases[] = {
        {"all free", 3, {}, "PlayList4"},
        {"the counter's name taken", 3, {"PlayList4.plt"}, "PlayList5"},
        {"several in a row, a folder and a link among them",
         0,
         {"PlayList1.plt", "PlayList2.plt/", "PlayList3.plt@", "PlayList5.plt"},
         "PlayList4"},
        {"a name of another case is no match", 1, {"playlist2.plt"}, "PlayList2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old form is destroyed before the state it works on is replaced; Start() then builds
        // a new one.
        form.reset();
        state = SharedState();
        Start();
        for (const std::string& name : c.taken) {
            if (name.ends_with("/")) {
                MakeFolder(name.substr(0, name.size() - 1));
            } else if (name.ends_with("@")) {
                // The link leads nowhere, yet it still occupies its name, so a check that followed
                // links would wrongly call the name free.
                ASSERT_EQ(::symlink("nowhere", PathOf(name.substr(0, name.size() - 1)).c_str()), 0);
            } else {
                WriteFile(name, "");
            }
        }
        state.PlaylistCounter = c.counter;
        form->Edit1->setText("Saved");
        Click(form->Button3);
        EXPECT_EQ(form->Edit1->text().toStdString(), c.afterSave);
        // The counter grows by one for the save, however many taken names were skipped: in the
        // third case it is 1 although "PlayList4" is proposed.
        EXPECT_EQ(state.PlaylistCounter, c.counter + 1);
        EXPECT_TRUE(prompts.questions.empty());
        // The mark is cut off before removal; a name without one is used whole, as find_first_of()
        // then returns npos. unlink() does not remove a folder, so the one made above needs its
        // own rmdir().
        for (const std::string& name : c.taken) ::unlink(PathOf(name.substr(0, name.find_first_of("/@"))).c_str());
        ::rmdir(PathOf("PlayList2.plt").c_str());
        ::unlink(PathOf("Saved.plt").c_str());
    }
}

// Saving under a name that exists asks first: "Yes" replaces the file as a
// save does; "No" changes nothing and leaves the name to be edited.
TEST_F(BuilderTest, SavingOverAnExistingPlaylistAsksFirst) {
    const struct {
        Prompts::Answer answer;
        bool replaced;
    } cases[] = {{Prompts::Answer::Yes, true}, {Prompts::Answer::No, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replaced ? "yes" : "no");
        form.reset();
        state = SharedState();
        prompts = ScriptedPrompts();
        Start();
        // The focus check further down needs an active window, because QApplication::focusWidget()
        // reports nothing for an inactive one.
        ASSERT_TRUE(ShowActive(*form));
        Open();
        WriteFile("Rock.plt", "old\r\n");
        // The settings are put on disk beforehand, so that after "No" there is a file whose first
        // line can be shown to be unchanged.
        WriteFile("Kestrovane.ini", state.Settings.Text());
        SetPlaylist({"new.wav"});
        state.PlaylistCounter = 5;
        form->Edit1->setText("Rock");
        // The answer has to be queued before the click, because the question is asked and answered
        // while the click is being handled.
        prompts.answers.push_back(c.answer);
        Click(form->Button3);

        ASSERT_EQ(prompts.questions.size(), 1u);
        EXPECT_EQ(prompts.questions[0].text,
                  "A playlist named \"Rock.plt\" already exists in " + Dir() + ".\nDo you want to replace it?");
        EXPECT_EQ(ReadFile("Rock.plt"), c.replaced ? PathOf("new.wav") + "\r\n" : "old\r\n");
        EXPECT_EQ(state.Settings.Get(0), c.replaced ? PathOf("Rock.plt") : "none");
        const std::string ini = ReadFile("Kestrovane.ini");
        EXPECT_EQ(ini.substr(0, ini.find("\r\n")), c.replaced ? PathOf("Rock.plt") : "none");
        EXPECT_EQ(state.PlaylistCounter, c.replaced ? 6 : 5);
        EXPECT_EQ(form->Edit1->text().toStdString(), c.replaced ? "PlayList6" : "Rock");
        EXPECT_TRUE(form->Panel1->isVisible());
        if (!c.replaced) {
            EXPECT_EQ(QApplication::focusWidget(), form->Edit1) << "the name is there to be edited";
            // The whole name is selected, so typing replaces it at once.
            EXPECT_EQ(form->Edit1->selectedText(), "Rock");
        }
        EXPECT_TRUE(prompts.errors.empty());
        ::unlink(PathOf("Rock.plt").c_str());
    }
}

TEST_F(BuilderTest, SaveAsThatCannotCreateTheFileChangesNothingElse) {
    Start();
    SetPlaylist({"a.wav"});
    state.PlaylistCounter = 2;
    ::mkdir(PathOf("Blocked.plt").c_str(), 0755);  // a folder of that name
    form->Edit1->setText("Blocked");
    Click(form->Button3);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot create file " + PathOf("Blocked.plt") + "."});
    EXPECT_EQ(state.Settings.Get(0), "none");
    // A failed save stops before any of its follow-up steps: the settings are changed neither in
    // memory nor on disk, the counter stays, and the typed name remains.
    EXPECT_FALSE(Exists("Kestrovane.ini"));
    EXPECT_EQ(state.PlaylistCounter, 2);
    EXPECT_EQ(form->Edit1->text(), "Blocked");
}

// A start-up folder on a share that stops answering: "Save Playlist As"
// asks whether the name is taken, and saves, off the window's thread; at the
// bound the save is reported as not done, and nothing else changes. Once the
// share answers, the same click saves.
TEST_F(BuilderTest, SaveAsIntoAStartUpFolderThatStopsAnsweringIsGivenUpAtTheBound) {
    Start();
    MakeFolder("share");
    state.HomeDir = PathOf("share");
    state.PlaylistCounter = 2;
    SetPlaylist({"a.wav"});
    form->Edit1->setText("Remote");
    {
        // The share hangs for as long as this object lives, so the closing brace of the block is
        // what lets it answer again.
        HangingShare share(PathOf("share"));
        bool ticked = false;
        // The timer belongs to the window's thread and can fire only while that thread runs its
        // event loop. It is due shortly after the grace period, so it shows that the window stayed
        // responsive during the wait.
        QTimer::singleShot(kFileSystemGrace.count() + 200, form.get(), [&ticked] { ticked = true; });
        Click(form->Button3);
        // Confirms that a call really got stuck on the share; otherwise the checks below could
        // pass without the hang having been exercised.
        ASSERT_TRUE(share.WaitHeld());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !prompts.errors.empty(); }, 30000));
        EXPECT_TRUE(ticked) << "the window waited on the save";
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();
        EXPECT_EQ(prompts.errors, std::vector<std::string>{"The start-up folder " + PathOf("share") +
                                                           " does not answer (gave up after 4 seconds): nothing "
                                                           "was saved."});
        EXPECT_EQ(state.PlaylistCounter, 2);
        EXPECT_EQ(state.Settings.Get(0), "none");
        EXPECT_EQ(form->Edit1->text(), "Remote");
    }
    // Nothing is typed again, since the name survived the failure. The save runs on another
    // thread, so its file has to be waited for.
    Click(form->Button3);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Exists("share/Remote.plt"); }, 10000));
    EXPECT_EQ(ReadFile("share/Remote.plt"), PathOf("a.wav") + "\r\n");
    EXPECT_EQ(state.Settings.Get(0), PathOf("share/Remote.plt"));
    EXPECT_EQ(state.PlaylistCounter, 3);
    EXPECT_EQ(prompts.errors.size(), 1u);
}

// Playlists live in the start-up folder, where the chooser lists them: a
// name that leads out of it, or that would make a hidden file the chooser
// never lists, is refused in plain words and nothing is written anywhere.
TEST_F(BuilderTest, SaveAsRefusesNamesThatLeaveTheStartUpFolderOrHideTheFile) {
    Start();
    ASSERT_TRUE(ShowActive(*form));
    Open();
    SetPlaylist({"a.wav"});
    state.PlaylistCounter = 2;
    ::mkdir(PathOf("sub").c_str(), 0755);
    // The folder above is shared with whatever else runs on the machine, so
    // only the files these names would make there are looked for.
    const std::string parent = Dir().substr(0, Dir().rfind('/'));
    const std::vector<std::string> outside = {parent + "/x", parent + "/x.plt", "/tmp/x", "/tmp/x.plt"};
    const auto outsideNow = [&] {
        std::vector<bool> there;
        for (const std::string& path : outside) there.push_back(::access(path.c_str(), F_OK) == 0);
        return there;
    };
    const std::vector<bool> outsideBefore = outsideNow();
    const std::vector<std::string> before = Listing(Dir());
    const std::string slash = "A playlist name cannot contain \"/\": playlists are kept in the start-up folder " +
                              Dir() + ". Type a name without it.";
    const std::string dot =
        "A playlist name cannot be empty or start with \".\": the playlist would not be listed in \"Select Play "
        "List\". Type another name.";
    const struct {
        const char* typed;
        const std::string& refusal;
    } cases[] = {
        {"../x", slash}, {"sub/x", slash}, {"/tmp/x", slash}, {"x/", slash},
        {".", dot},      {"..", dot},      {".x", dot},       {"", dot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts.errors.clear();
        form->Edit1->setText(c.typed);
        Click(form->Button3);
        EXPECT_EQ(prompts.errors, std::vector<std::string>{c.refusal});
        EXPECT_TRUE(prompts.questions.empty());
        EXPECT_EQ(Listing(Dir()), before) << "something was written";
        EXPECT_EQ(Listing(PathOf("sub")), std::vector<std::string>{});
        EXPECT_EQ(outsideNow(), outsideBefore) << "something was written outside the start-up folder";
        EXPECT_EQ(state.Settings.Get(0), "none");
        EXPECT_EQ(state.PlaylistCounter, 2);
        EXPECT_EQ(form->Edit1->text().toStdString(), c.typed) << "the name stays to be changed";
        EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
    }

    // A plain name is saved in the start-up folder, and the chooser lists it.
    prompts.errors.clear();
    form->Edit1->setText("Mine");
    Click(form->Button3);
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(ReadFile("Mine.plt"), PathOf("a.wav") + "\r\n");
    const std::vector<std::string> listed = FindFiles(Dir(), ".plt");
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Mine.plt"), listed.end());
}

// With the start-up folder unknown (the settings could not be read at
// start-up), no save writes anything anywhere: not at the root, not in the
// working folder.
TEST_F(BuilderTest, WithoutAStartUpFolderEverySaveReportsAndWritesNothing) {
    Start();
    SetPlaylist({"a.wav"});
    WriteFile("Mix.plt", "old\r\n");
    form->ListBox2->AddItem("Mix.plt");
    form->ListBox2->SetItemIndex(0);
    form->SelectPlayList1->trigger();
    state.HomeDir.clear();
    state.PlaylistCounter = 2;
    const auto listing = [] {
        std::set<std::string> names;
        for (const std::string& folder : {std::string("/"), CurrentDirectory()}) {
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    // In the root, what a save would write (a playlist or
                    // its temporary file): other programs come and go there.
                    const std::string name = entry->d_name;
                    if (folder == "/" && name.find(".plt") == std::string::npos) continue;
                    names.insert(folder + "|" + name);
                }
                ::closedir(dir);
            }
        }
        return names;
    };
    const std::set<std::string> before = listing();
    const struct {
        const char* what;
        const char* typed;
        QPushButton* button;
        const char* file;
    } cases[] = {
        {"Save Playlist As", "Rock", form->Button3, "Rock.plt"},
        {"the chooser's Save", "Rock", form->Button6, "Mix.plt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.errors.clear();
        form->Edit1->setText(c.typed);
        Click(c.button);
        EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot create file " + std::string(c.file) +
                                                           " (the start-up folder is unknown)"});
        EXPECT_EQ(listing(), before) << "nothing written";
        EXPECT_EQ(ReadFile("Mix.plt"), "old\r\n");
        EXPECT_EQ(state.Settings.Get(0), "none");
        EXPECT_EQ(state.PlaylistCounter, 2);
        EXPECT_EQ(form->Edit1->text().toStdString(), c.typed);
    }
}

// "Close" and "Close and Play" in both panels follow the same rules.
TEST_F(BuilderTest, ClosingRulesOfBothPanels) {
    Start();
    struct PanelButtons {
        const char* name;
        QFrame* panel;
        QPushButton* close;
        QPushButton* closeAndPlay;
        QAction* open;
    };
    const PanelButtons panels[] = {
        {"builder", form->Panel1, form->Button9, form->Button2, form->NewPlayList1},
        {"chooser", form->Panel2, form->Button8, form->Button4, form->SelectPlayList1},
    };
    // An index at or past the end returns to 0 and one still inside the list is kept: with three
    // entries, 5 and 3 become 0 while 2 stays. With no entries the result is always 0.
    const struct {
        int entries;
        int playIndex;
        int afterClose;
    } closeCases[] = {{3, 5, 0}, {3, 3, 0}, {3, 2, 2}, {0, 0, 0}, {0, 4, 0}};

    for (const PanelButtons& p : panels) {
        SCOPED_TRACE(p.name);
        for (const auto& c : closeCases) {
            SCOPED_TRACE(c.playIndex);
            p.open->trigger();
            // Filled after opening, because opening the builder empties the playlist.
            state.Playlist.Clear();
            for (int i = 0; i < c.entries; ++i) state.Playlist.Add(PathOf(std::to_string(i) + ".wav"));
            state.PlayIndex = c.playIndex;
            Click(p.close);
            EXPECT_FALSE(p.panel->isVisible());
            EXPECT_EQ(state.PlayIndex, c.afterClose);
        }
        EXPECT_TRUE(media.loads.empty()) << "closing plays nothing";

        // "Close and Play" with an empty playlist only hides and restarts.
        p.open->trigger();
        state.Playlist.Clear();
        state.PlayIndex = 2;
        Click(p.closeAndPlay);
        EXPECT_FALSE(p.panel->isVisible());
        EXPECT_EQ(state.PlayIndex, 0);
        EXPECT_FALSE(state.Playing);
        EXPECT_TRUE(media.loads.empty());

        // Idle: plays the first entry.
        p.open->trigger();
        SetPlaylist({"x.wav", "y.wav", "z.wav"});
        state.PlayIndex = 2;
        Click(p.closeAndPlay);
        EXPECT_EQ(media.loaded, PathOf("x.wav"));
        EXPECT_TRUE(state.Playing);
        // The index names the entry to play next, not the one being heard: entry 0 has just been
        // loaded, so it already stands at 1.
        EXPECT_EQ(state.PlayIndex, 1);

        // Playing: the clip goes on; entry 0 comes next.
        p.open->trigger();
        SetPlaylist({"x.wav", "y.wav", "z.wav"});
        const size_t loads = media.loads.size();
        Click(p.closeAndPlay);
        // No new load means that the running clip was not interrupted. Only the index goes back to
        // 0, which takes effect when the clip finishes.
        EXPECT_EQ(media.loads.size(), loads);
        EXPECT_TRUE(media.playing);
        EXPECT_EQ(state.PlayIndex, 0);
        backend->FinishClip();
        ProcessEvents();
        EXPECT_EQ(media.loaded, PathOf("x.wav"));

        // The next panel must begin idle and with no recorded loads, since its first checks expect
        // exactly that.
        form->Stop1Click();
        media.loads.clear();
    }
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(BuilderTest, PlayKeysTypedIntoTheNameFieldAreTextWhileThePanelIsUp) {
    Start();
    ASSERT_TRUE(ShowActive(*form));
    Open();
    SetPlaylist({"a.wav"});
    form->Edit1->clear();
    form->Edit1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->Edit1);

    // These keys must arrive as text in the field: nothing may be loaded, and the playlist holds
    // an entry, so a play command would have had something to start.
    QTest::keyClicks(form->Edit1, "pns");
    ProcessEvents();
    EXPECT_EQ(form->Edit1->text(), "pns");
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(media.loads.empty());

    // With the panel closed the same key plays.
    Click(form->Button9);
    // The focus is moved off the name field so that the key reaches the form as a command.
    form->setFocus();
    QTest::keyClick(QApplication::focusWidget(), 'p');
    ProcessEvents();
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(media.loaded, PathOf("a.wav"));

    // Esc still closes the program while the panel is up.
    Open();
    form->Edit1->setFocus();
    QTest::keyClick(form->Edit1, Qt::Key_Escape);
    ProcessEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(BuilderTest, AFolderThatCannotBeOpenedIsReported) {
    Start();
    MakeFolder("gone");
    Open();
    const auto& paths = form->DirectoryListBox1->RowPaths();
    // The row is found while the folder still exists. The browser keeps showing it after the
    // removal, which lets the double click hit a folder that is gone.
    const int row = static_cast<int>(std::find(paths.begin(), paths.end(), PathOf("gone")) - paths.begin());
    ASSERT_EQ(::rmdir(PathOf("gone").c_str()), 0);
    DoubleClickRow(*form->DirectoryListBox1, row);
    ProcessEvents();
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors.front(), "Cannot open folder " + PathOf("gone") + " (No such file or directory)");
    // A failed move leaves everything in place: the file list and the working directory both stay
    // at the old folder, so they still agree.
    EXPECT_EQ(form->FileListBox1->Directory(), Dir());
    EXPECT_EQ(CurrentDirectory(), Dir());
}

}  // namespace
}  // namespace kestrovane::test
