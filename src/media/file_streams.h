#pragma once
// Every byte mpv reads of a clip comes through here: mpv never opens a file
// itself. A clip is handed to mpv as "kestrovane://N", which only this
// reader can open, and its file is opened, read and closed by a thread of
// the reader's own, one for each open file.
//
// mpv's threads wait for that thread, never longer than the bound: a call
// on a share that has stopped answering is given up, mpv is told the file
// has no more data, and its core goes on answering. When mpv stops a clip
// it cancels the clip's reads, which then return at once. What waits in the
// kernel is the reader's thread alone, and a file whose call still waits is
// refused at once (stalled_files.h), so no round of a playlist adds another.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct mpv_handle;
struct mpv_stream_cb_info;

namespace kestrovane {

// One clip's file as the engine sees it while mpv reads it. Shared between
// the window's thread and the reader's.
class ClipSource {
public:
    explicit ClipSource(std::string path) : path_(std::move(path)) {}
    ClipSource(const ClipSource&) = delete;
    ClipSource& operator=(const ClipSource&) = delete;

    const std::string& Path() const { return path_; }
    // A call on the file did not answer within the bound, or the file was
    // refused since an earlier call on it still waits.
    bool GaveUp() const { return gaveUp_; }
    // Counts the reads begun and finished: while it moves, or while a read
    // is under way, a clip that stands still waits for its data.
    uint64_t Activity() const { return activity_; }
    bool Reading() const { return reading_; }

    // The engine no longer wants the clip (a skip, a stop): a call on its
    // file that mpv waits for, its opening too, returns at once.
    void Withdraw();
    bool Withdrawn() const { return withdrawn_; }

    // The reader's side.
    void GiveUp() { gaveUp_ = true; }
    // wake is called once the clip is withdrawn (at once, if it is already);
    // it must not call back into this source.
    void OnWithdraw(std::function<void()> wake);
    void ReadBegins() {
        reading_ = true;
        ++activity_;
    }
    void ReadEnds() {
        reading_ = false;
        ++activity_;
    }

private:
    const std::string path_;
    std::atomic<bool> gaveUp_{false};
    std::atomic<bool> withdrawn_{false};
    std::mutex wakersMutex_;
    std::vector<std::function<void()>> wakers_;
    std::atomic<bool> reading_{false};
    std::atomic<uint64_t> activity_{0};
};

// The clips mpv may open, by the number in their names. Registered with
// each mpv core. The names live in one table for the whole program, since a
// core may still be ending (off the window's thread) after the engine that
// made it has gone.
class FileStreams {
public:
    FileStreams() = default;
    ~FileStreams();
    FileStreams(const FileStreams&) = delete;
    FileStreams& operator=(const FileStreams&) = delete;

    // Lets core open the names handed out here, and nothing else of ours.
    void Register(mpv_handle* core);
    // The name under which mpv opens source's file; valid until Forget.
    std::string Add(std::shared_ptr<ClipSource> source);
    // The name goes, and its clip is withdrawn (ClipSource::Withdraw).
    void Forget(const std::string& name);

    // mpv's callback to open a name handed out by any FileStreams (self is
    // not used).
    static int Open(void* self, char* uri, mpv_stream_cb_info* info);

private:
    // The names this one handed out and has not forgotten yet.
    std::set<std::string> names_;
};

}  // namespace kestrovane
