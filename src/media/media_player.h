#pragma once
// TMediaPlayer: the form's invisible media player. It opens one file at a
// time, draws its video in the display window and reports, through Notify,
// the end of every play exactly once: at the clip's end, on Stop, on Close of
// a playing clip, or on a playback failure. Notifications arrive through the
// event queue after the current handler has returned; one still pending when
// a new file is opened belongs to the old clip and is dropped.

#include <QObject>
#include <QRect>
#include <chrono>
#include <memory>
#include <string>

#include "media/media_backend.h"
#include "platform/stale_calls.h"

class QEventLoop;
class QWidget;

namespace kestrovane {

class FileSystemCalls;

class TMediaPlayer : public QObject {
    Q_OBJECT

public:
    explicit TMediaPlayer(std::unique_ptr<MediaBackend> backend, QObject* parent = nullptr);
    ~TMediaPlayer() override;

    // The file that the next Open opens: a playlist entry as stored.
    std::string FileName;

    // The window that video is drawn into.
    void SetDisplay(QWidget* window);
    QWidget* Display() const { return display_; }

    // Closes any open clip, then opens FileName and waits. Relative names are
    // taken from the working directory; anything but one regular local file
    // fails. Failure raises EMCIDeviceError; nothing is open afterwards.
    // The window's events go on being handled while it waits: the file is
    // checked off the window's thread (a check that does not answer within
    // the bound fails naming the file), then the engine loads it and tells
    // how that went (a share that stops answering meanwhile fails the load,
    // naming the file). Stop, Close or another Open in that time withdraw
    // this Open: it raises EAbort (silent) and nothing is opened, however
    // the check or the load answers later. A Stop there ends the play that
    // was to come: its notification follows.
    void Open();
    // The next clip: the file that comes once the open clip has played to
    // its end (a name as FileName takes; empty: none), as the play sequence
    // tells it. The engine may change to it by itself the moment the open
    // clip ends, so that the two follow each other with no gap; the play's
    // end is notified as ever, and the Open of that file which follows makes
    // the clip under way the open one. The file is checked off the window's
    // thread first: one that fails is not told to the engine (its own Open
    // reports it). Ignored unless a clip is open; Stop, Close and the Open
    // of another file forget it.
    void SetNext(const std::string& fileName);
    // How long a picture stays on the screen when played (ms).
    void SetStillTime(long long ms) { backend_->SetStillTime(ms); }
    // Where video is drawn in the display window; ignored unless a clip with
    // video is open.
    void SetDisplayRect(const QRect& rect);
    // Plays from the current position (from the start when it stands at the
    // end) and returns at once. "No media file is open" when nothing is open.
    void Play();
    // Stops where the clip is, or withdraws an Open that waits for its file
    // check. "No media file is open" when nothing is open or being opened.
    void Stop();
    // Closes the clip; does nothing when nothing is open.
    void Close();
    // Holds a play under way where it is, without ending it (no Notify): the
    // clip stays open, and the file prepared to follow is forgotten. Does
    // nothing unless a clip plays.
    void Pause();
    // A paused play goes on from where it stands (from wherever it was
    // sought meanwhile); does nothing unless one is paused.
    void Resume();
    // A play is under way and paused; Stop, Close and Open end the pause.
    bool IsPaused() const { return paused_ && backend_->Loaded(); }
    // A play is under way and not paused.
    bool IsPlaying() const { return playPending_ && !paused_ && backend_->Loaded(); }
    // The loudness of every clip from its first sample, this one's and those
    // opened later: 0 (silent) to 100 (as the file has it); kept over
    // closes and opens. Values outside are taken to the nearest end.
    void SetVolume(int percent);
    int Volume() const { return volume_; }

    // Position in milliseconds. Writing seeks, and a play under way goes on
    // from there; the file prepared to follow is forgotten (the engine times
    // its opening by what is left of the clip), to be prepared again. "No
    // media file is open" when nothing is open.
    long long Position() const;
    void SetPosition(long long ms);
    long long Length() const;

    // Where the last ended play stood when it ended (ms; for a clip that
    // failed, where it was last seen): 0 for a clip that ended without
    // playing anything.
    long long EndedAt() const { return endedAt_; }
    // How long the last ended play was under way, from its Play to its end
    // (ms): its time on the screen, which for a picture or a slide says
    // more than where it stood.
    long long PlayedMs() const { return playedMs_; }
    // Why the last ended play failed while it played (the clip is no longer
    // open then), in plain words; empty when it did not fail.
    const std::string& EndFailure() const { return endFailure_; }

    bool IsOpen() const { return backend_->Loaded(); }
    // An Open waits for its file check or its load (the window lives
    // meanwhile).
    bool IsOpening() const { return opening_ != nullptr; }
    // How many times a clip has been opened: tells one opening from another.
    StaleCalls::Ticket OpenCount() const { return clips_.Take(); }
    // The open clip's title from its tags; empty when it has none.
    std::string Title() const { return backend_->Title(); }
    bool HasVideo() const { return backend_->Loaded() && backend_->HasVideo(); }
    MediaBackend& Backend() { return *backend_; }

signals:
    // OnNotify: one play has ended.
    void Notify();
    // Something a watcher of the player may show has changed: a clip was
    // opened or closed, a play started, stopped or ended. Emitted at once,
    // possibly several times within one handler.
    void Changed();
    // Something the user should know that is no failure of a clip (no sound
    // output could be opened), in plain words.
    void Notice(const QString& text);

private:
    struct Opening;

    void RequireOpen() const;
    void EndPlay(const std::string& failure = {}, long long failedAtMs = 0);
    void CheckFile(const std::shared_ptr<Opening>& opening, const std::string& path);
    void LoadFile(const std::shared_ptr<Opening>& opening, const std::string& path);
    // Handles the window's events until the step under way has answered or
    // been withdrawn; raises EAbort when withdrawn, EMCIDeviceError with
    // the answer when it failed.
    void Await(const std::shared_ptr<Opening>& opening);
    // Forgets the file prepared to come next, if any.
    void ForgetNext();
    // Withdraws an Open waiting for its check or its load; false when none
    // waits.
    bool Withdraw();

    std::unique_ptr<MediaBackend> backend_;
    QWidget* display_ = nullptr;
    bool playPending_ = false;  // a Play whose end is not yet notified
    bool paused_ = false;       // that play is held where it is
    // Where a paused clip was moved to (-1: not moved since the pause). The
    // engine reckons a paused clip's place from the sound it has handed to
    // its output, up to the output's buffer short of where it goes on from.
    long long pausedAt_ = -1;
    int volume_ = 100;
    long long endedAt_ = 0;
    std::string endFailure_;
    StaleCalls clips_;                                   // renewed by each Open: older clips' calls are dropped
    std::string path_;                                   // the file opened last, for the log
    std::chrono::steady_clock::time_point playStarted_;  // the last Play, by the engine's clock
    long long playedMs_ = 0;
    bool playBegan_ = false;                          // the play that ends began (for the log)
    std::chrono::steady_clock::time_point openedAt_;  // the last Open, for the log
    FileSystemCalls* checks_;
    std::shared_ptr<Opening> opening_;  // the Open under way
    FileSystemCalls* nextChecks_;       // the checks of files prepared to come next
    std::string next_;                  // the file prepared to come next; empty: none
};

}  // namespace kestrovane
