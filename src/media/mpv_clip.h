#pragma once
// The media engine over libmpv, as the player sees it: one clip at a time,
// each one local file loaded paused as the one entry of mpv's playlist that
// counts. Its pieces, a file each:
//
//   mpv_core         the mpv handle, its safe options, typed properties
//   mpv_events       mpv's events brought onto the window's thread
//   mpv_waits        the bounded waits for a load or a seek
//   mpv_clip         a clip's life from load to end, as the player drives it
//   mpv_clip_events  a clip's life as mpv reports it
//   mpv_hand_over    the clip prepared to follow, and its taking over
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
// mpv's PulseAudio output (0.35) can lose the end of its sound (see
// stand_still_watch.h): so a change between clips never pauses and resumes
// the output around its end.

#include <mpv/client.h>

#include <functional>
#include <memory>
#include <string>

#include "media/media_backend.h"
#include "media/mpv_core.h"
#include "media/mpv_events.h"
#include "media/mpv_video.h"
#include "media/stand_still_watch.h"

namespace kestrovane {

class MpvBackend final : public MediaBackend {
public:
    MpvBackend();
    ~MpvBackend() override;

    std::function<void()> FileCheck(const std::string& absolutePath) const override;
    void Load(const std::string& absolutePath) override;
    void PrepareNext(const std::string& absolutePath) override;
    void Unload() override;
    bool Loaded() const override { return loaded_; }
    bool HasVideo() const override { return loaded_ && hasVideo_; }
    void Resume() override;
    void Pause() override;
    long long PositionMs() const override;
    long long LengthMs() const override;
    bool AtEnd() const override;
    std::string Title() const override;
    void Seek(long long ms) override;
    void SetVideoHost(QWidget* host) override;
    void SetVideoRect(const QRect& rect) override;

private:
    enum class Loading { Idle, Waiting, Loaded, Failed };
    // The reply event of the seeks that are waited for.
    static constexpr uint64_t kSeekReply = 1;

    // mpv_clip_events.cpp
    // Hears what mpv has done and not told yet. mpv goes on from a clip at
    // its end by itself, on a thread of its own: each call of the player
    // that decides what mpv plays next (Load, PrepareNext) first catches up,
    // so that it acts on the clip mpv plays now.
    void CatchUp();
    void Handle(const mpv_event& event);
    void OnEndFile(const mpv_event_end_file& end);
    void OnPlayState();
    // The playing clip stands still for good: it goes, and its play ends as
    // failed for cause.
    void GiveUp(const std::string& cause);
    void SetPlaying(bool playing);
    void QueueEnded(const std::string& failure = {});
    void QueueStop();
    void QueueHide();

    // mpv_waits.cpp
    // Pumps mpv's events until done() holds or the bound has passed.
    bool WaitUntil(const std::function<bool()>& done);
    // Waits for the entry being loaded to load or fail; raises
    // EMCIDeviceError naming absolutePath and the cause when it fails.
    void WaitForLoad(const std::string& absolutePath);
    bool SeekOnce(long long ms);

    // mpv_hand_over.cpp
    // Whether a Load of absolutePath takes over the clip mpv went on to.
    bool TakesOver(const std::string& absolutePath) const;
    // After the Load of a clip that follows a finished one: it starts by
    // itself; the finished entry goes.
    void FollowOn();
    void ForgetNext();
    void OnStarted(int64_t entry);
    // The end of the prepared entry before it was taken over; false when the
    // end is of another entry.
    bool OnPreparedEnded(int64_t entry);
    // The loaded clip played to its end and mpv went on to the prepared one.
    void WentOn();
    void QueueHold();

    // mpv_clip.cpp
    void ShowFirstVideo();

    // One mpv core and what hangs on it. A core can stop answering for good:
    // its thread that opens a file waits in a read that never returns (the
    // file's share went away under it), and every call into the core would
    // then hold the window's thread. Such a core is left behind, to go on a
    // thread of its own whenever the read returns, and a new one takes over.
    struct Engine {
        explicit Engine(MpvBackend& backend);
        MpvCore core;
        MpvVideo video{core};
        MpvEvents events;
    };
    // mpv_clip.cpp
    // Leaves the engine behind and makes a new one for what follows.
    void ReplaceEngine(const char* why);

    // Declared first, gone last: everything below talks to it.
    std::unique_ptr<Engine> engine_ = std::make_unique<Engine>(*this);
    StandStillWatch watch_{[this] { OnPlayState(); }};

    int64_t entry_ = 0;    // playlist entry id of the clip being or been loaded
    int64_t started_ = 0;  // the entry mpv started last
    int64_t opened_ = 0;   // the entry mpv loaded last (opened, tracks known)
    std::string path_;     // the loaded clip
    std::string title_;    // its title from its tags
    long long lengthMs_ = 0;
    // The file prepared to come next, and its entry behind the loaded clip in
    // mpv's playlist (0: none).
    std::string next_;
    int64_t nextEntry_ = 0;
    // The loaded clip has played to its end and mpv has gone on to the
    // prepared clip: to the player the loaded one stands at its end, until
    // the Load of the prepared file takes over the clip under way.
    bool wentOn_ = false;
    // A clip taken over under way has not been played by the player yet: if
    // it is over before its play begins, that play ends at once rather than
    // starting it again.
    bool takenOver_ = false;
    Loading loading_ = Loading::Idle;
    int loadError_ = 0;
    std::string loadCause_;
    bool loaded_ = false;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    bool playing_ = false;  // resumed, and not yet paused or ended
    // The clip has played to its end while its last samples still sound
    // from the audio output's buffer: the next clip follows them gaplessly.
    bool sounding_ = false;
    unsigned play_ = 0;   // counts changes of what plays; stale ends are dropped
    unsigned stops_ = 0;  // counts Loads, so a deferred stop never hits a newer clip
    // A clip that follows a sounding one is left unpaused by Load (it starts
    // once the old samples have played); it is held, paused, only if no play
    // begins before the event loop comes round.
    bool holding_ = false;
    // The last play was given up standing still: its core may be waiting for
    // a file that no longer answers, so a load that times out is tried once
    // more on a new core.
    bool coreInDoubt_ = false;
    bool seekReplied_ = false;
    bool seekDone_ = false;
    int seekError_ = 0;
};

}  // namespace kestrovane
