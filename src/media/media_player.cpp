#include "media/media_player.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <exception>

#include "media/media_log.h"
#include "media/stalled_files.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"

namespace kestrovane {

// An Open under way, and how its step (the check, then the load) came out.
struct TMediaPlayer::Opening {
    QPointer<QEventLoop> wait;
    bool answered = false;
    bool loading = false;  // the engine loads the file
    std::string error;     // why the file cannot be opened; empty when it can

    void Answer(const std::string& why) {
        answered = true;
        error = why;
        if (wait) wait->quit();
    }
};

namespace {
// A name as stored in a playlist, relative ones taken from the working directory.
std::string AbsoluteName(const std::string& name) {
    return name.front() == '/' ? name : JoinPath(CurrentDirectory(), name);
}
}  // namespace

TMediaPlayer::TMediaPlayer(std::unique_ptr<MediaBackend> backend, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      checks_(new FileSystemCalls(this)),
      nextChecks_(new FileSystemCalls(this)) {
    backend_->SetEndedCallback([this] { EndPlay(backend_->Failure(), backend_->FailedAtMs()); });
    backend_->SetLoadedCallback([this](const std::string& error) {
        if (opening_ && opening_->loading) opening_->Answer(error);
    });
    backend_->SetNoticeCallback([this](const std::string& text) { emit Notice(QString::fromStdString(text)); });
}

TMediaPlayer::~TMediaPlayer() {
    backend_->SetEndedCallback({});
    backend_->SetLoadedCallback({});
    backend_->SetNoticeCallback({});
}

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
    paused_ = false;
    pausedAt_ = -1;
    // A clip that failed is gone: where it stood last tells whether it played.
    endedAt_ = backend_->Loaded() ? backend_->PositionMs() : failedAtMs;
    endFailure_ = failure;
    playedMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(backend_->Now() - playStarted_).count();
    if (playBegan_) {
        qCDebug(LogMedia, "play of %s ended at %lld of %lld ms after %lld ms", path_.c_str(), endedAt_, Length(),
                playedMs_);
    }
    emit Changed();
    const StaleCalls::Ticket clip = clips_.Take();
    QMetaObject::invokeMethod(
        this,
        [this, clip] {
            if (!clips_.Stale(clip)) emit Notify();
        },
        Qt::QueuedConnection);
}

void TMediaPlayer::Open() {
    Close();
    clips_.Renew();  // whatever is still queued belongs to the old clip
    if (FileName.empty()) throw EMCIDeviceError("Cannot open an empty file name");
    path_ = AbsoluteName(FileName);
    QElapsedTimer clock;
    clock.start();
    openedAt_ = std::chrono::steady_clock::now();
    auto opening = std::make_shared<Opening>();
    opening_ = opening;
    try {
        CheckFile(opening, path_);
        LoadFile(opening, path_);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& error) {
        qCInfo(LogMedia, "load of %s failed after %lld ms: %s", path_.c_str(), static_cast<long long>(clock.elapsed()),
               error.what());
        throw;
    }
    qCDebug(LogMedia, "loaded %s in %lld ms: %lld ms long%s", path_.c_str(), static_cast<long long>(clock.elapsed()),
            backend_->LengthMs(), backend_->HasVideo() ? ", with video" : "");
    emit Changed();
}

void TMediaPlayer::CheckFile(const std::shared_ptr<Opening>& opening, const std::string& path) {
    checks_->Start(
        [fileCheck = backend_->FileCheck(path)] {
            try {
                fileCheck();
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
            return std::string();
        },
        [opening](std::string& error) { opening->Answer(error); },
        [opening, path] { opening->Answer("Cannot open " + path + ": " + DoesNotAnswer()); });
    Await(opening);
}

void TMediaPlayer::LoadFile(const std::shared_ptr<Opening>& opening, const std::string& path) {
    opening->answered = false;
    opening->loading = true;
    backend_->Load(path);
    Await(opening);
}

void TMediaPlayer::Await(const std::shared_ptr<Opening>& opening) {
    if (!opening->answered && opening_ == opening) {
        // The window goes on living while the file system and the engine
        // take their time.
        QEventLoop wait;
        opening->wait = &wait;
        wait.exec();
        opening->wait = nullptr;
    }
    // Not answered: withdrawn by a newer command, or the program is closing.
    if (!opening->answered || opening_ != opening) {
        if (opening_ == opening) Withdraw();
        throw EAbort();
    }
    if (opening->loading || !opening->error.empty()) opening_.reset();
    if (!opening->error.empty()) throw EMCIDeviceError(opening->error);
}

bool TMediaPlayer::Withdraw() {
    if (!opening_) return false;
    const std::shared_ptr<Opening> opening = std::move(opening_);
    qCDebug(LogMedia, "the opening of %s was withdrawn after %lld ms, %s", path_.c_str(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - openedAt_)
                    .count()),
            opening->loading ? "while it loaded" : "while it was checked");
    checks_->Drop();
    if (opening->loading) backend_->Unload();
    if (opening->wait) opening->wait->quit();
    return true;
}

void TMediaPlayer::SetNext(const std::string& fileName) {
    if (!backend_->Loaded()) return;
    const std::string path = fileName.empty() ? std::string() : AbsoluteName(fileName);
    if (path == next_) return;
    // The engine forgets the old file at once: it must never go on to an
    // entry that no longer comes next.
    if (!next_.empty()) backend_->SetNext({});
    next_ = path;
    if (path.empty()) return;
    const StaleCalls::Ticket clip = clips_.Take();
    nextChecks_->Start(
        [fileCheck = backend_->FileCheck(path)] {
            try {
                fileCheck();
            } catch (const std::exception&) {
                return false;
            }
            return true;
        },
        [this, clip, path](bool readable) {
            if (readable && !clips_.Stale(clip) && path == next_ && backend_->Loaded()) backend_->SetNext(path);
        },
        [] {});
}

void TMediaPlayer::ForgetNext() {
    // The engine forgets it by itself unless the Open of that file follows.
    next_.clear();
    nextChecks_->Drop();
}

void TMediaPlayer::SetDisplayRect(const QRect& rect) {
    if (HasVideo()) backend_->SetVideoRect(rect);
}

void TMediaPlayer::Play() {
    RequireOpen();
    EndPlay();  // a play still running is superseded by this one
    if (backend_->AtEnd()) backend_->Seek(0);
    playPending_ = true;
    playStarted_ = backend_->Now();
    playBegan_ = true;
    backend_->Resume();
    emit Changed();
}

void TMediaPlayer::Stop() {
    if (Withdraw()) {
        // The play that was to come has ended before it began.
        playPending_ = true;
        playBegan_ = false;
        EndPlay();
        return;
    }
    RequireOpen();
    ForgetNext();
    backend_->Pause();
    EndPlay();
}

void TMediaPlayer::Close() {
    Withdraw();
    ForgetNext();
    if (!backend_->Loaded()) return;
    EndPlay();
    backend_->Unload();
    emit Changed();
}

void TMediaPlayer::Pause() {
    if (!IsPlaying()) return;
    // The engine forgets the clip prepared to follow: it is told again on
    // resuming.
    ForgetNext();
    backend_->Pause();
    paused_ = true;
    emit Changed();
}

void TMediaPlayer::Resume() {
    if (!paused_) return;
    RequireOpen();
    paused_ = false;
    pausedAt_ = -1;
    // At its end (sought there), the play ends at once, notified as ever.
    backend_->Resume();
    emit Changed();
}

void TMediaPlayer::SetVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == volume_) return;
    volume_ = percent;
    backend_->SetVolume(percent);
    emit Changed();
}

long long TMediaPlayer::Position() const {
    if (!backend_->Loaded()) return 0;
    return IsPaused() && pausedAt_ >= 0 ? pausedAt_ : backend_->PositionMs();
}

long long TMediaPlayer::Length() const { return backend_->Loaded() ? backend_->LengthMs() : 0; }

void TMediaPlayer::SetPosition(long long ms) {
    RequireOpen();
    if (!IsPlaying()) {
        backend_->Seek(ms);
        if (paused_) pausedAt_ = backend_->PositionMs();
        return;
    }
    // The clip that follows is forgotten, and prepared again from the new
    // place: the engine times its opening by what is left of this one.
    if (!next_.empty()) backend_->SetNext({});
    ForgetNext();
    backend_->Seek(ms);
}

}  // namespace kestrovane
