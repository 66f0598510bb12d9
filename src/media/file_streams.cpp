#include "media/file_streams.h"

#include <fcntl.h>
#include <mpv/stream_cb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "media/media_log.h"
#include "media/stalled_files.h"

namespace kestrovane {

namespace {

constexpr const char* kProtocol = "kestrovane";
constexpr const char* kPrefix = "kestrovane://";

// One call at a time between mpv's thread (which asks and waits) and the
// reader's thread (which makes the call). Outlives either side.
struct Lane {
    enum class Call { Open, Read };

    std::mutex mutex;
    std::condition_variable asked;     // to the reader's thread
    std::condition_variable answered;  // to mpv's thread
    uint64_t questions = 0;
    uint64_t answers = 0;
    Call call = Call::Open;
    int64_t offset = 0;
    size_t want = 0;
    std::vector<char> data;
    int64_t got = 0;    // bytes read; 0 at the end; -1 on an error
    int fd = -1;        // the file, once open
    int64_t size = -1;  // its size
    int error = 0;      // errno of a failed call
    bool cancelled = false;
    bool closing = false;
};

}  // namespace

namespace {

// The reader's thread: makes each call asked on the lane until mpv closes
// the file, then closes it.
void Serve(std::shared_ptr<Lane> lane, std::string path) {
    std::unique_lock lock(lane->mutex);
    for (;;) {
        lane->asked.wait(lock, [&] { return lane->questions != lane->answers || lane->closing; });
        if (lane->questions == lane->answers) break;
        const Lane::Call call = lane->call;
        const int64_t offset = lane->offset;
        const size_t want = lane->want;
        const int fd = lane->fd;
        std::vector<char> data = std::move(lane->data);
        lock.unlock();

        int opened = -1;
        int64_t size = -1;
        int64_t got = 0;
        int error = 0;
        const FileCall waiting(path);
        if (call == Lane::Call::Open) {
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
            do {
                got = ::pread(fd, data.data(), want, offset);
            } while (got < 0 && errno == EINTR);
            if (got < 0) error = errno;
        }

        lock.lock();
        if (call == Lane::Call::Open) {
            lane->fd = opened;
            lane->size = size;
        }
        lane->got = got;
        lane->error = error;
        lane->data = std::move(data);
        lane->answers = lane->questions;
        lane->answered.notify_all();
    }
    const int fd = lane->fd;
    lane->fd = -1;
    lock.unlock();
    if (fd >= 0) ::close(fd);
}

// One file open for mpv: the cookie of its stream.
class FileReader {
public:
    explicit FileReader(std::shared_ptr<ClipSource> source)
        : source_(std::move(source)), lane_(std::make_shared<Lane>()) {}

    // Starts the reader's thread and opens the file; false when it cannot
    // be read (the thread then ends by itself).
    bool Open() {
        try {
            std::thread(Serve, lane_, source_->Path()).detach();
        } catch (const std::system_error& error) {
            qCWarning(LogMedia, "no thread to read %s: %s", source_->Path().c_str(), error.what());
            return false;
        }
        std::unique_lock lock(lane_->mutex);
        lane_->call = Lane::Call::Open;
        if (!Ask(lock) || lane_->fd < 0) {
            Close(lock);
            return false;
        }
        return true;
    }

    int64_t Read(char* buffer, uint64_t size) {
        std::unique_lock lock(lane_->mutex);
        lane_->call = Lane::Call::Read;
        lane_->offset = position_;
        lane_->want = static_cast<size_t>(std::min<uint64_t>(size, 16u << 20));
        source_->ReadBegins();
        const bool answered = Ask(lock);
        source_->ReadEnds();
        if (!answered || lane_->got < 0) return -1;
        std::memcpy(buffer, lane_->data.data(), static_cast<size_t>(lane_->got));
        position_ += lane_->got;
        return lane_->got;
    }

    int64_t Seek(int64_t offset) {
        if (offset < 0) return static_cast<int64_t>(MPV_ERROR_GENERIC);
        position_ = offset;
        return offset;
    }

    int64_t Size() {
        const std::lock_guard lock(lane_->mutex);
        return lane_->size >= 0 ? lane_->size : static_cast<int64_t>(MPV_ERROR_UNSUPPORTED);
    }

    // From a thread of mpv's: the read under way and every one after it
    // return at once.
    void Cancel() {
        const std::lock_guard lock(lane_->mutex);
        lane_->cancelled = true;
        lane_->answered.notify_all();
    }

    void Close() {
        std::unique_lock lock(lane_->mutex);
        Close(lock);
    }

private:
    // Asks the call set on the lane and waits for its answer, for the bound
    // at most; false when it did not come (given up, or cancelled).
    bool Ask(std::unique_lock<std::mutex>& lock) {
        if (lane_->cancelled || source_->GaveUp()) return false;
        const uint64_t question = ++lane_->questions;
        lane_->asked.notify_one();
        const auto deadline = std::chrono::steady_clock::now() + FileCallBound();
        const bool came =
            lane_->answered.wait_until(lock, deadline, [&] { return lane_->answers == question || lane_->cancelled; });
        if (lane_->answers == question) return true;
        if (came) return false;  // cancelled
        qCInfo(LogMedia, "%s does not answer; given up after %lld ms", source_->Path().c_str(),
               static_cast<long long>(FileCallBound().count()));
        source_->GiveUp();
        return false;
    }

    void Close(std::unique_lock<std::mutex>&) {
        lane_->closing = true;
        lane_->asked.notify_one();
    }

    std::shared_ptr<ClipSource> source_;
    std::shared_ptr<Lane> lane_;
    int64_t position_ = 0;  // mpv's thread only
};

// The files open for mpv, by number: a stream's cookie is its number, not
// a pointer. mpv's cancel callback comes from another thread than the
// stream's others, and may come just after its close (the cancel stays
// hooked until mpv frees the stream), when a pointer would name a reader
// already gone; a number no longer here is passed over.
class OpenReaders {
public:
    // Never destroyed: a core's thread may still close a stream as the
    // program exits.
    static OpenReaders& All() {
        static auto* const readers = new OpenReaders;
        return *readers;
    }

    void* Add(std::shared_ptr<FileReader> reader) {
        const std::lock_guard lock(mutex_);
        readers_[++last_] = std::move(reader);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(last_));
    }
    std::shared_ptr<FileReader> Find(void* cookie) {
        const std::lock_guard lock(mutex_);
        const auto found = readers_.find(reinterpret_cast<uintptr_t>(cookie));
        return found != readers_.end() ? found->second : nullptr;
    }
    std::shared_ptr<FileReader> Take(void* cookie) {
        const std::lock_guard lock(mutex_);
        const auto found = readers_.find(reinterpret_cast<uintptr_t>(cookie));
        if (found == readers_.end()) return nullptr;
        std::shared_ptr<FileReader> reader = std::move(found->second);
        readers_.erase(found);
        return reader;
    }

private:
    std::mutex mutex_;
    std::map<uintptr_t, std::shared_ptr<FileReader>> readers_;
    uintptr_t last_ = 0;
};

// Read, seek, size and close come on the stream's own thread, one at a
// time, and never after its close: the reader found is there throughout.
int64_t ReadCall(void* cookie, char* buffer, uint64_t size) {
    const auto reader = OpenReaders::All().Find(cookie);
    return reader ? reader->Read(buffer, size) : -1;
}
int64_t SeekCall(void* cookie, int64_t offset) {
    const auto reader = OpenReaders::All().Find(cookie);
    return reader ? reader->Seek(offset) : static_cast<int64_t>(MPV_ERROR_GENERIC);
}
int64_t SizeCall(void* cookie) {
    const auto reader = OpenReaders::All().Find(cookie);
    return reader ? reader->Size() : static_cast<int64_t>(MPV_ERROR_UNSUPPORTED);
}
void CancelCall(void* cookie) {
    if (const auto reader = OpenReaders::All().Find(cookie)) reader->Cancel();
}
void CloseCall(void* cookie) {
    if (const auto reader = OpenReaders::All().Take(cookie)) reader->Close();
}

// The extension of path's name, so that mpv can tell formats known by
// their names alone; letters and digits only.
std::string Extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = ".";
    for (size_t i = dot + 1; i < path.size() && extension.size() <= 8; ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (!std::isalnum(c)) return {};
        extension += static_cast<char>(std::tolower(c));
    }
    return extension.size() > 1 && extension.size() <= 9 ? extension : std::string();
}

}  // namespace

FileStreams::FileStreams() = default;

FileStreams::~FileStreams() = default;

void FileStreams::Register(mpv_handle* core) {
    const int status = mpv_stream_cb_add_ro(core, kProtocol, this, &FileStreams::Open);
    if (status < 0) qCWarning(LogMedia, "mpv refused the file reader: %s", mpv_error_string(status));
}

std::string FileStreams::Add(std::shared_ptr<ClipSource> source) {
    const std::lock_guard lock(mutex_);
    const std::string extension = Extension(source->Path());
    sources_[++last_] = std::move(source);
    return kPrefix + std::to_string(last_) + extension;
}

void FileStreams::Forget(const std::string& name) {
    const size_t prefix = std::strlen(kPrefix);
    if (name.compare(0, prefix, kPrefix) != 0) return;
    const uint64_t number = std::strtoull(name.c_str() + prefix, nullptr, 10);
    const std::lock_guard lock(mutex_);
    sources_.erase(number);
}

int FileStreams::Open(void* self, char* uri, mpv_stream_cb_info* info) {
    auto* streams = static_cast<FileStreams*>(self);
    const size_t prefix = std::strlen(kPrefix);
    if (std::strncmp(uri, kPrefix, prefix) != 0 || !std::isdigit(static_cast<unsigned char>(uri[prefix]))) {
        return MPV_ERROR_LOADING_FAILED;
    }
    const uint64_t number = std::strtoull(uri + prefix, nullptr, 10);
    std::shared_ptr<ClipSource> source;
    {
        const std::lock_guard lock(streams->mutex_);
        const auto found = streams->sources_.find(number);
        if (found == streams->sources_.end()) return MPV_ERROR_LOADING_FAILED;
        source = found->second;
    }
    // The last call on this file still waits: no second thread joins it.
    if (FileStalled(source->Path())) {
        source->GiveUp();
        return MPV_ERROR_LOADING_FAILED;
    }
    auto reader = std::make_shared<FileReader>(source);
    if (!reader->Open()) return MPV_ERROR_LOADING_FAILED;
    info->cookie = OpenReaders::All().Add(std::move(reader));
    info->read_fn = &ReadCall;
    info->seek_fn = &SeekCall;
    info->size_fn = &SizeCall;
    info->close_fn = &CloseCall;
    info->cancel_fn = &CancelCall;
    return 0;
}

}  // namespace kestrovane
