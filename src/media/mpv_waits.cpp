// The engine's waits: a load or a seek waits for mpv by pumping mpv's events
// directly (never the Qt event loop, so no other handler runs meanwhile), and
// never longer than a bound.

#include <chrono>

#include "media/file_check.h"
#include "media/mpv_clip.h"

namespace kestrovane {

namespace {

using Clock = std::chrono::steady_clock;

// How long a load or a seek may take before it is given up.
constexpr auto kWaitBound = std::chrono::seconds(5);

}  // namespace

bool MpvBackend::WaitUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kWaitBound;
    while (!done()) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        engine_->events.HandleNext(left);
    }
    return true;
}

void MpvBackend::WaitForLoad(const std::string& absolutePath) {
    loading_ = opened_ == entry_ ? Loading::Loaded : Loading::Waiting;
    loadError_ = 0;
    loadCause_.clear();
    const bool finished = WaitUntil([this] { return loading_ != Loading::Waiting; });
    const Loading outcome = loading_;
    loading_ = Loading::Idle;
    if (outcome == Loading::Loaded) return;
    entry_ = 0;
    if (!finished) {
        // mpv did not answer within the bound: its opening may wait in a
        // read that never returns, and then any call into it would too.
        ReplaceEngine("the last one did not answer within the bound");
        CannotOpen(absolutePath, "the media engine took too long to open it");
    }
    engine_->core.Command("stop");
    std::string cause = loadError_ != 0 ? mpv_error_string(loadError_) : "it cannot be played";
    if (!loadCause_.empty() && loadCause_ != cause) cause += " (" + loadCause_ + ")";
    CannotOpen(absolutePath, cause);
}

bool MpvBackend::SeekOnce(long long ms) {
    seekReplied_ = false;
    seekDone_ = false;
    seekError_ = 0;
    if (!engine_->core.SeekTo(ms, kSeekReply)) return false;
    // Done when playback has restarted after the seek: the restart events that
    // come before the command's reply belong to earlier seeks or the load.
    const bool done = WaitUntil([this] { return seekDone_ || (seekReplied_ && seekError_ < 0) || !loaded_; });
    seekReplied_ = false;
    return done && seekDone_;
}

}  // namespace kestrovane
