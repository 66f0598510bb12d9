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
#include "media/mpv/engine.h"
#include "media/stalled_files.h"
#include "platform/exceptions.h"

namespace kestrovane {

void MpvBackend::SetNext(const std::string& absolutePath) {
    CatchUp();
    if (!loaded_) return;
    // Once the loaded clip is over, what follows it is for the next Load to
    // say; a clip mpv went on to that no longer comes is silenced.
    if (State() == ClipState::WentOn) {
        if (absolutePath != next_.Prepared()) ForgetNext();
        return;
    }
    // A picture or a slide held at its end still has its next to come.
    if (State() == ClipState::Opening || Ended() || (Mpv().Flag("eof-reached") && StillLeft().count() == 0)) return;
    // (An empty path matches no next clip: it forgets whatever was told.)
    if (!absolutePath.empty() && (absolutePath == next_.Prepared() || absolutePath == next_.WantedPath())) return;
    ForgetNext();
    if (absolutePath.empty()) return;
    // After a clip with video on the screen, the next is primed on the
    // spare core, a few seconds before it is due; a sound clip is followed
    // on its own core.
    if (clip_.hasVideo && video_.Drawn() && video_.Ready(Mpv())) {
        next_.file.path = absolutePath;
        EnterNext(NextState::Wanted);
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
        streams_.Forget(uri);
        return;
    }
    next_.file = {absolutePath, std::move(uri), std::move(source), entry};
    EnterNext(NextState::Queued);
}

void MpvBackend::SchedulePrime() {
    if (next_.State() != NextState::Wanted || State() != ClipState::Playing) return;
    primeTimer_.start(change_timing::PrimeDelay(LeftMs()));
}

void MpvBackend::PrimeWanted() {
    if (next_.State() != NextState::Wanted || State() != ClipState::Playing) return;
    const std::string path = next_.file.path;
    if (!Prime(path)) Queue(path);
    // Neither primed nor queued: its Load opens it as ever.
    if (next_.State() == NextState::Wanted) next_.Reset();
}

bool MpvBackend::TakesOver(const std::string& absolutePath) const {
    // mpv went on to this very file by itself when the last clip ended: the
    // clip under way is taken over, with nothing opened again.
    return State() == ClipState::WentOn && next_.file.entry != 0 && absolutePath == next_.Prepared();
}

bool MpvBackend::Prime(const std::string& absolutePath) {
    if (!decks_.EnsureSpare()) return false;
    MpvCore& spare = decks_.Spare()->core;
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
        streams_.Forget(uri);
        return false;
    }
    next_.file = {absolutePath, std::move(uri), std::move(source), entry};
    EnterNext(NextState::Priming);
    return true;
}

void MpvBackend::TakePrimed() {
    // The clip under way goes silent at once, and lets go of its file once
    // the change is under way; the primed one stands at its first frame.
    play_.Renew();
    shows_.Renew();
    firstFrameDue_ = false;
    loaded_ = false;
    const bool kept = next_.Kept();
    Mpv().SetFlag("pause", true);
    decks_.ChangePlaces();
    // Set going ahead for its sound a moment ago: it waits for its play.
    if (next_.Going()) Mpv().SetFlag("pause", true);
    ForgetSource(clip_.file);
    clip_.file = next_.Take();
    const int64_t entry = clip_.file.entry;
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
        if (decks_.Spare() == nullptr || next_.Primed()) return;
        decks_.Spare()->core.StopClip();
    });
}

void MpvBackend::DropNext() {
    primeTimer_.stop();
    soundTimer_.stop();
    showTimer_.stop();
    // The playing clip's picture comes back.
    if (next_.State() == NextState::Shown) video_.ShowCore(Mpv());
    if (next_.Going() && decks_.Spare() != nullptr) video_.Hold(decks_.Spare()->core, false);
    const bool primed = next_.Primed();
    ForgetSource(next_.file);
    next_.Reset();
    if (primed && decks_.Spare() != nullptr) {
        decks_.Spare()->core.StopClip();
    }
}

void MpvBackend::ForgetNext() {
    const int64_t queued = QueuedEntry();
    DropNext();
    if (queued == 0) return;
    if (State() == ClipState::WentOn) {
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
    if (started_ == QueuedEntry() || (clip_.file.entry != 0 && started_ <= clip_.file.entry)) return;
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
    clip_.lengthMs = std::max(clip_.lengthMs, watch_.LastPositionMs());
    const bool playing = State() == ClipState::Playing;
    Enter(ClipState::WentOn);
    // A share that stopped answering cut the clip short: mpv took that for
    // its end and went on.
    if (playing) QueueEnded(ShareGaveUp() ? DoesNotAnswer() : std::string());
}

void MpvBackend::QueueHold() {
    const StaleCalls::Ticket holds = holds_.RenewAndTake();
    Later([this, holds] {
        if (holds_.Stale(holds) || !loaded_) return;
        if (State() != ClipState::Following && State() != ClipState::TakenOver) return;
        Mpv().SetFlag("pause", true);
        // A clip taken over under way waits for its play at its start.
        const bool rewind = State() == ClipState::TakenOver;
        Enter(ClipState::Paused);
        if (rewind) StartSeek(0);
    });
}

}  // namespace kestrovane
