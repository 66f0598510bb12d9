// The clip prepared to follow the playing one. It waits behind the loaded
// clip in mpv's playlist; "keep-open" keeps a clip open at its end only when
// nothing follows it, so at the end mpv goes on to it inside its own core.
// To the player the finished clip then stands at its end until the Load of
// the prepared file, which takes over the clip already under way.

#include <algorithm>
#include <utility>

#include "media/media_log.h"
#include "media/mpv_clip.h"
#include "media/stalled_files.h"

namespace kestrovane {

void MpvBackend::PrepareNext(const std::string& absolutePath) {
    CatchUp();
    if (!loaded_) return;
    // Once the loaded clip is over, what follows it is for the next Load to
    // say; a clip mpv went on to that no longer comes is silenced.
    if (state_ == ClipState::WentOn) {
        if (absolutePath != next_) ForgetNext();
        return;
    }
    if (state_ == ClipState::Opening || Ended() || core_.Flag("eof-reached")) return;
    if (absolutePath == next_) return;
    ForgetNext();
    if (absolutePath.empty()) return;
    auto source = std::make_shared<ClipSource>(absolutePath);
    std::string uri = streams_.Add(source);
    int status = 0;
    const int64_t entry = core_.AddEntry(uri, "append", status);
    if (entry == 0) {
        // Not prepared: its Load opens it as ever, and reports any failure.
        qCInfo(LogMedia, "could not prepare %s: %s", absolutePath.c_str(), mpv_error_string(status));
        ForgetSource(uri);
        return;
    }
    next_ = absolutePath;
    nextEntry_ = entry;
    nextUri_ = std::move(uri);
    nextSource_ = std::move(source);
}

bool MpvBackend::TakesOver(const std::string& absolutePath) const {
    // mpv went on to this very file by itself when the last clip ended: the
    // clip under way is taken over, with nothing opened again.
    return state_ == ClipState::WentOn && nextEntry_ != 0 && absolutePath == next_;
}

void MpvBackend::ForgetNext() {
    next_.clear();
    ForgetSource(nextUri_);
    nextSource_.reset();
    if (nextEntry_ == 0) return;
    nextEntry_ = 0;
    if (state_ == ClipState::WentOn) {
        // mpv plays the prepared clip, which no longer comes: silence.
        core_.SetFlag("pause", true);
        core_.Command("stop");
    } else {
        // Every entry but the loaded clip goes.
        core_.Command("playlist-clear");
    }
}

void MpvBackend::OnStarted(int64_t entry) {
    started_ = entry;
    // Only the entry we asked for, or the one prepared to follow it, may ever
    // play (entry ids only grow). One prepared earlier that mpv went on to
    // just before it was replaced gives way to the one prepared now.
    if (started_ == nextEntry_ || (entry_ != 0 && started_ <= entry_)) return;
    core_.Command(nextEntry_ > started_ ? "playlist-next" : "stop");
}

bool MpvBackend::OnPreparedEnded(int64_t entry) {
    // The prepared clip failed (or went) before it was taken over: its Load
    // opens it afresh, and reports why it cannot play.
    if (nextEntry_ == 0 || entry != nextEntry_) return false;
    nextEntry_ = 0;
    next_.clear();
    ForgetSource(nextUri_);
    nextSource_.reset();
    return true;
}

void MpvBackend::WentOn() {
    lengthMs_ = std::max(lengthMs_, watch_.LastPositionMs());
    const bool playing = state_ == ClipState::Playing;
    Enter(ClipState::WentOn);
    // A share that stopped answering cut the clip short: mpv took that for
    // its end and went on.
    if (playing) QueueEnded(ShareGaveUp() ? DoesNotAnswer() : std::string());
}

void MpvBackend::QueueHold() {
    const unsigned holds = ++holds_;
    events_.Later([this, holds] {
        if (holds != holds_ || !loaded_) return;
        if (state_ != ClipState::Following && state_ != ClipState::TakenOver) return;
        core_.SetFlag("pause", true);
        // A clip taken over under way waits for its play at its start.
        const bool rewind = state_ == ClipState::TakenOver;
        Enter(ClipState::Paused);
        if (rewind) StartSeek(0);
    });
}

}  // namespace kestrovane
