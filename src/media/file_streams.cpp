#include "media/file_streams.h"

#include <fcntl.h>
#include <mpv/stream_cb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "media/media_log.h"
#include "media/reader_thread.h"
#include "media/stalled_files.h"

namespace kestrovane {

namespace {

constexpr const char* kProtocol = "kestrovane";
constexpr const char* kPrefix = "kestrovane://";

// One file open for mpv: the cookie of its stream.
class FileReader {
public:
    explicit FileReader(std::shared_ptr<ClipSource> source)
        : source_(std::move(source)), thread_(std::make_shared<ReaderThread>()) {}

    // Starts the reader's thread and opens the file; false when it cannot
    // be read (the thread then ends by itself).
    bool Open() {
        try {
            std::thread(Serve, thread_, source_->Path()).detach();
        } catch (const std::system_error& error) {
            qCWarning(LogMedia, "no thread to read %s: %s", source_->Path().c_str(), error.what());
            return false;
        }
        // A clip withdrawn while it opens (a skip, a stop) no longer waits
        // for a share that does not answer: mpv's open returns at once.
        source_->OnWithdraw([thread = std::weak_ptr<ReaderThread>(thread_)] {
            if (const auto held = thread.lock()) Cancel(*held);
        });
        std::unique_lock lock(thread_->mutex);
        thread_->call = ReaderThread::Call::Open;
        if (!Ask(lock) || thread_->fd < 0) {
            Close(lock);
            return false;
        }
        return true;
    }

    int64_t Read(char* buffer, uint64_t size) {
        std::unique_lock lock(thread_->mutex);
        thread_->call = ReaderThread::Call::Read;
        thread_->offset = position_;
        thread_->want = static_cast<size_t>(std::min<uint64_t>(size, 16u << 20));
        source_->ReadBegins();
        const bool answered = Ask(lock);
        source_->ReadEnds();
        if (!answered || thread_->got < 0) return -1;
        std::memcpy(buffer, thread_->data.data(), static_cast<size_t>(thread_->got));
        position_ += thread_->got;
        return thread_->got;
    }

    int64_t Seek(int64_t offset) {
        if (offset < 0) return static_cast<int64_t>(MPV_ERROR_GENERIC);
        position_ = offset;
        return offset;
    }

    int64_t Size() {
        const std::lock_guard lock(thread_->mutex);
        return thread_->size >= 0 ? thread_->size : static_cast<int64_t>(MPV_ERROR_UNSUPPORTED);
    }

    // From a thread of mpv's: the read under way and every one after it
    // return at once.
    void Cancel() { Cancel(*thread_); }
    static void Cancel(ReaderThread& thread) {
        const std::lock_guard lock(thread.mutex);
        thread.cancelled = true;
        thread.answered.notify_all();
        thread.asked.notify_all();
    }

    void Close() {
        std::unique_lock lock(thread_->mutex);
        Close(lock);
    }

private:
    // Asks the reader's thread for the call set and waits for its answer, for the bound
    // at most; false when it did not come (given up, or cancelled).
    bool Ask(std::unique_lock<std::mutex>& lock) {
        if (thread_->cancelled || source_->GaveUp() || source_->Withdrawn()) return false;
        const uint64_t question = ++thread_->questions;
        thread_->asked.notify_one();
        const auto deadline = std::chrono::steady_clock::now() + FileCallBound();
        const bool came = thread_->answered.wait_until(
            lock, deadline, [&] { return thread_->answers == question || thread_->cancelled; });
        if (thread_->answers == question) return true;
        if (came) return false;  // cancelled
        qCInfo(LogMedia, "%s does not answer; given up after %lld ms", source_->Path().c_str(),
               static_cast<long long>(FileCallBound().count()));
        source_->GiveUp();
        return false;
    }

    void Close(std::unique_lock<std::mutex>&) {
        thread_->closing = true;
        thread_->asked.notify_one();
    }

    std::shared_ptr<ClipSource> source_;
    std::shared_ptr<ReaderThread> thread_;
    int64_t position_ = 0;  // mpv's thread only
};

// Things shared with mpv's threads by number, for the whole program. Never
// destroyed: a core's thread may still open or close a stream while the
// program exits.
template <class Thing>
class Numbered {
public:
    static Numbered& All() {
        static auto* const all = new Numbered;
        return *all;
    }

    uint64_t Add(std::shared_ptr<Thing> thing) {
        const std::lock_guard lock(mutex_);
        things_[++last_] = std::move(thing);
        return last_;
    }
    std::shared_ptr<Thing> Find(uint64_t number) {
        const std::lock_guard lock(mutex_);
        const auto found = things_.find(number);
        return found != things_.end() ? found->second : nullptr;
    }
    std::shared_ptr<Thing> Take(uint64_t number) {
        const std::lock_guard lock(mutex_);
        const auto found = things_.find(number);
        if (found == things_.end()) return nullptr;
        std::shared_ptr<Thing> thing = std::move(found->second);
        things_.erase(found);
        return thing;
    }

private:
    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<Thing>> things_;
    uint64_t last_ = 0;
};

// The files open for mpv: a stream's cookie is its number, not a pointer.
// mpv's cancel callback comes from another thread than the stream's others,
// and may come just after its close (the cancel stays hooked until mpv
// frees the stream), when a pointer would name a reader already gone; a
// number no longer here is passed over.
using OpenReaders = Numbered<FileReader>;

uint64_t NumberOfCookie(void* cookie) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cookie)); }

// Read, seek, size and close come on the stream's own thread, one at a
// time, and never after its close: the reader found is there throughout.
int64_t ReadCall(void* cookie, char* buffer, uint64_t size) {
    const auto reader = OpenReaders::All().Find(NumberOfCookie(cookie));
    return reader ? reader->Read(buffer, size) : -1;
}
int64_t SeekCall(void* cookie, int64_t offset) {
    const auto reader = OpenReaders::All().Find(NumberOfCookie(cookie));
    return reader ? reader->Seek(offset) : static_cast<int64_t>(MPV_ERROR_GENERIC);
}
int64_t SizeCall(void* cookie) {
    const auto reader = OpenReaders::All().Find(NumberOfCookie(cookie));
    return reader ? reader->Size() : static_cast<int64_t>(MPV_ERROR_UNSUPPORTED);
}
void CancelCall(void* cookie) {
    if (const auto reader = OpenReaders::All().Find(NumberOfCookie(cookie))) reader->Cancel();
}
void CloseCall(void* cookie) {
    if (const auto reader = OpenReaders::All().Take(NumberOfCookie(cookie))) reader->Close();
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

// The clips that may be opened, for every engine of the program.
using Sources = Numbered<ClipSource>;

// The number in a name handed out; 0 for any other name.
uint64_t NumberOf(const char* name) {
    const size_t prefix = std::strlen(kPrefix);
    if (std::strncmp(name, kPrefix, prefix) != 0 || !std::isdigit(static_cast<unsigned char>(name[prefix]))) return 0;
    return std::strtoull(name + prefix, nullptr, 10);
}

}  // namespace

void ClipSource::Withdraw() {
    std::vector<std::function<void()>> wakers;
    {
        const std::lock_guard lock(wakersMutex_);
        withdrawn_ = true;
        wakers.swap(wakers_);
    }
    for (const auto& wake : wakers) wake();
}

void ClipSource::OnWithdraw(std::function<void()> wake) {
    {
        const std::lock_guard lock(wakersMutex_);
        if (!withdrawn_) {
            wakers_.push_back(std::move(wake));
            return;
        }
    }
    wake();
}

FileStreams::~FileStreams() {
    // What is still handed out goes with the engine: a core still opening
    // one of its clips returns at once.
    while (!names_.empty()) {
        const std::string name = *names_.begin();  // Forget erases it
        Forget(name);
    }
}

void FileStreams::Register(mpv_handle* core) {
    const int status = mpv_stream_cb_add_ro(core, kProtocol, nullptr, &FileStreams::Open);
    if (status < 0) qCWarning(LogMedia, "mpv refused the file reader: %s", mpv_error_string(status));
}

std::string FileStreams::Add(std::shared_ptr<ClipSource> source) {
    const std::string extension = Extension(source->Path());
    const uint64_t number = Sources::All().Add(std::move(source));
    std::string name = kPrefix + std::to_string(number) + extension;
    names_.insert(name);
    return name;
}

void FileStreams::Forget(const std::string& name) {
    names_.erase(name);
    const uint64_t number = NumberOf(name.c_str());
    if (number == 0) return;
    if (const auto source = Sources::All().Take(number)) source->Withdraw();
}

int FileStreams::Open(void*, char* uri, mpv_stream_cb_info* info) {
    const uint64_t number = NumberOf(uri);
    const std::shared_ptr<ClipSource> source = number != 0 ? Sources::All().Find(number) : nullptr;
    if (source == nullptr || source->Withdrawn()) return MPV_ERROR_LOADING_FAILED;
    // The last call on this file still waits: no second thread joins it.
    if (FileStalled(source->Path())) {
        source->GiveUp();
        return MPV_ERROR_LOADING_FAILED;
    }
    auto reader = std::make_shared<FileReader>(source);
    if (!reader->Open()) return MPV_ERROR_LOADING_FAILED;
    info->cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(OpenReaders::All().Add(std::move(reader))));
    info->read_fn = &ReadCall;
    info->seek_fn = &SeekCall;
    info->size_fn = &SizeCall;
    info->close_fn = &CloseCall;
    info->cancel_fn = &CancelCall;
    return 0;
}

}  // namespace kestrovane
