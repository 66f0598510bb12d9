// A long run of short clips through the real form and the real media engine:
// every end of a clip brings exactly the next entry, in order, round and
// round, and the memory the program holds stays flat. The run is 200
// transitions here; KESTROVANE_SOAK_TRANSITIONS asks for more.
// KESTROVANE_SOAK_MIXED=1 plays a list of mixed formats and lengths instead
// (0.1 s to 3 s, with and without video, mono and stereo, 44.1 and 48 kHz)
// with one entry that is not media and fails every round: bench/soak runs it
// for 2,000 changes through a real audio server and a real window.

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "media/mpv/backend.h"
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

bool Mixed() {
    const char* asked = std::getenv("KESTROVANE_SOAK_MIXED");
    return asked != nullptr && std::string(asked) == "1";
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

// How a clip of the list is made: a tone of its own, with a picture of its
// own colour when it has video (a clip without sound is video only).
struct Recipe {
    const char* name;
    double seconds;
    bool video;
    bool sound;
    int channels;
    int rate;
    std::vector<const char*> codecArgs;
};

// The mixed list: every format a user's list is likely to hold, from 0.1 s
// to 3 s. Mostly short, so that 2,000 changes take a quarter of an hour.
const std::vector<Recipe>& MixedRecipes() {
    static const std::vector<Recipe> recipes{
        {"a.wav", 0.1, false, true, 1, 44100, {"-c:a", "pcm_s16le"}},
        {"b.mp3", 0.3, false, true, 2, 48000, {"-c:a", "libmp3lame"}},
        {"c.ogg", 0.2, false, true, 1, 48000, {"-c:a", "libvorbis"}},
        {"d.mpg", 0.4, true, true, 2, 44100, {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
        {"e.flac", 0.1, false, true, 2, 44100, {"-c:a", "flac"}},
        {"f.mp4",
         0.5,
         true,
         true,
         1,
         48000,
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"g.wav", 3.0, false, true, 2, 48000, {"-c:a", "pcm_s16le"}},
        {"h.webm", 0.3, true, true, 2, 48000, {"-c:v", "libvpx", "-c:a", "libvorbis"}},
        {"i.mp4", 0.2, true, false, 0, 0, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}},
        {"j.ogg", 0.1, false, true, 2, 44100, {"-c:a", "flac"}},
        {"k.wav", 0.1, false, true, 2, 48000, {"-c:a", "pcm_s16le"}},
        {"l.mp3", 0.2, false, true, 1, 44100, {"-c:a", "libmp3lame"}},
    };
    return recipes;
}

struct Entry {
    std::string path;
    bool fails;  // not media: reported as failed every round
};

// What became of one entry in its turn: opened, or reported as failed (the
// notice's text).
struct Outcome {
    std::string text;
    bool failed;
};

// The form's prompts, with a watch on the notices as they are shown.
class WatchedPrompts : public ScriptedPrompts {
public:
    std::function<void(const std::string&)> onNotice;

protected:
    void PresentNotice(const std::string& text) override {
        ScriptedPrompts::PresentNotice(text);
        if (onNotice) onNotice(text);
    }
};

class SoakTest : public FormTest {
protected:
    std::string MakeClip(const Recipe& recipe, int index) {
        const std::string path = PathOf(recipe.name);
        const QString seconds = QString::number(recipe.seconds);
        QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
        if (recipe.video) {
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << QString("color=c=0x%1:size=64x48:rate=25:duration=%2")
                        .arg(40 * index + 20, 6, 16, QChar('0'))
                        .arg(QString::number(recipe.seconds + 0.02));
        }
        if (recipe.sound) {
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << QString("sine=frequency=%1:sample_rate=%2:duration=%3")
                        .arg(300 + 50 * index)
                        .arg(recipe.rate)
                        .arg(seconds)
                 << "-ac" << QString::number(recipe.channels);
        }
        for (const char* arg : recipe.codecArgs) args << arg;
        args << QString::fromStdString(path);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    // The short run: 0.1 s clips, two of them with video. A video clip
    // carries sound too: a change from one to the next then waits for the
    // audio output to play out the old clip's sound.
    std::vector<Entry> ShortEntries() {
        const Recipe wav{"", 0.1, false, true, 1, 44100, {}};
        const Recipe mpg{"", 0.1, true, true, 1, 44100, {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}};
        std::vector<Entry> entries;
        int index = 0;
        for (const char* name : {"a.wav", "b.wav", "c.mpg", "d.mpg"}) {
            Recipe recipe = index < 2 ? wav : mpg;
            recipe.name = name;
            entries.push_back({MakeClip(recipe, index++), false});
        }
        return entries;
    }

    // The mixed list, with the entry that fails (a text file named as a
    // clip) in the middle of it.
    std::vector<Entry> MixedEntries() {
        std::vector<Entry> entries;
        int index = 0;
        for (const Recipe& recipe : MixedRecipes()) {
            entries.push_back({MakeClip(recipe, index++), false});
            if (index == 6) {
                WriteFile("notes.mp4", "These are not moving pictures.\n");
                entries.push_back({PathOf("notes.mp4"), true});
            }
        }
        return entries;
    }

    WatchedPrompts watched;
};

TEST_F(SoakTest, EveryClipEndBringsExactlyTheNextEntryAndMemoryStaysFlat) {
    const std::vector<Entry> entries = Mixed() ? MixedEntries() : ShortEntries();
    for (const Entry& entry : entries) state.Playlist.Add(entry.path);
    const auto failing = std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.fails; });

    FormServices services;
    services.prompts = &watched;
    services.media = CreateMpvBackend();
    services.findPanels = [] { return std::unique_ptr<DesktopPanels>(); };
    form = std::make_unique<TKestrovane>(state, std::move(services));
    form->Timer1->stop();
    TKestrovane& kestrovane = *form;
    ShowWhereDrawn(kestrovane);
    TMediaPlayer& player = *kestrovane.MediaPlayer1;

    const int transitions = Transitions();
    // Every entry in its turn, opened or reported as failed: the first is
    // the start, each one after it a change.
    std::vector<Outcome> outcomes;
    unsigned seenOpen = player.OpenCount();
    QObject::connect(&player, &TMediaPlayer::Changed, &kestrovane, [&] {
        if (!player.IsOpen() || player.OpenCount() == seenOpen) return;
        seenOpen = player.OpenCount();
        outcomes.push_back({player.FileName, false});
    });
    watched.onNotice = [&](const std::string& text) { outcomes.push_back({text, true}); };
    std::vector<long> residentKiB;  // after each end of a play
    std::vector<long> heapKiB;
    int ends = 0;
    // Each notification (the form's handler runs first) has opened the next entry.
    QObject::connect(&player, &TMediaPlayer::Notify, &kestrovane, [&] {
        if (!state.Playing) return;
        ++ends;
        residentKiB.push_back(ResidentKiB());
        heapKiB.push_back(HeapInUseKiB());
    });
    kestrovane.Guarded(&TKestrovane::Play1Click);
    ASSERT_TRUE(player.IsOpen());

    // Clips play 0.1 s to 3 s; allow a full second a change, so a stall fails.
    const auto changes = [&] { return static_cast<int>(outcomes.size()) - 1; };
    const bool done = ProcessEventsUntil([&] { return changes() >= transitions; }, transitions * 1000);
    // Where a run that stopped advancing stands, before Stop changes it.
    const std::string standing = "only " + std::to_string(changes()) + " transitions; standing at " + player.FileName +
                                 ", open " + std::to_string(player.IsOpen()) + ", at " +
                                 std::to_string(player.Position()) + " of " + std::to_string(player.Length()) +
                                 " ms, at its end " + std::to_string(player.Backend().AtEnd()) + ", playing " +
                                 std::to_string(state.Playing);
    const bool openAtStop = player.IsOpen();
    const size_t outcomesAtStop = outcomes.size();
    kestrovane.Guarded(&TKestrovane::Stop1Click);
    ProcessEventsFor(200);
    ASSERT_TRUE(done) << standing;

    EXPECT_TRUE(watched.errors.empty()) << watched.errors.front();
    EXPECT_EQ(outcomes.size(), outcomesAtStop) << "something was opened or reported after Stop";
    // Every entry in its turn, once: a clip opened, the entry that is not
    // media reported as failed (by a notice naming it), nothing else.
    int out_of_order = 0;
    int plays = 0;
    int failed = 0;
    std::string first_wrong;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const Entry& entry = entries[i % entries.size()];
        const Outcome& outcome = outcomes[i];
        plays += outcome.failed ? 0 : 1;
        failed += outcome.failed ? 1 : 0;
        const bool right = entry.fails ? outcome.failed && outcome.text.find(entry.path) != std::string::npos
                                       : !outcome.failed && outcome.text == entry.path;
        if (!right && out_of_order++ == 0)
            first_wrong = "change " + std::to_string(i) + ": " + (outcome.failed ? "failed " : "opened ") +
                          outcome.text + " where " + entry.path + " was due";
    }
    EXPECT_EQ(out_of_order, 0) << "of " << outcomes.size() << " entries; the first: " << first_wrong;
    // Each play ended once, and only the one open at the Stop did not end by itself.
    EXPECT_EQ(ends, plays - (openAtStop ? 1 : 0)) << "ends of plays against " << plays << " plays";

    // The first quarter warms up (the engine's outputs, the allocator's
    // pools; with a real video output, Mesa's software OpenGL grows its
    // caches over the first hundred or so transitions, then stays flat); the
    // rest is cut in parts.
    // Every boundary falls at the same place of the round of the list, so
    // the parts compare like with like (the clips with video hold more).
    const size_t round = entries.size() - static_cast<size_t>(failing);  // the ends of plays in a round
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
    std::cout << "[ soak ] " << changes() << " transitions; growth per " << part << " transitions: heap in use "
              << heapShown << " KiB (" << MedianAround(heapKiB, settled) << " KiB after " << settled << "), resident "
              << residentShown << " KiB (" << MedianAround(residentKiB, settled) << " KiB after " << settled << ", "
              << MedianAround(residentKiB, residentKiB.size() - 1) << " KiB at the end)\n";
    std::cout << "[ soak ] " << entries.size() << " entries, " << failing << " of them failing: " << changes()
              << " changes, " << plays << " plays opened, " << ends << " ended by themselves, " << failed
              << " failed entries reported\n";
    std::cout << "[ soak ] memory at the checkpoints (after so many ends of plays: heap in use, resident):";
    for (size_t i = 0; i <= kParts; ++i) {
        const size_t at = settled + i * part;
        std::cout << (i == 0 ? " " : "; ") << at << ": " << MedianAround(heapKiB, at) << " KiB, "
                  << MedianAround(residentKiB, at) << " KiB";
    }
    std::cout << "\n";
    if (kMeasureMemory) {
        std::sort(heapGrowths.begin(), heapGrowths.end());
        EXPECT_LT(heapGrowths[kParts / 2], kGrowthPerPartKiB) << "the heap in use grows with every transition";
    }
}

}  // namespace
}  // namespace kestrovane::test
