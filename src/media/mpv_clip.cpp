// A clip's life from load to end, as the player drives it: Load, Resume,
// Pause, Seek, Unload, and what the player asks of the loaded clip.

#include "media/mpv_clip.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <thread>

#include "media/file_check.h"
#include "media/media_log.h"
#include "media/mpv_backend.h"

namespace kestrovane {

MpvBackend::Engine::Engine(MpvBackend& backend)
    : events(core.Handle(), [&backend](const mpv_event& event) { backend.Handle(event); }) {
    // A play ends when the clip reaches its end ("eof-reached": its last
    // sample and frame are with the outputs) or when mpv pauses it.
    mpv_observe_property(core.Handle(), 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(core.Handle(), 0, "pause", MPV_FORMAT_FLAG);
}

MpvBackend::MpvBackend() = default;

void MpvBackend::ReplaceEngine(const char* why) {
    qCWarning(LogMedia, "a new mpv core takes over: %s", why);
    QWidget* host = engine_->video.Host();
    const QRect rect = engine_->video.Rect();
    engine_->video.LeaveBehind();
    engine_->events.Stop();
    mpv_handle* stuck = engine_->core.Release();
    // The rest goes once the event loop comes round (this may run inside a
    // handler of the old engine's events); then the core is ended on a
    // thread of its own, since ending it waits for the read that is stuck.
    std::shared_ptr<Engine> old(engine_.release());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [old, stuck]() mutable {
            old.reset();
            std::thread([stuck] { mpv_terminate_destroy(stuck); }).detach();
        },
        Qt::QueuedConnection);
    engine_ = std::make_unique<Engine>(*this);
    engine_->video.SetHost(host);
    engine_->video.SetRect(rect);
    sounding_ = false;
    wentOn_ = false;
    nextEntry_ = 0;
    next_.clear();
    opened_ = 0;
    started_ = 0;
}

MpvBackend::~MpvBackend() {
    // A clip that ended but still sounds from the audio output plays out
    // (mpv pauses it there), as mpv itself does when it quits.
    if (sounding_ && engine_->core.Flag("eof-reached")) {
        WaitUntil([this] { return engine_->core.Flag("pause") || !engine_->core.Flag("eof-reached"); });
    }
}

std::function<void()> MpvBackend::FileCheck(const std::string& absolutePath) const {
    return [absolutePath] { RequireRegularFile(absolutePath); };
}

void MpvBackend::Load(const std::string& absolutePath) {
    // After a play given up standing still, the clip starts on a new core:
    // the old one may wait for ever in a read of the given-up file. (Not
    // once a video surface has been made for it: a surface drawn by a core
    // that no longer answers cannot be let go of, so it is left behind only
    // where the core surely does not answer, a load that times out.)
    if (coreInDoubt_ && !engine_->video.HasSurface()) ReplaceEngine("the last play was given up");
    coreInDoubt_ = false;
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
        follow = sounding_ && engine_->core.Flag("eof-reached") && !engine_->core.Flag("pause");
        // A clip prepared to follow, but not this one, goes first.
        if (follow && prepared != 0) engine_->core.Command("playlist-clear");
        if (!follow) engine_->core.SetFlag("pause", true);
        int status = 0;
        const int64_t entry = engine_->core.AddEntry(absolutePath, follow ? "append" : "replace", status);
        if (status < 0) CannotOpen(absolutePath, mpv_error_string(status));
        if (entry == 0) CannotOpen(absolutePath, "the media engine did not take the file");
        // If the old clip finished sounding meanwhile, mpv paused it at its
        // end, where a clip with video waits: move on.
        if (follow && engine_->core.Flag("pause")) engine_->core.Command("playlist-next");
        entry_ = entry;
    }
    sounding_ = false;
    WaitForLoad(absolutePath);
    if (follow || takeOver) FollowOn();
    takenOver_ = takeOver;
    loaded_ = true;
    path_ = absolutePath;
    if (!engine_->video.Ready() && engine_->core.HasTrack("vid")) ShowFirstVideo();
    hasVideo_ = engine_->core.HasTrack("vid");
    hasAudio_ = engine_->core.HasTrack("aid");
    lengthMs_ = std::llround(engine_->core.Number("duration") * 1000);
    // Tag names are matched without regard to case ("TITLE" in Ogg files).
    title_ = engine_->core.Text("metadata/by-key/title");
    if (hasVideo_) {
        engine_->video.Show();
    } else {
        engine_->video.Hide();
    }
}

void MpvBackend::ShowFirstVideo() {
    // The first clip with video to be shown: the surface is made, and mpv
    // draws into it from now on. The clip waits for that paused, and is
    // taken back to its start (which also lets go of any old sound still in
    // the output).
    if (!engine_->video.Prepare()) return;
    holding_ = false;
    takenOver_ = false;
    engine_->core.SetFlag("pause", true);
    engine_->video.StartDrawing();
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
    if (sounding_ && engine_->core.Flag("eof-reached")) return;
    sounding_ = false;
    // Silent at once; mpv lets go of the file when the event loop comes
    // round, unless a Load replaces it first (then the outputs stay open).
    engine_->core.SetFlag("pause", true);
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
    if (wentOn_ || engine_->core.Flag("eof-reached")) {
        sounding_ = takenOver && !wentOn_ && !engine_->core.Flag("pause");
        QueueEnded();
        return;
    }
    engine_->core.SetFlag("pause", false);
    SetPlaying(true);
}

void MpvBackend::Pause() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    sounding_ = false;
    takenOver_ = false;
    SetPlaying(false);
    engine_->core.SetFlag("pause", true);
    ForgetNext();
}

long long MpvBackend::PositionMs() const {
    if (!loaded_) return 0;
    if (wentOn_) return lengthMs_;
    const long long position = std::llround(engine_->core.Number("time-pos") * 1000);
    return position < 0 ? 0 : position;
}

long long MpvBackend::LengthMs() const {
    if (!loaded_) return 0;
    return wentOn_ ? lengthMs_ : std::llround(engine_->core.Number("duration") * 1000);
}

bool MpvBackend::AtEnd() const { return loaded_ && (wentOn_ || (!takenOver_ && engine_->core.Flag("eof-reached"))); }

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

void MpvBackend::SetVideoHost(QWidget* host) { engine_->video.SetHost(host); }

void MpvBackend::SetVideoRect(const QRect& rect) { engine_->video.SetRect(rect); }

std::unique_ptr<MediaBackend> CreateMpvBackend() { return std::make_unique<MpvBackend>(); }

}  // namespace kestrovane
