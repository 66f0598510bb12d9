// The start-up: first run accepted and refused, every length and oddity of the
// settings file, the saved playlists, and the way back to the last playlist.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <set>

#include "file_system_helpers.h"
#include "hanging_share.h"
#include "platform/desktop_launchers.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"
#include "platform/widgets/form_canvas.h"
#include "platform/widgets/list_box.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Compared character for character with the question's caption, so the two spaces after
// "WARRANTY!" and the quotation marks round AS IS are part of the expectation.
const std::string kCaption = "\"AS IS\" NO WARRANTY!  DISCLAIMER!";
// The adjacent literals join into one string without a line break. Each piece but the last ends in
// its own blanks, so a rewrap that drops one would glue two words together and fail the exact
// comparison.
const std::string kText =
    "Although Kestrovane is intended to be the most harmless of applications the result of interaction with "
    "current hardware and software configurations cannot be predicted, therefore THIS SOFTWARE OFFERS NO "
    "WARRANTY OR GUARANTEE OF ANY KIND!  All warranties of every kind are disclaimed to the fullest extent of "
    "the law.  By clicking, \"Ok\" below you are agreeing to hold the makers and vendors of this software "
    "blameless for all losses (if any) and damages connected with the installation and use of this software.  "
    "If you agree to these terms and conditions click \"OK\" otherwise click \"Cancel\"";
// What an accepted first run writes, and in other tests a settings file with every option off.
// Start-up needs entries 0 to 3: the playlist, AutoPlay, the border and Minimize at Startup.
const std::string kSixNone = "none\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n";

// Fixture for running FormCreate against a folder the test has filled beforehand. Tests put the
// settings and playlists in place first, then call Start and look at the state, the form and the
// prompts it leaves.
class StartupTest : public FormTest {
protected:
    std::string DesktopLauncher() const { return Dir() + "/home/Desktop/Kestrovane.desktop"; }
    std::string MenuLauncher() const { return Dir() + "/home/.local/share/applications/Kestrovane.desktop"; }
    // Takes a full path, unlike ReadFile, which is given names inside the test's folder. A file
    // that cannot be opened gives an empty string, so a missing launcher shows up as failed
    // searches in its text.
    std::string ReadPath(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Runs the start-up as the program does: a failure is shown and the form
    // opens with what the finished steps set.
    void Start(Options options = {}) {
        MakeForm(options);
        // Through the guard an exception from FormCreate ends up as an entry in prompts.errors
        // instead of leaving the test, so tests can check both the message and how far the
        // start-up got.
        form->Guarded(&TKestrovane::FormCreate);
    }
};

// A prompt that notes whether the splash timer runs while the disclaimer is up.
class TimerWatchingPrompts : public ScriptedPrompts {
public:
    // Notes the timer's state first and only then hands over to the scripted answer, so the note
    // describes the moment the question appears.
    Answer AskOkCancel(const std::string& caption, const std::string& text) override {
        timerActiveDuringQuestion.push_back(form != nullptr && form->Timer1->isActive());
        return ScriptedPrompts::AskOkCancel(caption, text);
    }
    // Set after construction, because the form needs its prompts before it exists. While this is
    // null a question is noted as false, the same as a paused timer, so it has to be set before
    // FormCreate runs.
    TKestrovane* form = nullptr;
    // One entry per question, so comparing with a list of one false also proves that the question
    // was asked exactly once.
    std::vector<bool> timerActiveDuringQuestion;
};

// The splash timer is left running here, since whether it is active after the start-up is part of
// what is checked.
TEST_F(StartupTest, FirstRunAcceptedInstallsAndStartsTheSplash) {
    prompts.answers = {Prompts::Answer::Ok};
    Start({.withPanels = true, .stopSplash = false});

    // An ASSERT, because the next two lines index the first question and must not run on an empty
    // list.
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].caption, kCaption);
    EXPECT_EQ(prompts.questions[0].text, kText);
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front();

    EXPECT_EQ(ReadFile("Kestrovane.ini"), kSixNone);
    for (const std::string& launcher : {DesktopLauncher(), MenuLauncher()}) {
        SCOPED_TRACE(launcher);
        const std::string text = ReadPath(launcher);
        // The files it is opened with come as arguments; it opens the player's types.
        EXPECT_NE(text.find("\nExec=" + DesktopEntryExec(OwnProgramFile(), Dir()) + " %F\n"), std::string::npos)
            << text;
        // The leading line break ties the match to the start of a line, which makes audio/aac the
        // first type of the entry. The next check accepts its type anywhere in the file.
        EXPECT_NE(text.find("\nMimeType=audio/aac;"), std::string::npos) << text;
        EXPECT_NE(text.find("video/x-matroska;"), std::string::npos) << text;
        EXPECT_NE(text.find("\nStartupWMClass=Kestrovane\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nPath=" + Dir() + "\n"), std::string::npos) << text;
        EXPECT_EQ(DesktopFileProblems(launcher), "");
        struct stat info {};
        ASSERT_EQ(::stat(launcher.c_str(), &info), 0);
        // Both launchers need the owner's execute bit, the one in the menu folder as well as the
        // one on the desktop.
        EXPECT_TRUE(info.st_mode & S_IXUSR);
    }
    // Nothing else is written: the working folder holds the settings file
    // and the test's home folder only.
    EXPECT_EQ(Listing(Dir()), (std::vector<std::string>{"Kestrovane.ini", "home"}));

    EXPECT_EQ(state.HomeDir, Dir());
    // The settings in memory have to match the file just written, line ends included, so that a
    // later save starts from the same six entries.
    EXPECT_EQ(state.Settings.Text(), kSixNone);
    EXPECT_EQ(state.Playlist.Count(), 0);
    EXPECT_FALSE(state.AutoPlay);
    EXPECT_FALSE(state.Playing);
    // These options come from entries that say "none". MinimizeAtStart is the telling one: it
    // stays true when a start stops before the fourth entry, so false here shows that the entry
    // was read.
    EXPECT_FALSE(state.NoBorderAtStart);
    EXPECT_FALSE(state.MinimizeAtStart);
    EXPECT_FALSE(state.Borderless);
    EXPECT_EQ(form->AutoPlay1->text(), "AutoPlay");
    EXPECT_EQ(form->NoBorder1->text(), "No Border at Start-up");
    // The number is the count of saved playlists found in the folder, here none; with four of them
    // the box reads PlayList4.
    EXPECT_EQ(form->Edit1->text(), "PlayList0");
    EXPECT_EQ(form->ListBox2->Count(), 0);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(state.TaskbarWnd, panels);
    EXPECT_EQ(form->Canvas().GetBrushStyle(), FormCanvas::BrushStyle::Clear);
    // Bordered layout: the panels are shown, the frame kept.
    EXPECT_GT(panels->shows, 0);
    EXPECT_FALSE(panels->hidden);
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(form->isVisible());
}

// Builds the form by hand instead of with MakeForm, because the prompts object has to be the
// watching one.
TEST_F(StartupTest, SplashTimerIsPausedWhileTheDisclaimerIsUp) {
    TimerWatchingPrompts watching;
    watching.answers = {Prompts::Answer::Ok};
    FormServices services;
    services.prompts = &watching;
    services.media = std::make_unique<FakeMediaBackend>(media);
    services.findPanels = [] { return std::make_unique<FakePanels>(); };
    // Throws in place of ending the process, so a refusal would unwind back into the test instead
    // of killing the whole run.
    services.exitProcess = [](int code) { throw ProcessExit{code}; };
    form = std::make_unique<TKestrovane>(state, std::move(services));
    // Has to come between construction and FormCreate. The ASSERT that follows shows the timer
    // already runs by then, so a false noted during the question means that FormCreate paused it.
    watching.form = form.get();
    ASSERT_TRUE(form->Timer1->isActive());
    form->Guarded(&TKestrovane::FormCreate);
    EXPECT_EQ(watching.timerActiveDuringQuestion, std::vector<bool>{false});
    EXPECT_TRUE(form->Timer1->isActive());
}

// Calls FormCreate directly, not through the guard, so the ProcessExit that stands for the end of
// the process comes straight to the catch below.
TEST_F(StartupTest, FirstRunRefusedEndsWithCodeOneAndWritesNothing) {
    prompts.answers = {Prompts::Answer::Cancel};
    MakeForm({.withPanels = true, .stopSplash = false});
    try {
        form->FormCreate();
        // Reached only if FormCreate returns normally; without it a refusal that was ignored would
        // go unnoticed at this point.
        ADD_FAILURE() << "the process went on";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(Listing(Dir()), std::vector<std::string>{"home"});
    EXPECT_EQ(Listing(Dir() + "/home/Desktop"), std::vector<std::string>{});
    EXPECT_FALSE(Exists("home/.local"));
    EXPECT_EQ(state.Settings.Count(), 0);
    EXPECT_FALSE(form->isVisible());
    // The form was made with its timer running, so an inactive timer shows that the pause for the
    // question was not undone after the refusal.
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(panels, nullptr);  // the desktop's panels were never looked for
}

TEST_F(StartupTest, SettingsFileThatCannotBeCreatedStopsTheStart) {
    prompts.answers = {Prompts::Answer::Ok};
    ReadOnlyFolder readOnly(Dir());
    // Permission bits do not hold back a privileged user such as root. The file would then be
    // created and the test would fail for the wrong reason, so it is skipped.
    if (!readOnly.Active()) GTEST_SKIP() << "this user cannot be kept out of a folder";
    Start({.withPanels = true, .stopSplash = false});

    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot create file Kestrovane.ini."});
    EXPECT_FALSE(Exists("Kestrovane.ini"));
    EXPECT_FALSE(::access(DesktopLauncher().c_str(), F_OK) == 0);
    EXPECT_FALSE(::access(MenuLauncher().c_str(), F_OK) == 0);
    // The splash never runs; the later steps did not happen.
    EXPECT_FALSE(form->Timer1->isActive());
    // HomeDir is still empty because the start-up sets it after the settings file is in hand. A
    // start that fails later, on a missing entry, does leave it set.
    EXPECT_EQ(state.HomeDir, "");
    EXPECT_EQ(state.TaskbarWnd, nullptr);
    EXPECT_EQ(form->Edit1->text(), "");
}

TEST_F(StartupTest, SettingsFileThatCannotBeOpenedStopsTheStart) {
    // A pipe exists under the name, so this is not a first run and no question is asked. A plain
    // open for reading would block until a writer came; the start-up must report an error instead
    // of hanging.
    ASSERT_EQ(::mkfifo(PathOf("Kestrovane.ini").c_str(), 0644), 0);
    // Gives the listing step something to find, so the empty ListBox2 below proves that the step
    // was not reached.
    WriteFile("Rock.plt", "/a.mp3\r\n");
    Start();

    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot open file Kestrovane.ini."});
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(state.TaskbarWnd, nullptr);
    EXPECT_EQ(form->Canvas().GetBrushStyle(), FormCanvas::BrushStyle::Solid);
    EXPECT_EQ(state.HomeDir, "");
    EXPECT_EQ(state.SplashX, (std::array<int, 4>{}));
    EXPECT_EQ(state.SplashY, (std::array<int, 4>{}));
    EXPECT_EQ(form->ListBox2->Count(), 0);
    EXPECT_EQ(form->Edit1->text(), "");
    EXPECT_EQ(state.Playlist.Count(), 0);
    EXPECT_EQ(form->AutoPlay1->text(), "AutoPlay");
    // The caption the form is built with. A start-up that gets as far as the border entry changes
    // it to one of the two "at Start-up" texts.
    EXPECT_EQ(form->NoBorder1->text(), "No Border");
    EXPECT_TRUE(state.MinimizeAtStart);
}

// What a settings file leaves after start-up.
struct SettingsCase {
    const char* what;
    std::string file;
    std::string error;  // the message shown, empty for none
    // Expected for both AutoPlay and Playing, which have the same value once the start-up is over.
    bool autoPlay;
    std::string autoPlayCaption;
    // 'B' borderless layout applied, 'F' framed layout applied, '-' none applied.
    char layout;
    std::string noBorderCaption;
    // Also true where the file ends before the fourth entry, because the value then stays as it
    // was.
    bool minimize;
    int playlistEntries = 0;
};

// Entries are applied in order and the first missing one stops the start, leaving the earlier ones
// in force. With "none, true" AutoPlay is switched on, then entry 2 is missing: the error names
// index 2, no layout is applied and MinimizeAtStart stays true.
TEST_F(StartupTest, SettingsFilesOfEveryLength) {
    const std::string list = "list.plt";
    // Only the exact lower-case "true" switches an option on; "True" and "true " count as off. An
    // empty line is an entry of its own: "none, empty, true, true" gives AutoPlay off, borderless
    // and minimise on. A missing playlist or a folder is passed over silently, but a pipe stops
    // the start before AutoPlay is read.
    const SettingsCase cases[] = {
        {"no line", "", "List index out of bounds (0)", false, "AutoPlay", '-', "No Border", true},
        {"one line", "none\r\n", "List index out of bounds (1)", false, "AutoPlay", '-', "No Border", true},
        {"one line naming the playlist", list + "\r\n", "List index out of bounds (1)", false, "AutoPlay", '-',
         "No Border", true, 2},
        {"two lines, AutoPlay on", "none\r\ntrue\r\n", "List index out of bounds (2)", true, "Stop AutoPlay", '-',
         "No Border", true},
        {"three lines, borderless", "none\r\nnone\r\ntrue\r\n", "List index out of bounds (3)", false, "AutoPlay", 'B',
         "Border at Start-up", true},
        {"four lines, minimise", "none\r\nfalse\r\nfalse\r\ntrue\r\n", "", false, "AutoPlay", 'F',
         "No Border at Start-up", true},
        {"six lines none", kSixNone, "", false, "AutoPlay", 'F', "No Border at Start-up", false},
        {"eight lines, all on", list + "\r\ntrue\r\ntrue\r\ntrue\r\nnone\r\nnone\r\nseven\r\neight\r\n", "", true,
         "Stop AutoPlay", 'B', "Border at Start-up", true, 2},
        {"capital letters and blanks", "none\r\nTrue\r\nTRUE\r\ntrue \r\nnone\r\nnone\r\n", "", false, "AutoPlay", 'F',
         "No Border at Start-up", false},
        {"an empty line shifts the rest", "none\r\n\r\ntrue\r\ntrue\r\nnone\r\nnone\r\n", "", false, "AutoPlay", 'B',
         "Border at Start-up", true},
        {"LF only, no end on the last line", "none\ntrue\nnone\nnone\nnone\nnone", "", true, "Stop AutoPlay", 'F',
         "No Border at Start-up", false},
        {"missing playlist", "gone.plt\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n", "", false, "AutoPlay", 'F',
         "No Border at Start-up", false},
        {"playlist that is a folder", "folder.plt\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n", "", false, "AutoPlay",
         'F', "No Border at Start-up", false},
        {"playlist that cannot be opened", "pipe.plt\r\ntrue\r\ntrue\r\ntrue\r\nnone\r\nnone\r\n",
         "Cannot open file pipe.plt.", false, "AutoPlay", '-', "No Border", true},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The form was built on a reference to the state, so it has to go before the state is
        // replaced.
        form.reset();
        state = SharedState();
        prompts = ScriptedPrompts();
        // Cleared so that the ASSERT_NE below proves this round's start-up looked for the panels,
        // not an earlier one.
        panels = nullptr;
        WriteFile("Kestrovane.ini", c.file);
        // From the second round on, the mkdir and mkfifo below fail because the folder and the
        // pipe are still there. Their results are ignored for that reason.
        WriteFile(list, "/music/a.mp3\r\n/music/b.mp3\r\n");
        ::mkdir(PathOf("folder.plt").c_str(), 0755);
        ::mkfifo(PathOf("pipe.plt").c_str(), 0644);
        Start();

        EXPECT_TRUE(prompts.questions.empty());
        EXPECT_EQ(prompts.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(state.AutoPlay, c.autoPlay);
        EXPECT_EQ(state.Playing, c.autoPlay);
        EXPECT_EQ(form->AutoPlay1->text().toStdString(), c.autoPlayCaption);
        EXPECT_EQ(state.NoBorderAtStart, c.layout == 'B');
        EXPECT_EQ(form->NoBorder1->text().toStdString(), c.noBorderCaption);
        EXPECT_EQ(form->windowFlags().testFlag(Qt::FramelessWindowHint), c.layout == 'B');
        ASSERT_NE(panels, nullptr);
        // With '-' both counters must be zero: a start that stops before the border entry leaves
        // the panels alone.
        EXPECT_EQ(panels->hides > 0, c.layout == 'B');
        EXPECT_EQ(panels->shows > 0, c.layout == 'F');
        // Stays false even in the 'B' cases; the borderless layout at start-up is recorded in
        // NoBorderAtStart, not here.
        EXPECT_FALSE(state.Borderless);
        EXPECT_EQ(state.MinimizeAtStart, c.minimize);
        EXPECT_EQ(state.Playlist.Count(), c.playlistEntries);
        // The file is read, never written, at start-up.
        EXPECT_EQ(ReadFile("Kestrovane.ini"), c.file);
        EXPECT_EQ(state.HomeDir, Dir());
    }
}

TEST_F(StartupTest, SplashLinesAreCentredOnTheScreenInTheFormFont) {
    WriteFile("Kestrovane.ini", kSixNone);
    Start();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QFont font("Arial");
    // A size in pixels, not points, keeps the expected widths independent of the screen's
    // resolution.
    font.setPixelSize(64);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const char* lines[] = {"Brennick's Programming", "Smart Tools", "Fair Cost", "Quick Delivery..."};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        const int width = metrics.horizontalAdvance(lines[i]);
        EXPECT_EQ(state.SplashX[static_cast<size_t>(i)], (screen.width() - width) / 2);
        // The height is that of the font and not of the text, so all four lines get the same y.
        EXPECT_EQ(state.SplashY[static_cast<size_t>(i)], (screen.height() - metrics.height()) / 2);
    }
    // Shorter lines start further right.
    EXPECT_LT(state.SplashX[0], state.SplashX[1]);
    // The chain stops at the third line, because "Quick Delivery..." is longer than "Fair Cost"
    // and starts further left again.
    EXPECT_LT(state.SplashX[1], state.SplashX[2]);
}

// The extension counts in any case, and a link to a playlist is listed like a file. Hidden names,
// other extensions, a bare "plt", folders and links that lead nowhere are left out.
TEST_F(StartupTest, SavedPlaylistsAreListedInFileSystemOrder) {
    WriteFile("Kestrovane.ini", kSixNone);
    WriteFile("Rock.plt", "");
    WriteFile("jazz.PLT", "");
    WriteFile("Mixed.Plt", "");
    WriteFile(".hidden.plt", "");
    WriteFile("notes.txt", "");
    WriteFile("list.pltx", "");
    WriteFile("plt", "");
    ASSERT_EQ(::mkdir(PathOf("folder.plt").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("Rock.plt", PathOf("linked.plt").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", PathOf("broken.plt").c_str()), 0);
    Start();

    std::vector<std::string> expected;  // the file system's own order
    if (DIR* directory = ::opendir(Dir().c_str())) {
        // Serves as a filter only. A std::set is sorted, so taking the names straight from it
        // would lose the folder's own order, which is what the list box has to show.
        const std::set<std::string> playlists = {"Rock.plt", "jazz.PLT", "Mixed.Plt", "linked.plt"};
        while (const dirent* entry = ::readdir(directory)) {
            if (playlists.count(entry->d_name) > 0) expected.emplace_back(entry->d_name);
        }
        ::closedir(directory);
    }
    // Also catches a folder that could not be read: two empty lists would otherwise compare as
    // equal.
    ASSERT_EQ(expected.size(), 4u);
    std::vector<std::string> listed;
    for (int i = 0; i < form->ListBox2->Count(); ++i) listed.push_back(form->ListBox2->Item(i));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(state.PlaylistCounter, 4);
    EXPECT_EQ(form->Edit1->text(), "PlayList4");
}

TEST_F(StartupTest, StrayTemporariesAreRemovedAtStart) {
    WriteFile("Kestrovane.ini", kSixNone);
    WriteFile(".Kestrovane.ini.kvsave-Ab12Cd", "none\r\nno");
    // Access and modification time, as seconds and microseconds, both set years back. A file
    // written just now could belong to a save still under way; this one is plainly a leftover.
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(PathOf(".Kestrovane.ini.kvsave-Ab12Cd").c_str(), old), 0);
    Start();
    EXPECT_EQ(Listing(Dir()), (std::vector<std::string>{"Kestrovane.ini", "home"}));
}

TEST_F(StartupTest, NewUserInstallsAndTheNextStartPlaysTheChosenPlaylist) {
    prompts.answers = {Prompts::Answer::Ok};
    Start();
    ASSERT_TRUE(prompts.errors.empty());
    EXPECT_EQ(DesktopFileProblems(DesktopLauncher()), "");
    EXPECT_EQ(DesktopFileProblems(MenuLauncher()), "");

    // The user makes a playlist, and it becomes the current one.
    const std::string first = PathOf("one.wav");
    const std::string second = PathOf("two.wav");
    TStringList playlist;
    playlist.Add(first);
    playlist.Add(second);
    playlist.SaveToFile(JoinPath(state.HomeDir, "Evening.plt"));
    // Entry 0 names the playlist to load at the next start, here with its full path.
    state.Settings.Put(0, JoinPath(state.HomeDir, "Evening.plt"));
    state.Settings.SaveToFile(JoinPath(state.HomeDir, "Kestrovane.ini"));
    form.reset();

    // The next start.
    state = SharedState();
    prompts = ScriptedPrompts();
    // No answer is scripted this time, because with a settings file in place the disclaimer must
    // not come up again.
    Start();
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(state.Playlist.Count(), 2);
    EXPECT_EQ(form->Edit1->text(), "PlayList1");
    QTest::keyClick(form.get(), 'P');
    ProcessEvents();
    EXPECT_EQ(media.loads, std::vector<std::string>{first});
    EXPECT_TRUE(state.Playing);
    // The index is already 1 while the playlist's entry 0 is the clip that was loaded.
    EXPECT_EQ(state.PlayIndex, 1);
}

// The playlist named in the settings lies on a share that does not answer at
// start-up. The start does not wait for it: every later step is done, the
// window comes up, nothing touches the share from the window and nothing is
// written. The playlist fills in when the share answers, or the bound's
// message says it was given up. AutoPlay waits for it at the splash's end:
// it plays once the playlist is in, and nothing when it was given up or when
// "Stop" came first. Each case is one order of these events.
TEST_F(StartupTest, APlaylistOnAShareThatDoesNotAnswerDoesNotHoldTheStart) {
    enum class Event { SplashEnds, Answers, GivenUp, Stop };
    const struct {
        const char* what;
        std::vector<Event> order;
        bool filled;  // the playlist holds the file's entries at the end
        bool plays;   // the first entry was loaded
    } cases[] = {
        {"answers before the splash ends", {Event::Answers, Event::SplashEnds}, true, true},
        {"answers after the splash ends", {Event::SplashEnds, Event::Answers}, true, true},
        {"given up after the splash ends", {Event::SplashEnds, Event::GivenUp}, false, false},
        {"given up before the splash ends", {Event::GivenUp, Event::SplashEnds}, false, false},
        {"stopped while waiting, then answers", {Event::SplashEnds, Event::Stop, Event::Answers}, true, false},
    };
    ::mkdir(PathOf("share").c_str(), 0755);
    // Written before the share starts to hang, as are the settings, so that the preparation itself
    // is not held up.
    WriteFile("share/list.plt", PathOf("a.wav") + "\r\n" + PathOf("b.wav") + "\r\n");
    WriteFile("a.wav", "a");
    WriteFile("b.wav", "b");
    const std::string settings = PathOf("share/list.plt") + "\r\ntrue\r\nfalse\r\nfalse\r\nnone\r\nnone\r\n";
    const std::string gaveUp =
        "The playlist " + PathOf("share/list.plt") + " does not answer (gave up after 4 seconds)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        state = SharedState();
        prompts = ScriptedPrompts();
        media = FakeMediaBackend::Script();
        WriteFile("Kestrovane.ini", settings);
        // Taken after the settings are written and before the start, so a file the start-up made
        // or removed would show in the comparison at the end.
        const std::vector<std::string> before = Listing(Dir());
        HangingShare share(PathOf("share"));
        Start();
        // The start went through to its end while the share hangs.
        EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
        EXPECT_EQ(state.HomeDir, Dir());
        EXPECT_EQ(form->AutoPlay1->text(), "Stop AutoPlay");
        EXPECT_EQ(form->NoBorder1->text(), "No Border at Start-up");
        EXPECT_EQ(state.Playlist.Count(), 0);
        // Waits until a call on the share is really being held. Without this the events could run
        // before the loading had begun, and the case would not test its order.
        ASSERT_TRUE(share.WaitHeld());
        bool answered = false;
        for (const Event event : c.order) {
            switch (event) {
                // Runs the ticks by hand until the last one clears Timer1, so the test does not
                // wait for the splash in real time.
                case Event::SplashEnds:
                    while (form->Timer1 != nullptr) form->Guarded(&TKestrovane::Timer1Timer);
                    ProcessEvents();
                    if (!answered) {
                        EXPECT_TRUE(media.loads.empty()) << "played before the playlist was in";
                    }
                    break;
                case Event::Answers:
                    answered = true;
                    share.Release();
                    // The answer arrives through the event loop, so the entries are waited for and
                    // not expected at once. The extra round of events afterwards lets a waiting
                    // AutoPlay start its clip.
                    ASSERT_TRUE(ProcessEventsUntil([&] { return state.Playlist.Count() == 2; }, 20000));
                    ProcessEvents();
                    break;
                case Event::GivenUp:
                    // The wait is far longer than the 4 seconds named in the message, which leaves
                    // room for a slow machine.
                    ASSERT_TRUE(ProcessEventsUntil([&] { return !prompts.errors.empty(); }, 30000));
                    EXPECT_EQ(prompts.errors, std::vector<std::string>{gaveUp});
                    break;
                // Stop has to cancel the AutoPlay that is still waiting: when the share answers
                // later, the playlist fills in but nothing may be loaded.
                case Event::Stop:
                    form->Stop1->trigger();
                    ProcessEvents();
                    break;
            }
        }
        // In the cases that gave up this is the first release, so the late answer comes only now
        // and must leave the playlist empty. It also lets go of held calls before the share object
        // is destroyed.
        share.Release();
        ProcessEvents();
        // Counts calls made to the share from the window's thread; a single one could have frozen
        // the window for as long as the share hung.
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();
        EXPECT_EQ(state.Playlist.Count(), c.filled ? 2 : 0);
        EXPECT_EQ(media.loads, c.plays ? std::vector<std::string>{PathOf("a.wav")} : std::vector<std::string>{});
        EXPECT_EQ(state.Playing, c.plays);
        // Nothing was written: the settings as they were, no file made.
        EXPECT_EQ(ReadFile("Kestrovane.ini"), settings);
        EXPECT_EQ(Listing(Dir()), before);
    }
}

}  // namespace
}  // namespace kestrovane::test
