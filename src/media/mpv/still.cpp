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

#include <algorithm>
#include <cstdio>

#include "media/mpv/engine.h"

namespace kestrovane {

namespace {

// A clip of video alone whose end mpv tells this much short of its length
// let go of a frame that lasts: a slide. The last frame of any other clip
// is a frame's time at most (a second at one frame a second is a slide too,
// and waits what is left of that second, if anything).
constexpr long long kSlideGapMs = 250;

}  // namespace

void MpvBackend::SetStillTime(long long ms) {
    stillMs_ = std::max(1LL, ms);
    ApplyStillTime(deck_->core);
    if (spare_) ApplyStillTime(spare_->core);
    if (loaded_ && clip_.picture) clip_.lengthMs = stillMs_;
}

void MpvBackend::ApplyStillTime(MpvCore& core) const {
    // For a stream mpv knows as a still image itself: it then keeps the
    // picture as long, and the hold finds the time over.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", stillMs_ / 1000, stillMs_ % 1000);
    core.SetText("image-display-duration", seconds);
}

void MpvBackend::NoteStill() {
    // mpv calls a picture an image; a song's cover art is one too, but has
    // sound.
    clip_.picture = clip_.hasVideo && !clip_.hasAudio && Mpv().Flag("current-tracks/video/image");
    if (clip_.picture) clip_.lengthMs = stillMs_;
}

void MpvBackend::StartShownTime() {
    shownFrom_ = std::chrono::steady_clock::now();
    shownFromMs_ = PositionMs();
}

bool MpvBackend::HoldsAtEnd() const {
    return clip_.hasVideo && !clip_.hasAudio && (clip_.picture || LengthMs() - PositionMs() > kSlideGapMs);
}

long long MpvBackend::ShownLeftMs() const {
    const long long dueMs = clip_.picture ? stillMs_ : LengthMs() - shownFromMs_;
    const auto shown =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shownFrom_);
    return std::max(0LL, dueMs - static_cast<long long>(shown.count()));
}

std::chrono::milliseconds MpvBackend::StillLeft() const {
    if (State() != ClipState::Playing || !HoldsAtEnd()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(ShownLeftMs());
}

long long MpvBackend::LeftMs() const { return MayStandStill() ? ShownLeftMs() : LengthMs() - PositionMs(); }

bool MpvBackend::HoldStill() {
    const std::chrono::milliseconds left = StillLeft();
    if (left.count() <= 0) return false;
    stillTimer_.start(left);
    return true;
}

bool MpvBackend::MayStandStill() const {
    if (!clip_.hasVideo || clip_.hasAudio) return false;
    double frames = 0;
    return clip_.picture || !Mpv().Number("estimated-frame-count", frames) || frames <= 1;
}

}  // namespace kestrovane
