/*
 * Runs one clip at a time on a MediaBackend and reports the end of a play through Notify. Whether
 * the backend finishes, or Stop, Close or a new Play cuts in, the end goes through EndPlay, which
 * records the place reached and queues the signal. Open must come before Play, Stop or
 * SetPosition, which throw when nothing is loaded.
 */
#include "playback/media_player.h"

#include <QMetaObject>
#include <exception>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "playback/media_log.h"

namespace kestrovane {

TMediaPlayer::TMediaPlayer(std::unique_ptr<MediaBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    backend_->SetEndedCallback([this] { EndPlay(backend_->Failure(), backend_->FailedAtMs()); });
}

// The callback captures this, so it is taken out before the members go.
TMediaPlayer::~TMediaPlayer() { backend_->SetEndedCallback({}); }

void TMediaPlayer::SetDisplay(QWidget* window) {
    display_ = window;
    backend_->SetVideoHost(window);
}

void TMediaPlayer::RequireOpen() const {
    if (!backend_->Loaded()) throw EMCIDeviceError("No media file is open");
}

void TMediaPlayer::EndPlay(const std::string& failure, long long failedAtMs) {
    // Ends each play once: after Stop, the EndPlay inside Close finds nothing pending.
    if (!playPending_) return;
    playPending_ = false;
    // A clip that failed is gone: where it stood last tells whether it played.
    endedAt_ = backend_->Loaded() ? backend_->PositionMs() : failedAtMs;
    endFailure_ = failure;
    qCDebug(LogMedia, "play of %s ended at %lld of %lld ms after %lld ms", path_.c_str(), endedAt_, Length(),
            static_cast<long long>(playClock_.elapsed()));
    emit Changed();
    // If clip 4 ends and Open makes clip_ 5 before the event loop runs, 4 no longer matches and
    // the signal is dropped.
    const unsigned clip = clip_;
    QMetaObject::invokeMethod(
        this,
        [this, clip] {
            if (clip == clip_) emit Notify();
        },
        Qt::QueuedConnection);
}

void TMediaPlayer::Open() {
    // Comes before the increment, so an end it queues carries the old number and goes stale.
    Close();
    ++clip_;  // whatever is still queued belongs to the old clip
    if (FileName.empty()) throw EMCIDeviceError("Cannot open an empty file name");
    path_ = FileName.front() == '/' ? FileName : JoinPath(CurrentDirectory(), FileName);
    QElapsedTimer clock;
    clock.start();
    try {
        backend_->Load(path_);
    } catch (const std::exception& error) {
        qCInfo(LogMedia, "load of %s failed after %lld ms: %s", path_.c_str(), static_cast<long long>(clock.elapsed()),
               error.what());
        throw;
    }
    qCDebug(LogMedia, "loaded %s in %lld ms: %lld ms long%s", path_.c_str(), static_cast<long long>(clock.elapsed()),
            backend_->LengthMs(), backend_->HasVideo() ? ", with video" : "");
    emit Changed();
}

void TMediaPlayer::SetDisplayRect(const QRect& rect) {
    if (HasVideo()) backend_->SetVideoRect(rect);
}

void TMediaPlayer::Play() {
    RequireOpen();
    EndPlay();  // a play still running is superseded by this one
    // Rewinding before EndPlay would record the superseded play as ended at 0.
    if (backend_->AtEnd()) backend_->Seek(0);
    // Set before Resume, or an end reported during that call would be ignored.
    playPending_ = true;
    playClock_.start();
    backend_->Resume();
    emit Changed();
}

void TMediaPlayer::Stop() {
    RequireOpen();
    backend_->Pause();
    EndPlay();
}

void TMediaPlayer::Close() {
    if (!backend_->Loaded()) return;
    // Must precede Unload, while the position can still be read.
    EndPlay();
    backend_->Unload();
    emit Changed();
}

long long TMediaPlayer::Position() const { return backend_->Loaded() ? backend_->PositionMs() : 0; }

long long TMediaPlayer::Length() const { return backend_->Loaded() ? backend_->LengthMs() : 0; }

void TMediaPlayer::SetPosition(long long ms) {
    RequireOpen();
    backend_->Seek(ms);
}

}  // namespace kestrovane
