#pragma once
// The calls on one mpv core that wait for the core itself, made on a thread
// of their own. mpv's core can stop answering for as long as a sound server
// does (a server stopped or hung: the core waits on it inside its sound
// output, tens of seconds), and every call that reads or writes its state
// waits for the core. The window's thread hands each such call here: a write
// is queued and returns at once; a read waits for its answer up to a bound,
// and once one has gone unanswered, the reads after it do not wait at all
// until the core has caught up (they give what the core said last). Calls
// are made in the order given, so while the core answers, a read sees every
// write given before it, as a call made in place would.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrovane {

class MpvCaller {
public:
    // How long a read waits for a core that does not answer at once. A core
    // at work answers within milliseconds; one that waits on its sound
    // output, not for seconds.
    static constexpr std::chrono::milliseconds kAnswerBound{250};

    MpvCaller();
    // Queues the end of the thread after the calls given; it ends by itself.
    ~MpvCaller();
    MpvCaller(const MpvCaller&) = delete;
    MpvCaller& operator=(const MpvCaller&) = delete;

    // Queues call, and returns at once.
    void Post(std::function<void()> call);
    // Queues call and waits for it to be made, for the bound at most; false
    // when it was not made by then (it is made later, or not at all when
    // the core was already behind: then nothing is queued). For reads.
    bool Call(std::function<void()> call);
    // The same for a call that must be made however late (a write whose
    // answer is wanted, such as the load of a clip): it is queued even while
    // the core is behind, and then not waited for.
    bool CallSurely(std::function<void()> call);
    // Whether a read went unanswered and the core has not caught up since.
    bool Behind();
    // Whether that has lasted kStuckAfter: the core waits on something that
    // does not answer, not on a busy machine.
    bool Stuck();
    static constexpr std::chrono::seconds kStuckAfter{5};
    // Waits, on a thread other than the window's, until every call given
    // has been made and the thread has ended.
    static void Finish(std::shared_ptr<MpvCaller> caller);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable work;
        std::condition_variable made;
        std::deque<std::function<void()>> calls;
        uint64_t given = 0;
        uint64_t done = 0;
        uint64_t unanswered = 0;  // the read that went unanswered last
        std::chrono::steady_clock::time_point unansweredSince;
        bool ending = false;
    };
    static void Serve(std::shared_ptr<Queue> queue);
    // Queues call (the queue locked) and waits for it, for the bound.
    bool Wait(std::unique_lock<std::mutex>& lock, std::function<void()> call);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::thread thread_;
};

}  // namespace kestrovane
