#include "media/mpv/still.h"

#include <algorithm>
#include <cstdio>

#include "media/mpv/core.h"

namespace kestrovane {

namespace {

// A clip of video alone whose end mpv tells this much short of its length
// let go of a frame that lasts: a slide. The last frame of any other clip
// is a frame's time at most (a second at one frame a second is a slide too,
// and waits what is left of that second, if anything).
constexpr long long kSlideGapMs = 250;

}  // namespace

StillTime::StillTime(std::function<void()> timeUp) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, std::move(timeUp));
}

void StillTime::Set(long long ms) { ms_ = std::max(1LL, ms); }

void StillTime::Apply(MpvCore& core) const {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", ms_ / 1000, ms_ % 1000);
    core.SetText("image-display-duration", seconds);
}

void StillTime::Started(long long positionMs) {
    startedAt_ = std::chrono::steady_clock::now();
    startedAtMs_ = positionMs;
}

long long StillTime::LeftOfMs(long long dueMs) const {
    const auto shown =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt_);
    return std::max(0LL, dueMs - static_cast<long long>(shown.count()));
}

bool StillTime::SlideEnd(long long leftMs) { return leftMs > kSlideGapMs; }

bool StillTime::Hold(std::chrono::milliseconds left) {
    if (left.count() <= 0) return false;
    timer_.start(left);
    return true;
}

}  // namespace kestrovane
