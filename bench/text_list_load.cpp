// Loading a large playlist: TStringList::LoadFromFile against the floor of
// what any loader must do, one read() of the whole file and a memchr split of
// it into lines, on the same file with a warm page cache. Also the memory the
// load takes at its peak, measured in a child process.
//
// Usage: text_list_load [lines (1000000)] [runs (11)]
// Targets: time at most 3 x the floor; peak memory at most 1.5 x the file size.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_list.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string MakePlaylist(const std::string& path, long lines) {
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 80);
    for (long i = 0; i < lines; ++i) {
        text += "/home/listener/Music/Artist " + std::to_string(i % 997) + "/Album " + std::to_string(i % 89) +
                "/Track " + std::to_string(i) + " - Song Title.mp3\r\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    return text;
}

size_t FloorLoad(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    const auto size = static_cast<size_t>(info.st_size);
    std::unique_ptr<char[]> buffer(new char[size]);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer.get() + got, size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    std::vector<std::string_view> lines;
    const char* cursor = buffer.get();
    const char* const end = cursor + got;
    while (cursor < end) {
        const char* lf = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<size_t>(end - cursor)));
        if (lf == nullptr) lf = end;
        lines.emplace_back(cursor, static_cast<size_t>(lf - cursor));
        cursor = lf + 1;
    }
    return lines.size();
}

size_t ListLoad(const std::string& path) {
    kestrovane::TStringList list;
    list.LoadFromFile(path);
    return static_cast<size_t>(list.Count());
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Peak resident memory (kB) that loading the file adds. Measured in a fresh
// process (this program run again), so that no memory freed earlier in this
// one can be reused unseen.
long MeasurePeakHere(const std::string& path) {
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
    const long before = StatusKb("VmRSS:");
    kestrovane::TStringList list;
    list.LoadFromFile(path);
    return list.Count() > 0 ? StatusKb("VmHWM:") - before : -1;
}

long PeakLoadKb(const std::string& path) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execl("/proc/self/exe", "text_list_load", "--peak", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char answer[64] = {};
    const ssize_t got = ::read(pipeFds[0], answer, sizeof answer - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got > 0 ? std::atol(answer) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        std::printf("%ld\n", MeasurePeakHere(argv[2]));
        return 0;
    }
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
    char folder[] = "/tmp/kestrovane-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 2;
    const std::string path = std::string(folder) + "/big.plt";
    const size_t fileBytes = MakePlaylist(path, lines).size();

    std::vector<double> floor;
    std::vector<double> load;
    FloorLoad(path);  // warm the page cache
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        const size_t floorLines = FloorLoad(path);
        floor.push_back(Milliseconds(Clock::now() - start));
        start = Clock::now();
        const size_t listLines = ListLoad(path);
        load.push_back(Milliseconds(Clock::now() - start));
        if (floorLines != static_cast<size_t>(lines) || listLines != static_cast<size_t>(lines)) {
            std::fprintf(stderr, "line counts differ: %zu %zu\n", floorLines, listLines);
            return 2;
        }
    }
    const long peakKb = PeakLoadKb(path);
    ::unlink(path.c_str());
    ::rmdir(folder);

    const double floorMs = Median(floor);
    const double loadMs = Median(load);
    const double timeRatio = loadMs / floorMs;
    const double memoryRatio = static_cast<double>(peakKb) * 1024.0 / static_cast<double>(fileBytes);
    std::printf("file: %ld lines, %.1f MB\n", lines, static_cast<double>(fileBytes) / 1e6);
    std::printf("read()+memchr split: %.1f ms (median of %d)\n", floorMs, runs);
    std::printf("TStringList::LoadFromFile: %.1f ms (median of %d)\n", loadMs, runs);
    std::printf("time ratio: %.2f (target <= 3)\n", timeRatio);
    std::printf("peak memory of the load: %.1f MiB, %.2f x the file (target <= 1.5)\n", peakKb / 1024.0, memoryRatio);
    return timeRatio <= 3.0 && peakKb > 0 && memoryRatio <= 1.5 ? 0 : 1;
}
