// Start-up over arbitrary settings and playlist files: the real form under
// Qt's offscreen platform, with the scripted media engine and scripted
// answers, in a temporary folder. The input picks the first-run answer,
// whether the settings name the playlist, and how far the program runs (the
// splash to its end, AutoPlay, clips ending). Start-up must never rewrite an
// existing settings file, must load a named playlist exactly as its bytes
// read, and must never crash, leak or hang.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "media/media_player.h"
#include "platform/text_list.h"
#include "platform/widgets/desktop_panels.h"
#include "support/fake_media_backend.h"
#include "support/scripted_prompts.h"

using namespace kestrovane;

namespace {

std::string g_root;  // the working folder of every run; HOME is inside it
QApplication* g_app = nullptr;

// Thrown by the exitProcess service in place of ending the process, so a start-up that wants to
// exit unwinds to the catch in LLVMFuzzerTestOneInput and the fuzzer can go on to its next input.
struct ProcessExit {
    int code;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "start-up fault: %s\n", what);
    std::abort();
}

void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// False means the file could not be opened, and bytes is then untouched; an empty file gives true
// and an empty string. This tells a missing settings file from an empty one.
bool Read(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

// Removes what the previous input left, above all its settings file, whose absence makes a first
// run. The old working directory goes with it, so the process must enter the new folder again.
void FreshFolder() {
    QDir(QString::fromStdString(g_root)).removeRecursively();
    QDir().mkpath(QString::fromStdString(g_root + "/home/Desktop"));
    QDir().mkpath(QString::fromStdString(g_root + "/home/.config"));
    Write(g_root + "/home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    if (chdir(g_root.c_str()) != 0) Fail("cannot enter the working folder");
}

void Deliver() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTROVANE_AO", "null", 1);
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/kestrovane-startup-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    g_root = pattern;
    // g_root is constructed before this registration, so it is still alive when the handler runs
    // at exit.
    std::atexit([] { QDir(QString::fromStdString(g_root)).removeRecursively(); });
    const std::string home = g_root + "/home";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // The environment has to be set by now, as Qt picks its platform plugin here. This one
    // QApplication serves every input.
    g_app = new QApplication(*argc, *argv);
    QApplication::setApplicationName("Kestrovane");
    std::setlocale(LC_NUMERIC, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Bits 0 to 3 are switches and bits 4 to 6 a count of 0 to 7 clips. 0x2D, for example, names
    // the playlist, starts with existing settings, queues an accepting answer, runs the splash and
    // ends up to 2 clips.
    const auto flags = input.ConsumeIntegral<uint8_t>();
    const bool namePlaylist = flags & 1;
    const bool firstRun = flags & 2;
    const bool acceptDisclaimer = flags & 4;
    const bool runSplash = flags & 8;
    const int clipsEnding = (flags >> 4) & 7;
    std::string settings = input.ConsumeRandomLengthString(size);
    const std::string playlist = input.ConsumeRemainingBytesAsString();

    FreshFolder();
    const std::string playlistPath = g_root + "/list.plt";
    Write(playlistPath, playlist);
    Write(g_root + "/other.PLT", "");
    // Goes in front so that the path is the first line whatever bytes follow. Changing settings
    // itself keeps the later comparison with the file exact.
    if (namePlaylist) settings = playlistPath + "\r\n" + settings;
    if (!firstRun) Write(g_root + "/Kestrovane.ini", settings);

    SharedState state;
    test::ScriptedPrompts prompts;
    prompts.answers.push_back(acceptDisclaimer ? Prompts::Answer::Ok : Prompts::Answer::Cancel);
    test::FakeMediaBackend::Script media;
    test::FakeMediaBackend* backend = nullptr;

    FormServices services;
    services.prompts = &prompts;
    auto fake = std::make_unique<test::FakeMediaBackend>(media);
    // Taken before ownership moves through services into the form.
    backend = fake.get();
    services.media = std::move(fake);
    services.findPanels = [] { return std::unique_ptr<DesktopPanels>(); };
    services.exitProcess = [](int code) { throw ProcessExit{code}; };
    auto form = std::make_unique<TKestrovane>(state, std::move(services));
    // The splash then advances only by the direct calls below, not by elapsed time.
    form->Timer1->stop();

    bool exited = false;
    try {
        form->Guarded(&TKestrovane::FormCreate);
    } catch (const ProcessExit& exit) {
        Check(exit.code == 1, "start-up ended with a code other than 1");
        exited = true;
    }

    std::string after;
    const bool haveSettings = Read(g_root + "/Kestrovane.ini", after);
    if (firstRun && !acceptDisclaimer) {
        Check(exited, "a refused disclaimer did not end the process");
        Check(!haveSettings, "a refused disclaimer wrote the settings file");
    } else {
        Check(!exited, "start-up ended the process");
        Check(haveSettings, "the settings file is gone");
        if (firstRun) {
            Check(after == "none\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n", "first run wrote wrong settings");
        } else {
            Check(after == settings, "start-up changed an existing settings file");
            if (namePlaylist) {
                // SetText applies the list's own line splitting to the raw bytes, so no second
                // parser has to agree with it.
                TStringList expected;
                expected.SetText(playlist);
                Check(state.Playlist == expected, "the named playlist was not loaded as its bytes read");
            }
        }
    }

    if (!exited && runSplash) {
        form->show();
        // Ends once Timer1 is null, or after 300 ticks if that never happens. Inside the loop,
        // events are delivered at ticks 0, 64, 128, 192 and 256.
        for (int tick = 0; tick < 300 && form->Timer1 != nullptr; ++tick) {
            form->Guarded(&TKestrovane::Timer1Timer);  // as the timer delivers it
            if (tick % 64 == 0) Deliver();
        }
        Deliver();
        // Loaded is asked again before each end, since the events just delivered may leave no clip
        // open to finish.
        for (int clip = 0; clip < clipsEnding && backend->Loaded(); ++clip) {
            backend->FinishClip();
            Deliver();
        }
    }
    // The form goes before state, prompts and media, which it was built on, and backend must not
    // be used from here. The last delivery handles events still posted, so that they do not run
    // during the next input.
    form.reset();
    Deliver();
    return 0;
}
