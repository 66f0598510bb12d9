// A clip's life as mpv reports it: the entry it started and loaded, the end
// of a file, the play's state (at its end, paused by mpv, standing still),
// and the follow-ups that wait for the event loop (the end reported to the
// player, the stop of a clip that no Load replaced, the hiding of video).

#include "media/mpv_clip.h"

#include <algorithm>

#include "media/media_log.h"

namespace kestrovane {

void MpvBackend::CatchUp() { engine_->events.Drain(); }

void MpvBackend::Handle(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* message = static_cast<const mpv_event_log_message*>(event.data);
            std::string text = message->text;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            qCInfo(LogMedia, "mpv %s: %s: %s", message->level, message->prefix, text.c_str());
            if (loading_ == Loading::Waiting && message->log_level <= MPV_LOG_LEVEL_ERROR) {
                while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
                if (!text.empty()) loadCause_ = text;
            }
            break;
        }
        case MPV_EVENT_START_FILE:
            OnStarted(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
            break;
        case MPV_EVENT_FILE_LOADED:
            opened_ = started_;
            if (loading_ == Loading::Waiting && started_ == entry_) loading_ = Loading::Loaded;
            break;
        case MPV_EVENT_END_FILE: OnEndFile(*static_cast<const mpv_event_end_file*>(event.data)); break;
        case MPV_EVENT_PROPERTY_CHANGE: OnPlayState(); break;
        case MPV_EVENT_COMMAND_REPLY:
            if (event.reply_userdata == kSeekReply) {
                seekReplied_ = true;
                seekError_ = event.error;
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            if (seekReplied_) seekDone_ = true;
            break;
        default: break;
    }
}

void MpvBackend::OnEndFile(const mpv_event_end_file& end) {
    if (OnPreparedEnded(end.playlist_entry_id)) return;
    // The end of a replaced or unloaded clip says nothing about this one.
    if (end.playlist_entry_id != entry_) return;
    if (loading_ == Loading::Waiting) {
        loading_ = Loading::Failed;
        if (end.reason == MPV_END_FILE_REASON_ERROR) {
            loadError_ = end.error;
        } else if (end.reason == MPV_END_FILE_REASON_REDIRECT) {
            loadCause_ = "it is a playlist";
        }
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
    loaded_ = false;
    hasVideo_ = false;
    engine_->video.Hide();
    if (playing_) {
        SetPlaying(false);
        QueueEnded(end.reason == MPV_END_FILE_REASON_ERROR ? mpv_error_string(end.error)
                                                           : "the media engine stopped playing it");
    }
}

void MpvBackend::OnPlayState() {
    // The event may be older than a seek back; only the clip's state now counts.
    if (!loaded_ || !playing_) return;
    watch_.Saw(PositionMs());
    // The play has ended once mpv has handed its last sample and frame to the
    // outputs ("eof-reached"; the clip stays open there), or when mpv paused
    // it (only mpv pauses a clip that we play).
    const bool paused = engine_->core.Flag("pause");
    if (!paused && !engine_->core.Flag("eof-reached")) {
        // Only a clip with sound is watched for standing still (its position
        // moves with the sound; a video frame may truly stay for seconds).
        if (!hasAudio_ || !watch_.StoodStill()) return;
        if (watch_.RestartedLately()) {
            GiveUp("the sound output stopped playing it");
            return;
        }
        qCInfo(LogMedia, "the play stood still at %lld ms for %lld s; starting it again there", watch_.LastPositionMs(),
               static_cast<long long>(StandStillWatch::Bound().count()));
        watch_.Restarted();
        engine_->core.SeekTo(watch_.LastPositionMs());
        return;
    }
    SetPlaying(false);
    // With a clip prepared to follow, mpv goes on to it by itself (it keeps
    // a clip open at its end only when nothing follows); otherwise the last
    // samples sound out from the audio output.
    if (!paused && nextEntry_ != 0) {
        lengthMs_ = std::max(lengthMs_, PositionMs());
        wentOn_ = true;
    }
    sounding_ = !paused && !wentOn_;
    QueueEnded();
}

void MpvBackend::GiveUp(const std::string& cause) {
    qCInfo(LogMedia, "the play stands still at %lld ms; given up: %s", watch_.LastPositionMs(), cause.c_str());
    loaded_ = false;
    hasVideo_ = false;
    engine_->video.Hide();
    SetPlaying(false);
    entry_ = 0;
    engine_->core.SetFlag("pause", true);
    engine_->core.Command("stop");
    coreInDoubt_ = true;
    wentOn_ = false;
    nextEntry_ = 0;
    next_.clear();
    QueueEnded(cause);
}

void MpvBackend::SetPlaying(bool playing) {
    playing_ = playing;
    if (playing) {
        watch_.Start(PositionMs());
    } else {
        watch_.Stop();
    }
}

void MpvBackend::QueueEnded(const std::string& failure) {
    const unsigned play = play_;
    const long long at = watch_.LastPositionMs();
    engine_->events.Later([this, play, failure, at] {
        if (play != play_) return;
        if (failure.empty()) {
            ReportEnded();
        } else {
            ReportFailed(failure, at);
        }
    });
}

void MpvBackend::QueueStop() {
    const unsigned stops = stops_;
    engine_->events.Later([this, stops] {
        if (stops != stops_ || loaded_) return;
        engine_->core.SetFlag("pause", true);
        engine_->core.Command("stop");
        wentOn_ = false;
        nextEntry_ = 0;
        next_.clear();
    });
}

void MpvBackend::QueueHide() {
    engine_->events.Later([this] {
        if (!HasVideo()) engine_->video.Hide();
    });
}

}  // namespace kestrovane
