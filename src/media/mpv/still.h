#pragma once
// Pictures and slides. mpv guesses that a clip is a single image from the
// frame it decodes ahead, and "video-latency-hacks" stops it decoding ahead
// (so that a primed clip's first frame is the one shown): a picture (PNG,
// JPEG, WebP, BMP, a GIF of one image) is never taken for an image, and
// "image-display-duration" does not apply to it. mpv then keeps the last
// frame for the length its packet gives (a twenty-fifth of a second for a
// picture) and tells of the end; for a slide (a clip of one frame that
// lasts seconds) whose file gives that frame no length (Matroska, WebM), at
// once. With "keep-open" the frame stays on the screen at the end: the play
// stands there until its time is up, then ends (or changes to the primed
// clip) as any other.

#include <QTimer>
#include <chrono>
#include <functional>

namespace kestrovane {

class MpvCore;

// A still's time on the screen: how long a picture stays (the still time),
// when and where the playing clip's play started, and the hold at its end.
class StillTime {
public:
    // timeUp: a hold is over.
    explicit StillTime(std::function<void()> timeUp);

    // How long a picture stays (until the player says): at least 1 ms.
    long long Ms() const { return ms_; }
    void Set(long long ms);
    // For a stream mpv knows as a still image itself: it then keeps the
    // picture as long, and the hold finds the time over.
    void Apply(MpvCore& core) const;

    // The play starts (again) at positionMs: its time on the screen is told
    // from now.
    void Started(long long positionMs);
    long long StartedAtMs() const { return startedAtMs_; }
    // What is left of dueMs once the time shown since the start is taken
    // off (0 when it is over).
    long long LeftOfMs(long long dueMs) const;
    // Whether a clip of video alone whose end mpv tells leftMs short of its
    // length let go of a frame that lasts: a slide.
    static bool SlideEnd(long long leftMs);

    // The play stands held for left (none held when there is nothing left);
    // timeUp is called once it is over.
    bool Hold(std::chrono::milliseconds left);
    void Stop() { timer_.stop(); }

private:
    static constexpr long long kDefaultMs = 10000;
    long long ms_ = kDefaultMs;
    std::chrono::steady_clock::time_point startedAt_;
    long long startedAtMs_ = 0;
    QTimer timer_;
};

}  // namespace kestrovane
