#pragma once
// File-system calls that may reach a mount which stops answering (a network
// share whose server has gone away) run on a thread of their own, so the
// window never waits on them for long. A local disk answers within a short
// grace, and the caller goes on at once as if the call had been made in
// place; a call that takes longer is answered later through the event loop,
// or given up when the bound passes. A thread stuck in a call that never
// answers is left alone (never joined), so the program goes on without it;
// only the kernel may hold the process' very end until that call returns.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kestrovane {

// How long a file-system call may take before it is given up and reported.
constexpr std::chrono::milliseconds kFileSystemBound{4000};
// How long the window waits for an answer before it shows that it is still
// waiting (a "Reading ..." row): the answer of a local disk comes well within.
constexpr std::chrono::milliseconds kFileSystemGrace{150};

// The text of a list that is still being read.
inline constexpr const char* kReadingNotice = "Reading ...";

// What the user is told of a call given up at the bound, whatever made it:
// "<what> does not answer (gave up after 4 seconds)", what being the file or
// folder as the sentence names it ("The folder /x", "it"); of several,
// "<what> do not answer (...)" ("they").
std::string DoesNotAnswer(const std::string& what, bool several = false);

// One lane of calls: a new call replaces the pending one, whose answer is
// then dropped, so an answer never acts on a state newer than its question.
class FileSystemCalls : public QObject {
    Q_OBJECT

public:
    explicit FileSystemCalls(QObject* parent = nullptr);
    // A call still pending is dropped; its thread finishes on its own.
    ~FileSystemCalls() override;

    // Runs work() off the window's thread and hands its result to done on the
    // window's thread. An answer within the grace is handed over before Start
    // returns true (an exception done raises then reaches the caller).
    // Otherwise Start returns false, and later either done runs from the event
    // loop or, when the bound passes first, timedOut runs; what either raises
    // goes to the failure handler. work must not touch the window's objects.
    template <class Work, class Done>
    bool Start(Work work, Done done, std::function<void()> timedOut) {
        return StartErased(
            [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                auto result = std::make_shared<decltype(work())>(work());
                return [done, result] { done(*result); };
            },
            std::move(timedOut));
    }
    // Drops the pending call, if any: its answer will be ignored.
    void Drop();
    // A call has been started whose answer has not come yet.
    bool Pending() const { return current_ != nullptr; }
    // Where failures of late answers and timeouts are reported (the message).
    void SetFailureHandler(std::function<void(const std::string&)> handler) { failed_ = std::move(handler); }

private:
    struct Call;
    struct Link;

    bool StartErased(std::function<std::function<void()>()> work, std::function<void()> timedOut);
    void Deliver(const std::shared_ptr<Call>& call);
    void TimedOut();
    void Report(const std::function<void()>& step);

    std::shared_ptr<Link> link_;
    std::shared_ptr<Call> current_;
    std::function<void()> timedOut_;
    std::function<void(const std::string&)> failed_;
    QTimer bound_;
};

}  // namespace kestrovane
