/*
 * Times how long the window's thread takes to run a queued call, from a second thread started only
 * when info logging is on. Each round posts a numbered question and waits until that number is
 * answered. The mutex in Answers guards the numbers and the quit flag.
 */
#include "platform/window_watch.h"

#include <QMetaObject>

#include "platform/log.h"

namespace kestrovane {

WindowWatch::WindowWatch() {
    if (!LogPlatform().isInfoEnabled()) return;
    qCInfo(LogPlatform, "the window's thread is watched: each time it does not answer for over %lld ms is told",
           static_cast<long long>(kReported.count()));
    thread_ = std::thread([this] { Watch(); });
}

WindowWatch::~WindowWatch() {
    if (!thread_.joinable()) return;
    {
        // The lock is let go before join, since Watch needs it to wake and see quit.
        const std::lock_guard lock(answers_->mutex);
        answers_->quit = true;
    }
    answers_->answered.notify_all();
    thread_.join();
}

void WindowWatch::Watch() {
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<Answers> answers = answers_;
    std::unique_lock lock(answers->mutex);
    while (!answers->quit) {
        const uint64_t asked = ++answers->asked;
        const Clock::time_point sent = Clock::now();
        QMetaObject::invokeMethod(
            &receiver_,
            [answers, asked] {
                const std::lock_guard answering(answers->mutex);
                answers->given = std::max(answers->given, asked);
                answers->answered.notify_all();
            },
            Qt::QueuedConnection);
        // Waiting releases the mutex, which the queued answer must take. Quit ends the wait too,
        // as a thread blocked in join answers nothing.
        answers->answered.wait(lock, [&] { return answers->quit || answers->given >= asked; });
        if (answers->quit) break;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        // Whole milliseconds are compared: 100.9 ms counts as 100 and is not logged, 101 is.
        if (took > kReported) {
            qCInfo(LogPlatform, "the window's thread did not answer for %lld ms", static_cast<long long>(took.count()));
        }
        if (took.count() > longest_) longest_ = took.count();
        answers->answered.wait_for(lock, kPing, [&] { return answers->quit; });
    }
}

}  // namespace kestrovane
