#pragma once
// A watch over the window's thread: how long it goes without answering.
// Nothing may hold that thread for long (a sound server, a share or the bus
// that does not answer, a media core that ends), and this is how a run tells
// that it did not: while the platform's log is on at its info level, a
// thread of the watch's own asks the window's thread to answer every
// kPing, and each time it took longer than kReported to answer is logged
// ("the window's thread did not answer for N ms"). With the log off the
// watch does nothing at all (an idle player wakes no thread).

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrovane {

class WindowWatch {
public:
    static constexpr std::chrono::milliseconds kPing{20};
    static constexpr std::chrono::milliseconds kReported{100};

    // Made on the window's thread, which it watches from then on.
    WindowWatch();
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // The longest the window's thread has gone without answering so far.
    std::chrono::milliseconds Longest() const { return std::chrono::milliseconds(longest_.load()); }

private:
    void Watch();

    struct Answers {
        std::mutex mutex;
        std::condition_variable answered;
        uint64_t asked = 0;
        uint64_t given = 0;
        bool quit = false;
    };
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
    std::atomic<long long> longest_{0};
    QObject receiver_;
    std::thread thread_;
};

}  // namespace kestrovane
