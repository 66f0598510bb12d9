#include "playback/play_sequence.h"

#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "app/shared_state.h"
#include "media/media_player.h"
#include "platform/exceptions.h"
#include "platform/widgets/prompts.h"

namespace kestrovane {

namespace {
constexpr const char* kNothingPlayed = "Playback stopped: no entry of the playlist could be opened or played";
// A play that lasted this long was seen: longer than the engine takes to
// find nothing in a file, shorter than any picture or slide.
constexpr long long kSeenMs = 100;
}  // namespace

PlaySequence::PlaySequence(SharedState& state, TMediaPlayer& player, Prompts& prompts, QWidget* display)
    : S(state), player_(player), prompts_(prompts), display_(display) {
    // What the engine tells that is no failure of an entry (no sound output)
    // is shown as the failures are, and playback goes on.
    QObject::connect(&player_, &TMediaPlayer::Notice, &queue_,
                     [this](const QString& text) { prompts_.ShowNotice(text.toStdString()); });
}

QRect PlaySequence::Bounds() const { return display_ != nullptr ? display_->rect() : QRect(); }

bool PlaySequence::Busy() const { return S.Playing && (player_.IsOpen() || player_.IsOpening() || stepQueued_); }

void PlaySequence::PlayNext() {
    CancelQueued();
    SetPlaying(true);
    const int count = S.Playlist.Count();
    if (count == 0) {
        // The playlist was emptied under playback: nothing left to play.
        SetPlaying(false);
        return;
    }
    // A playlist made shorter under playback goes on from its first entry.
    if (S.PlayIndex < 0 || S.PlayIndex >= count) S.PlayIndex = 0;
    current_ = S.PlayIndex;
    if (current_ == 0) roundBegan_ = std::chrono::steady_clock::now();
    player_.FileName = S.Playlist.Get(S.PlayIndex);
    if (++S.PlayIndex >= count) S.PlayIndex = 0;
    player_.SetDisplay(display_);
    try {
        player_.Open();
    } catch (const EAbort&) {
        // A newer command ("S", "N", another entry) withdrew this Open while
        // its file was being checked: that command decides what comes next.
        return;
    } catch (const std::exception& error) {
        EntryFailed(error.what());
        return;
    }
    try {
        player_.SetDisplayRect(Bounds());
        // Told before the play starts: a short clip may be over (to the
        // engine) a moment after it starts.
        TellNext();
        player_.Play();
    } catch (const std::exception& error) {
        player_.Close();
        EntryFailed(error.what());
    }
}

void PlaySequence::PlayEnded() {
    if (!S.Playing) return;
    const bool skipped = skipped_;
    skipped_ = false;
    // A clip that ended as soon as it began played nothing; one the user
    // skipped, or one that played a while and then failed, counts as played.
    // Its time on the screen says so: a picture or a slide stands at its
    // start all the while. One that ended past its start (after No Border
    // put it back there, say) played too.
    const bool played = skipped || player_.PlayedMs() >= kSeenMs || player_.EndedAt() > 0;
    const std::string failure = player_.EndFailure();
    player_.Close();
    if (!failure.empty()) prompts_.ShowNotice("Cannot play " + player_.FileName + ": " + failure);
    if (played) {
        unplayed_ = 0;
    } else if (!CountUnplayed()) {
        return;
    }
    // "N" plays the next entry now, whatever the round's pace.
    if (skipped) {
        PlayNext();
        return;
    }
    GoOn();
}

void PlaySequence::GoOn() {
    const auto since = std::chrono::steady_clock::now() - roundBegan_;
    const bool roundBegins = S.PlayIndex == 0 || S.PlayIndex >= S.Playlist.Count();
    if (!roundBegins || since >= shortestRound_) {
        PlayNext();
        return;
    }
    // The rest of the round's time first, through the event loop: the keys
    // act meanwhile, and a newer step drops this one.
    const StaleCalls::Ticket step = steps_.RenewAndTake();
    stepQueued_ = true;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(shortestRound_ - since), &queue_, [this, step] {
        if (steps_.Stale(step)) return;
        stepQueued_ = false;
        if (S.Playing && !player_.IsOpen()) PlayNext();
    });
}

void PlaySequence::Start() {
    if (Paused()) {
        Resume();
        return;
    }
    if (S.Playlist.Count() == 0 || Busy()) return;
    StartFromRest();
}

bool PlaySequence::Paused() const { return S.Playing && player_.IsPaused(); }

void PlaySequence::Pause() {
    if (!S.Playing) return;
    player_.Pause();
}

void PlaySequence::Resume() {
    if (!Paused()) return;
    player_.Resume();
    // Forgotten while paused: the playlist may have changed meanwhile.
    TellNext();
}

void PlaySequence::PlayPause() {
    if (S.Playing && player_.IsPlaying()) {
        Pause();
    } else {
        Start();
    }
}

bool PlaySequence::Seek(long long ms) {
    if (!S.Playing || !player_.IsOpen() || (!player_.IsPlaying() && !player_.IsPaused())) return false;
    ms = std::max(0LL, ms);
    const long long length = player_.Length();
    if (length > 0 && ms >= length) {
        // Past the end there is nothing of this clip left to hear.
        Next();
        return true;
    }
    player_.SetPosition(ms);
    TellNext();
    return true;
}

void PlaySequence::PlayPrevious() {
    if (!S.Playing) return;
    const int count = S.Playlist.Count();
    if (count == 0) return;
    // The entry before the one opened last; before the first, the last (the
    // playlist plays round).
    const int current = current_ >= 0 && current_ < count ? current_ : (S.PlayIndex + count - 1) % count;
    S.PlayIndex = (current + count - 1) % count;
    Next();
}

void PlaySequence::StartFromRest() {
    unplayed_ = 0;
    skipped_ = false;
    PlayNext();
}

void PlaySequence::Next() {
    if (!S.Playing) return;
    if (player_.IsOpen() || player_.IsOpening()) {
        // The stopped play's notification brings the next entry.
        skipped_ = true;
        player_.Stop();
        player_.Close();
        return;
    }
    // Nothing open (the splash with AutoPlay, or between a failed entry and
    // the next): on to the next entry now.
    unplayed_ = 0;
    PlayNext();
}

void PlaySequence::Stop() {
    if (!S.Playing && !player_.IsOpen() && !player_.IsOpening()) return;
    SetPlaying(false);
    CancelQueued();
    skipped_ = false;
    // An entry whose file is still being checked never starts.
    if (player_.IsOpening()) player_.Close();
    if (!player_.IsOpen()) return;
    player_.Stop();
    player_.Close();
}

void PlaySequence::RestartInPlace() {
    // With nothing open there is nothing to restart; playback goes on as it was.
    if (!S.Playing || !player_.IsOpen()) return;
    // The stopped play's notification is still queued; the new Open drops
    // it, so it cannot skip the restarted clip.
    S.Playing = false;
    S.SavedPosition = player_.Position();
    // A paused clip stays paused in the changed window.
    const bool paused = player_.IsPaused();
    try {
        player_.Stop();
        player_.Close();
        player_.SetDisplay(display_);
        player_.Open();
        player_.SetDisplayRect(Bounds());
        player_.SetPosition(S.SavedPosition);
        S.Playing = true;
        if (paused) {
            player_.Play();
            player_.Pause();
        } else {
            TellNext();
            player_.Play();
        }
    } catch (const EAbort&) {
        // Withdrawn by a newer command while its file was being checked.
        return;
    } catch (const std::exception& error) {
        // The file went away meanwhile. It had played, so it is not counted
        // as one that played nothing; the next entry follows.
        S.Playing = true;
        player_.Close();
        unplayed_ = 0;
        prompts_.ShowNotice(error.what());
        QueueNextEntry();
    }
}

void PlaySequence::PlayFromFirst() {
    S.PlayIndex = 0;
    if (Busy()) {
        TellNext();
        return;
    }
    Start();
}

void PlaySequence::Pick(int index) {
    S.PlayIndex = index;
    TellNext();
}

void PlaySequence::NextChanged() {
    if (nextQueued_) return;
    nextQueued_ = true;
    QMetaObject::invokeMethod(
        &queue_,
        [this] {
            nextQueued_ = false;
            TellNext();
        },
        Qt::QueuedConnection);
}

void PlaySequence::TellNext() {
    // A paused clip has nothing coming next until it goes on (Resume).
    if (!S.Playing || !player_.IsOpen() || player_.IsPaused()) return;
    const int count = S.Playlist.Count();
    // As PlayNext will take it: a playlist made shorter goes on from its
    // first entry; an emptied one stops.
    const int next = S.PlayIndex >= 0 && S.PlayIndex < count ? S.PlayIndex : 0;
    player_.SetNext(count > 0 ? S.Playlist.Get(next) : std::string());
}

void PlaySequence::AwaitAutoPlay() { SetPlaying(true); }

void PlaySequence::AutoPlayAtSplashEnd() {
    // "S" during the splash stopped it; "P" or "N" started it already.
    if (!S.Playing || Busy()) return;
    if (S.Playlist.Count() == 0) {
        // An empty playlist, or none found at start-up: nothing to play.
        SetPlaying(false);
        return;
    }
    StartFromRest();
}

void PlaySequence::EntryFailed(const std::string& message) {
    prompts_.ShowNotice(message);
    if (!CountUnplayed()) return;
    // Through the event loop, so the window stays alive and the keys act
    // while a playlist of failing entries is passed through.
    QueueNextEntry();
}

bool PlaySequence::CountUnplayed() {
    if (++unplayed_ < std::max(1, S.Playlist.Count())) return true;
    // A whole pass played nothing: going on would only spin.
    SetPlaying(false);
    CancelQueued();
    player_.Close();
    prompts_.ShowNotice(kNothingPlayed);
    return false;
}

void PlaySequence::QueueNextEntry() {
    const StaleCalls::Ticket step = steps_.RenewAndTake();
    stepQueued_ = true;
    QMetaObject::invokeMethod(
        &queue_,
        [this, step] {
            if (steps_.Stale(step)) return;
            stepQueued_ = false;
            if (S.Playing && !player_.IsOpen()) GoOn();
        },
        Qt::QueuedConnection);
}

void PlaySequence::SetPlaying(bool playing) {
    S.Playing = playing;
    // A notice given while something plays must not cover it for long.
    prompts_.SetPlaying(playing);
}

void PlaySequence::CancelQueued() {
    steps_.Renew();
    stepQueued_ = false;
}

}  // namespace kestrovane
