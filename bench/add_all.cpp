// "Add All" in a folder of many files: the builder's handler (reading the
// working directory, filling the playlist and ListBox1, and ListBox1's next
// paint) against a bare readdir listing of the same folder into a vector of
// names, with a warm cache.
//
// Usage: add_all [files (100000)] [runs (9)]
// Target: at most 2 x the bare listing.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFrame>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "list_display_null_media.h"
#include "platform/widgets/list_box.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's samples in run order. An even count gives the upper
// of the two middle values: four samples return the third smallest. At least one sample is needed.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The count includes "." and "..", which readdir also returns, so a folder of 3 files gives 5. A
// folder that cannot be opened gives 0, which fails the count check in main.
size_t BareListing(const char* folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names.size();
}

// The filter is called before the viewport handles its paint, but main looks at the flag only
// after processEvents returns, so a timed wait includes the painting itself. The flag stays set
// until main clears it.
class PaintSeen : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

int main(int argc, char** argv) {
    kestrovane::bench::UseOffscreenByDefault();
    QApplication application(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;

    char folder[] = "/tmp/kestrovane-add-all-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 2;
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        // Counting from 100000 keeps each number at six digits for up to 900000 files, so the
        // names are equally long and sort in creation order.
        paths.push_back(std::string(folder) + "/Track " + std::to_string(100000 + i) + " - Song Title.mp3");
        const int fd = ::open(paths.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 2;
        ::close(fd);
    }

    kestrovane::SharedState state;
    kestrovane::TKestrovane form(state, kestrovane::bench::BenchServices());
    // Its ticks would otherwise run inside the event loops timed below.
    form.Timer1->stop();
    form.resize(800, 600);
    form.show();
    state.HomeDir = folder;
    if (::chdir(folder) != 0) return 2;
    form.NewPlayList1Click();
    Settle();

    PaintSeen seen;
    form.ListBox1->viewport()->installEventFilter(&seen);
    std::vector<double> bare, handler, painted;
    BareListing(folder);  // warm the cache
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        const size_t listed = BareListing(folder);
        bare.push_back(Milliseconds(Clock::now() - start));

        // An empty playlist, shown by the builder's list as the panel shows it.
        state.Playlist.Clear();
        form.ListBox1->ShowItemsOf(state.Playlist);
        // Delivers any paint owed to the emptied list before the flag is cleared; left pending, it
        // would end the timed wait too early.
        Settle();
        seen.painted = false;
        start = Clock::now();
        form.Button1Click();
        handler.push_back(Milliseconds(Clock::now() - start));
        while (!seen.painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
        painted.push_back(Milliseconds(Clock::now() - start));
        // For 100000 files the listing must give 100002 names, while the playlist and ListBox1
        // hold 100000. With any other counts the two sides did not do comparable work, so the
        // figures are dropped.
        if (listed != static_cast<size_t>(files) + 2 || state.Playlist.Count() != files ||
            form.ListBox1->Count() != files) {
            std::fprintf(stderr, "counts differ: %zu %d %d\n", listed, state.Playlist.Count(), form.ListBox1->Count());
            return 2;
        }
    }
    if (::chdir("/") != 0) return 2;
    for (const std::string& path : paths) ::unlink(path.c_str());
    ::rmdir(folder);

    const double bareMs = Median(bare);
    const double handlerMs = Median(handler);
    const double paintedMs = Median(painted);
    std::printf("files: %d, runs: %d (medians)\n", files, runs);
    std::printf("bare readdir listing:             %8.2f ms\n", bareMs);
    std::printf("Add All (handler):                %8.2f ms   ratio %.2f\n", handlerMs, handlerMs / bareMs);
    std::printf("Add All (to ListBox1's paint):    %8.2f ms   ratio %.2f (target <= 2)\n", paintedMs,
                paintedMs / bareMs);
    // Exit code 1 means the target was missed; 2 is kept for a failed set-up or differing counts.
    return paintedMs / bareMs <= 2.0 ? 0 : 1;
}
