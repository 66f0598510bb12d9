// The launchers: valid desktop entries that start the program wherever it
// lies, the alternation between the desktop and the applications menu, what
// happens when there is no desktop folder, what the user's launcher takes
// from the installed one, the desktop's own openers (gio, xdg-open) finding
// the player through it, and the entry that starts the player at login.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QMenu>
#include <functional>
#include <map>

#include "file_system_helpers.h"
#include "platform/desktop_launchers.h"
#include "platform/paths.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Checks launcher files at two levels: the entry text built from a Launcher value, written,
// validated and started through gio where that is installed, and the form's CreateShortcut, which
// picks the file to write. FindSpecialFolders has to run first, because it fills the shared
// state's two paths; the state's ShortcutToDesktop flag then decides where a call goes. The
// fixture's path helpers name the files expected under the test's home folder. A file that can't
// be opened reads as an empty string, so a search in it finds nothing.
std::string ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// access() follows symbolic links, so a link whose target is gone counts as absent.
bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The expected places, all worked out from the fixture's folder, so a test can compare them with
// what the program put in the shared state.
class LaunchersTest : public FormTest {
protected:
    std::string Home() const { return Dir() + "/home"; }
    std::string DesktopFolderPath() const { return Home() + "/Desktop"; }
    std::string MenuFolder() const { return Home() + "/.local/share/applications"; }
    std::string DesktopLauncher() const { return DesktopFolderPath() + "/Kestrovane.desktop"; }
    std::string MenuLauncher() const { return MenuFolder() + "/Kestrovane.desktop"; }
    // Replaces the whole file, and the temporary stream closes it at the end of the statement, so
    // the program can read it at once. The value goes in as it is: "$HOME/" stays unexpanded for
    // the reader to resolve.
    void SetDesktopDir(const std::string& value) const {
        std::ofstream(Home() + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << value << "\"\n";
    }
};

// Starts the launcher the way a GNOME desktop does; the program it names
// writes where it was started from into marker. Empty when it did not run.
std::string LaunchWithGio(const std::string& launcher, const std::string& marker) {
    QProcess gio;
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.start("gio", {"launch", QFile::decodeName(launcher.c_str())});
    // On a failure gio's own output is returned, so it appears in the caller's failed comparison
    // instead of a bare mismatch.
    if (!gio.waitForFinished(20000) || gio.exitCode() != 0) return "gio: " + gio.readAll().toStdString();
    // gio may end before the launched program has written anything, so the marker gets a wait of
    // its own, up to 20 seconds.
    QElapsedTimer waited;
    waited.start();
    while (!PathExists(marker) && waited.elapsed() < 20000) QThread::msleep(20);
    // The shell creates the marker before printf fills it; the pause keeps a file that exists but
    // is still empty from being read.
    QThread::msleep(50);
    return ReadPath(marker);
}

TEST_F(LaunchersTest, AwkwardInstallPathsGiveValidLaunchersThatStartTheProgram) {
    const bool haveGio = !QStandardPaths::findExecutable("gio").isEmpty();
    // Names with characters that mean something to a shell, to the Exec line's quoting or to its
    // percent codes, besides a tab, a line feed and a leading blank that a line-based format could
    // lose.
    const char* folders[] = {
        "with space",      "dq\"uote",         "sq'uote",    "dollar$HOME${x}",
        "back\\slash\\\\", "percent 100%f %%", "back`tick`", "semi;amp&pipe|",
        "tilde~hash#?*",   "parens()<>=",      "tab\there",  "caf\xc3\xa9 \xe2\x99\xab",
        "new\nline",       " leading blank",
    };
    int number = 0;
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        // The number gives each round its own install folder, marker and launcher (inst1, marker1,
        // launcher1 for the first), so a marker left by one round can't pass for the next one's.
        const std::string install = Dir() + "/inst" + std::to_string(++number) + "/" + folder;
        ASSERT_TRUE(QDir().mkpath(FromNativePath(install)));
        // The program's name has a space as well, so the last part of the path needs quoting
        // whatever the folder is.
        const std::string program = install + "/kestro vane";
        const std::string marker = Dir() + "/marker" + std::to_string(number);
        // The script reports the path it was started by and its working folder, with a line feed
        // between and none at the end. Only the marker's plain path goes into the script, so the
        // awkward folder needs no escaping there.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n%s' \"$0\" \"$(pwd)\" > '" << marker << "'\n";
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

        const std::optional<std::string> text =
            DesktopEntryText(Launcher{"Kestrovane", "Kestrovane MiltiMedia", program, install, install + "/k.svg"});
        ASSERT_TRUE(text.has_value());
        const std::string launcher = Dir() + "/launcher" + std::to_string(number) + "/Kestrovane.desktop";
        ASSERT_TRUE(WriteLauncherFile(launcher, *text));
        EXPECT_EQ(DesktopFileProblems(launcher), "") << *text;
        if (haveGio) {
            // The second line must be the install folder, which the launcher carries as the
            // program's working folder.
            EXPECT_EQ(LaunchWithGio(launcher, marker), program + "\n" + install) << *text;
        }
    }
    // Skipped only after the loop, so every entry has been written and validated even without gio.
    if (!haveGio) GTEST_SKIP() << "gio is not installed: the launchers were validated, not started";
}

TEST_F(LaunchersTest, EntryHoldsTheFieldsOfTheLauncher) {
    const std::optional<std::string> text =
        DesktopEntryText(Launcher{"Kestrovane", "Kestrovane MiltiMedia", "/opt/k/kestrovane", "/home/u/Music",
                                  "/home/u/.local/share/icons/hicolor/scalable/apps/kestrovane.svg"});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Kestrovane\nComment=Kestrovane MiltiMedia\n"
              "Exec=/usr/bin/env -C /home/u/Music /opt/k/kestrovane\nTryExec=/opt/k/kestrovane\nPath=/home/u/Music\n"
              "Terminal=false\n"
              "Icon=/home/u/.local/share/icons/hicolor/scalable/apps/kestrovane.svg\n"
              "Categories=AudioVideo;Player;\n");
    // Without an icon file the launcher names none.
    const std::optional<std::string> plain = DesktopEntryText(Launcher{"K", "c", "/opt/k/k", "/tmp", ""});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->find("Icon="), std::string::npos);
    EXPECT_NE(plain->find("\nCategories=AudioVideo;Player;\n"), std::string::npos);
}

TEST_F(LaunchersTest, ALauncherThatOpensFilesListsItsTypesAndIsHandedTheFiles) {
    const std::string install = Dir() + "/inst dir";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(install)));
    const std::string program = install + "/kestro vane";
    const std::string marker = Dir() + "/marker";
    // Writes each argument it was given on a line of its own.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << marker << ".part'\n"
                           << "mv '" << marker << ".part' '" << marker << "'\n";
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::optional<std::string> text =
        DesktopEntryText(Launcher{"Kestrovane", "c", program, install, "", "audio/mpeg;video/mp4;", "Kestrovane"});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Kestrovane\nComment=c\n"
              "Exec=/usr/bin/env -C \"" +
                  install + "\" \"" + program + "\" %F\nTryExec=" + program + "\nPath=" + install +
                  "\nTerminal=false\n"
                  "Categories=AudioVideo;Player;\nMimeType=audio/mpeg;video/mp4;\nStartupWMClass=Kestrovane\n");
    const std::string launcher = Dir() + "/apps/Kestrovane.desktop";
    ASSERT_TRUE(WriteLauncherFile(launcher, *text));
    EXPECT_EQ(DesktopFileProblems(launcher), "") << *text;
    if (QStandardPaths::findExecutable("gio").isEmpty()) GTEST_SKIP() << "gio is not installed: validated, not started";
    // Two files, one with a space and a percent sign: each is one argument, as it is named.
    const std::string first = Dir() + "/a b%f.mp3";
    const std::string second = Dir() + "/c.mp4";
    WriteFile("a b%f.mp3", "a");
    WriteFile("c.mp4", "c");
    QProcess gio;
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.start("gio", {"launch", FromNativePath(launcher), FromNativePath(first), FromNativePath(second)});
    ASSERT_TRUE(gio.waitForFinished(20000));
    ASSERT_EQ(gio.exitCode(), 0) << gio.readAll().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!PathExists(marker) && waited.elapsed() < 20000) QThread::msleep(20);
    EXPECT_EQ(ReadPath(marker), first + "\n" + second + "\n");
}

TEST_F(LaunchersTest, PathsThatNoLauncherCanHoldAreRefused) {
    // The first path isn't valid UTF-8, and the others hold control characters. Not all of those
    // are refused: the tab and the line feed in the folder names above are accepted.
    for (const std::string program : {"/opt/\xff\xfe/k", "/opt/bell\a/k", "/opt/del\x7f/k"}) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(DesktopEntryText(Launcher{"Kestrovane", "c", program, "/tmp", ""}).has_value());
        // The same path given as the icon, with a harmless program, must also refuse the whole
        // entry rather than drop the icon.
        EXPECT_FALSE(DesktopEntryText(Launcher{"Kestrovane", "c", "/opt/k", "/tmp", program}).has_value());
    }
    // Through the program: no launcher and no message.
    MakeForm();
    form->FindSpecialFolders();
    form->CreateShortcut("/opt/\xff/kestrovane");
    EXPECT_FALSE(PathExists(DesktopLauncher()));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(LaunchersTest, CallsAlternateFromTheDesktopToTheMenu) {
    MakeForm();
    form->FindSpecialFolders();
    EXPECT_EQ(state.DesktopPath, DesktopFolderPath());
    EXPECT_EQ(state.ProgramsPath, MenuFolder());

    form->CreateShortcut("/opt/one");
    EXPECT_FALSE(state.ShortcutToDesktop);
    EXPECT_EQ(state.DesktopPath, DesktopLauncher());
    EXPECT_NE(ReadPath(DesktopLauncher()).find("\nTryExec=/opt/one\n"), std::string::npos);
    EXPECT_FALSE(PathExists(MenuLauncher()));

    // The menu folder does not exist yet: it is made.
    form->CreateShortcut("/opt/two");
    EXPECT_EQ(state.ProgramsPath, MenuLauncher());
    EXPECT_EQ(state.DesktopPath, MenuLauncher());
    EXPECT_NE(ReadPath(MenuLauncher()).find("\nTryExec=/opt/two\n"), std::string::npos);
    EXPECT_NE(ReadPath(DesktopLauncher()).find("\nTryExec=/opt/one\n"), std::string::npos);

    form->CreateShortcut("/opt/three");
    EXPECT_NE(ReadPath(MenuLauncher()).find("\nTryExec=/opt/three\n"), std::string::npos);
    EXPECT_NE(ReadPath(DesktopLauncher()).find("\nTryExec=/opt/one\n"), std::string::npos);

    form->FindSpecialFolders();
    EXPECT_EQ(state.DesktopPath, DesktopFolderPath());
    EXPECT_EQ(state.ProgramsPath, MenuFolder());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(LaunchersTest, BothLaunchersNameTheProgramsIconInstalledWithThem) {
    MakeForm();
    form->FindSpecialFolders();
    // Two calls are needed for the pair: the first writes the desktop launcher, the second the
    // menu's.
    form->CreateShortcut("/opt/k/kestrovane");
    form->CreateShortcut("/opt/k/kestrovane");
    const std::string icon = Home() + "/.local/share/icons/hicolor/scalable/apps/kestrovane.svg";
    for (const std::string& launcher : {DesktopLauncher(), MenuLauncher()}) {
        SCOPED_TRACE(launcher);
        // The line feeds on both sides make this match a whole line, not the start of a longer
        // path.
        EXPECT_NE(ReadPath(launcher).find("\nIcon=" + icon + "\n"), std::string::npos) << ReadPath(launcher);
        EXPECT_EQ(DesktopFileProblems(launcher), "");
    }
    // The icon is a whole SVG picture, readable by everyone as the user's
    // other files are, and not a program.
    const std::string svg = ReadPath(icon);
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(icon.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IXUSR, 0u);
}

TEST_F(LaunchersTest, WorkingFolderIsTheCurrentOneAtTheCall) {
    MakeForm();
    form->FindSpecialFolders();
    const std::string elsewhere = Dir() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(elsewhere)));
    // The folder changes after the form was made and the special folders were found, so a value
    // remembered from either moment would fail.
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    form->CreateShortcut("/opt/k/kestrovane");
    EXPECT_NE(ReadPath(DesktopLauncher()).find("\nPath=" + elsewhere + "\n"), std::string::npos);
}

TEST_F(LaunchersTest, LaunchersAreExecutableUnderAStrictUmask) {
    // Set before the form exists, so everything it writes falls under the mask. It is put back
    // before the first assertion, since an early return would leave it in force for the tests that
    // follow.
    const mode_t old = ::umask(077);
    MakeForm();
    form->FindSpecialFolders();
    form->CreateShortcut("/opt/k/kestrovane");
    form->CreateShortcut("/opt/k/kestrovane");
    ::umask(old);
    for (const std::string& launcher : {DesktopLauncher(), MenuLauncher()}) {
        SCOPED_TRACE(launcher);
        struct stat info {};
        ASSERT_EQ(::stat(launcher.c_str(), &info), 0);
        // 0777 without the bits of 077 is 0700: the owner may still run the launcher and nobody
        // else gets access.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// Without a desktop folder (a fresh account on many desktops has none) the
// user hears of it once, and the applications menu's launcher is made.
TEST_F(LaunchersTest, NoDesktopFolderMeansNoDesktopLauncher) {
    // Each case pairs a desktop setting with the entries the home folder must hold afterwards.
    // With "$HOME/" a launcher could land in the home folder itself, which the checks below rule
    // out.
    const struct {
        const char* what;
        const char* desktopDir;  // null: no user-dirs file at all
        std::vector<std::string> home;
    } cases[] = {
        {"desktop disabled: the home folder itself", "$HOME/", {".config", ".local", "Desktop"}},
        {"desktop folder missing", "$HOME/Missing Desktop", {".config", ".local", "Desktop"}},
        {"fresh account: no user-dirs file, no Desktop folder", nullptr, {".config", ".local"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is reused for every case, so the old form goes first, then the state, the
        // recorded prompts and the files that the case before could have left.
        form.reset();
        state = SharedState();
        prompts = ScriptedPrompts();
        ::unlink(MenuLauncher().c_str());
        // The last case removes the settings file and the Desktop folder. rmdir takes only an
        // empty folder, so it also depends on the earlier cases having put nothing there.
        if (c.desktopDir != nullptr) {
            SetDesktopDir(c.desktopDir);
        } else {
            ::unlink((Home() + "/.config/user-dirs.dirs").c_str());
            ::rmdir(DesktopFolderPath().c_str());
        }
        prompts.answers = {Prompts::Answer::Ok};
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);

        // Compared with a list of exactly one message, so a second report would fail as well.
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"Unable to find desktop directory."});
        EXPECT_TRUE(prompts.errors.empty());
        // Only the applications folder's parents are new in the home folder.
        EXPECT_EQ(Listing(Home()), c.home);
        EXPECT_FALSE(PathExists(Home() + "/Kestrovane.desktop"));
        EXPECT_FALSE(PathExists(DesktopLauncher()));
        EXPECT_EQ(DesktopFileProblems(MenuLauncher()), "");
        // The desktop path ends up naming the menu's launcher, as it does after an ordinary menu
        // call.
        EXPECT_EQ(state.DesktopPath, MenuLauncher());
        ::unlink(PathOf("Kestrovane.ini").c_str());
    }
}

// A launcher whose program has gone (the package removed) is no entry of the
// menu nor of "Open With": GLib refuses to load it, as every desktop does.
TEST_F(LaunchersTest, ALauncherWhoseProgramIsGoneStartsNothing) {
    ASSERT_TRUE(QDir().mkpath(FromNativePath(Dir() + "/bin")));
    const std::string program = Dir() + "/bin/kestrovane";
    WriteFile("bin/kestrovane", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    MakeForm();
    form->FindSpecialFolders();
    form->CreateShortcut(program);
    EXPECT_NE(ReadPath(DesktopLauncher()).find("\nTryExec=" + program + "\n"), std::string::npos)
        << ReadPath(DesktopLauncher());
    EXPECT_EQ(DesktopFileProblems(DesktopLauncher()), "");
    if (QStandardPaths::findExecutable("gio").isEmpty()) {
        // With CI set in the environment a missing gio is a failure, so the start can't go
        // unchecked there without notice.
        if (std::getenv("CI") != nullptr) FAIL() << "gio is not installed";
        GTEST_SKIP() << "gio is not installed: the launcher was validated, not loaded";
    }
    // What "gio launch" says of the launcher: empty when it started the program.
    const auto launch = [&] {
        QProcess gio;
        gio.setProcessChannelMode(QProcess::MergedChannels);
        gio.start("gio", {"launch", QFile::decodeName(DesktopLauncher().c_str())});
        // Spelled out as std::string because both return statements of the lambda must have the
        // same type.
        if (!gio.waitForFinished(20000)) return std::string("gio did not end");
        return gio.exitCode() == 0 ? std::string() : gio.readAll().toStdString();
    };
    // Shows that the entry loads while the program exists, so the refusal below can come only from
    // its removal.
    EXPECT_EQ(launch(), "");
    ASSERT_EQ(::unlink(program.c_str()), 0);
    EXPECT_NE(launch().find("Unable to load application information"), std::string::npos) << launch();
}

// A first run in another folder (a start named it, or the settings there
// were removed) does not take the user's launchers from the folder they
// start the player in; launchers of this folder are brought up to date.
TEST_F(LaunchersTest, LaunchersThatStartThePlayerElsewhereAreKept) {
    MakeForm();
    form->FindSpecialFolders();
    form->CreateShortcut("/opt/k/kestrovane");
    form->CreateShortcut("/opt/k/kestrovane");
    const std::string desktop = ReadPath(DesktopLauncher());
    const std::string menu = ReadPath(MenuLauncher());
    ASSERT_NE(menu.find("\nPath=" + CurrentDirectory() + "\n"), std::string::npos) << menu;

    const std::string elsewhere = Dir() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(elsewhere)));
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    form->FindSpecialFolders();
    state.ShortcutToDesktop = true;
    form->CreateShortcut("/opt/new/kestrovane");
    form->CreateShortcut("/opt/new/kestrovane");
    EXPECT_EQ(ReadPath(DesktopLauncher()), desktop);
    EXPECT_EQ(ReadPath(MenuLauncher()), menu);

    // Back in the launchers' own folder, a first run writes them anew.
    ASSERT_EQ(::chdir(Dir().c_str()), 0);
    state.ShortcutToDesktop = true;
    form->CreateShortcut("/opt/new/kestrovane");
    form->CreateShortcut("/opt/new/kestrovane");
    EXPECT_NE(ReadPath(DesktopLauncher()).find("\nTryExec=/opt/new/kestrovane\n"), std::string::npos);
    EXPECT_NE(ReadPath(MenuLauncher()).find("\nTryExec=/opt/new/kestrovane\n"), std::string::npos);
}

// An environment variable set for the life of the object, then put back.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        qputenv(name, value.c_str());
    }
    ~EnvironmentVariable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    QByteArray old_;
};

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > milliseconds) return false;
        QThread::msleep(20);
    }
    return true;
}

// The value of key in the [Desktop Entry] group of the launcher's text.
std::string KeyOf(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "(none)";
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// What a tool of the desktop says and how it ends, run as a desktop session
// runs it: with the test's HOME and XDG folders, a display, no desktop named
// unless desktop is given, and nothing of the desktop the tests themselves
// may run in.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};
ToolRun RunDesktopTool(const QString& tool, const QStringList& arguments, const char* desktop = nullptr) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
          "KDE_SESSION_VERSION", "XDG_SESSION_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "XDG_DATA_DIRS"}) {
        environment.remove(name);
    }
    if (desktop != nullptr) environment.insert("XDG_CURRENT_DESKTOP", desktop);
    // A session names its display, and xdg-open asks the launchers only
    // when there is one: here a Wayland session's, as sway's, with no X
    // display beside it. Nothing started here connects to it.
    environment.insert("WAYLAND_DISPLAY", "wayland-kestrovane-none");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    ToolRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.output = tool.toStdString() + " did not end";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll().toStdString();
    return run;
}

// Whether a tool is here to be run; under CI a missing tool fails the case.
bool HaveTool(const char* tool) {
    if (!QStandardPaths::findExecutable(tool).isEmpty()) return true;
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << tool << " is not installed";
    return false;
}

// Exec lines: quoted only where the desktop-entry rules require it, so that
// the usual paths come out as plain words that xdg-open reads too; the
// folder is in the line itself, for openers that pass over Path.
TEST_F(LaunchersTest, ExecLinesQuoteOnlyWhatTheRulesRequire) {
    const struct {
        const char* program;
        const char* folder;
        const char* exec;
    } cases[] = {
        {"/usr/bin/kestrovane", "/home/viewer", "/usr/bin/env -C /home/viewer /usr/bin/kestrovane"},
        {"/opt/k-1.0/kestrovane", "/home/v/caf\xc3\xa9+x,y@z",
         "/usr/bin/env -C /home/v/caf\xc3\xa9+x,y@z /opt/k-1.0/kestrovane"},
        {"/opt/k/kestrovane", "/home/v/My Loops", "/usr/bin/env -C \"/home/v/My Loops\" /opt/k/kestrovane"},
        {"/opt/100%/k", "/home/v", "/usr/bin/env -C /home/v /opt/100%%/k"},
        {"/opt/$HOME/k", "/home/v", "/usr/bin/env -C /home/v \"/opt/\\\\$HOME/k\""},
        {"/opt/a\"b/k", "/home/v", "/usr/bin/env -C /home/v \"/opt/a\\\\\"b/k\""},
        {"/opt/k[1]/k", "/home/v", "/usr/bin/env -C /home/v \"/opt/k[1]/k\""},
        {"/opt/it's/k", "/home/v;rm", "/usr/bin/env -C \"/home/v;rm\" \"/opt/it's/k\""},
        // env would take a program with "=" for a variable: the shell starts it,
        // the folder and the program its arguments, not its words.
        {"/opt/a=b/k", "/home/v",
         "/bin/sh -c \"cd \\\\\"\\\\$1\\\\\" && shift && exec \\\\\"\\\\$@\\\\\"\" sh /home/v /opt/a=b/k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(DesktopEntryExec(c.program, c.folder), c.exec);
    }
}

// The user's launcher takes the installed launcher's place in the menu: it
// says what that one says of the player, read from it; where none is
// installed (a build folder), what the installed one would say.
TEST_F(LaunchersTest, TheUsersLauncherCarriesWhatTheInstalledOneCarries) {
    const std::string system = Dir() + "/system";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(system + "/applications")));
    std::ofstream(system + "/applications/Kestrovane.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kestrovane\nGenericName=Loop Player\n"
           "GenericName[de]=Schleifenspieler\nExec=kestrovane %F\nTryExec=kestrovane\n"
           "Categories=AudioVideo;Video;\nKeywords=loop;screen;\nStartupNotify=true\n"
           "MimeType=video/x-only-this;audio/x-and-this;\n\n[Desktop Action Other]\nName=Other\nMimeType=x/y;\n";
    const std::string empty = Dir() + "/no-system";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(empty + "/applications")));
    const struct {
        const char* what;
        std::string dataDirs;
        std::map<std::string, std::string> keys;
    } cases[] = {
        {"installed",
         empty + ":" + system,
         {{"GenericName", "Loop Player"},
          {"Categories", "AudioVideo;Video;"},
          {"Keywords", "loop;screen;"},
          {"StartupNotify", "true"},
          {"MimeType", "video/x-only-this;audio/x-and-this;"},
          {"TryExec", "/opt/k/kestrovane"}}},
        {"none installed",
         empty,
         {{"GenericName", "Media Player"},
          {"Categories", "AudioVideo;Player;Audio;Video;"},
          {"StartupNotify", "true"},
          {"TryExec", "/opt/k/kestrovane"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EnvironmentVariable dataDirs("XDG_DATA_DIRS", c.dataDirs);
        form.reset();
        state = SharedState();
        ::unlink(DesktopLauncher().c_str());
        ::unlink(MenuLauncher().c_str());
        MakeForm();
        form->FindSpecialFolders();
        form->CreateShortcut("/opt/k/kestrovane");
        form->CreateShortcut("/opt/k/kestrovane");
        for (const std::string& launcher : {DesktopLauncher(), MenuLauncher()}) {
            SCOPED_TRACE(launcher);
            const std::string text = ReadPath(launcher);
            for (const auto& [key, value] : c.keys) EXPECT_EQ(KeyOf(text, key), value) << key;
            EXPECT_EQ(DesktopFileProblems(launcher), "");
        }
    }
    // Without an installed launcher the types are the player's whole list,
    // the one the installed launcher is made with.
    const std::string built = ReadPath(MenuLauncher());
    for (const char* type : {"video/mp4;", "audio/mpeg;", "video/x-matroska;", "audio/flac;"}) {
        EXPECT_NE(KeyOf(built, "MimeType").find(type), std::string::npos) << type;
    }
    EXPECT_NE(KeyOf(built, "Keywords").find("video;"), std::string::npos);
}

class DesktopOpenersTest : public LaunchersTest {
protected:
    // A stand-in for the player: it writes the folder it was started in and
    // each argument on a line of its own into the marker, whole.
    void SetUp() override {
        LaunchersTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(FromNativePath(Dir() + "/bin")));
        program = Dir() + "/bin/kestrovane";
        marker = Dir() + "/started";
        std::ofstream(program) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << marker
                               << ".part'\nmv '" << marker << ".part' '" << marker << "'\n";
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        // The smallest file that both GLib and file(1) take for an MP4 clip.
        clip = Dir() + "/Videos/clip.mp4";
        ASSERT_TRUE(QDir().mkpath(FromNativePath(Dir() + "/Videos")));
        std::ofstream(clip, std::ios::binary) << std::string(
            "\0\0\0\x18"
            "ftypisom\0\0\0\0isommp41",
            24);
        startFolder = Dir() + "/loops";
        ASSERT_TRUE(QDir().mkpath(FromNativePath(startFolder)));
    }
    std::string Cache() const { return MenuFolder() + "/mimeinfo.cache"; }
    bool CacheNamesThePlayer() const {
        return ReadPath(Cache()).find("\nvideo/mp4=Kestrovane.desktop;") != std::string::npos;
    }
    // The first start's launchers, made in the start-up folder.
    void FirstStart() {
        ASSERT_EQ(::chdir(startFolder.c_str()), 0);
        MakeForm();
        form->FindSpecialFolders();
        form->CreateShortcut(program);
        form->CreateShortcut(program);
        ASSERT_EQ(::chdir(Dir().c_str()), 0);
    }
    // What the stand-in was started with by an opener, the marker cleared first.
    std::string Opened(const QString& tool, const QStringList& arguments, const char* desktop = nullptr) {
        ::unlink(marker.c_str());
        const ToolRun run = RunDesktopTool(tool, arguments, desktop);
        if (run.exitCode != 0)
            return tool.toStdString() + " ended with " + std::to_string(run.exitCode) + ": " + run.output;
        if (!WaitFor([&] { return PathExists(marker); })) return "nothing started";
        return ReadPath(marker);
    }
    std::string program, marker, clip, startFolder;
};

// After the first start, "Open With" and the openers of every desktop find
// the player through the user's launcher, which hides the installed one:
// the desktop's cache of types is made beside it, and its Exec line is read
// alike by GLib and by xdg-open's own reading (openbox, i3, sway).
TEST_F(DesktopOpenersTest, TheFirstStartsLauncherOpensClipsThroughEveryOpener) {
    if (!HaveTool("update-desktop-database") || !HaveTool("gio")) GTEST_SKIP() << "desktop-file-utils or gio missing";
    FirstStart();
    ASSERT_TRUE(WaitFor([&] { return CacheNamesThePlayer(); })) << ReadPath(Cache());
    // Nothing beside the desktop's launcher: the cache belongs to the menu.
    EXPECT_EQ(Listing(DesktopFolderPath()), std::vector<std::string>{"Kestrovane.desktop"});

    const ToolRun mime = RunDesktopTool("gio", {"mime", "video/mp4"});
    EXPECT_EQ(mime.exitCode, 0);
    EXPECT_NE(mime.output.find("Default application for \xe2\x80\x9cvideo/mp4\xe2\x80\x9d: Kestrovane.desktop"),
              std::string::npos)
        << mime.output;
    const std::string expected = startFolder + "\n" + clip + "\n";
    EXPECT_EQ(Opened("gio", {"open", FromNativePath(clip)}), expected);
    if (!HaveTool("xdg-open")) GTEST_SKIP() << "xdg-utils is not installed: gio checked, xdg-open not";
    EXPECT_EQ(Opened("xdg-open", {FromNativePath(clip)}), expected) << "a desktop without its own opener";
    EXPECT_EQ(Opened("xdg-open", {FromNativePath(clip)}, "GNOME"), expected) << "GNOME";
}

// Where desktop-file-utils is not installed the launchers are made all the
// same, and nobody hears of the cache.
TEST_F(DesktopOpenersTest, WithoutTheCachesToolTheLaunchersAreStillMade) {
    const std::string bare = Dir() + "/bare-path";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(bare)));
    {
        const EnvironmentVariable path("PATH", bare);
        FirstStart();
    }
    EXPECT_EQ(DesktopFileProblems(DesktopLauncher()), "");
    EXPECT_EQ(DesktopFileProblems(MenuLauncher()), "");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_FALSE(PathExists(Cache()));
}

// A later start brings the launchers of its folder and program, as an older
// version wrote them, to what this one writes, and makes the cache anew;
// a launcher of another folder is the user's and stays as it is.
TEST_F(DesktopOpenersTest, ALaterStartBringsAnOlderLauncherUpToDate) {
    if (!HaveTool("update-desktop-database")) GTEST_SKIP() << "desktop-file-utils missing";
    const std::string self = OwnProgramFile();
    const auto older = [&](const std::string& folder) {
        return "[Desktop Entry]\nType=Application\nName=Kestrovane\nComment=Kestrovane MiltiMedia\nExec=\"" + self +
               "\" %F\nTryExec=" + self + "\nPath=" + folder +
               "\nTerminal=false\nCategories=AudioVideo;Player;\nMimeType=video/mp4;\n";
    };
    const struct {
        const char* what;
        std::string folder;
        bool rewritten;
    } cases[] = {{"this folder", Dir(), true}, {"another folder", startFolder, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        ::unlink(Cache().c_str());
        ASSERT_TRUE(WriteLauncherFile(MenuLauncher(), older(c.folder)));
        ASSERT_TRUE(WriteLauncherFile(DesktopLauncher(), older(c.folder)));
        WriteFile("Kestrovane.ini", "none\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n");
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);
        EXPECT_TRUE(prompts.questions.empty());
        for (const std::string& launcher : {MenuLauncher(), DesktopLauncher()}) {
            SCOPED_TRACE(launcher);
            const std::string text = ReadPath(launcher);
            if (c.rewritten) {
                EXPECT_EQ(KeyOf(text, "Exec"), DesktopEntryExec(self, Dir()) + " %F");
                EXPECT_EQ(KeyOf(text, "GenericName"), "Media Player");
                EXPECT_EQ(DesktopFileProblems(launcher), "");
            } else {
                EXPECT_EQ(text, older(c.folder));
            }
        }
        if (c.rewritten) {
            EXPECT_TRUE(WaitFor([&] { return CacheNamesThePlayer(); })) << ReadPath(Cache());
        }
    }
}

class StartAtLoginTest : public LaunchersTest {
protected:
    std::string Entry() const { return Home() + "/.config/autostart/Kestrovane.desktop"; }
    void FirstStart() {
        prompts.answers = {Prompts::Answer::Ok};
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);
        ASSERT_TRUE(prompts.errors.empty());
    }
    std::string Caption() const { return form->StartatLogin1->text().toStdString(); }
};

// Nothing starts the player at login until the user asks for it: the item
// writes the session's autostart entry, and takes it away again.
TEST_F(StartAtLoginTest, TheItemWritesAndRemovesTheAutostartEntry) {
    FirstStart();
    ASSERT_EQ(form->StartatLogin1->parent(), form->StartUpOptions1);
    EXPECT_FALSE(PathExists(Entry()));
    EXPECT_EQ(Caption(), "Start at Login");

    form->StartatLogin1->trigger();
    ASSERT_TRUE(PathExists(Entry()));
    EXPECT_EQ(Caption(), "Don't Start at Login");
    const std::string text = ReadPath(Entry());
    // The player, in its start-up folder, with no file to open.
    EXPECT_EQ(KeyOf(text, "Exec"), DesktopEntryExec(OwnProgramFile(), Dir()));
    EXPECT_EQ(KeyOf(text, "Path"), Dir());
    EXPECT_EQ(KeyOf(text, "TryExec"), OwnProgramFile());
    EXPECT_EQ(KeyOf(text, "MimeType"), "(none)");
    EXPECT_EQ(DesktopFileProblems(Entry()), "");
    struct stat info {};
    ASSERT_EQ(::stat(Entry().c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    // The settings file is not where the choice is kept.
    EXPECT_EQ(ReadFile("Kestrovane.ini"), "none\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n");

    form->StartatLogin1->trigger();
    EXPECT_FALSE(PathExists(Entry()));
    EXPECT_EQ(Caption(), "Start at Login");
    EXPECT_TRUE(prompts.errors.empty());
}

// The caption says what the entry's presence says when the menu opens: a
// later start, or an entry the user removed with the desktop's own tools.
TEST_F(StartAtLoginTest, TheCaptionFollowsTheEntry) {
    FirstStart();
    form->StartatLogin1->trigger();
    ASSERT_TRUE(PathExists(Entry()));
    const struct {
        const char* what;
        bool present;
        const char* caption;
    } cases[] = {{"removed elsewhere", false, "Start at Login"}, {"written again", true, "Don't Start at Login"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.present) {
            std::ofstream(Entry()) << "[Desktop Entry]\nType=Application\nName=Kestrovane\nExec=kestrovane\n";
        } else {
            ::unlink(Entry().c_str());
        }
        emit form->StartUpOptions1->aboutToShow();
        EXPECT_EQ(Caption(), c.caption);
        // The next click does the opposite of what the entry says now.
        form->StartatLogin1->trigger();
        EXPECT_EQ(PathExists(Entry()), !c.present);
        form->StartatLogin1->trigger();
        EXPECT_EQ(PathExists(Entry()), c.present);
    }
}

// What the session's start makes of the entry: systemd's generator (GNOME
// and Plasma on systemd start autostart entries as its units) and dex (a
// session without it), each reading the folder as it does at login; dex
// in its dry run, so nothing is started here.
TEST_F(StartAtLoginTest, TheSessionsStartReadsTheEntry) {
    FirstStart();
    form->StartatLogin1->trigger();
    ASSERT_TRUE(PathExists(Entry()));
    const std::string command = OwnProgramFile();
    const char* generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    if (::access(generator, X_OK) != 0) {
        if (std::getenv("CI") != nullptr) ADD_FAILURE() << generator << " is not installed";
    } else {
        const std::string units = Dir() + "/units";
        ASSERT_TRUE(QDir().mkpath(FromNativePath(units)));
        const EnvironmentVariable dirs("XDG_CONFIG_DIRS", Dir() + "/no-system-config");
        const ToolRun run =
            RunDesktopTool(generator, {FromNativePath(units), FromNativePath(units), FromNativePath(units)});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string unit = ReadPath(units + "/app-Kestrovane@autostart.service");
        EXPECT_NE(unit.find("\nExecStart=:/usr/bin/env -C " + Dir() + " " + command + "\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nWorkingDirectory=-" + Dir() + "\n"), std::string::npos) << unit;
        EXPECT_TRUE(PathExists(units + "/xdg-desktop-autostart.target.wants/app-Kestrovane@autostart.service"));
    }
    if (!HaveTool("dex")) return;
    const ToolRun dex = RunDesktopTool(
        "dex", {"--autostart", "--dry-run", "--search-paths", FromNativePath(Home() + "/.config/autostart")});
    EXPECT_EQ(dex.exitCode, 0) << dex.output;
    EXPECT_NE(dex.output.find("/usr/bin/env -C " + Dir() + " " + command), std::string::npos) << dex.output;
}

// An autostart folder that cannot be made is said in plain words, and
// nothing else is lost.
TEST_F(StartAtLoginTest, AnAutostartFolderThatCannotBeMadeIsSaid) {
    FirstStart();
    WriteFile("home/.config/autostart", "not a folder");
    const std::string settings = ReadFile("Kestrovane.ini");
    form->StartatLogin1->trigger();
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_NE(prompts.errors[0].find("Cannot create file " + Entry()), std::string::npos) << prompts.errors[0];
    EXPECT_EQ(Caption(), "Start at Login");
    EXPECT_EQ(ReadFile("home/.config/autostart"), "not a folder");
    EXPECT_EQ(ReadFile("Kestrovane.ini"), settings);
}

}  // namespace
}  // namespace kestrovane::test
