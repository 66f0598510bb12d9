#include "media/reader_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <utility>

#include "media/stalled_files.h"

namespace kestrovane {

namespace {

// How long a read at the end of a file that grows waits for more, at each
// look; and for how many looks in all. A file still being copied onto a
// share (by hand, or by a sync of the shop's screen) plays on as its bytes
// come, as in mpv, rather than ending at the bytes there so far; the looks
// stay well within the bound mpv's thread waits for an answer. A file is
// taken to be still written when it grew since it was opened, or was
// written last a moment ago (mpv reads a clip ahead to its end at once, so
// its first end may come before the copy has written more).
constexpr std::chrono::milliseconds kGrowthLook{200};
constexpr int kGrowthLooks = 8;
constexpr std::chrono::milliseconds kJustWritten{500};

bool JustWritten(const struct stat& info) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto since = std::chrono::seconds(now.tv_sec - info.st_mtim.tv_sec) +
                       std::chrono::nanoseconds(now.tv_nsec - info.st_mtim.tv_nsec);
    return since < kJustWritten;
}

int64_t ReadOnce(int fd, std::vector<char>& data, int64_t offset) {
    int64_t got = 0;
    do {
        got = ::pread(fd, data.data(), data.size(), offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

// A read on the reader's thread (its state unlocked). At the end of the
// bytes there: when the file has grown since it was opened, the data still
// coming is waited for, a look at a time, until it comes, the file stops
// growing (then its later ends are ends at once), or mpv cancels the read.
int64_t ReadGrowing(ReaderThread& thread, std::unique_lock<std::mutex>& lock, int fd, std::vector<char>& data,
                    int64_t offset) {
    int64_t got = ReadOnce(fd, data, offset);
    for (int look = 0; got == 0; ++look) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return got;
        lock.lock();
        const bool grew = info.st_size > thread.size;
        if (grew) {
            thread.size = info.st_size;
            thread.growing = true;
        }
        const bool written = thread.growing || JustWritten(info);
        // Looked for long enough: the copy is over, and its end is the end.
        if (!grew && look == kGrowthLooks) thread.growing = false;
        const bool wait = !grew && written && look < kGrowthLooks &&
                          !thread.asked.wait_for(lock, kGrowthLook, [&] { return thread.cancelled || thread.closing; });
        const bool cancelled = thread.cancelled || thread.closing;
        lock.unlock();
        if (cancelled || (!grew && !wait)) return got;
        got = ReadOnce(fd, data, offset);
    }
    return got;
}

}  // namespace

void Serve(std::shared_ptr<ReaderThread> thread, std::string path) {
    std::unique_lock lock(thread->mutex);
    for (;;) {
        thread->asked.wait(lock, [&] { return thread->questions != thread->answers || thread->closing; });
        if (thread->questions == thread->answers) break;
        const ReaderThread::Call call = thread->call;
        const int64_t offset = thread->offset;
        const size_t want = thread->want;
        const int fd = thread->fd;
        std::vector<char> data = std::move(thread->data);
        lock.unlock();

        int opened = -1;
        int64_t size = -1;
        int64_t got = 0;
        int error = 0;
        const FileCall waiting(path);
        if (call == ReaderThread::Call::Open) {
            // Not blocking on a FIFO put in the file's place since it was
            // checked; reads of a regular file are not changed by it.
            opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            struct stat info {};
            if (opened < 0) {
                error = errno;
            } else if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
                error = errno != 0 ? errno : EINVAL;
                ::close(opened);
                opened = -1;
            } else {
                size = info.st_size;
            }
        } else {
            data.resize(want);
            got = ReadGrowing(*thread, lock, fd, data, offset);
            if (got < 0) error = errno;
        }

        lock.lock();
        if (call == ReaderThread::Call::Open) {
            thread->fd = opened;
            thread->size = size;
        }
        thread->got = got;
        thread->error = error;
        thread->data = std::move(data);
        thread->answers = thread->questions;
        thread->answered.notify_all();
    }
    const int fd = thread->fd;
    thread->fd = -1;
    lock.unlock();
    if (fd >= 0) ::close(fd);
}

}  // namespace kestrovane
