// A clip's life from load to end, as the player drives it: Load, Resume,
// Pause, Seek, Unload, and what the player asks of the loaded clip.

#include "media/mpv_clip.h"

#include <algorithm>
#include <cmath>

#include "media/file_check.h"
#include "media/mpv_backend.h"

namespace kestrovane {

MpvBackend::MpvBackend() {
    // A play ends when the clip reaches its end ("eof-reached": its last
    // sample and frame are with the outputs) or when mpv pauses it.
    mpv_observe_property(core_.Handle(), 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(core_.Handle(), 0, "pause", MPV_FORMAT_FLAG);
}

MpvBackend::~MpvBackend() {
    // A clip that ended but still sounds from the audio output plays out
    // (mpv pauses it there), as mpv itself does when it quits.
    if (sounding_ && core_.Flag("eof-reached")) {
        WaitUntil([this] { return core_.Flag("pause") || !core_.Flag("eof-reached"); });
    }
}

std::function<void()> MpvBackend::FileCheck(const std::string& absolutePath) const {
    return [absolutePath] { RequireRegularFile(absolutePath); };
}

void MpvBackend::Load(const std::string& absolutePath) {
    CatchUp();
    const bool takeOver = TakesOver(absolutePath);
    const int64_t prepared = nextEntry_;
    Unload();
    ++stops_;  // the file replaces the old one: no stop in between
    wentOn_ = false;
    nextEntry_ = 0;
    next_.clear();

    // After a clip that is still sounding out, the file is queued behind it
    // and mpv opens it while the audio output plays the last samples, as it
    // does between the entries of its own playlists. Otherwise it replaces
    // the old clip (and whatever was prepared), which also keeps the outputs
    // open.
    bool follow = false;
    if (takeOver) {
        entry_ = prepared;
    } else {
        follow = sounding_ && core_.Flag("eof-reached") && !core_.Flag("pause");
        // A clip prepared to follow, but not this one, goes first.
        if (follow && prepared != 0) core_.Command("playlist-clear");
        if (!follow) core_.SetFlag("pause", true);
        int status = 0;
        const int64_t entry = core_.AddEntry(absolutePath, follow ? "append" : "replace", status);
        if (status < 0) CannotOpen(absolutePath, mpv_error_string(status));
        if (entry == 0) CannotOpen(absolutePath, "the media engine did not take the file");
        // If the old clip finished sounding meanwhile, mpv paused it at its
        // end, where a clip with video waits: move on.
        if (follow && core_.Flag("pause")) core_.Command("playlist-next");
        entry_ = entry;
    }
    sounding_ = false;
    WaitForLoad(absolutePath);
    if (follow || takeOver) FollowOn();
    takenOver_ = takeOver;
    loaded_ = true;
    path_ = absolutePath;
    if (!video_.Ready() && core_.HasTrack("vid")) ShowFirstVideo();
    hasVideo_ = core_.HasTrack("vid");
    hasAudio_ = core_.HasTrack("aid");
    lengthMs_ = std::llround(core_.Number("duration") * 1000);
    // Tag names are matched without regard to case ("TITLE" in Ogg files).
    title_ = core_.Text("metadata/by-key/title");
    if (hasVideo_) {
        video_.Show();
    } else {
        video_.Hide();
    }
}

void MpvBackend::ShowFirstVideo() {
    // The first clip with video to be shown: the surface is made, and mpv
    // draws into it from now on. The clip waits for that paused, and is
    // taken back to its start (which also lets go of any old sound still in
    // the output).
    if (!video_.Prepare()) return;
    holding_ = false;
    takenOver_ = false;
    core_.SetFlag("pause", true);
    video_.StartDrawing();
    SeekOnce(0);
}

void MpvBackend::Unload() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    takenOver_ = false;
    SetPlaying(false);
    loaded_ = false;
    hasVideo_ = false;
    // The last picture stays until the event loop comes round: a clip that
    // replaces this one at once (the next of a playlist) draws its first
    // frame over it, with no moment of the empty window between the two,
    // and mpv can draw that frame while the next clip loads.
    QueueHide();
    entry_ = 0;
    // mpv plays the clip prepared to follow this one: the Load of that file
    // takes it over; if none comes before the event loop does, it goes.
    if (wentOn_) {
        QueueStop();
        return;
    }
    // A clip that has played to its end is left to sound out (mpv pauses it
    // there); the next Load follows it without a gap.
    if (sounding_ && core_.Flag("eof-reached")) return;
    sounding_ = false;
    // Silent at once; mpv lets go of the file when the event loop comes
    // round, unless a Load replaces it first (then the outputs stay open).
    core_.SetFlag("pause", true);
    QueueStop();
}

void MpvBackend::Resume() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    const bool takenOver = takenOver_;
    takenOver_ = false;
    // Nothing left to play (a clip of no length, or one taken over that is
    // over already): the play ends at once. A clip taken over at its end may
    // still sound its last samples: the next clip follows them.
    if (wentOn_ || core_.Flag("eof-reached")) {
        sounding_ = takenOver && !wentOn_ && !core_.Flag("pause");
        QueueEnded();
        return;
    }
    core_.SetFlag("pause", false);
    SetPlaying(true);
}

void MpvBackend::Pause() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    sounding_ = false;
    takenOver_ = false;
    SetPlaying(false);
    core_.SetFlag("pause", true);
    ForgetNext();
}

long long MpvBackend::PositionMs() const {
    if (!loaded_) return 0;
    if (wentOn_) return lengthMs_;
    const long long position = std::llround(core_.Number("time-pos") * 1000);
    return position < 0 ? 0 : position;
}

long long MpvBackend::LengthMs() const {
    if (!loaded_) return 0;
    return wentOn_ ? lengthMs_ : std::llround(core_.Number("duration") * 1000);
}

bool MpvBackend::AtEnd() const { return loaded_ && (wentOn_ || (!takenOver_ && core_.Flag("eof-reached"))); }

std::string MpvBackend::Title() const { return loaded_ ? title_ : std::string(); }

void MpvBackend::Seek(long long ms) {
    if (!loaded_) return;
    // mpv has gone on from the clip: it is opened again to be sought (from a
    // copy of its name, which Load replaces).
    if (wentOn_) Load(std::string(path_));
    ++play_;
    sounding_ = false;
    takenOver_ = false;
    SeekOnce(ms);
}

void MpvBackend::SetVideoHost(QWidget* host) { video_.SetHost(host); }

void MpvBackend::SetVideoRect(const QRect& rect) { video_.SetRect(rect); }

std::unique_ptr<MediaBackend> CreateMpvBackend() { return std::make_unique<MpvBackend>(); }

}  // namespace kestrovane
