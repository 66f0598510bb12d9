/*
 * Runs the queued calls one at a time on a thread that shares the Queue with its MpvCaller, so the
 * Queue outlives the object while calls remain. The calls are numbered by two counts: done
 * reaching a call's number means it has been made, and done below unanswered means the core is
 * still behind. The counts, the calls and ending are touched only under the mutex.
 */
#include "media/mpv/caller.h"

#include <utility>

namespace kestrovane {

MpvCaller::MpvCaller() : thread_(Serve, queue_) {}

MpvCaller::~MpvCaller() {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->ending = true;
    }
    queue_->work.notify_one();
    // The calls still queued are made, then the thread ends; the window's
    // thread does not wait for that (Finish does, off it).
    if (thread_.joinable()) thread_.detach();
}

void MpvCaller::Serve(std::shared_ptr<Queue> queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->work.wait(lock, [&] { return queue->ending || !queue->calls.empty(); });
        // Checked instead of ending, so calls left at the end still run: with ending set and two
        // queued, both are made first.
        if (queue->calls.empty()) break;
        std::function<void()> call = std::move(queue->calls.front());
        queue->calls.pop_front();
        // Let go during the call, or Post and Behind would block for as long as the core does.
        lock.unlock();
        call();
        lock.lock();
        ++queue->done;
        queue->made.notify_all();
    }
    // Wakes a Finish whose last condition was ending itself, with no call left to notify it.
    queue->made.notify_all();
}

void MpvCaller::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->calls.push_back(std::move(call));
        ++queue_->given;
    }
    queue_->work.notify_one();
}

bool MpvCaller::Call(std::function<void()> call) {
    std::unique_lock lock(queue_->mutex);
    if (queue_->done < queue_->unanswered) return false;
    return Wait(lock, std::move(call));
}

bool MpvCaller::CallSurely(std::function<void()> call) {
    std::unique_lock lock(queue_->mutex);
    if (queue_->done < queue_->unanswered) {
        queue_->calls.push_back(std::move(call));
        ++queue_->given;
        queue_->work.notify_one();
        return false;
    }
    return Wait(lock, std::move(call));
}

bool MpvCaller::Wait(std::unique_lock<std::mutex>& lock, std::function<void()> call) {
    queue_->calls.push_back(std::move(call));
    const uint64_t mine = ++queue_->given;
    queue_->work.notify_one();
    if (queue_->made.wait_for(lock, kAnswerBound, [&] { return queue_->done >= mine; })) return true;
    // The call stays queued and runs later, so it must not refer to locals of the caller that gave
    // up on it.
    queue_->unanswered = mine;
    queue_->unansweredSince = std::chrono::steady_clock::now();
    return false;
}

bool MpvCaller::Behind() {
    const std::lock_guard lock(queue_->mutex);
    return queue_->done < queue_->unanswered;
}

bool MpvCaller::Stuck() {
    const std::lock_guard lock(queue_->mutex);
    return queue_->done < queue_->unanswered &&
           std::chrono::steady_clock::now() - queue_->unansweredSince >= kStuckAfter;
}

void MpvCaller::Finish(std::shared_ptr<MpvCaller> caller) {
    // Kept apart, since the reset may destroy the caller.
    const std::shared_ptr<Queue> queue = caller->queue_;
    caller.reset();  // queues the end, if this was the last owner
    std::unique_lock lock(queue->mutex);
    queue->made.wait(lock, [&] { return queue->ending && queue->calls.empty() && queue->done == queue->given; });
}

}  // namespace kestrovane
