#include "platform/file_system_calls.h"

#include <QMetaObject>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/exceptions.h"

namespace kestrovane {

std::string DoesNotAnswer(const std::string& what, bool several) {
    return what + (several ? " do not answer" : " does not answer") + " (gave up after " +
           std::to_string(kFileSystemBound.count() / 1000) + " seconds)";
}

// What the worker thread and the window's thread share about one call.
struct FileSystemCalls::Call {
    bool answered = false;
    bool late = false;  // the window stopped waiting: the answer is posted
    std::function<void()> deliver;
};

// What outlives the lane for the worker threads: the lane itself is gone
// once owner is null.
struct FileSystemCalls::Link {
    std::mutex mutex;
    std::condition_variable answered;
    FileSystemCalls* owner = nullptr;
};

FileSystemCalls::FileSystemCalls(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    link_->owner = this;
    bound_.setSingleShot(true);
    // The bound is a promise to the user ("gave up after 4 seconds"): a
    // coarse timer may fire up to 5 % early.
    bound_.setTimerType(Qt::PreciseTimer);
    connect(&bound_, &QTimer::timeout, this, [this] { TimedOut(); });
}

FileSystemCalls::~FileSystemCalls() {
    const std::lock_guard<std::mutex> lock(link_->mutex);
    link_->owner = nullptr;
}

void FileSystemCalls::Drop() {
    current_.reset();
    timedOut_ = nullptr;
    bound_.stop();
}

bool FileSystemCalls::StartErased(std::function<std::function<void()>()> work, std::function<void()> timedOut) {
    Drop();
    auto call = std::make_shared<Call>();
    std::thread([link = link_, call, work = std::move(work)]() mutable {
        std::function<void()> deliver;
        try {
            deliver = work();
        } catch (const std::exception& error) {
            deliver = [message = std::string(error.what())] { throw Exception(message); };
        }
        work = nullptr;
        const std::lock_guard<std::mutex> lock(link->mutex);
        call->deliver = std::move(deliver);
        call->answered = true;
        link->answered.notify_all();
        if (call->late && link->owner != nullptr) {
            FileSystemCalls* owner = link->owner;
            QMetaObject::invokeMethod(
                owner, [owner, call] { owner->Deliver(call); }, Qt::QueuedConnection);
        }
    }).detach();

    std::unique_lock<std::mutex> lock(link_->mutex);
    if (link_->answered.wait_for(lock, kFileSystemGrace, [&call] { return call->answered; })) {
        const std::function<void()> deliver = std::move(call->deliver);
        lock.unlock();
        deliver();
        return true;
    }
    call->late = true;
    lock.unlock();
    current_ = call;
    timedOut_ = std::move(timedOut);
    bound_.start(kFileSystemBound - kFileSystemGrace);
    return false;
}

void FileSystemCalls::Deliver(const std::shared_ptr<Call>& call) {
    if (call != current_) return;  // dropped, replaced or given up
    Drop();
    std::function<void()> deliver;
    {
        const std::lock_guard<std::mutex> lock(link_->mutex);
        deliver = std::move(call->deliver);
    }
    Report(deliver);
}

void FileSystemCalls::TimedOut() {
    if (!current_) return;
    const std::function<void()> timedOut = std::move(timedOut_);
    Drop();
    if (timedOut) Report(timedOut);
}

void FileSystemCalls::Report(const std::function<void()>& step) {
    // Called from the event loop: nothing may leave it.
    try {
        step();
    } catch (const std::exception& error) {
        if (failed_) failed_(error.what());
    }
}

}  // namespace kestrovane
