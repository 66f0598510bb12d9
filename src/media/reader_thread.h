#pragma once
// The reader's thread of one open file: it makes the file's calls (open,
// read) that mpv's thread asks of it, so that a share that stops answering
// holds this thread, never mpv's. A read at the end of a file that is still
// being written waits for its bytes to come.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrovane {

// The reader's thread of one open file, as mpv's thread sees it: one call
// at a time between mpv's thread (which asks and waits) and the reader's
// thread (which makes the call). Outlives either side.
struct ReaderThread {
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
    int64_t got = 0;       // bytes read; 0 at the end; -1 on an error
    int fd = -1;           // the file, once open
    int64_t size = -1;     // its size, as last seen
    bool growing = false;  // it grew since it was opened: still being written
    int error = 0;         // errno of a failed call
    bool cancelled = false;
    bool closing = false;
};

// The reader's thread: makes each call asked of it until mpv closes the
// file, then closes it.
void Serve(std::shared_ptr<ReaderThread> thread, std::string path);

}  // namespace kestrovane
