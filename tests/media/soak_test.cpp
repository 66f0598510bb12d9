// A long run of short clips through the real form and the real media engine:
// every end of a clip brings exactly the next entry, in order, round and
// round, and the memory the program holds stays flat. The run is 200
// transitions here; KESTROVANE_SOAK_TRANSITIONS asks for more (bench/soak
// runs 2,000).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "app/kestrovane.h"
#include "media_clips.h"
#include "playback/media_player.h"
#include "playback/mpv_backend.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int Transitions() {
    const char* asked = std::getenv("KESTROVANE_SOAK_TRANSITIONS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 200;
}

// Memory has settled after half the run: with a real video output, Mesa's
// software OpenGL keeps growing its caches for the first hundred or so
// transitions (measured: 242 MiB after 50, 252 MiB after 200, and then
// 200.3 MiB after 600 against 199.8 MiB after 150), then stays flat.
int SettledAfter(int transitions) { return transitions / 2; }

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back in its quarantine, so resident
// memory grows by design; its leak check at exit takes the place of this one.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif

class SoakTest : public FormTest {
protected:
    // A 0.1 s clip; each one differs, so each is a file of its own. A video
    // clip carries sound too: a change from one to the next then waits for
    // the audio output to play out the old clip's sound.
    std::string MakeClip(const std::string& name, bool video, int index) {
        const std::string path = PathOf(name);
        QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
        if (video) {
            args << "-f" << "lavfi" << "-i"
                 << QString("color=c=0x%1:size=64x48:rate=25:duration=0.12").arg(40 * index + 20, 6, 16, QChar('0'));
        }
        args << "-f" << "lavfi" << "-i" << QString("sine=frequency=%1:duration=0.1").arg(300 + 50 * index);
        if (video) args << "-c:v" << "mpeg1video" << "-c:a" << "mp2" << "-f" << "mpeg";
        args << QString::fromStdString(path);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        return path;
    }
};

TEST_F(SoakTest, EveryClipEndBringsExactlyTheNextEntryAndMemoryStaysFlat) {
    const std::vector<std::string> entries{MakeClip("a.wav", false, 0), MakeClip("b.wav", false, 1),
                                           MakeClip("c.mpg", true, 2), MakeClip("d.mpg", true, 3)};
    for (const std::string& entry : entries) state.Playlist.Add(entry);

    FormServices services;
    services.prompts = &prompts;
    services.media = CreateMpvBackend();
    services.findPanels = [] { return std::unique_ptr<DesktopPanels>(); };
    form = std::make_unique<TKestrovane>(state, std::move(services));
    form->Timer1->stop();
    TKestrovane& kestrovane = *form;
    ShowWhereDrawn(kestrovane);

    const int transitions = Transitions();
    std::vector<std::string> opened;
    long settledKiB = 0;
    // Each notification (the form's handler runs first) has opened the next entry.
    QObject::connect(kestrovane.MediaPlayer1, &TMediaPlayer::Notify, &kestrovane, [&] {
        if (!state.Playing) return;
        opened.push_back(kestrovane.MediaPlayer1->FileName);
        if (static_cast<int>(opened.size()) == SettledAfter(transitions)) settledKiB = ResidentKiB();
    });
    kestrovane.Guarded(&TKestrovane::Play1Click);
    ASSERT_TRUE(kestrovane.MediaPlayer1->IsOpen());

    // A clip plays 0.1 s; allow a full second for each, so a stall fails.
    const bool done = ProcessEventsUntil([&] { return static_cast<int>(opened.size()) >= transitions; },
                                         transitions * 1000);
    const long finalKiB = ResidentKiB();
    kestrovane.Guarded(&TKestrovane::Stop1Click);
    ProcessEventsFor(200);
    ASSERT_TRUE(done) << "only " << opened.size() << " transitions";

    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    // Exactly one advance per clip, in order: the n-th transition opens entry n + 1.
    int out_of_order = 0;
    for (size_t i = 0; i < opened.size(); ++i) {
        if (opened[i] != entries[(i + 1) % entries.size()]) ++out_of_order;
    }
    EXPECT_EQ(out_of_order, 0) << "of " << opened.size() << " transitions";

    std::cout << "[ soak ] " << opened.size() << " transitions, resident memory " << settledKiB << " KiB after "
              << SettledAfter(transitions) << ", " << finalKiB << " KiB at the end\n";
    if (kMeasureMemory) {
        EXPECT_LT(finalKiB - settledKiB, 8 * 1024) << "resident memory grew";
    }
}

}  // namespace
}  // namespace kestrovane::test
