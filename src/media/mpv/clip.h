#pragma once
// The media engine over libmpv, as the player sees it: one clip at a time,
// each one local file read through the engine's own reader (file_streams.h)
// and loaded paused as the one entry of mpv's playlist that counts. No call
// waits on mpv: a load is asked for and its outcome comes as an event. Its
// pieces, a file each:
//
//   mpv_core         the mpv handle, its safe options, typed properties
//   mpv_events       mpv's events brought onto the window's thread
//   mpv_clip         a clip's life from load to end, as the player drives it
//   mpv_clip_events  a clip's life as mpv reports it
//   mpv_hand_over    the clip prepared to follow, and its taking over
//   mpv_still        pictures and slides: their time on the screen
//   file_streams     the reader every byte of a clip comes through
//   stand_still_watch, mpv_video  the watch over a play; where video goes
//
// A clip that follows one which played to its end is opened while the audio
// output still plays the old clip's last samples, so clips follow each other
// as in mpv's own playlists, with the audio and video outputs kept open.
// Better still, the clip that comes next is put behind the playing one in
// mpv's playlist as soon as it is known (PrepareNext): mpv goes on to it by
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
// The clip's life is one state at a time (ClipState). Its transitions:
//
//   from              on                                        to
//   Idle              Load                                      Opening
//   Opening           mpv loaded it (a plain load)              Paused
//   Opening           mpv loaded it behind a sounding clip      Following
//   Opening           mpv loaded the prepared clip it went on to TakenOver
//   Opening           it failed, or Unload withdrew it          Idle
//   Paused            Resume                                    Playing
//   Following,        Resume                                    Playing
//     TakenOver       the event loop came round first           Paused
//   Playing           Pause                                     Paused
//   Playing           its end, the audio output still sounding  Sounding
//   Playing           its end, paused there by mpv              AtEnd
//   Playing           its end, mpv went on to the prepared clip WentOn
//                       (or the primed core played on)
//   Playing           it failed, or stood still for good        Idle
//   Sounding          Load of another file (appended)           Opening
//   WentOn            Load of the prepared file                 TakenOver
//   Paused, Sounding,
//     AtEnd, WentOn   Seek                                      Paused (or Opening again, from WentOn)
//   any               Load of another file, Unload              Opening, Idle
//
// Resume on a clip with nothing left to play ends its play at once (it then
// stands in Sounding or AtEnd). Unload of a clip that sounds out or that
// mpv went on from leaves that to finish (or to be taken over by the Load
// that follows) while the player holds nothing: loaded_ says whether the
// player holds the clip.

#include <mpv/client.h>

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/file_streams.h"
#include "media/media_backend.h"
#include "media/mpv/core.h"
#include "media/mpv/events.h"
#include "media/mpv/stand_still_watch.h"
#include "media/video/mpv_video.h"

namespace kestrovane {

enum class ClipState { Idle, Opening, Paused, Playing, Following, TakenOver, Sounding, AtEnd, WentOn };

// Whether the transition table above has from -> to.
bool ClipTransitionAllowed(ClipState from, ClipState to);
const char* ClipStateName(ClipState state);

// One mpv core and its news.
struct MpvDeck {
    using Handler = std::function<void(MpvDeck& from, const mpv_event& event)>;
    MpvDeck(const Handler& handler, bool silent) : core(silent) {
        events.emplace(core.Handle(), [this, handler](const mpv_event& event) { handler(*this, event); });
    }
    MpvCore core;
    // Its news; gone before the core is let go of (Retire).
    std::optional<MpvEvents> events;
    // The core fell back to no sound output (none could be opened, or its
    // server went away): its next clip asks for one again.
    bool soundMissing = false;
};

class MpvBackend final : public MediaBackend {
public:
    MpvBackend();
    ~MpvBackend() override;

    std::function<void()> FileCheck(const std::string& absolutePath) const override;
    void Load(const std::string& absolutePath) override;
    void SetNext(const std::string& absolutePath) override;
    void Unload() override;
    bool Loaded() const override { return loaded_; }
    bool HasVideo() const override { return loaded_ && hasVideo_; }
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
    bool Ended() const;
    // The core of the loaded clip.
    MpvCore& Mpv() const { return deck_->core; }
    // A core with its news handed to this engine, and its reader; one
    // without sound while a sound server does not answer (Silenced).
    std::unique_ptr<MpvDeck> MakeDeck();
    // mpv's core has stopped answering (it waits on a sound server that
    // does not answer): the deck goes, off the window's thread, and a new
    // one without sound takes its place; sound is asked for again after
    // kSilentFor.
    void ReplaceStuck(std::unique_ptr<MpvDeck>& deck);
    bool Silenced() const;
    void RetireAnswering();
    // Runs work from the event loop, after the current handler has returned.
    void Later(std::function<void()> work);

    // mpv_clip.cpp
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
    void ForgetSource(std::string& uri);

    // mpv_clip_events.cpp
    // Hears what mpv has done and not told yet. mpv goes on from a clip at
    // its end by itself, on a thread of its own: each call of the player
    // that decides what mpv plays next (Load, PrepareNext) first catches up,
    // so that it acts on the clip mpv plays now.
    void CatchUp();
    void Handle(const mpv_event& event);
    // The spare core's news: how the priming of the next clip goes.
    void HandlePrimed(const mpv_event& event);
    void Log(const mpv_event_log_message& message, const char* core);
    void OnEndFile(const mpv_event_end_file& end);
    void OnPlayState();
    void OnSoundOutput(MpvDeck& deck, const char* name);
    // A core that plays without sound for want of an output tries the
    // outputs again, for the clip it is given now.
    void AskForSound(MpvDeck& deck);
    // The playing clip goes, and its play ends as failed for cause.
    void GiveUp(const std::string& cause);
    void QueueEnded(const std::string& failure = {});
    void QueueStop();
    void QueueHide();
    // Why the loaded clip's reads stopped, when its share stopped answering.
    bool ShareGaveUp() const;

    // mpv_still.cpp
    // mpv tells of the end of a picture, or of a slide (a clip of one
    // frame that lasts), as soon as it has shown its frame: the play
    // stands there until its time is up (a picture's still time, a slide's
    // length). These run as the loaded clip's play starts, as it is loaded
    // (it may be a picture), and as it ends (it may be held).
    void StartShownTime();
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
    void ApplyStillTime(MpvCore& core) const;

    // mpv_hand_over.cpp
    // Whether a Load of absolutePath takes over the clip mpv went on to.
    bool TakesOver(const std::string& absolutePath) const;
    // The entry of the prepared clip behind the loaded one in its core's
    // playlist; 0 when none (or the next clip is primed on the spare).
    int64_t QueuedEntry() const { return primed_ ? 0 : nextEntry_; }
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
    long long SoundLeadMs() const;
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
    void StartShown(unsigned shows);
    // The player has stopped: the spare core goes.
    void RetireSpare();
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
    // The loudness every core is given as it is made (before deck_, which
    // is made with it).
    int volume_ = 100;
    // How long a picture stays (until the player says); declared before the
    // cores, which are made with it.
    static constexpr long long kDefaultStillMs = 10000;
    long long stillMs_ = kDefaultStillMs;
    // The loaded clip's core, and the one the next clip is primed on (made
    // for the first clip primed). The video's render contexts go first.
    std::unique_ptr<MpvDeck> deck_;
    std::unique_ptr<MpvDeck> spare_;
    // Cores replaced as they stopped answering: each goes once it answers
    // again (its render context can only go then), looked at every second.
    std::vector<std::unique_ptr<MpvDeck>> stuck_;
    QTimer stuckWatch_;
    MpvVideo video_;
    StandStillWatch watch_{[this] { OnPlayState(); }};
    // While a load is under way, mpv's news is also looked for now and then:
    // the player waits on it, and a wakeup that did not come through must
    // not leave it waiting.
    QTimer openingWatch_;

    ClipState state_ = ClipState::Idle;
    // The player holds the clip (loaded, and not unloaded since).
    bool loaded_ = false;
    LoadKind loadKind_ = LoadKind::Plain;

    int64_t entry_ = 0;      // playlist entry id of the clip being or been loaded
    int64_t started_ = 0;    // the entry mpv started last
    int64_t opened_ = 0;     // the entry mpv loaded last (opened, tracks known)
    int64_t restarted_ = 0;  // the entry whose playback mpv started last
    std::string path_;       // the clip being or been loaded
    std::string uri_;        // the name mpv reads it under
    // The loaded clip's video is put on the screen once its playback starts.
    bool showOnRestart_ = false;
    std::shared_ptr<ClipSource> source_;
    std::string title_;  // its title from its tags
    long long lengthMs_ = 0;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    // The file prepared to come next, its entry behind the loaded clip in
    // mpv's playlist (0: none), and its name and source for the reader.
    std::string next_;
    int64_t nextEntry_ = 0;
    std::string nextUri_;
    std::shared_ptr<ClipSource> nextSource_;
    // The next clip is primed on the spare core (nextEntry_ is the spare's),
    // it stands ready there, and its first frame is drawn and kept off the
    // screen.
    bool primed_ = false;
    bool primeReady_ = false;
    bool primeKept_ = false;
    int64_t primeStarted_ = 0;
    // Why the primed clip cannot be played, as its Load reports it, and
    // what mpv said of its opening.
    std::string primeFailure_;
    std::string primeCause_;
    // The clip the cores changed to waits, paused, for its first frame to
    // be on the screen; shows_ numbers the changes.
    bool firstFrameDue_ = false;
    unsigned shows_ = 0;
    static constexpr std::chrono::milliseconds kFirstFrameBound{500};
    // The file to prime once the playing clip nears its end.
    std::string wanted_;
    QTimer primeTimer_;
    // Time enough for a slow share to open the next clip.
    static constexpr std::chrono::milliseconds kPrimeLead{3000};
    // A primed clip with sound is set going this long before the playing
    // clip's sound ends: what a sound server's output (PulseAudio's,
    // PipeWire's) takes from its start to its first sample heard. Its
    // sound then follows the last one without a gap, and its picture, due
    // from that sample on, is shown then, not when mpv tells of the other's
    // end (tens of ms later). Its clock runs from its start by mpv's
    // reckoning, so the lead is also what its first frame loses. Measured
    // on the sinks' monitors: 25 ms leaves no silence through PulseAudio and
    // one of 11-21 ms at some changes through PipeWire (as often as 40 ms
    // did), the two sounding together for 15 ms at the median (40 ms: 25).
    static constexpr std::chrono::milliseconds kSoundLead{25};
    QTimer soundTimer_;
    // Where mpv last said the playing clip's sound is heard, and when (0:
    // not since the clip's play last started or moved).
    double heardPts_ = 0;
    std::chrono::steady_clock::time_point heardAt_;
    QTimer showTimer_;
    QTimer lastFrameTimer_;
    bool spareGoing_ = false;
    bool spareShown_ = false;
    // The playing clip's sound has been heard to its end, and a primed clip
    // without sound follows: the change waits only for the last frame.
    bool soundOut_ = false;
    // How often a last frame late to the screen is looked for.
    static constexpr std::chrono::milliseconds kLastFramePoll{4};
    // What a sound server's output may still hold when its sound is heard
    // to the end; the old core plays it out before it stops, and mpv's word
    // of a clip's end waits no longer than this for its sound.
    static constexpr std::chrono::milliseconds kSoundOut{300};

    // Whether the loaded clip is a picture, when and where its play
    // started, the hold at its end.
    bool picture_ = false;
    std::chrono::steady_clock::time_point shownFrom_;
    long long shownFromMs_ = 0;
    QTimer stillTimer_;

    // What mpv said of a load that failed.
    std::string loadCause_;
    // A seek asked for and not done yet: its target (-1: none), and the
    // reply that tells the restarts of this seek from those of earlier ones.
    long long seekTarget_ = -1;
    uint64_t seekAsked_ = 0;
    bool seekReplied_ = false;
    // A Resume that came while the clip was being opened again.
    bool resumeOnLoad_ = false;

    unsigned play_ = 0;   // counts changes of what plays; stale ends are dropped
    unsigned stops_ = 0;  // counts Loads, so a deferred stop never hits a newer clip
    unsigned holds_ = 0;  // counts loads reported, so a hold only hits its own
    // Whether the user has been told that clips play without sound.
    bool soundNoticeGiven_ = false;
    // A sound server stopped answering: until then, clips play without
    // sound on cores made without it.
    std::chrono::steady_clock::time_point silentUntil_{};
    static constexpr std::chrono::seconds kSilentFor{30};
    // The play stood still as its core stopped answering: the next load
    // replaces the core.
    bool replaceStuck_ = false;

    // Work queued for the event loop; declared last, so that none runs once
    // the engine goes.
    QObject pump_;
};

}  // namespace kestrovane
