#include "hanging_share.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "support/event_loop.h"

namespace kestrovane::test {
namespace {

// Shared by the test and every thread that calls into the share.
struct Share {
    std::mutex mutex;
    std::condition_variable released;
    std::string folder;
    bool holding = false;
    int waiting = 0;
    int windowCalls = 0;
    std::string windowPaths;
    pthread_t window{};
};

// Lets Reach return without the mutex while no share is set up. The constructor sets it last, once
// the folder and the window's thread are known.
std::atomic<bool> active{false};

Share& TheShare() {
    static Share* share = new Share;  // outlives every thread that may still wait
    return *share;
}

// Compares text only, and the match must end at a separator: for "/t/share", both "/t/share" and
// "/t/share/x" are under it, "/t/shared" is not.
bool Under(const std::string& folder, const char* path) {
    if (path == nullptr) return false;
    const std::string_view name(path);
    return name.size() >= folder.size() && name.compare(0, folder.size(), folder) == 0 &&
           (name.size() == folder.size() || name[folder.size()] == '/');
}

// Waits while the share is held; false when the call is to fail as made from
// the window's thread.
bool Reach(const char* path) {
    if (!active.load()) return true;
    Share& share = TheShare();
    std::unique_lock<std::mutex> lock(share.mutex);
    if (!Under(share.folder, path)) return true;
    // Tested before the wait and whether or not the share is held: blocking this thread would
    // leave nobody to call Release.
    if (pthread_equal(pthread_self(), share.window) != 0) {
        ++share.windowCalls;
        share.windowPaths.append(path).append("\n");
        return false;
    }
    ++share.waiting;
    // The wait gives up the mutex, so Release can take it and more threads can queue. After
    // Release the condition already holds and calls pass without blocking.
    share.released.wait(lock, [&share] { return !share.holding; });
    --share.waiting;
    return true;
}

template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

HangingShare::HangingShare(std::string folder) {
    Share& share = TheShare();
    const std::lock_guard<std::mutex> lock(share.mutex);
    share.folder = std::move(folder);
    share.holding = true;
    share.windowCalls = 0;
    share.windowPaths.clear();
    share.window = pthread_self();
    active.store(true);
}

HangingShare::~HangingShare() {
    // Clearing active alone would not wake threads already waiting, as they have passed that test.
    Release();
    active.store(false);
}

void HangingShare::Release() {
    Share& share = TheShare();
    const std::lock_guard<std::mutex> lock(share.mutex);
    share.holding = false;
    share.released.notify_all();
}

void HangingShare::Hold() {
    Share& share = TheShare();
    const std::lock_guard<std::mutex> lock(share.mutex);
    share.holding = true;
}

bool HangingShare::WaitHeld() {
    Share& share = TheShare();
    // The lock is held only for each check, so workers can raise the count between checks.
    return ProcessEventsUntil(
        [&share] {
            const std::lock_guard<std::mutex> lock(share.mutex);
            return share.waiting > 0;
        },
        20000);
}

int HangingShare::WindowThreadCalls() const {
    Share& share = TheShare();
    const std::lock_guard<std::mutex> lock(share.mutex);
    return share.windowCalls;
}

std::string HangingShare::WindowThreadPaths() const {
    Share& share = TheShare();
    const std::lock_guard<std::mutex> lock(share.mutex);
    return share.windowPaths;
}

}  // namespace kestrovane::test

// The stand-ins. Everything else in the process (Qt, the test's own files)
// passes straight through to the C library.
extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode argument exists only for these flags. O_TMPFILE shares a bit with O_DIRECTORY, so
    // the whole mask is compared.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    static const auto real = kestrovane::test::Real<int (*)(const char*, int, ...)>("open");
    if (!kestrovane::test::Reach(path)) {
        errno = EIO;
        return -1;
    }
    return real(path, flags, mode);
}

int stat(const char* path, struct stat* info) {
    static const auto real = kestrovane::test::Real<int (*)(const char*, struct stat*)>("stat");
    if (!kestrovane::test::Reach(path)) {
        errno = EIO;
        return -1;
    }
    return real(path, info);
}

int lstat(const char* path, struct stat* info) {
    static const auto real = kestrovane::test::Real<int (*)(const char*, struct stat*)>("lstat");
    if (!kestrovane::test::Reach(path)) {
        errno = EIO;
        return -1;
    }
    return real(path, info);
}

int access(const char* path, int how) {
    static const auto real = kestrovane::test::Real<int (*)(const char*, int)>("access");
    if (!kestrovane::test::Reach(path)) {
        errno = EIO;
        return -1;
    }
    return real(path, how);
}

DIR* opendir(const char* path) {
    static const auto real = kestrovane::test::Real<DIR* (*)(const char*)>("opendir");
    if (!kestrovane::test::Reach(path)) {
        errno = EIO;
        return nullptr;
    }
    return real(path);
}

int mkostemp(char* pattern, int flags) {
    static const auto real = kestrovane::test::Real<int (*)(char*, int)>("mkostemp");
    if (!kestrovane::test::Reach(pattern)) {
        errno = EIO;
        return -1;
    }
    return real(pattern, flags);
}

int rename(const char* from, const char* to) {
    static const auto real = kestrovane::test::Real<int (*)(const char*, const char*)>("rename");
    // Either end inside the folder is enough. A refused source skips the second test, so the
    // window's rename counts once.
    if (!kestrovane::test::Reach(from) || !kestrovane::test::Reach(to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

}  // extern "C"
