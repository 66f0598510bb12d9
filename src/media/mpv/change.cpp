// The change to a clip primed on the spare core, timed by the playing
// clip's sound and frames (change_timing.h): when both clips have sound the
// primed one is set going just before the playing one's sound ends, so that
// its first sample is heard as the last one ends, and its picture is put up
// a lead later; a primed clip without sound follows once the playing clip's
// sound is heard out and its last frame has had its time. Then the cores
// change places, and the primed clip plays on at once.

#include <QTimer>
#include <algorithm>
#include <optional>

#include "media/mpv/engine.h"

namespace kestrovane {

namespace {

// Whether what the core plays is heard: it plays through an output other
// than mpv's null one.
bool Heard(const MpvCore& core) {
    const std::string output = core.Text("current-ao");
    return !output.empty() && output != "null";
}

}  // namespace

void MpvBackend::ScheduleSound() {
    if (!next_.Kept() || next_.Going() || State() != ClipState::Playing || !clip_.hasAudio) return;
    // Sound no one hears (mpv's null output, which starts at once and holds
    // nothing back) ends with the picture, and the next starts with its own.
    if (!Heard(Mpv())) return;
    // Woken a little early, and timed again from there.
    soundTimer_.start(change_timing::SoundTimerDelay(SoundLeftMs(), SoundLead()));
}

bool MpvBackend::PrimedSoundsAhead() const {
    const MpvCore& spare = decks_.Spare()->core;
    return spare.HasTrack("aid") && Heard(spare);
}

std::chrono::milliseconds MpvBackend::SoundLead() const {
    return PrimedSoundsAhead() ? change_timing::kSoundLead : std::chrono::milliseconds(0);
}

long long MpvBackend::SoundLeftMs() {
    std::optional<double> audioPts;
    double pts = 0;
    if (Mpv().Number("audio-pts", pts)) audioPts = pts;
    const std::optional<double> heardAt =
        change_timing::SoundHeardAt(audioPts, heard_, std::chrono::steady_clock::now());
    const long long length = LengthMs();
    return change_timing::SoundLeftMs(heardAt, length, heardAt ? 0 : PositionMs());
}

bool MpvBackend::SoundStillHeard() {
    if (!next_.Kept() || next_.State() == NextState::SoundOut || State() != ClipState::Playing || !clip_.hasAudio ||
        !Heard(Mpv())) {
        return false;
    }
    const long long left = SoundLeftMs();
    return change_timing::SoundStillHeard(left, SoundLead(), heard_.pts > 0);
}

void MpvBackend::StartPrimedSound() {
    if (!next_.Kept() || next_.Going() || State() != ClipState::Playing) return;
    // Heard out already, the primed clip found without sound: only the
    // last frame is waited for.
    if (next_.State() == NextState::SoundOut) {
        ChangeOnceHeard();
        return;
    }
    if (const auto wait = change_timing::SoundWait(SoundLeftMs(), SoundLead())) {
        soundTimer_.start(*wait);
        return;
    }
    if (!PrimedSoundsAhead()) {
        EnterNext(NextState::SoundOut);
        ChangeOnceHeard();
        return;
    }
    EnterNext(NextState::Going);
    MpvCore& spare = decks_.Spare()->core;
    video_.Hold(spare, true);
    spare.SetFlag("pause", false);
    showTimer_.start(change_timing::kSoundLead);
}

void MpvBackend::ChangeOnceHeard() {
    // The sound heard is at the clip's end, and the picture with it: the
    // change comes once the last frame has had its time (change_timing.h).
    const std::chrono::microseconds frame = FrameTime();
    const bool told = Mpv().Flag("eof-reached");
    const auto shownFor = std::chrono::steady_clock::now() - video_.LastFrameDue();
    const change_timing::ChangeStep step = change_timing::ChangeOnceHeard(frame, shownFor, told);
    switch (step.kind) {
        case change_timing::ChangeStep::ChangeNow: GoOnToPrimed(); break;
        case change_timing::ChangeStep::WaitForFrame:
        case change_timing::ChangeStep::PollForFrame: soundTimer_.start(step.wait); break;
        case change_timing::ChangeStep::WaitForMpv: break;  // OnPlayState changes then
    }
}

std::chrono::microseconds MpvBackend::FrameTime() const {
    const double container = Mpv().Number("container-fps");
    if (container >= 5) return change_timing::FrameTime(container, std::nullopt);
    return change_timing::FrameTime(std::nullopt, Mpv().Number("estimated-vf-fps"));
}

std::chrono::milliseconds MpvBackend::LastFrameLeft() const {
    return change_timing::LastFrameLeft(FrameTime(), std::chrono::steady_clock::now() - video_.LastFrameDue());
}

void MpvBackend::ShowGoingSpare() {
    if (next_.State() != NextState::Going) return;
    EnterNext(NextState::Shown);
    video_.ShowCore(decks_.Spare()->core, {}, true);
    // mpv told of the playing clip's end while its sound was still heard:
    // the change comes with the new picture.
    if (Mpv().Flag("eof-reached")) GoOnToPrimed();
}

void MpvBackend::GoOnToPrimed() {
    clip_.lengthMs = std::max(clip_.lengthMs, PositionMs());
    const bool playing = State() == ClipState::Playing;
    const bool kept = next_.Kept();
    const bool going = next_.Going();
    const bool shown = next_.State() == NextState::Shown;
    const bool soundingOut = next_.State() == NextState::SoundOut;
    showTimer_.stop();
    decks_.ChangePlaces();
    // It now plays on the loaded clip's core, as a clip queued there that
    // mpv went on to: its Load takes it over.
    EnterNext(NextState::Queued);
    started_ = next_.file.entry;
    opened_ = next_.file.entry;
    // Its picture comes with the change itself.
    restarted_ = next_.file.entry;
    showOnRestart_ = false;
    // A clip set going ahead for its sound has its first frame due now.
    // Any other starts once its first frame is on the screen, its sound
    // with it. Started before, that frame could be due for its successor
    // by the time it is drawn, and mpv would pass it over; so the old
    // clip's last frame stays until the new one covers it.
    const StaleCalls::Ticket shows = shows_.RenewAndTake();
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
    StopSpareLater(soundingOut ? change_timing::kSoundOut : std::chrono::milliseconds(0));
}

void MpvBackend::StartShown(StaleCalls::Ticket shows) {
    if (shows_.Stale(shows) || !std::exchange(firstFrameDue_, false)) return;
    // Unless it was stopped, paused or held meanwhile.
    if (State() == ClipState::WentOn || State() == ClipState::Following || State() == ClipState::TakenOver ||
        State() == ClipState::Playing) {
        Mpv().SetFlag("pause", false);
    }
}

}  // namespace kestrovane
