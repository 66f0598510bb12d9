// Uninstall: after a confirmation, the settings file, the listed playlists,
// both launchers and their icon, and the entry that starts the player at
// login go; nothing else on disk or in memory changes.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "file_system_helpers.h"
#include "platform/widgets/list_box.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Runs the form's Uninstall action on a scratch folder and checks what is left on disk and in
// memory. Install makes the starting point through a real FormCreate, then a test queues its
// answer in prompts.answers and triggers Uninstall1. The answer has to be queued first, because
// the question is asked before trigger() returns. Listing shows everything below "home" as that
// one entry, so launchers, icon and login entry are checked by path as well.
class UninstallTest : public FormTest {
protected:
    std::string DesktopLauncher() const { return Dir() + "/home/Desktop/Kestrovane.desktop"; }
    std::string MenuLauncher() const { return Dir() + "/home/.local/share/applications/Kestrovane.desktop"; }
    std::string Icon() const { return Dir() + "/home/.local/share/icons/hicolor/scalable/apps/kestrovane.svg"; }
    std::string Autostart() const { return Dir() + "/home/.config/autostart/Kestrovane.desktop"; }
    std::string MenuCache() const { return Dir() + "/home/.local/share/applications/mimeinfo.cache"; }
    // F_OK asks only whether the path resolves, not whether it can be read; a link whose target is
    // gone counts as absent.
    bool PathExists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

    // A first run with two saved playlists in the folder, then a playlist
    // saved under a new name and another file.
    void Install() {
        WriteFile("Rock.plt", "/music/r.mp3\r\n");
        WriteFile("Jazz.plt", "/music/j.mp3\r\n");
        // The first run asks a question of its own, so its Ok has to be waiting before FormCreate.
        prompts.answers = {Prompts::Answer::Ok};
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);
        ASSERT_TRUE(prompts.errors.empty());
        ASSERT_EQ(form->ListBox2->Count(), 2);
        ASSERT_TRUE(PathExists(DesktopLauncher()));
        ASSERT_TRUE(PathExists(MenuLauncher()));
        ASSERT_TRUE(PathExists(Icon()));
        // Written after FormCreate filled ListBox2, so this playlist is on disk but not in the
        // list. Uninstall goes by the list, not by the ending, and has to leave it.
        WriteFile("Later.plt", "/music/l.mp3\r\n");
        WriteFile("notes.txt", "mine");
        // Drops the first run's question, so that a test can count Uninstall's alone.
        prompts.questions.clear();
    }
};

TEST_F(UninstallTest, CancelRemovesNothing) {
    Install();
    const std::vector<std::string> before = Listing(Dir());
    prompts.answers = {Prompts::Answer::Cancel};
    form->Uninstall1->trigger();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].caption, "Uninstall Kestrovane?");
    EXPECT_EQ(prompts.questions[0].text, "To completely uninstall Kestrovane click \"OK\"");
    EXPECT_EQ(Listing(Dir()), before);
    EXPECT_TRUE(PathExists(DesktopLauncher()));
    EXPECT_TRUE(PathExists(MenuLauncher()));
    EXPECT_TRUE(PathExists(Icon()));
}

TEST_F(UninstallTest, OkRemovesSettingsListedPlaylistsAndLaunchersOnly) {
    Install();
    const std::string settings = state.Settings.Text();
    form->show();
    prompts.answers = {Prompts::Answer::Ok};
    form->Uninstall1->trigger();
    ProcessEvents();

    // The whole listing is compared, so a file left behind fails as surely as one removed by
    // mistake. Capitals sort before small letters, hence "Later.plt" before "home".
    EXPECT_EQ(Listing(Dir()), (std::vector<std::string>{"Later.plt", "home", "notes.txt"}));
    EXPECT_FALSE(PathExists(DesktopLauncher()));
    EXPECT_FALSE(PathExists(MenuLauncher()));
    EXPECT_FALSE(PathExists(Icon()));
    EXPECT_TRUE(PathExists(Dir() + "/home/Desktop"));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.errors.empty());
    // Memory is as it was: the chooser still names the removed playlists.
    EXPECT_EQ(state.Settings.Text(), settings);
    EXPECT_EQ(form->ListBox2->Count(), 2);
    // The program runs on.
    EXPECT_TRUE(form->isVisible());
}

// The player no longer starts at login, and the menu's cache no longer
// sends "Open With" to the launcher that went.
TEST_F(UninstallTest, OkAlsoRemovesTheAutostartEntry) {
    Install();
    form->StartatLogin1->trigger();
    ASSERT_TRUE(PathExists(Autostart()));
    // A neighbour in the same folder: only the player's own entry may go, not the folder's
    // contents.
    WriteFile("home/.config/autostart/other.desktop", "[Desktop Entry]\nType=Application\nName=O\nExec=o\n");
    prompts.answers = {Prompts::Answer::Ok};
    form->Uninstall1->trigger();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_FALSE(PathExists(Autostart()));
    EXPECT_TRUE(PathExists(Dir() + "/home/.config/autostart/other.desktop"));
    // The cache can be checked only where this tool is installed. The checks above have run by
    // then, so a skip loses the cache part alone, and on CI a missing tool is a failure.
    if (QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "desktop-file-utils is not installed";
        GTEST_SKIP() << "desktop-file-utils is not installed: the menu's cache was not checked";
    }
    // Reads the file anew at each call. A missing file reads as empty text, which would pass for a
    // cache without the launcher, so the loop below asks for the file's existence too.
    const auto cache = [&] {
        std::ifstream in(MenuCache());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    QElapsedTimer waited;
    waited.start();
    while ((!PathExists(MenuCache()) || cache().find("Kestrovane.desktop") != std::string::npos) &&
           waited.elapsed() < 20000) {
        // Sleeps without handling Qt events, so the cache has to be brought up to date without
        // help from this thread's event loop.
        QThread::msleep(20);
    }
    EXPECT_TRUE(PathExists(MenuCache()));
    EXPECT_EQ(cache().find("Kestrovane.desktop"), std::string::npos) << cache();
}

TEST_F(UninstallTest, FilesAlreadyGoneAreSkipped) {
    Install();
    ::unlink(PathOf("Rock.plt").c_str());
    ::unlink(DesktopLauncher().c_str());
    prompts.answers = {Prompts::Answer::Ok};
    form->Uninstall1->trigger();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(Listing(Dir()), (std::vector<std::string>{"Later.plt", "home", "notes.txt"}));
    EXPECT_FALSE(PathExists(MenuLauncher()));
}

TEST_F(UninstallTest, PlaybackGoesOn) {
    Install();
    WriteFile("a.wav", "");
    SetPlaylist({"a.wav"});
    form->PlayNext();
    // Counted once the clip is playing, so that one more engine call made by Uninstall shows.
    const size_t calls = media.calls.size();
    prompts.answers = {Prompts::Answer::Ok};
    form->Uninstall1->trigger();
    ProcessEvents();
    EXPECT_TRUE(state.Playing);
    EXPECT_TRUE(media.playing);
    EXPECT_EQ(media.calls.size(), calls);
    EXPECT_EQ(state.Playlist.Count(), 1);
}

TEST_F(UninstallTest, NextStartIsAFirstRunUnlessASaveCameBetween) {
    Install();
    prompts.answers = {Prompts::Answer::Ok};
    form->Uninstall1->trigger();
    ASSERT_FALSE(Exists("Kestrovane.ini"));

    // A toggle writes the settings file again.
    form->AutoPlay1->trigger();
    EXPECT_EQ(ReadFile("Kestrovane.ini"), "none\r\ntrue\r\nnone\r\nnone\r\nnone\r\nnone\r\n");

    // Without one, the next start asks again.
    ::unlink(PathOf("Kestrovane.ini").c_str());
    // The old form goes before its state and prompts are replaced, so the second FormCreate starts
    // with nothing left from the first run but the files on disk.
    form.reset();
    state = SharedState();
    prompts = ScriptedPrompts();
    prompts.answers = {Prompts::Answer::Ok};
    MakeForm();
    form->Guarded(&TKestrovane::FormCreate);
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(PathExists(DesktopLauncher()));
    EXPECT_TRUE(PathExists(MenuLauncher()));
}

}  // namespace
}  // namespace kestrovane::test
