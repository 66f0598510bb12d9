#include "desktop/desktop_session.h"

#include <QCoreApplication>
#include <QFrame>
#include <QTimer>
#include <QUrl>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "platform/idle_inhibitor.h"
#include "platform/paths.h"
#include "platform/session_bus.h"
#include "platform/widgets/handler_guard.h"
#include "playback/play_sequence.h"

namespace kestrovane {

DesktopSession::DesktopSession(TKestrovane& form, bool useBus)
    : QObject(&form), form_(form), inhibitor_(std::make_unique<IdleInhibitor>("Kestrovane", "Playing video")) {
    MprisCommands commands;
    commands.play = [this] { form_.Guarded(&TKestrovane::Play1Click); };
    commands.stop = [this] { form_.Guarded(&TKestrovane::Stop1Click); };
    // As the keys do, also while a panel is open.
    auto sequence = [this](void (PlaySequence::*step)()) {
        return [this, step] { RunGuarded(form_.Ask(), [this, step] { (form_.Sequence().*step)(); }); };
    };
    commands.pause = sequence(&PlaySequence::Pause);
    commands.playPause = sequence(&PlaySequence::PlayPause);
    commands.next = sequence(&PlaySequence::Next);
    commands.previous = sequence(&PlaySequence::PlayPrevious);
    commands.seekToUs = [this](qint64 us) {
        RunGuarded(form_.Ask(), [this, us] { form_.Sequence().Seek(us / 1000); });
    };
    commands.setVolume = [this](int percent) {
        RunGuarded(form_.Ask(), [this, percent] { form_.ChangeVolume(percent); });
    };
    // What Esc does.
    commands.quit = [this] { form_.close(); };
    commands.raise = [this] { Raise(); };
    commands.positionUs = [this] { return form_.MediaPlayer1->Position() * 1000; };
    mpris_ = std::make_unique<MprisService>("kestrovane", "Kestrovane", "Kestrovane", std::move(commands));

    connect(form_.MediaPlayer1, &TMediaPlayer::Changed, this, &DesktopSession::QueueRefresh);
    // Playlist edits and the play flag change in the form's handlers.
    connect(&form_, &TKestrovane::Handled, this, &DesktopSession::QueueRefresh);
    // Nothing is held once the program ends, however it ends its playing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { inhibitor_->SetWanted(false); });
    Refresh();
    if (useBus) {
        ConnectSessionBus(this, [this](const QDBusConnection& bus) {
            inhibitor_->SetBus(bus);
            mpris_->SetBus(bus);
        });
    }
}

DesktopSession::~DesktopSession() = default;

const MprisState& DesktopSession::PlayerState() const { return mpris_->State(); }

bool DesktopSession::KeepsAwake() const { return inhibitor_->Wanted(); }

const MprisCommands& DesktopSession::Commands() const { return mpris_->Commands(); }

void DesktopSession::QueueRefresh() {
    // A handler changes the player several times in a row (the next clip
    // opens right after the last one closed): what the bus sees is taken
    // once the handler has finished.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        Refresh();
    });
}

void DesktopSession::Refresh() {
    const MprisState state = ReadState();
    inhibitor_->SetWanted(state.playing && form_.MediaPlayer1->HasVideo());
    mpris_->SetState(state);
}

MprisState DesktopSession::ReadState() {
    TMediaPlayer& player = *form_.MediaPlayer1;
    const SharedState& S = form_.State();
    MprisState state;
    state.canPlay = S.Playlist.Count() > 0;
    // Next acts only while playback is on (PlaySequence::Next); stopped, it
    // does nothing, and the desktop is told so.
    state.canGoNext = S.Playing && state.canPlay;
    // Previous, as Next, acts only while playback is on.
    state.canGoPrevious = state.canGoNext;
    state.paused = S.Playing && player.IsPaused();
    state.playing = S.Playing && player.IsOpen() && !state.paused;
    state.volume = player.Volume();
    if (!player.IsOpen()) {
        track_.reset();
        return state;
    }
    if (!track_ || trackOpening_ != player.OpenCount()) {
        // Taken once per opening: the working folder that resolves a
        // relative entry may change while the clip plays.
        trackOpening_ = player.OpenCount();
        const std::string& name = player.FileName;
        const std::string path = !name.empty() && name.front() == '/' ? name : JoinPath(CurrentDirectory(), name);
        MprisTrack track;
        track.serial = trackOpening_;
        track.url = QUrl::fromLocalFile(FromNativePath(path)).toString(QUrl::FullyEncoded);
        track.title = QString::fromStdString(player.Title());
        if (track.title.isEmpty()) track.title = FromNativePath(path.substr(path.rfind('/') + 1));
        track_ = track;
    }
    // The length becomes known while the clip plays for some formats.
    track_->lengthUs = player.Length() * 1000;
    state.track = track_;
    state.canSeek = S.Playing && (player.IsPlaying() || state.paused) && track_->lengthUs > 0;
    return state;
}

void DesktopSession::Raise() {
    if (form_.isMinimized()) form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    form_.show();
    form_.raise();
    form_.activateWindow();
}

}  // namespace kestrovane
