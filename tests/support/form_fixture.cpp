/*
 * Gives each test a private home folder and a form built on replaceable services. SetUp moves the
 * process into a temporary folder, the test calls one of the two makers, and TearDown destroys the
 * form before the folder goes. The form owns the services handed to it, while the fixture keeps
 * plain pointers to the fakes.
 */
#include "support/form_fixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>

#include "media/mpv/backend.h"
#include "platform/paths.h"
#include "playback/play_sequence.h"

namespace kestrovane::test {

void FormTest::SetUp() {
    temp_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(temp_->isValid());
    // The canonical path, as getcwd reports it.
    dir_ = ToNativePath(QDir(temp_->path()).canonicalPath());
    // Read before the chdir, since TearDown goes back to it.
    oldCwd_ = CurrentDirectory();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    oldHome_ = qgetenv("HOME");
    const std::string home = dir_ + "/home";
    QDir().mkpath(FromNativePath(home + "/Desktop"));
    // The folder must exist before user-dirs.dirs is written below, as a file stream creates no
    // folders.
    QDir().mkpath(FromNativePath(home + "/.config"));
    qputenv("HOME", home.c_str());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").c_str());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").c_str());
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
}

void FormTest::TearDown() {
    // The form goes first, while the folder, the environment and the Script its backend refers to
    // still stand.
    form.reset();
    ProcessEvents();
    // Empty when SetUp stopped before reading it.
    if (!oldCwd_.empty()) {
        EXPECT_EQ(::chdir(oldCwd_.c_str()), 0) << "back to " << oldCwd_;
    }
    qputenv("HOME", oldHome_);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    temp_.reset();
}

TKestrovane& FormTest::MakeForm(Options options) {
    FormServices services;
    services.prompts = options.qtPrompts ? nullptr : &prompts;
    auto fake = std::make_unique<FakeMediaBackend>(media);
    // Taken before the move; valid only as long as the form keeps the backend.
    backend = fake.get();
    services.media = std::move(fake);
    const bool withPanels = options.withPanels;
    // Runs when the form asks for panels, so panels is not set before then. withPanels is copied
    // because options ends with this call.
    services.findPanels = [this, withPanels]() -> std::unique_ptr<DesktopPanels> {
        if (!withPanels) return nullptr;
        auto found = std::make_unique<FakePanels>();
        panels = found.get();
        return found;
    };
    // Throwing keeps the code after the exit from running, as a real exit would, and hands the
    // test the code.
    services.exitProcess = [](int code) { throw ProcessExit{code}; };
    form = std::make_unique<TKestrovane>(state, std::move(services));
    // The fake's clips take no time of their own: rounds go at its pace
    // (the pace of rounds has a case of its own).
    form->Sequence().SetShortestRound(std::chrono::milliseconds(0));
    if (options.stopSplash) form->Timer1->stop();
    return *form;
}

// The media script has no effect on this form, and backend is not set here.
TKestrovane& FormTest::MakeFormWithMpv() {
    FormServices services;
    services.prompts = &prompts;
    services.media = CreateMpvBackend();
    services.findPanels = [] { return std::unique_ptr<DesktopPanels>(); };
    services.exitProcess = [](int code) { throw ProcessExit{code}; };
    form = std::make_unique<TKestrovane>(state, std::move(services));
    form->Timer1->stop();
    return *form;
}

void FormTest::ProcessEvents() {
    // Handling an event may post another, so one pass is not enough; the fixed count keeps an
    // endless chain from hanging the test.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void FormTest::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
}

// A missing file reads as an empty string, just like an empty one; Exists tells them apart.
std::string FormTest::ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FormTest::Exists(const std::string& name) const { return ::access(PathOf(name).c_str(), F_OK) == 0; }

void FormTest::SetPlaylist(std::initializer_list<std::string> names) {
    // Replaces the former list; the files themselves are not created.
    state.Playlist.Clear();
    for (const std::string& name : names) state.Playlist.Add(PathOf(name));
}

}  // namespace kestrovane::test
