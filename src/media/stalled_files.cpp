/*
 * Keeps one table, shared by the threads, of file calls under way: a FileCall enters its path and
 * start time and takes them out when destroyed, and FileStalled searches what remains.
 */
#include "media/stalled_files.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/file_system_calls.h"

namespace kestrovane {

namespace {

using Clock = std::chrono::steady_clock;

struct Calls {
    std::mutex mutex;
    uint64_t last = 0;
    // Keyed by id, not path, so two calls on one file stay separate and the return of one leaves
    // the other listed.
    std::map<uint64_t, std::pair<std::string, Clock::time_point>> waiting;
};

// Threads still waiting in a call may outlive every other object of the
// program: never destroyed.
Calls& TheCalls() {
    static auto* calls = new Calls;
    return *calls;
}

}  // namespace

std::chrono::milliseconds FileCallBound() { return kFileSystemBound; }

bool FileStalled(const std::string& path) {
    Calls& calls = TheCalls();
    const auto since = Clock::now() - FileCallBound();
    const std::lock_guard lock(calls.mutex);
    for (const auto& [id, call] : calls.waiting) {
        // Paths match as exact text; with a bound of 2 s, a call begun 3 s ago would count.
        if (call.second <= since && call.first == path) return true;
    }
    return false;
}

FileCall::FileCall(const std::string& path) {
    Calls& calls = TheCalls();
    const std::lock_guard lock(calls.mutex);
    id_ = ++calls.last;
    calls.waiting.emplace(id_, std::make_pair(path, Clock::now()));
}

FileCall::~FileCall() {
    Calls& calls = TheCalls();
    const std::lock_guard lock(calls.mutex);
    calls.waiting.erase(id_);
}

std::string DoesNotAnswer() { return DoesNotAnswer("it"); }

}  // namespace kestrovane
