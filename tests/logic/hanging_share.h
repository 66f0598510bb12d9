#pragma once
// A folder that behaves as a network share whose server stopped answering.
// The logic tests' program stands in for the C library's calls that reach a
// path (open, stat, lstat, access, opendir, mkostemp, rename): while a share is
// held, a call on a path under its folder made from another thread waits
// until the test lets it go, as the kernel makes it wait on a dead mount. A
// call made from the window's thread is never held (the test would freeze
// with it): it is counted and fails as an unreachable share does, so a test
// sees at once that the window would have waited.

#include <string>

namespace kestrovane::test {

class HangingShare {
public:
    // Holds every call on a path under folder from now on (from the thread
    // that runs the test, which is the window's thread).
    explicit HangingShare(std::string folder);
    // Lets every held call go.
    ~HangingShare();
    HangingShare(const HangingShare&) = delete;
    HangingShare& operator=(const HangingShare&) = delete;

    // Lets every held call go, and answers from now on.
    void Release();
    // Holds calls again after a Release.
    void Hold();
    // Waits (running the event loop) until a call is being held; false when
    // none came within a generous bound.
    bool WaitHeld();
    // Calls on the share made from the window's thread since construction.
    int WindowThreadCalls() const;
    // The paths those calls named, for the failure message.
    std::string WindowThreadPaths() const;
};

}  // namespace kestrovane::test
