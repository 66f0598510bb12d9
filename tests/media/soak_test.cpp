// A long run of short clips through the real form and the real media engine:
// every end of a clip brings exactly the next entry, in order, round and
// round, and the memory the program holds stays flat. The run is 200
// transitions here; KESTROVANE_SOAK_TRANSITIONS asks for more (bench/soak
// runs 2,000).

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "media/mpv_backend.h"
#include "media_clips.h"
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

// What the program has allocated and not freed, in every arena of the
// allocator, mapped blocks included. Unlike resident memory, it does not move
// when the allocator keeps freed memory for later (a heap grown past a big
// freed block, an arena a new thread took): a leak is what it counts.
long HeapInUseKiB() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

int Transitions() {
    const char* asked = std::getenv("KESTROVANE_SOAK_TRANSITIONS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 200;
}

// The run after the warm-up is cut in parts, and the heap in use may grow by
// this much over each. A leak grows in every part; the media engine now and
// then takes a block once and keeps it (a bigger buffer, a cache), which
// shows as a step in one part only. So the middle of the parts' growths is
// judged: up to two steps pass, a leak of more than about 70 KiB per
// transition fails. Resident memory is shown beside it but not judged: the
// allocator keeps freed memory in steps of some MiB at moments that vary
// from run to run (seen: three steps of 10 MiB in one run, none in the next).
constexpr size_t kParts = 5;
constexpr long kGrowthPerPartKiB = 2 * 1024;

// The middle value of the samples around position at (a few transitions
// either side), so a single sample taken mid-allocation does not count.
long MedianAround(const std::vector<long>& samples, size_t at) {
    const size_t from = at >= 3 ? at - 3 : 0;
    const size_t to = std::min(samples.size(), at + 4);
    std::vector<long> window(samples.begin() + static_cast<std::ptrdiff_t>(from),
                             samples.begin() + static_cast<std::ptrdiff_t>(to));
    std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2), window.end());
    return window[window.size() / 2];
}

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
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << QString("color=c=0x%1:size=64x48:rate=25:duration=0.12").arg(40 * index + 20, 6, 16, QChar('0'));
        }
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=%1:duration=0.1").arg(300 + 50 * index);
        if (video)
            args << "-c:v"
                 << "mpeg1video"
                 << "-c:a"
                 << "mp2"
                 << "-f"
                 << "mpeg";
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
    std::vector<long> residentKiB;  // after each transition
    std::vector<long> heapKiB;
    // Each notification (the form's handler runs first) has opened the next entry.
    QObject::connect(kestrovane.MediaPlayer1, &TMediaPlayer::Notify, &kestrovane, [&] {
        if (!state.Playing) return;
        opened.push_back(kestrovane.MediaPlayer1->FileName);
        residentKiB.push_back(ResidentKiB());
        heapKiB.push_back(HeapInUseKiB());
    });
    kestrovane.Guarded(&TKestrovane::Play1Click);
    ASSERT_TRUE(kestrovane.MediaPlayer1->IsOpen());

    // A clip plays 0.1 s; allow a full second for each, so a stall fails.
    const bool done =
        ProcessEventsUntil([&] { return static_cast<int>(opened.size()) >= transitions; }, transitions * 1000);
    // Where a run that stopped advancing stands, before Stop changes it.
    TMediaPlayer& player = *kestrovane.MediaPlayer1;
    const std::string standing = "only " + std::to_string(opened.size()) + " transitions; standing at " +
                                 player.FileName + ", open " + std::to_string(player.IsOpen()) + ", at " +
                                 std::to_string(player.Position()) + " of " + std::to_string(player.Length()) +
                                 " ms, at its end " + std::to_string(player.Backend().AtEnd()) + ", playing " +
                                 std::to_string(state.Playing);
    kestrovane.Guarded(&TKestrovane::Stop1Click);
    ProcessEventsFor(200);
    ASSERT_TRUE(done) << standing;

    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    // Exactly one advance per clip, in order: the n-th transition opens entry n + 1.
    int out_of_order = 0;
    for (size_t i = 0; i < opened.size(); ++i) {
        if (opened[i] != entries[(i + 1) % entries.size()]) ++out_of_order;
    }
    EXPECT_EQ(out_of_order, 0) << "of " << opened.size() << " transitions";

    // The first quarter warms up (the engine's outputs, the allocator's
    // pools; with a real video output, Mesa's software OpenGL grows its
    // caches over the first hundred or so transitions, then stays flat); the
    // rest is cut in parts.
    // Every boundary falls at the same place of the round of the list, so
    // the parts compare like with like (the clips with video hold more).
    const size_t round = entries.size();
    const size_t settled = residentKiB.size() / 4 / round * round;
    const size_t part = (residentKiB.size() - settled) / kParts / round * round;
    // Each part's growth of samples, and how it reads.
    const auto growthsOf = [&](const std::vector<long>& samples, std::string& shown) {
        std::vector<long> growths;
        for (size_t i = 0; i < kParts; ++i) {
            growths.push_back(MedianAround(samples, settled + (i + 1) * part) -
                              MedianAround(samples, settled + i * part));
            shown += (i == 0 ? "" : ", ") + std::to_string(growths.back());
        }
        return growths;
    };
    std::string residentShown;
    std::string heapShown;
    growthsOf(residentKiB, residentShown);
    std::vector<long> heapGrowths = growthsOf(heapKiB, heapShown);
    std::cout << "[ soak ] " << opened.size() << " transitions; growth per " << part << " transitions: heap in use "
              << heapShown << " KiB (" << MedianAround(heapKiB, settled) << " KiB after " << settled << "), resident "
              << residentShown << " KiB (" << MedianAround(residentKiB, settled) << " KiB after " << settled << ", "
              << MedianAround(residentKiB, residentKiB.size() - 1) << " KiB at the end)\n";
    if (kMeasureMemory) {
        std::sort(heapGrowths.begin(), heapGrowths.end());
        EXPECT_LT(heapGrowths[kParts / 2], kGrowthPerPartKiB) << "the heap in use grows with every transition";
    }
}

}  // namespace
}  // namespace kestrovane::test
