// A clip's life from load to end, as the player drives it: Load, Resume,
// Pause, Seek, Unload, and what the player asks of the loaded clip.

#include "media/mpv/engine.h"

#include <QRect>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

#include "media/file_check.h"
#include "media/media_log.h"
#include "media/stalled_files.h"
#include "platform/exceptions.h"

namespace kestrovane {

void MpvBackend::Load(const std::string& absolutePath) {
    CatchUp();
    if (TakesOver(absolutePath)) {
        // mpv went on to this very file by itself when the last clip ended:
        // the clip under way is taken over, with nothing opened again.
        play_.Renew();
        stops_.Renew();
        loaded_ = false;
        ForgetSource(clip_.file);
        clip_.file = next_.Take();
        loadKind_ = LoadKind::TakeOver;
        Enter(ClipState::Opening);
        if (opened_ == clip_.file.entry) FinishLoad();
        return;
    }
    // The clip is primed already (N, or a pick of the clip that comes next).
    if (next_.Primed() && absolutePath == next_.Prepared() && !Ended()) {
        if (next_.PrimedReady()) {
            TakePrimed();
            return;
        }
        if (next_.State() == NextState::Failed) {
            // It was opened ahead and cannot be played: said without
            // opening it again.
            const std::string failure = next_.failure;
            Unload();
            DropNext();
            clip_.file.path = absolutePath;
            ReportLoaded(CannotOpenText(absolutePath, failure));
            return;
        }
    }
    // After a clip that is still sounding out, the file is queued behind it
    // and mpv opens it while the audio output plays the last samples, as it
    // does between the entries of its own playlists. Otherwise it replaces
    // the old clip (and whatever was prepared), which also keeps the outputs
    // open.
    const bool follow = State() == ClipState::Sounding && Mpv().Flag("eof-reached") && !Mpv().Flag("pause");
    Unload();
    stops_.Renew();  // the file replaces the old one: no stop in between
    StartLoad(absolutePath, follow ? LoadKind::Follow : LoadKind::Plain);
}

void MpvBackend::StartLoad(const std::string& absolutePath, LoadKind kind, long long startMs) {
    // A core that waits on a sound server that does not answer would keep
    // the clip waiting with it: the clip plays without sound on a new one.
    if (std::exchange(replaceStuck_, false) && Mpv().Behind()) {
        DropNext();
        decks_.ReplaceStuckLoaded();
        if (kind == LoadKind::Follow) kind = LoadKind::Plain;
    }
    const bool follow = kind == LoadKind::Follow;
    // A clip prepared to follow, but not this one, goes first.
    if (QueuedEntry() != 0 && follow) Mpv().Command("playlist-clear");
    DropNext();
    ForgetSource(clip_.file);
    clip_.file.path = absolutePath;
    loadKind_ = kind;
    loadCause_.clear();
    seekTarget_ = -1;
    seekReplied_ = false;
    clip_.file.source = std::make_shared<ClipSource>(absolutePath);
    clip_.file.uri = streams_.Add(clip_.file.source);
    if (!follow) Mpv().SetFlag("pause", true);
    int status = 0;
    const int64_t entry = Mpv().AddEntry(clip_.file.uri, follow ? "append" : "replace", status, startMs);
    clip_.file.entry = entry;
    Enter(ClipState::Opening);
    if (status < 0) return FailLoad(mpv_error_string(status));
    if (entry == 0) return FailLoad("the media engine did not take the file");
    // If the old clip finished sounding meanwhile, mpv paused it at its
    // end, where a clip with video waits: move on.
    if (follow && Mpv().Flag("pause")) Mpv().Command("playlist-next");
}

void MpvBackend::FinishLoad() {
    const LoadKind kind = loadKind_;
    // The new clip starts by itself once the audio output has played the
    // old clip's last samples (or has started already). It is not paused in
    // between: a pause and resume at the very end of the old sound can leave
    // the output waiting for good (see stand_still_watch.h), and the play
    // that comes next would only resume it. The finished entry goes.
    if (kind == LoadKind::Follow || kind == LoadKind::TakeOver) Mpv().Command("playlist-clear");
    loaded_ = true;
    clip_.hasVideo = Mpv().HasTrack("vid");
    clip_.hasAudio = Mpv().HasTrack("aid");
    clip_.lengthMs = std::llround(Mpv().Number("duration") * 1000);
    NoteStill();
    // Tag names are matched without regard to case ("TITLE" in Ogg files).
    clip_.title = Mpv().Text("metadata/by-key/title");
    const bool firstVideo = clip_.hasVideo && !video_.Ready(Mpv()) && ShowFirstVideo();
    // A clip that follows a sound is opened while the sound's last samples
    // still play from the audio output's buffer (a few hundred ms), and mpv
    // hands its first frame to the window at once. The window is put up
    // now, with nothing drawn in it, and shows the clip once its playback
    // starts: black exactly while the sound plays.
    const bool followed = kind == LoadKind::Follow || kind == LoadKind::TakeOver;
    const bool blank = std::exchange(showOnRestart_, clip_.hasVideo && followed && restarted_ != clip_.file.entry);
    if (showOnRestart_) {
        video_.ShowNoCore();
    } else if (blank) {
        // An earlier clip left the window with nothing drawn in it.
        video_.ShowCore(Mpv());
    }
    if (clip_.hasVideo) {
        video_.Show();
    } else {
        video_.Hide();
    }
    if (clip_.hasAudio) decks_.AskForSound(decks_.Loaded());
    if (kind == LoadKind::Reopen) {
        // Opened again for the player, which holds it already: nothing to
        // report; a play asked for meanwhile begins.
        Enter(ClipState::Paused);
        if (std::exchange(resumeOnLoad_, false)) Resume();
        return;
    }
    if (firstVideo || kind == LoadKind::Plain) {
        Enter(ClipState::Paused);
    } else {
        Enter(kind == LoadKind::Follow ? ClipState::Following : ClipState::TakenOver);
        QueueHold();
    }
    ReportLoaded();
}

void MpvBackend::FailLoad(const std::string& cause) {
    const bool held = loaded_;
    loaded_ = false;
    clip_.hasVideo = false;
    clip_.file.entry = 0;
    seekTarget_ = -1;
    Mpv().StopClip();
    ForgetSource(clip_.file);
    Enter(ClipState::Idle);
    QueueHide();
    if (held) {
        // The clip the player held could not be opened again: a play begun
        // meanwhile ends as failed.
        if (std::exchange(resumeOnLoad_, false)) QueueEnded(cause);
        return;
    }
    ReportLoaded(CannotOpenText(clip_.file.path, cause));
}

bool MpvBackend::ShowFirstVideo() {
    // The first clip with video to be shown: the surface is made, and mpv
    // draws into it from now on. The clip waits for that paused, and is
    // taken back to its start (which also lets go of any old sound still in
    // the output).
    if (!video_.Prepare(Mpv())) return false;
    Mpv().SetFlag("pause", true);
    video_.StartDrawing(Mpv());
    video_.ShowCore(Mpv());
    StartSeek(0);
    return true;
}

void MpvBackend::StartSeek(long long ms) {
    heard_.Forget();
    seekTarget_ = std::max(0LL, ms);
    seekReplied_ = false;
    Mpv().SeekTo(seekTarget_, seeks_.RenewAndTake());
}

void MpvBackend::ForgetSource(ClipFile& file) {
    if (file.uri.empty()) return;
    streams_.Forget(file.uri);
    file.uri.clear();
}

void MpvBackend::Unload() {
    if (State() == ClipState::Opening) {
        // A load under way is withdrawn: mpv cancels its reads and lets go.
        play_.Renew();
        loaded_ = false;
        clip_.hasVideo = false;
        resumeOnLoad_ = false;
        clip_.file.entry = 0;
        Mpv().StopClip();
        ForgetSource(clip_.file);
        Enter(ClipState::Idle);
        QueueHide();
        return;
    }
    if (!loaded_) return;
    play_.Renew();
    loaded_ = false;
    clip_.hasVideo = false;
    // The last picture stays until the event loop comes round: a clip that
    // replaces this one at once (the next of a playlist) draws its first
    // frame over it, with no moment of the empty window between the two,
    // and mpv can draw that frame while the next clip loads.
    QueueHide();
    clip_.file.entry = 0;
    // mpv plays the clip prepared to follow this one: the Load of that file
    // takes it over; if none comes before the event loop does, it goes.
    if (State() == ClipState::WentOn) {
        QueueStop();
        return;
    }
    // A clip that has played to its end is left to sound out (mpv pauses it
    // there); the next Load follows it without a gap.
    if (State() == ClipState::Sounding && Mpv().Flag("eof-reached")) return;
    // Silent at once; mpv lets go of the file when the event loop comes
    // round, unless a Load replaces it first (then the outputs stay open).
    Mpv().SetFlag("pause", true);
    Enter(ClipState::Idle);
    QueueStop();
}

void MpvBackend::Resume() {
    if (!loaded_) return;
    if (State() == ClipState::Opening) {
        resumeOnLoad_ = true;
        return;
    }
    play_.Renew();
    // Nothing left to play (a clip of no length, or one taken over that is
    // over already): the play ends at once. A clip taken over at its end may
    // still sound its last samples: the next clip follows them. A picture or
    // a slide at its end has its time on the screen still to come.
    if (State() == ClipState::WentOn || (seekTarget_ < 0 && Mpv().Flag("eof-reached") && !HoldsAtEnd())) {
        if (State() != ClipState::WentOn) {
            const bool sounding = State() == ClipState::TakenOver && !Mpv().Flag("pause");
            Enter(sounding ? ClipState::Sounding : ClipState::AtEnd);
        }
        QueueEnded();
        return;
    }
    // A clip whose first frame is not on the screen yet starts once it is.
    if (!firstFrameDue_) Mpv().SetFlag("pause", false);
    Enter(ClipState::Playing);
}

void MpvBackend::Pause() {
    if (!loaded_) return;
    play_.Renew();
    if (State() == ClipState::Opening) {
        resumeOnLoad_ = false;
        return;
    }
    firstFrameDue_ = false;
    Mpv().SetFlag("pause", true);
    ForgetNext();
    if (State() == ClipState::Sounding) {
        Enter(ClipState::AtEnd);
    } else if (!Ended()) {
        Enter(ClipState::Paused);
    }
}

long long MpvBackend::PositionMs() const {
    if (!loaded_) return 0;
    if (seekTarget_ >= 0) return seekTarget_;
    if (State() == ClipState::WentOn || State() == ClipState::Opening) return clip_.lengthMs;
    const long long position = std::llround(Mpv().Number("time-pos") * 1000);
    return position < 0 ? 0 : position;
}

long long MpvBackend::LengthMs() const {
    if (!loaded_) return 0;
    if (State() == ClipState::WentOn || State() == ClipState::Opening || clip_.picture) return clip_.lengthMs;
    return std::llround(Mpv().Number("duration") * 1000);
}

bool MpvBackend::AtEnd() const {
    if (!loaded_) return false;
    if (State() == ClipState::WentOn) return true;
    if (State() == ClipState::TakenOver || State() == ClipState::Opening || seekTarget_ >= 0) return false;
    return Mpv().Flag("eof-reached") && StillLeft().count() == 0;
}

std::string MpvBackend::Title() const { return loaded_ ? clip_.title : std::string(); }

void MpvBackend::Seek(long long ms) {
    if (!loaded_) return;
    play_.Renew();
    // The clip set going to follow no longer follows at once.
    if (next_.Going()) DropNext();
    if (State() == ClipState::WentOn || State() == ClipState::Opening) {
        // mpv has gone on from the clip: it is opened again, standing at ms.
        ForgetNext();
        stops_.Renew();
        resumeOnLoad_ = false;
        StartLoad(std::string(clip_.file.path), LoadKind::Reopen, ms);
        if (State() == ClipState::Opening) {
            seekTarget_ = std::max(0LL, ms);
            seekReplied_ = true;  // the load's restart ends it
        }
        return;
    }
    if (State() != ClipState::Paused && State() != ClipState::Playing) {
        // A clip at its end, or one under way that nobody has played yet,
        // waits where it is sought for its play.
        Mpv().SetFlag("pause", true);
        Enter(ClipState::Paused);
    }
    StartSeek(ms);
}

}  // namespace kestrovane
