#include "playback/media_player.h"

#include <QMetaObject>

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace kestrovane {

TMediaPlayer::TMediaPlayer(std::unique_ptr<MediaBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    backend_->SetEndedCallback([this] { EndPlay(backend_->Failure(), backend_->FailedAtMs()); });
}

TMediaPlayer::~TMediaPlayer() { backend_->SetEndedCallback({}); }

void TMediaPlayer::SetDisplay(QWidget* window) {
    display_ = window;
    backend_->SetVideoHost(window);
}

void TMediaPlayer::RequireOpen() const {
    if (!backend_->Loaded()) throw EMCIDeviceError("No media file is open");
}

void TMediaPlayer::EndPlay(const std::string& failure, long long failedAtMs) {
    if (!playPending_) return;
    playPending_ = false;
    // A clip that failed is gone: where it stood last tells whether it played.
    endedAt_ = backend_->Loaded() ? backend_->PositionMs() : failedAtMs;
    endFailure_ = failure;
    emit Changed();
    const unsigned clip = clip_;
    QMetaObject::invokeMethod(
        this,
        [this, clip] {
            if (clip == clip_) emit Notify();
        },
        Qt::QueuedConnection);
}

void TMediaPlayer::Open() {
    Close();
    ++clip_;  // whatever is still queued belongs to the old clip
    if (FileName.empty()) throw EMCIDeviceError("Cannot open an empty file name");
    const std::string path = FileName.front() == '/' ? FileName : JoinPath(CurrentDirectory(), FileName);
    backend_->Load(path);
    emit Changed();
}

void TMediaPlayer::SetDisplayRect(const QRect& rect) {
    if (HasVideo()) backend_->SetVideoRect(rect);
}

void TMediaPlayer::Play() {
    RequireOpen();
    EndPlay();  // a play still running is superseded by this one
    if (backend_->AtEnd()) backend_->Seek(0);
    playPending_ = true;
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
