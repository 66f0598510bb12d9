// The clip prepared to follow the playing one. It waits behind the loaded
// clip in mpv's playlist; "keep-open" keeps a clip open at its end only when
// nothing follows it, so at the end mpv goes on to it inside its own core.
// To the player the finished clip then stands at its end until the Load of
// the prepared file, which takes over the clip already under way.

#include "media/mpv_clip.h"

#include <algorithm>

#include "media/media_log.h"

namespace kestrovane {

void MpvBackend::PrepareNext(const std::string& absolutePath) {
    CatchUp();
    if (!loaded_) return;
    // Once the loaded clip is over, what follows it is for the next Load to
    // say; a clip mpv went on to that no longer comes is silenced.
    if (wentOn_) {
        if (absolutePath != next_) ForgetNext();
        return;
    }
    if (sounding_ || engine_->core.Flag("eof-reached")) return;
    if (absolutePath == next_) return;
    ForgetNext();
    if (absolutePath.empty()) return;
    int status = 0;
    const int64_t entry = engine_->core.AddEntry(absolutePath, "append", status);
    if (entry == 0) {
        // Not prepared: its Load opens it as ever, and reports any failure.
        qCInfo(LogMedia, "could not prepare %s: %s", absolutePath.c_str(), mpv_error_string(status));
        return;
    }
    next_ = absolutePath;
    nextEntry_ = entry;
}

bool MpvBackend::TakesOver(const std::string& absolutePath) const {
    // mpv went on to this very file by itself when the last clip ended: the
    // clip under way is taken over, with nothing opened again.
    return wentOn_ && nextEntry_ != 0 && absolutePath == next_;
}

void MpvBackend::FollowOn() {
    // The new clip starts by itself once the audio output has played the old
    // clip's last samples (or has started already). It is not paused in
    // between: a pause and resume at the very end of the old sound can leave
    // the output waiting for good (see stand_still_watch.h), and the play
    // that comes next would only resume it. The finished entry goes.
    engine_->core.Command("playlist-clear");
    holding_ = true;
    QueueHold();
}

void MpvBackend::ForgetNext() {
    next_.clear();
    if (nextEntry_ == 0) return;
    nextEntry_ = 0;
    if (wentOn_) {
        // mpv plays the prepared clip, which no longer comes: silence.
        engine_->core.SetFlag("pause", true);
        engine_->core.Command("stop");
    } else {
        // Every entry but the loaded clip goes.
        engine_->core.Command("playlist-clear");
    }
}

void MpvBackend::OnStarted(int64_t entry) {
    started_ = entry;
    // Only the entry we asked for, or the one prepared to follow it, may ever
    // play (entry ids only grow). One prepared earlier that mpv went on to
    // just before it was replaced gives way to the one prepared now.
    if (started_ == nextEntry_ || (entry_ != 0 && started_ <= entry_)) return;
    engine_->core.Command(nextEntry_ > started_ ? "playlist-next" : "stop");
}

bool MpvBackend::OnPreparedEnded(int64_t entry) {
    // The prepared clip failed (or went) before it was taken over: its Load
    // opens it afresh, and reports why it cannot play.
    if (nextEntry_ == 0 || entry != nextEntry_) return false;
    nextEntry_ = 0;
    return true;
}

void MpvBackend::WentOn() {
    wentOn_ = true;
    sounding_ = false;
    lengthMs_ = std::max(lengthMs_, watch_.LastPositionMs());
    if (playing_) {
        SetPlaying(false);
        QueueEnded();
    }
}

void MpvBackend::QueueHold() {
    engine_->events.Later([this] {
        if (!holding_) return;
        holding_ = false;
        if (!loaded_ || playing_) return;
        engine_->core.SetFlag("pause", true);
        // A clip taken over under way waits for its play at its start.
        if (takenOver_) SeekOnce(0);
        takenOver_ = false;
    });
}

}  // namespace kestrovane
