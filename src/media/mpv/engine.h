#pragma once
// The media engine over libmpv, as the player sees it: one clip at a time,
// each one local file read through the engine's own reader (file_streams.h)
// and loaded paused as the one entry of mpv's playlist that counts. No call
// waits on mpv: a load is asked for and its outcome comes as an event. Its
// pieces, a file each:
//
//   engine           MpvBackend: the pieces held, and each core's news routed
//                    (the loaded clip's core to the clip, the spare's to the
//                    next clip); each change of state entered; the settings
//   engine_clip      a clip's life from load to end, as the player drives it
//   engine_news      a clip's life as mpv reports it
//   hand_over        the clip prepared to follow (queued, or primed on the
//                    spare core), and its taking over
//   change           the change to a primed clip, timed by the sound
//   clip             a clip as a value (its file, what mpv found in it), its
//                    states and their one table
//   next_clip        the clip that comes next: its states and their table
//   change_timing    the timing of a change, as plain reckoning
//   decks, deck      the cores, each with its news; the sound servers as they
//                    answer, and the cores replaced as they stop answering
//   still            a picture's or a slide's time on the screen
//   core, caller, events, mixing, stand_still_watch  the mpv handle and the
//                    thread its calls go through, its events, the channels
//                    mixed, the watch over a play
//
// A clip that follows one which played to its end is opened while the audio
// output still plays the old clip's last samples, so clips follow each other
// as in mpv's own playlists, with the audio and video outputs kept open.
// Better still, the clip that comes next is put behind the playing one in
// mpv's playlist as soon as it is known (SetNext): mpv goes on to it by
// itself at the end, with no round trip through our event loop in between,
// and the Load of that file which follows takes over the clip under way.
//
// After a clip with video, that alone would still show the old clip's last
// frame while mpv sets up the next one's decoder (some 40 ms). So while a
// clip with video plays, the next is primed instead: opened on a second
// core (the spare), decoded to its first frame and held there, paused, its
// picture ready on the drawing thread. At the end of the playing clip the
// cores change places: the primed one plays on at once and its frame is
// the next one drawn, and the old one lets go of its clip. The spare exists
// from the first clip primed until the player stops.
//
// mpv's PulseAudio output (0.35) can lose the end of its sound (see
// stand_still_watch.h): so a change between clips never pauses and resumes
// the output around its end.
//
// The clip's states and their table are in clip.h; loaded_ says whether
// the player holds the clip.

#include <mpv/client.h>

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/file_streams.h"
#include "media/media_backend.h"
#include "media/mpv/change_timing.h"
#include "media/mpv/clip.h"
#include "media/mpv/core.h"
#include "media/mpv/decks.h"
#include "media/mpv/events.h"
#include "media/mpv/next_clip.h"
#include "media/mpv/stand_still_watch.h"
#include "media/mpv/still.h"
#include "media/video/mpv_video.h"
#include "platform/stale_calls.h"

namespace kestrovane {

class MpvBackend final : public MediaBackend, private MpvDecks::Owner {
public:
    MpvBackend();
    ~MpvBackend() override;

    std::function<void()> FileCheck(const std::string& absolutePath) const override;
    void Load(const std::string& absolutePath) override;
    void SetNext(const std::string& absolutePath) override;
    void Unload() override;
    bool Loaded() const override { return loaded_; }
    bool HasVideo() const override { return loaded_ && clip_.hasVideo; }
    void Resume() override;
    void Pause() override;
    void SetVolume(int percent) override;
    long long PositionMs() const override;
    long long LengthMs() const override;
    bool AtEnd() const override;
    std::string Title() const override;
    void Seek(long long ms) override;
    void SetVideoHost(QWidget* host) override;
    void SetVideoRect(const QRect& rect) override;
    void SetStillTime(long long ms) override;

private:
    // How a load was asked for, and so what it becomes once mpv has loaded it.
    enum class LoadKind { Plain, Follow, TakeOver, Reopen };

    void Enter(ClipState state);
    bool Ended() const { return clip_.Ended(); }
    ClipState State() const { return clip_.State(); }
    void EnterNext(NextState state);
    // The core of the loaded clip.
    MpvCore& Mpv() const { return decks_.Loaded().core; }
    // MpvDecks::Owner: each core's news goes to the clip it plays (the
    // loaded one's, or the next one primed on the spare); each core is made
    // with the loudness, the reader and the still time.
    void LoadedNews(const mpv_event& event) override { Handle(event); }
    void SpareNews(const mpv_event& event) override { HandlePrimed(event); }
    void Prepare(MpvCore& core) override;
    void TellNoSound() override;
    // Runs work from the event loop, after the current handler has returned.
    void Later(std::function<void()> work);

    // engine_clip.cpp
    // Asks mpv to load the file (a new entry of mpv's playlist for it, read
    // through the reader) and enters Opening.
    void StartLoad(const std::string& absolutePath, LoadKind kind, long long startMs = 0);
    // mpv has loaded the entry: the clip takes its place (and, for a player
    // that waits, the load is reported).
    void FinishLoad();
    void FailLoad(const std::string& cause);
    // The first clip with video to be shown: true once mpv draws it.
    bool ShowFirstVideo();
    // Asks for a seek; the position says ms until mpv has done it.
    void StartSeek(long long ms);
    // The reader's entry of the clip's file goes.
    void ForgetSource(ClipFile& file);

    // engine_news.cpp
    // Hears what mpv has done and not told yet. mpv goes on from a clip at
    // its end by itself, on a thread of its own: each call of the player
    // that decides what mpv plays next (Load, SetNext) first catches up,
    // so that it acts on the clip mpv plays now.
    void CatchUp();
    void Handle(const mpv_event& event);
    // The spare core's news: how the priming of the next clip goes.
    void HandlePrimed(const mpv_event& event);
    void Log(const mpv_event_log_message& message, const char* core);
    void OnEndFile(const mpv_event_end_file& end);
    void OnPlayState();
    // The playing clip goes, and its play ends as failed for cause.
    void GiveUp(const std::string& cause);
    void QueueEnded(const std::string& failure = {});
    void QueueStop();
    void QueueHide();
    // Why the loaded clip's reads stopped, when its share stopped answering.
    bool ShareGaveUp() const;

    // engine.cpp: pictures and slides (still.h)
    // mpv tells of the end of a picture, or of a slide (a clip of one
    // frame that lasts), as soon as it has shown its frame: the play
    // stands there until its time is up (a picture's still time, a slide's
    // length). These run as the loaded clip's play starts, as it is loaded
    // (it may be a picture), and as it ends (it may be held).
    void NoteStill();
    // True while the play stands held; it goes on when the time is up.
    bool HoldStill();
    // Whether the loaded clip, at its end, is a picture or a slide; how long
    // the playing one is still due on the screen then (0 when its time is
    // up, or it is neither).
    bool HoldsAtEnd() const;
    std::chrono::milliseconds StillLeft() const;
    // How long the playing clip has still to play: for a picture or a
    // slide, which stand at their start, told by the time they have been
    // shown (ShownLeftMs: its due time less that).
    long long LeftMs() const;
    long long ShownLeftMs() const;
    // A clip mpv could go on from at once: video alone, of one frame or of
    // frames it cannot count. Nothing is queued behind it in its core.
    bool MayStandStill() const;

    // hand_over.cpp, and change.cpp for the change to a primed clip
    // Whether a Load of absolutePath takes over the clip mpv went on to.
    bool TakesOver(const std::string& absolutePath) const;
    // The entry of the prepared clip behind the loaded one in its core's
    // playlist; 0 when none (or the next clip is primed on the spare).
    int64_t QueuedEntry() const { return next_.QueuedEntry(); }
    // Puts absolutePath behind the loaded clip in its core's playlist.
    void Queue(const std::string& absolutePath);
    // The clip wanted next is primed kPrimeLead before the playing clip's
    // end (at once for a shorter clip): the spare core holds a second
    // decoder only for that long, and a skip or an edit before then has
    // opened nothing.
    void SchedulePrime();
    void PrimeWanted();
    // When the playing clip's sound is heard through a sound server: sets
    // the primed clip going kSoundLead before that sound ends when it has
    // sound too, or changes to it as that sound ends when it has none.
    void ScheduleSound();
    long long SoundLeftMs();
    // The playing clip's sound is still to be heard through a sound server
    // for longer than the primed clip's lead, and the change is timed by it.
    bool SoundStillHeard();
    bool PrimedSoundsAhead() const;
    std::chrono::milliseconds SoundLead() const;
    void StartPrimedSound();
    void ChangeOnceHeard();
    void ShowGoingSpare();
    // A frame's time of the playing clip; 0 when not known.
    std::chrono::microseconds FrameTime() const;
    // How long the playing clip's last frame is still due on the screen
    // when mpv tells of its end: for a WebM clip that word comes as the
    // last frame shows (its files give that frame no length), for others
    // some ms before the frame's time is over.
    std::chrono::milliseconds LastFrameLeft() const;
    // Opens absolutePath on the spare core, paused at its first frame;
    // false when it cannot be primed there.
    bool Prime(const std::string& absolutePath);
    // A Load of the primed clip before the loaded one is over (N, a pick):
    // the cores change places, and the primed clip stands at its start.
    void TakePrimed();
    // The spare core's clip stops once the event loop comes back to it, or
    // that long later.
    void StopSpareLater(std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // The loaded clip is over and the primed one stands ready: the cores
    // change places, and the primed clip plays on at once.
    void GoOnToPrimed();
    // The first frame of the clip the cores changed to (the change numbered
    // shows) is on the screen: its play starts.
    void StartShown(StaleCalls::Ticket shows);
    // Forgets the clip prepared to come next (a primed one stops on the
    // spare); what the loaded clip's core does with an entry queued behind
    // it is the caller's.
    void DropNext();
    void ForgetNext();
    void OnStarted(int64_t entry);
    // The end of the prepared entry before it was taken over; false when the
    // end is of another entry.
    bool OnPreparedEnded(int64_t entry);
    // The loaded clip played to its end and mpv went on to the prepared one.
    void WentOn();
    void QueueHold();

    // Declared first, gone last: the cores may call the reader until they end.
    FileStreams streams_;
    // The loudness every core is given as it is made (before the cores,
    // made with it).
    int volume_ = 100;
    // How long a picture stays (until the player says), and a picture's or
    // a slide's hold at its end; declared before the cores, which are made
    // with its still time.
    StillTime still_{[this] { OnPlayState(); }};
    // The cores. The video's render contexts go first.
    MpvDecks decks_{*this, video_};
    MpvVideo video_;
    StandStillWatch watch_{[this] { OnPlayState(); }};
    // While a load is under way, mpv's news is also looked for now and then:
    // the player waits on it, and a wakeup that did not come through must
    // not leave it waiting.
    QTimer openingWatch_;

    // The clip being or been loaded (its file, its entry in mpv's
    // playlist), and the one that comes next.
    Clip clip_;
    NextClip next_;
    // The player holds the clip (loaded, and not unloaded since).
    bool loaded_ = false;
    LoadKind loadKind_ = LoadKind::Plain;

    int64_t started_ = 0;    // the entry mpv started last
    int64_t opened_ = 0;     // the entry mpv loaded last (opened, tracks known)
    int64_t restarted_ = 0;  // the entry whose playback mpv started last
    // The loaded clip's video is put on the screen once its playback starts.
    bool showOnRestart_ = false;
    // The entry the spare core started last.
    int64_t primeStarted_ = 0;
    // The clip the cores changed to waits, paused, for its first frame to
    // be on the screen; shows_ numbers the changes.
    bool firstFrameDue_ = false;
    StaleCalls shows_;
    static constexpr std::chrono::milliseconds kFirstFrameBound{500};
    QTimer primeTimer_;
    QTimer soundTimer_;
    // Where mpv last said the playing clip's sound is heard, and when.
    change_timing::HeardSound heard_;
    QTimer showTimer_;
    QTimer lastFrameTimer_;

    // What mpv said of a load that failed.
    std::string loadCause_;
    // A seek asked for and not done yet: its target (-1: none), and the
    // reply that tells the restarts of this seek from those of earlier ones.
    long long seekTarget_ = -1;
    StaleCalls seeks_;
    bool seekReplied_ = false;
    // A Resume that came while the clip was being opened again.
    bool resumeOnLoad_ = false;

    StaleCalls play_;   // renewed as what plays changes; stale ends are dropped
    StaleCalls stops_;  // renewed by each Load, so a deferred stop never hits a newer clip
    StaleCalls holds_;  // renewed by each load reported, so a hold only hits its own
    // The play stood still as its core stopped answering: the next load
    // replaces the core.
    bool replaceStuck_ = false;

    // Work queued for the event loop; declared last, so that none runs once
    // the engine goes.
    QObject pump_;
};

}  // namespace kestrovane
