// A clip's life as mpv reports it: the entry it started and loaded, the end
// of a file, the play's state (at its end, paused by mpv, standing still),
// the sound output it opened, and the follow-ups that wait for the event
// loop (the end reported to the player, the stop of a clip that no Load
// replaced, the hiding of video).

#include <algorithm>
#include <cstring>
#include <utility>

#include "media/media_log.h"
#include "media/mpv/engine.h"
#include "media/mpv/opening_failure.h"
#include "media/stalled_files.h"

namespace kestrovane {

void MpvBackend::CatchUp() { decks_.CatchUp(); }

void MpvBackend::Log(const mpv_event_log_message& message, const char* core) {
    std::string text = message.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    qCInfo(LogMedia, "mpv%s %s: %s: %s", core, message.level, message.prefix, text.c_str());
}

namespace {

// The entries mpv tells of, so that the core knows the ids it gives next
// (MpvCore::AddEntry): a playlist opened by mistake adds its own.
void NoteEntries(MpvCore& core, const mpv_event& event) {
    if (event.event_id == MPV_EVENT_START_FILE) {
        core.SawEntry(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
    } else if (event.event_id == MPV_EVENT_END_FILE) {
        const auto& end = *static_cast<const mpv_event_end_file*>(event.data);
        core.SawEntry(end.playlist_entry_id);
        if (end.playlist_insert_num_entries > 0) {
            core.SawEntry(end.playlist_insert_id + end.playlist_insert_num_entries - 1);
        }
    }
}

}  // namespace

void MpvBackend::Handle(const mpv_event& event) {
    NoteEntries(Mpv(), event);
    switch (event.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto& message = *static_cast<const mpv_event_log_message*>(event.data);
            Log(message, "");
            if (State() == ClipState::Opening) NoteCause(message, loadCause_);
            break;
        }
        case MPV_EVENT_START_FILE:
            OnStarted(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
            break;
        case MPV_EVENT_FILE_LOADED:
            opened_ = started_;
            if (State() == ClipState::Opening && started_ == clip_.file.entry) FinishLoad();
            break;
        case MPV_EVENT_END_FILE: OnEndFile(*static_cast<const mpv_event_end_file*>(event.data)); break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            if (std::strcmp(property->name, "current-ao") == 0) {
                decks_.OnSoundOutput(decks_.Loaded(), property->format == MPV_FORMAT_STRING
                                                          ? *static_cast<char**>(property->data)
                                                          : nullptr);
            } else {
                OnPlayState();
            }
            break;
        }
        case MPV_EVENT_COMMAND_REPLY:
            if (seekTarget_ >= 0 && !seeks_.Stale(event.reply_userdata)) {
                seekReplied_ = true;
                if (event.error < 0) seekTarget_ = -1;
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            restarted_ = started_;
            if (showOnRestart_ && loaded_ && clip_.hasVideo && restarted_ == clip_.file.entry) {
                showOnRestart_ = false;
                video_.ShowCore(Mpv());
            }
            // The restarts that come before the seek's reply belong to
            // earlier seeks or the load.
            if (seekReplied_) {
                seekReplied_ = false;
                seekTarget_ = -1;
                OnPlayState();
            }
            break;
        default: break;
    }
}

void MpvBackend::HandlePrimed(const mpv_event& event) {
    MpvDeck& spare = *decks_.Spare();
    NoteEntries(spare.core, event);
    switch (event.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto& message = *static_cast<const mpv_event_log_message*>(event.data);
            Log(message, " (next)");
            if (next_.State() == NextState::Priming) NoteCause(message, next_.cause);
            break;
        }
        case MPV_EVENT_START_FILE:
            primeStarted_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            break;
        case MPV_EVENT_FILE_LOADED:
            if (next_.State() == NextState::Priming && primeStarted_ == next_.file.entry) {
                EnterNext(NextState::Ready);
                decks_.AskForSound(spare);
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            // mpv says so once its first frame is decoded and on its way to
            // the drawing thread (it does not wait for the frame to be drawn:
            // "video-latency-hacks"): that frame, the one the change shows,
            // is kept to be put on the screen at once.
            if (next_.State() == NextState::Ready) {
                EnterNext(NextState::Kept);
                video_.Warm(spare.core);
                ScheduleSound();
            }
            break;
        case MPV_EVENT_END_FILE: {
            // The primed clip cannot be played: its Load says why, with
            // nothing opened again.
            const auto& end = *static_cast<const mpv_event_end_file*>(event.data);
            if (next_.State() == NextState::Priming && end.playlist_entry_id == next_.file.entry) {
                const ClipSource* source = next_.file.source.get();
                next_.failure = OpeningFailure(end, source != nullptr && source->GaveUp());
                EnterNext(NextState::Failed);
                qCInfo(LogMedia, "the next clip cannot be played: %s%s%s", next_.failure.c_str(),
                       next_.cause.empty() ? "" : "; mpv said: ", next_.cause.c_str());
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            if (std::strcmp(property->name, "current-ao") == 0) {
                decks_.OnSoundOutput(
                    spare, property->format == MPV_FORMAT_STRING ? *static_cast<char**>(property->data) : nullptr);
            }
            break;
        }
        default: break;
    }
}

bool MpvBackend::ShareGaveUp() const { return clip_.file.source != nullptr && clip_.file.source->GaveUp(); }

void MpvBackend::OnEndFile(const mpv_event_end_file& end) {
    if (OnPreparedEnded(end.playlist_entry_id)) return;
    // The end of a replaced or unloaded clip says nothing about this one.
    if (end.playlist_entry_id != clip_.file.entry) return;
    if (State() == ClipState::Opening) {
        if (!loadCause_.empty()) qCInfo(LogMedia, "mpv said of the opening: %s", loadCause_.c_str());
        FailLoad(OpeningFailure(end, ShareGaveUp()));
        return;
    }
    if (!loaded_) return;
    // A clip with nothing in it ends as one at its end does (mpv calls it an
    // error only when something follows it).
    const bool over = end.reason == MPV_END_FILE_REASON_EOF ||
                      (end.reason == MPV_END_FILE_REASON_ERROR && end.error == MPV_ERROR_NOTHING_TO_PLAY);
    if (over) {
        // Played to its end, and mpv goes on to what follows it (the clip
        // prepared now, or one prepared earlier that gives way to it).
        WentOn();
        return;
    }
    // The clip went away by itself (it failed while playing): nothing is open
    // any more, and a play in progress has ended.
    GiveUp(ShareGaveUp()                             ? DoesNotAnswer()
           : end.reason == MPV_END_FILE_REASON_ERROR ? mpv_error_string(end.error)
                                                     : "the media engine stopped playing it");
}

void MpvBackend::OnPlayState() {
    // The event may be older than a seek back; only the clip's state now
    // counts, once the seek is done.
    // A clip waiting for its first frame to be shown is paused by us.
    if (!loaded_ || State() != ClipState::Playing || seekTarget_ >= 0 || firstFrameDue_) return;
    // Bytes that come in count as moving: a clip on a slow share waits for
    // its data, and is not stuck.
    watch_.Saw(PositionMs(), clip_.file.source != nullptr ? clip_.file.source->Activity() : 0);
    // The play has ended once mpv has handed its last sample and frame to the
    // outputs ("eof-reached"; the clip stays open there), or when mpv paused
    // it (only mpv pauses a clip that we play).
    const bool paused = Mpv().Flag("pause");
    if (!paused && !Mpv().Flag("eof-reached")) {
        // Only a clip with sound is watched for standing still (its position
        // moves with the sound; a video frame may truly stay for seconds),
        // and any clip whose core does not answer (what it was found to hold
        // may not have been read then).
        if ((!clip_.hasAudio && !Mpv().Behind()) || !watch_.StoodStill()) return;
        if (ShareGaveUp()) {
            GiveUp(DoesNotAnswer());
            return;
        }
        // A read under way is the reader's to give up, within its bound.
        if (clip_.file.source != nullptr && clip_.file.source->Reading()) {
            qCInfo(LogMedia, "the play waits for its data at %lld ms", watch_.LastPositionMs());
            return;
        }
        // Its core waits on a sound server that does not answer (it has not
        // answered for long, or not since the play was started again): the
        // next clip plays on a new core, without sound for a while.
        if (Mpv().Stuck() || (watch_.RestartedLately() && Mpv().Behind())) {
            replaceStuck_ = true;
            GiveUp("the sound output does not answer");
            return;
        }
        if (watch_.RestartedLately()) {
            GiveUp("the sound output stopped playing it");
            return;
        }
        qCInfo(LogMedia, "the play stood still at %lld ms for %lld s; starting it again there", watch_.LastPositionMs(),
               static_cast<long long>(StandStillWatch::Bound().count()));
        watch_.Restarted();
        Mpv().SeekTo(watch_.LastPositionMs());
        return;
    }
    if (HoldStill()) return;
    // The share stopped answering: mpv took that for the clip's end.
    if (ShareGaveUp() && (paused || QueuedEntry() == 0)) {
        GiveUp(DoesNotAnswer());
        return;
    }
    // The next clip stands ready on the spare core: it plays on once the
    // last frame has had its time on the screen. One not ready yet is opened
    // afresh by its Load.
    if (next_.PrimedReady()) {
        // mpv tells of the end once it has handed the last sound to the
        // output, which through a sound server is heard for a while yet: a
        // clip whose last frame has no length (WebM) or whose sound outlasts
        // its picture tells so up to a buffer's time (200 ms) early. Its
        // sound is heard out first, and changes as ever.
        if (!next_.Going() && SoundStillHeard()) {
            StartPrimedSound();
            return;
        }
        const std::chrono::milliseconds left = next_.Going() ? std::chrono::milliseconds(0) : LastFrameLeft();
        if (left.count() > 1) {
            if (!lastFrameTimer_.isActive()) lastFrameTimer_.start(left);
            return;
        }
        GoOnToPrimed();
        return;
    }
    if (next_.Primed()) ForgetNext();
    // With a clip prepared to follow, mpv goes on to it by itself (it keeps
    // a clip open at its end only when nothing follows); otherwise the last
    // samples sound out from the audio output.
    if (!paused && next_.file.entry != 0) {
        clip_.lengthMs = std::max(clip_.lengthMs, PositionMs());
        Enter(ClipState::WentOn);
    } else {
        Enter(paused ? ClipState::AtEnd : ClipState::Sounding);
    }
    QueueEnded(ShareGaveUp() ? DoesNotAnswer() : std::string());
}

void MpvBackend::GiveUp(const std::string& cause) {
    qCInfo(LogMedia, "the play at %lld ms is given up: %s", watch_.LastPositionMs(), cause.c_str());
    const bool playing = State() == ClipState::Playing;
    loaded_ = false;
    clip_.hasVideo = false;
    video_.Hide();
    clip_.file.entry = 0;
    // mpv cancels the clip's reads and stands ready for the next one.
    Mpv().StopClip();
    DropNext();
    Enter(ClipState::Idle);
    if (playing) QueueEnded(cause);
}

void MpvBackend::QueueEnded(const std::string& failure) {
    const StaleCalls::Ticket play = play_.Take();
    const long long at = watch_.LastPositionMs();
    Later([this, play, failure, at] {
        if (play_.Stale(play)) return;
        if (failure.empty()) {
            ReportEnded();
        } else {
            ReportFailed(failure, at);
        }
    });
}

void MpvBackend::QueueStop() {
    const StaleCalls::Ticket stops = stops_.Take();
    Later([this, stops] {
        if (stops_.Stale(stops) || loaded_ || State() == ClipState::Opening) return;
        Mpv().StopClip();
        DropNext();
        Enter(ClipState::Idle);
        decks_.RetireSpare();
    });
}

void MpvBackend::QueueHide() {
    Later([this] {
        if (!HasVideo()) video_.Hide();
    });
}

}  // namespace kestrovane
