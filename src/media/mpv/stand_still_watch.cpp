#include "media/mpv/stand_still_watch.h"

namespace kestrovane {

namespace {

// How far a play that was started again must go on before it counts as
// playing again.
constexpr long long kPlayedOnMs = 1000;
constexpr auto kInterval = std::chrono::milliseconds(250);
// Longer than any wait of a healthy play: the old clip's last samples, the
// first frame.
constexpr auto kBound = std::chrono::seconds(3);

}  // namespace

StandStillWatch::StandStillWatch(std::function<void()> look) {
    timer_.setInterval(kInterval);
    QObject::connect(&timer_, &QTimer::timeout, &owner_, std::move(look));
}

std::chrono::seconds StandStillWatch::Bound() { return kBound; }

void StandStillWatch::Start(long long positionMs) {
    lastPositionMs_ = positionMs;
    movedAt_ = Clock::now();
    told_ = false;
    restarted_ = false;
    timer_.start();
}

void StandStillWatch::Stop() { timer_.stop(); }

void StandStillWatch::Saw(long long positionMs, uint64_t reading) {
    const bool read = reading != reading_;
    reading_ = reading;
    if (positionMs == lastPositionMs_) {
        // Waiting for its data: not standing still.
        if (read) {
            movedAt_ = Clock::now();
            told_ = false;
        }
        return;
    }
    lastPositionMs_ = positionMs;
    movedAt_ = Clock::now();
    told_ = false;
    if (positionMs >= restartedAtMs_ + kPlayedOnMs) restarted_ = false;
}

bool StandStillWatch::StoodStill() {
    if (told_ || Clock::now() - movedAt_ < kBound) return false;
    told_ = true;
    return true;
}

void StandStillWatch::Restarted() {
    restarted_ = true;
    restartedAtMs_ = lastPositionMs_;
    // The next standstill is timed from here: a core that does not answer
    // does not move the play even by the restart, and must still be told.
    told_ = false;
    movedAt_ = Clock::now();
}

}  // namespace kestrovane
