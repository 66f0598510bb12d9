// A file system that stops answering when the test says so: a read-only view
// of a source folder, mounted with FUSE, whose calls (getattr, readdir, open,
// read, readlink) can be held until the test lets them go, the way a network
// share hangs when its server goes away.
//
// Usage: kestrovane_hang_fs SOURCE MOUNTPOINT [CALL...] [rate:N]
// Runs in the foreground until SIGTERM or SIGINT (then unmounts).
//   SIGUSR1  hold every call from now on (only the CALLs named, if any: "read"
//            alone is a share whose data stalls while its attributes still
//            answer from a cache; "read-from:N" holds only the reads that
//            reach byte N or beyond, a share that stalls once a file's first
//            bytes have come)
//   SIGUSR2  let every held call go, and answer again
// A CALL of "rate:N" makes the share slow instead: its data comes at N bytes
// a second at most, a little at a time, as over a slow network or a disk
// that spins up (every read answers within a fraction of a second, with what
// has come by then). Holding works on a slow share too.
// Each call that is being held is reported once on stdout as
// "held <call> <path>", so a test can wait until the program is stuck in it,
// and "let go <call> <path>" when it goes on; each signal is answered with
// "holding" or "answering" once it has taken effect.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>

namespace {

std::string source;
std::atomic<bool> holding{false};
std::set<std::string> heldCalls;  // empty: every call
off_t readsHeldFrom = 0;          // reads that end before this byte pass
std::mutex output;

// The pace of a slow share: bytes that may still go out now (they come at
// rate a second, up to a fifth of a second's worth kept in hand).
struct Pace {
    long long rate = 0;  // bytes a second; 0: as fast as the disk
    double allowance = 0;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::mutex lock;
};
Pace pace;

std::string Real(const char* path) { return source + path; }

// Waits while calls are held; the first wait of each call is reported.
void MaybeHold(const char* call, const char* path) {
    if (!holding.load() || (!heldCalls.empty() && heldCalls.count(call) == 0)) return;
    {
        const std::lock_guard<std::mutex> lock(output);
        std::printf("held %s %s\n", call, path);
        std::fflush(stdout);
    }
    const timespec step{0, 5 * 1000 * 1000};
    while (holding.load()) nanosleep(&step, nullptr);
    const std::lock_guard<std::mutex> lock(output);
    std::printf("let go %s %s\n", call, path);
    std::fflush(stdout);
}

// Each signal is answered on stdout ("holding", "answering") once it has
// taken effect: two sent at once are taken in signal-number order, not in
// the order sent, so the test waits for each before it sends the next.
void OnSignal(int signal) {
    const bool hold = signal == SIGUSR1;
    holding.store(hold);
    const char* said = hold ? "holding\n" : "answering\n";
    // write() alone is safe in a signal handler; a line this short goes out whole.
    const ssize_t written = ::write(STDOUT_FILENO, said, ::strlen(said));
    (void)written;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // Nothing is cached: every look at the mount reaches this program.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->kernel_cache = 0;
    config->direct_io = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info*) {
    MaybeHold("getattr", path);
    return ::lstat(Real(path).c_str(), info) == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buffer, size_t size) {
    MaybeHold("readlink", path);
    const ssize_t length = ::readlink(Real(path).c_str(), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    MaybeHold("readdir", path);
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    MaybeHold("open", path);
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(Real(path).c_str(), O_RDONLY);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

// How much of a read of size bytes goes out now, on a slow share after
// waiting until some may: a short read, as a slow share gives.
size_t Paced(size_t size) {
    if (pace.rate <= 0) return size;
    const timespec step{0, 10 * 1000 * 1000};
    while (true) {
        {
            const std::lock_guard<std::mutex> lock(pace.lock);
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - pace.last).count();
            pace.last = now;
            pace.allowance =
                std::min(pace.allowance + seconds * static_cast<double>(pace.rate), static_cast<double>(pace.rate) / 5);
            if (pace.allowance >= 1) {
                const size_t granted = std::min(size, static_cast<size_t>(pace.allowance));
                pace.allowance -= static_cast<double>(granted);
                return granted;
            }
        }
        nanosleep(&step, nullptr);
    }
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (offset + static_cast<off_t>(size) > readsHeldFrom) MaybeHold("read", path);
    size = Paced(size);
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int Release(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [CALL...]\n", argv[0]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string call = argv[i];
        if (call.rfind("read-from:", 0) == 0) {
            readsHeldFrom = std::stoll(call.substr(10));
            heldCalls.insert("read");
        } else if (call.rfind("rate:", 0) == 0) {
            pace.rate = std::stoll(call.substr(5));
        } else {
            heldCalls.insert(call);
        }
    }
    char* real = ::realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    source = real;
    ::free(real);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;

    // Foreground, several threads (so a held call holds only itself),
    // read-only, open to every user.
    char name[] = "kestrovane_hang_fs";
    char foreground[] = "-f";
    char options[] = "-oro,fsname=kestrovane-hang,default_permissions,allow_other";
    char* args[] = {name, foreground, options, argv[2], nullptr};
    return fuse_main(4, args, &operations, nullptr);
}
