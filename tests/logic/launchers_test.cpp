// The launchers: valid desktop entries that start the program wherever it
// lies, the alternation between the desktop and the applications menu, and
// what happens when there is no desktop folder.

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
    // The whole text is compared, so the order of the keys counts and an extra key fails the test.
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Kestrovane\nComment=Kestrovane MiltiMedia\n"
              "Exec=\"/opt/k/kestrovane\"\nTryExec=/opt/k/kestrovane\nPath=/home/u/Music\nTerminal=false\n"
              "Icon=/home/u/.local/share/icons/hicolor/scalable/apps/kestrovane.svg\n"
              "Categories=AudioVideo;Player;\n");
    // Without an icon file the launcher names none.
    const std::optional<std::string> plain = DesktopEntryText(Launcher{"K", "c", "/opt/k/k", "/tmp", ""});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->find("Icon="), std::string::npos);
    // The line feed in front shows that leaving the icon out doesn't run the next key into the
    // line before it.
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
    // Unlike the five-value launchers above, this one also gives file types and a window class;
    // the entry then gains %F, MimeType and StartupWMClass.
    const std::optional<std::string> text =
        DesktopEntryText(Launcher{"Kestrovane", "c", program, install, "", "audio/mpeg;video/mp4;", "Kestrovane"});
    ASSERT_TRUE(text.has_value());
    // The program's path has spaces: Exec puts it in quotes, while TryExec and Path carry it bare.
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Kestrovane\nComment=c\n"
              "Exec=\"" +
                  program + "\" %F\nTryExec=" + program + "\nPath=" + install +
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
    // Both files go to gio in one call. The script replaces the marker on each run, so two lines
    // in it also mean that one run received both.
    gio.start("gio", {"launch", FromNativePath(launcher), FromNativePath(first), FromNativePath(second)});
    ASSERT_TRUE(gio.waitForFinished(20000));
    ASSERT_EQ(gio.exitCode(), 0) << gio.readAll().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!PathExists(marker) && waited.elapsed() < 20000) QThread::msleep(20);
    // No further pause is needed: the script writes a .part file and renames it when finished, so
    // a marker that exists is complete.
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
    // Before any call both paths name folders; a call replaces them with the file it wrote.
    EXPECT_EQ(state.DesktopPath, DesktopFolderPath());
    EXPECT_EQ(state.ProgramsPath, MenuFolder());

    form->CreateShortcut("/opt/one");
    // The first call goes to the desktop and clears this flag, which sends later calls to the
    // menu.
    EXPECT_FALSE(state.ShortcutToDesktop);
    EXPECT_EQ(state.DesktopPath, DesktopLauncher());
    EXPECT_NE(ReadPath(DesktopLauncher()).find("Exec=\"/opt/one\" %F\n"), std::string::npos);
    EXPECT_FALSE(PathExists(MenuLauncher()));

    // The menu folder does not exist yet: it is made.
    form->CreateShortcut("/opt/two");
    EXPECT_EQ(state.ProgramsPath, MenuLauncher());
    // The menu call stores its file in both paths, so DesktopPath no longer names the desktop
    // launcher.
    EXPECT_EQ(state.DesktopPath, MenuLauncher());
    EXPECT_NE(ReadPath(MenuLauncher()).find("Exec=\"/opt/two\" %F\n"), std::string::npos);
    EXPECT_NE(ReadPath(DesktopLauncher()).find("Exec=\"/opt/one\" %F\n"), std::string::npos);

    // A third call doesn't go back to the desktop: the flag is still false, so the menu launcher
    // is rewritten and the desktop one keeps /opt/one.
    form->CreateShortcut("/opt/three");
    EXPECT_NE(ReadPath(MenuLauncher()).find("Exec=\"/opt/three\" %F\n"), std::string::npos);
    EXPECT_NE(ReadPath(DesktopLauncher()).find("Exec=\"/opt/one\" %F\n"), std::string::npos);

    // Looking the folders up again turns both paths from files back into folders.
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
    // The rest of the test rests on this: a launcher's Path is the folder it was made in, and that
    // tells whose launcher it is.
    ASSERT_NE(menu.find("\nPath=" + CurrentDirectory() + "\n"), std::string::npos) << menu;

    const std::string elsewhere = Dir() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(FromNativePath(elsewhere)));
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    // Together with the flag set next this puts the state back to that of a first run; with the
    // flag still false both calls would go to the menu.
    form->FindSpecialFolders();
    state.ShortcutToDesktop = true;
    form->CreateShortcut("/opt/new/kestrovane");
    form->CreateShortcut("/opt/new/kestrovane");
    // Whole contents are compared, so not even the program's path may change while the current
    // folder differs from the launcher's.
    EXPECT_EQ(ReadPath(DesktopLauncher()), desktop);
    EXPECT_EQ(ReadPath(MenuLauncher()), menu);

    // Back in the launchers' own folder, a first run writes them anew.
    ASSERT_EQ(::chdir(Dir().c_str()), 0);
    state.ShortcutToDesktop = true;
    form->CreateShortcut("/opt/new/kestrovane");
    form->CreateShortcut("/opt/new/kestrovane");
    // The same two calls now replace both files, since Path and the current folder agree again.
    EXPECT_NE(ReadPath(DesktopLauncher()).find("Exec=\"/opt/new/kestrovane\" %F\n"), std::string::npos);
    EXPECT_NE(ReadPath(MenuLauncher()).find("Exec=\"/opt/new/kestrovane\" %F\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrovane::test
