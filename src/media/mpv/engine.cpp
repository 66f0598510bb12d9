// The engine as the player holds it: its pieces made and let go of, each
// change of the clip's and the next clip's states, the player's settings
// (loudness, still time, where video goes), and what a picture or a slide
// at its end is due.

#include "media/mpv/engine.h"

#include <QMetaObject>
#include <QRect>
#include <chrono>
#include <thread>
#include <utility>

#include "media/file_check.h"
#include "media/media_log.h"

namespace kestrovane {

MpvBackend::MpvBackend() {
    // Made once every member it reads is (the loudness, the still time).
    decks_.Start();
    openingWatch_.setInterval(100);
    QObject::connect(&openingWatch_, &QTimer::timeout, [this] { CatchUp(); });
    primeTimer_.setSingleShot(true);
    QObject::connect(&primeTimer_, &QTimer::timeout, [this] { PrimeWanted(); });
    soundTimer_.setSingleShot(true);
    soundTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&soundTimer_, &QTimer::timeout, [this] { StartPrimedSound(); });
    lastFrameTimer_.setSingleShot(true);
    lastFrameTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&lastFrameTimer_, &QTimer::timeout, [this] { OnPlayState(); });
    showTimer_.setSingleShot(true);
    showTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&showTimer_, &QTimer::timeout, [this] { ShowGoingSpare(); });
}

void MpvBackend::Prepare(MpvCore& core) {
    // Set before the core loads anything: its first sample is heard at it.
    core.SetVolume(volume_);
    streams_.Register(core.Handle());
    still_.Apply(core);
}

void MpvBackend::TellNoSound() {
    Later([this] { ReportNotice("No sound output could be opened: clips play without sound"); });
}

void MpvBackend::Later(std::function<void()> work) {
    QMetaObject::invokeMethod(&pump_, std::move(work), Qt::QueuedConnection);
}

MpvBackend::~MpvBackend() {
    // A core that still does not answer is left to itself.
    decks_.ForsakeStuck();
    // A clip that ended but still sounds from the audio output plays out
    // (mpv pauses it there), as mpv itself does when it quits: a moment at
    // the most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (State() == ClipState::Sounding && Mpv().Flag("eof-reached") && !Mpv().Flag("pause") &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void MpvBackend::Enter(ClipState state) {
    const ClipState was = clip_.State();
    if (state == was) return;
    if (!clip_.Enter(state)) {
        qCWarning(LogMedia, "the clip went from %s to %s, which the engine does not expect", ClipStateName(was),
                  ClipStateName(state));
    }
    const bool wasPlaying = was == ClipState::Playing;
    heard_.Forget();
    if (state == ClipState::Opening) {
        openingWatch_.start();
    } else {
        openingWatch_.stop();
    }
    if (state == ClipState::Playing) {
        still_.Started(PositionMs());
        watch_.Start(PositionMs());
        SchedulePrime();
        ScheduleSound();
    } else if (wasPlaying) {
        watch_.Stop();
        primeTimer_.stop();
        soundTimer_.stop();
        lastFrameTimer_.stop();
        still_.Stop();
        // A primed clip set going for a change that does not come (a stop,
        // a pause) is no longer at its start: its Load opens it afresh.
        if (next_.Going() && state != ClipState::WentOn) DropNext();
    }
}

void MpvBackend::EnterNext(NextState state) {
    const NextState was = next_.State();
    if (!next_.Enter(state)) {
        qCWarning(LogMedia, "the next clip went from %s to %s, which the engine does not expect", NextStateName(was),
                  NextStateName(state));
    }
}

std::function<void()> MpvBackend::FileCheck(const std::string& absolutePath) const {
    return [absolutePath] { RequireRegularFile(absolutePath); };
}

void MpvBackend::SetVolume(int percent) {
    volume_ = percent;
    decks_.Loaded().core.SetVolume(percent);
    if (MpvDeck* spare = decks_.Spare()) spare->core.SetVolume(percent);
}

void MpvBackend::SetVideoHost(QWidget* host) { video_.SetHost(host); }

void MpvBackend::SetVideoRect(const QRect& rect) { video_.SetRect(rect); }

void MpvBackend::SetStillTime(long long ms) {
    still_.Set(ms);
    still_.Apply(decks_.Loaded().core);
    if (MpvDeck* spare = decks_.Spare()) still_.Apply(spare->core);
    if (loaded_ && clip_.picture) clip_.lengthMs = still_.Ms();
}

void MpvBackend::NoteStill() {
    // mpv calls a picture an image; a song's cover art is one too, but has
    // sound.
    clip_.picture = clip_.hasVideo && !clip_.hasAudio && Mpv().Flag("current-tracks/video/image");
    if (clip_.picture) clip_.lengthMs = still_.Ms();
}

bool MpvBackend::HoldsAtEnd() const {
    return clip_.hasVideo && !clip_.hasAudio && (clip_.picture || StillTime::SlideEnd(LengthMs() - PositionMs()));
}

long long MpvBackend::ShownLeftMs() const {
    return still_.LeftOfMs(clip_.picture ? still_.Ms() : LengthMs() - still_.StartedAtMs());
}

std::chrono::milliseconds MpvBackend::StillLeft() const {
    if (State() != ClipState::Playing || !HoldsAtEnd()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(ShownLeftMs());
}

long long MpvBackend::LeftMs() const { return MayStandStill() ? ShownLeftMs() : LengthMs() - PositionMs(); }

bool MpvBackend::HoldStill() { return still_.Hold(StillLeft()); }

bool MpvBackend::MayStandStill() const {
    if (!clip_.hasVideo || clip_.hasAudio) return false;
    double frames = 0;
    return clip_.picture || !Mpv().Number("estimated-frame-count", frames) || frames <= 1;
}

}  // namespace kestrovane
