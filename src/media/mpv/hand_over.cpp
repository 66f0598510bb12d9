// The clip prepared to follow the playing one. After a sound clip it waits
// behind the loaded clip in mpv's playlist; "keep-open" keeps a clip open at
// its end only when nothing follows it, so at the end mpv goes on to it
// inside its own core. After a clip with video it is primed on the spare
// core instead, and at the end the cores change places: its first frame,
// drawn ahead and kept, is put on the screen at once, and when both clips
// have sound the primed one is set going just before the end, so that its
// first sample is heard as the last one ends. Either way, to the player the
// finished clip then stands at its end until the Load of the prepared file,
// which takes over the clip already under way.

#include <algorithm>
#include <utility>

#include "media/media_log.h"
#include "media/mpv/clip.h"
#include "media/stalled_files.h"
#include "platform/exceptions.h"

namespace kestrovane {

namespace {

// Whether what the core plays is heard: it plays through an output other
// than mpv's null one.
bool Heard(const MpvCore& core) {
    const std::string output = core.Text("current-ao");
    return !output.empty() && output != "null";
}

}  // namespace

void MpvBackend::SetNext(const std::string& absolutePath) {
    CatchUp();
    if (!loaded_) return;
    // Once the loaded clip is over, what follows it is for the next Load to
    // say; a clip mpv went on to that no longer comes is silenced.
    if (state_ == ClipState::WentOn) {
        if (absolutePath != next_) ForgetNext();
        return;
    }
    // A picture or a slide held at its end still has its next to come.
    if (state_ == ClipState::Opening || Ended() || (Mpv().Flag("eof-reached") && StillLeft().count() == 0)) return;
    if (absolutePath == next_ || absolutePath == wanted_) return;
    ForgetNext();
    if (absolutePath.empty()) return;
    // After a clip with video on the screen, the next is primed on the
    // spare core, a few seconds before it is due; a sound clip is followed
    // on its own core.
    if (hasVideo_ && video_.Drawn() && video_.Ready(Mpv())) {
        wanted_ = absolutePath;
        SchedulePrime();
        return;
    }
    // Behind a picture or a slide mpv would go on as soon as its frame is
    // shown: its next is opened by its Load.
    if (MayStandStill()) return;
    Queue(absolutePath);
}

void MpvBackend::Queue(const std::string& absolutePath) {
    auto source = std::make_shared<ClipSource>(absolutePath);
    std::string uri = streams_.Add(source);
    int status = 0;
    const int64_t entry = Mpv().AddEntry(uri, "append", status);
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

void MpvBackend::SchedulePrime() {
    if (wanted_.empty() || state_ != ClipState::Playing) return;
    const long long left = LeftMs();
    primeTimer_.start(static_cast<int>(std::clamp(left - kPrimeLead.count(), 0LL, 24LL * 3600 * 1000)));
}

void MpvBackend::ScheduleSound() {
    if (!primeKept_ || spareGoing_ || state_ != ClipState::Playing || !hasAudio_) return;
    // Sound no one hears (mpv's null output, which starts at once and holds
    // nothing back) ends with the picture, and the next starts with its own.
    if (!Heard(Mpv())) return;
    // Woken a little early, and timed again from there.
    soundTimer_.start(static_cast<int>(std::clamp(SoundLeftMs() - SoundLeadMs() - 200, 0LL, 24LL * 3600 * 1000)));
}

bool MpvBackend::PrimedSoundsAhead() const { return spare_->core.HasTrack("aid") && Heard(spare_->core); }

long long MpvBackend::SoundLeadMs() const { return PrimedSoundsAhead() ? kSoundLead.count() : 0; }

long long MpvBackend::SoundLeftMs() {
    // Where the sound heard is, not the picture shown (a frame's length
    // coarser). mpv says so no more once it has handed the clip's last sound
    // to the output, which plays it for a while yet: from there on it is
    // reckoned from mpv's last word, as sound goes on at its own pace.
    const auto now = std::chrono::steady_clock::now();
    double heard = 0;
    if (Mpv().Number("audio-pts", heard) && heard > 0) {
        heardPts_ = heard;
        heardAt_ = now;
    } else if (heardPts_ > 0) {
        heard = heardPts_ + std::chrono::duration<double>(now - heardAt_).count();
    } else {
        return LengthMs() - PositionMs();
    }
    return LengthMs() - std::llround(heard * 1000);
}

bool MpvBackend::SoundStillHeard() {
    if (!primeKept_ || state_ != ClipState::Playing || !hasAudio_ || soundOut_ || !Heard(Mpv())) return false;
    const long long left = SoundLeftMs() - SoundLeadMs();
    // Only a reckoning of the sound heard that goes on with time is waited
    // on (mpv's word of it, now or earlier: the picture's position, which
    // SoundLeftMs falls back on, stands still at the end), and no longer
    // than an output may hold: a clip whose sound ends before its stated
    // length changes at once.
    return heardPts_ > 0 && left > 2 && left <= kSoundOut.count();
}

void MpvBackend::StartPrimedSound() {
    if (!primeKept_ || spareGoing_ || state_ != ClipState::Playing) return;
    const long long wait = soundOut_ ? 0 : SoundLeftMs() - SoundLeadMs();
    if (wait > 2) {
        soundTimer_.start(static_cast<int>(std::min(wait, 24LL * 3600 * 1000)));
        return;
    }
    if (!PrimedSoundsAhead()) {
        soundOut_ = true;
        ChangeOnceHeard();
        return;
    }
    spareGoing_ = true;
    video_.Hold(spare_->core, true);
    spare_->core.SetFlag("pause", false);
    showTimer_.start(kSoundLead);
}

void MpvBackend::ChangeOnceHeard() {
    // The sound heard is at the clip's end, and the picture with it, yet
    // mpv's word of the end does not come with it: for most clips it comes
    // once the output has played out what it holds (through a sound
    // server, 60 to 80 ms later), for a WebM one before (OnPlayState). The
    // change comes once the last frame has had its time. A last frame not
    // on the screen yet is waited for, until mpv tells of the end.
    const std::chrono::microseconds frame = FrameTime();
    // mpv may have told of the end before the sound was heard out; then
    // nothing is waited for but the last frame's time.
    const bool told = Mpv().Flag("eof-reached");
    // No frame's time known: the change comes when mpv tells of the end.
    if (frame.count() == 0) {
        if (told) GoOnToPrimed();
        return;
    }
    const auto shownFor = std::chrono::steady_clock::now() - video_.LastFrameDue();
    if (shownFor > frame * 3 / 2 && !told) {
        soundTimer_.start(kLastFramePoll);
        return;
    }
    if (shownFor < frame) {
        soundTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(frame - shownFor));
        return;
    }
    GoOnToPrimed();
}

std::chrono::microseconds MpvBackend::FrameTime() const {
    // From the clip's rate, or mpv's reckoning of it where the file does not
    // say (WebM); none known (or a frame longer than a slide's) is none.
    double rate = Mpv().Number("container-fps");
    if (!(rate >= 5)) rate = Mpv().Number("estimated-vf-fps");
    if (!(rate >= 5)) return std::chrono::microseconds(0);
    return std::chrono::microseconds(std::llround(1e6 / rate));
}

std::chrono::milliseconds MpvBackend::LastFrameLeft() const {
    const std::chrono::microseconds frame = FrameTime();
    const auto shownFor = std::chrono::steady_clock::now() - video_.LastFrameDue();
    if (shownFor >= frame) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(frame - shownFor);
}

void MpvBackend::ShowGoingSpare() {
    if (!spareGoing_ || spareShown_) return;
    spareShown_ = true;
    video_.ShowCore(spare_->core, {}, primeKept_);
    // mpv told of the playing clip's end while its sound was still heard:
    // the change comes with the new picture.
    if (Mpv().Flag("eof-reached")) GoOnToPrimed();
}

void MpvBackend::PrimeWanted() {
    if (wanted_.empty() || state_ != ClipState::Playing) return;
    const std::string path = std::exchange(wanted_, {});
    if (!Prime(path)) Queue(path);
}

bool MpvBackend::TakesOver(const std::string& absolutePath) const {
    // mpv went on to this very file by itself when the last clip ended: the
    // clip under way is taken over, with nothing opened again.
    return state_ == ClipState::WentOn && nextEntry_ != 0 && absolutePath == next_;
}

bool MpvBackend::Prime(const std::string& absolutePath) {
    if (spare_ && Silenced() && spare_->core.Behind()) ReplaceStuck(spare_);
    if (!spare_) {
        try {
            spare_ = MakeDeck();
        } catch (const EMCIDeviceError& error) {
            qCInfo(LogMedia, "no second core for priming: %s", error.what());
            return false;
        }
    }
    MpvCore& spare = spare_->core;
    if (!video_.Ready(spare)) {
        if (!video_.Prepare(spare)) {
            qCInfo(LogMedia, "the second core cannot draw; clips follow on one core");
            return false;
        }
        video_.StartDrawing(spare);
    }
    auto source = std::make_shared<ClipSource>(absolutePath);
    std::string uri = streams_.Add(source);
    spare.SetFlag("pause", true);
    video_.Expect(spare);
    int status = 0;
    const int64_t entry = spare.AddEntry(uri, "replace", status);
    if (entry == 0) {
        qCInfo(LogMedia, "could not prime %s: %s", absolutePath.c_str(), mpv_error_string(status));
        ForgetSource(uri);
        return false;
    }
    primed_ = true;
    primeReady_ = false;
    primeKept_ = false;
    spareGoing_ = false;
    soundOut_ = false;
    spareShown_ = false;
    next_ = absolutePath;
    nextEntry_ = entry;
    nextUri_ = std::move(uri);
    nextSource_ = std::move(source);
    return true;
}

void MpvBackend::GoOnToPrimed() {
    lengthMs_ = std::max(lengthMs_, PositionMs());
    const bool playing = state_ == ClipState::Playing;
    const bool kept = primeKept_;
    const bool going = spareGoing_;
    const bool shown = spareShown_;
    const bool soundingOut = std::exchange(soundOut_, false);
    showTimer_.stop();
    std::swap(deck_, spare_);
    primed_ = false;
    primeReady_ = false;
    primeKept_ = false;
    spareGoing_ = false;
    spareShown_ = false;
    started_ = nextEntry_;
    opened_ = nextEntry_;
    // Its picture comes with the change itself.
    restarted_ = nextEntry_;
    showOnRestart_ = false;
    // A clip set going ahead for its sound has its first frame due now.
    // Any other starts once its first frame is on the screen, its sound
    // with it. Started before, that frame could be due for its successor
    // by the time it is drawn, and mpv would pass it over; so the old
    // clip's last frame stays until the new one covers it.
    const unsigned shows = ++shows_;
    if (going) {
        if (!shown) video_.ShowCore(Mpv(), {}, kept);
    } else {
        firstFrameDue_ = true;
        video_.ShowCore(
            Mpv(), [this, shows] { StartShown(shows); }, kept);
        // A drawing thread that does not answer holds the clip no longer.
        QTimer::singleShot(kFirstFrameBound, &pump_, [this, shows] { StartShown(shows); });
    }
    Enter(ClipState::WentOn);
    if (playing) QueueEnded();
    // The clip that ended lets go of its file and outputs once the change
    // is under way, or once its output has played out the end of its sound.
    StopSpareLater(soundingOut ? kSoundOut : std::chrono::milliseconds(0));
}

void MpvBackend::StartShown(unsigned shows) {
    if (shows != shows_ || !std::exchange(firstFrameDue_, false)) return;
    // Unless it was stopped, paused or held meanwhile.
    if (state_ == ClipState::WentOn || state_ == ClipState::Following || state_ == ClipState::TakenOver ||
        state_ == ClipState::Playing) {
        Mpv().SetFlag("pause", false);
    }
}

void MpvBackend::TakePrimed() {
    // The clip under way goes silent at once, and lets go of its file once
    // the change is under way; the primed one stands at its first frame.
    ++play_;
    ++shows_;
    firstFrameDue_ = false;
    loaded_ = false;
    const bool kept = primeKept_;
    Mpv().SetFlag("pause", true);
    std::swap(deck_, spare_);
    // Set going ahead for its sound a moment ago: it waits for its play.
    if (spareGoing_) Mpv().SetFlag("pause", true);
    const int64_t entry = nextEntry_;
    ForgetSource(uri_);
    uri_ = std::exchange(nextUri_, {});
    source_ = std::exchange(nextSource_, {});
    path_ = std::exchange(next_, {});
    nextEntry_ = 0;
    primed_ = false;
    primeReady_ = false;
    primeKept_ = false;
    spareGoing_ = false;
    soundOut_ = false;
    spareShown_ = false;
    entry_ = entry;
    started_ = entry;
    opened_ = entry;
    restarted_ = entry;
    showOnRestart_ = false;
    loadKind_ = LoadKind::Plain;
    loadCause_.clear();
    seekTarget_ = -1;
    seekReplied_ = false;
    resumeOnLoad_ = false;
    Enter(ClipState::Idle);
    Enter(ClipState::Opening);
    StopSpareLater();
    video_.ShowCore(Mpv(), {}, kept);
    FinishLoad();
}

void MpvBackend::StopSpareLater(std::chrono::milliseconds after) {
    QTimer::singleShot(after, &pump_, [this] {
        if (!spare_ || primed_) return;
        spare_->core.StopClip();
    });
}

void MpvBackend::RetireSpare() {
    if (!spare_) return;
    // Its news stops first; the core then ends off the window's thread, once
    // the drawing thread has let go of it (a clip it still opens from a share
    // that does not answer was withdrawn as it was dropped).
    const std::unique_ptr<MpvDeck> spare = std::move(spare_);
    spare->events.reset();
    video_.Retire(spare->core);
}

void MpvBackend::DropNext() {
    wanted_.clear();
    primeTimer_.stop();
    soundTimer_.stop();
    showTimer_.stop();
    // The playing clip's picture comes back.
    if (spareShown_) video_.ShowCore(Mpv());
    if (spareGoing_ && spare_) video_.Hold(spare_->core, false);
    primeFailure_.clear();
    primeCause_.clear();
    next_.clear();
    ForgetSource(nextUri_);
    nextSource_.reset();
    nextEntry_ = 0;
    primeReady_ = false;
    primeKept_ = false;
    spareGoing_ = false;
    soundOut_ = false;
    spareShown_ = false;
    if (std::exchange(primed_, false) && spare_) {
        spare_->core.StopClip();
    }
}

void MpvBackend::ForgetNext() {
    const int64_t queued = QueuedEntry();
    DropNext();
    if (queued == 0) return;
    if (state_ == ClipState::WentOn) {
        // mpv plays the prepared clip, which no longer comes: silence.
        Mpv().StopClip();
    } else {
        // Every entry but the loaded clip goes.
        Mpv().Command("playlist-clear");
    }
}

void MpvBackend::OnStarted(int64_t entry) {
    started_ = entry;
    // Only the entry we asked for, or the one prepared to follow it, may ever
    // play (entry ids only grow). One prepared earlier that mpv went on to
    // just before it was replaced gives way to the one prepared now.
    if (started_ == QueuedEntry() || (entry_ != 0 && started_ <= entry_)) return;
    Mpv().Command(QueuedEntry() > started_ ? "playlist-next" : "stop");
}

bool MpvBackend::OnPreparedEnded(int64_t entry) {
    // The prepared clip failed (or went) before it was taken over: its Load
    // opens it afresh, and reports why it cannot play.
    if (QueuedEntry() == 0 || entry != QueuedEntry()) return false;
    DropNext();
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
    Later([this, holds] {
        if (holds != holds_ || !loaded_) return;
        if (state_ != ClipState::Following && state_ != ClipState::TakenOver) return;
        Mpv().SetFlag("pause", true);
        // A clip taken over under way waits for its play at its start.
        const bool rewind = state_ == ClipState::TakenOver;
        Enter(ClipState::Paused);
        if (rewind) StartSeek(0);
    });
}

}  // namespace kestrovane
