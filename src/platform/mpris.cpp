/*
 * Offers the player to desktop media controls over D-Bus, as MPRIS describes. Two adaptors
 * translate between the bus and MprisService: property reads come from its current state, and
 * calls such as Play run its commands. SetBus exports the object and then asks for a bus name;
 * SetState stores a new state and has Announce signal what differs. Requests from the bus do not
 * alter the stored state themselves: it changes when SetState is next called.
 */
#include "platform/mpris.h"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kestrovane {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// RequestName: fail rather than wait in line for a name another program has.
constexpr uint kDoNotQueue = 4;
// The two RequestName answers that mean the name is held; any other counts as a refusal.
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;

// Commands may be left unset. Calling an empty std::function would throw, so an unset one does
// nothing.
void Run(const std::function<void()>& command) {
    if (command) command();
}

}  // namespace

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // Being a child of the service is what makes the adaptor part of the exported object, and the
    // service deletes it.
    explicit MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return service_->Identity(); }
    QString DesktopEntry() const { return service_->DesktopEntry(); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Quit() { Run(service_->Commands().quit); }
    void Raise() { Run(service_->Commands().raise); }

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: a player that plays, pauses, stops, moves
// within a clip, goes on to the next entry or back to the one before, and
// sets its own volume.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(bool Shuffle READ Shuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    explicit MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {
        // Passes the service's signal on as the adaptor's own, which is the one that goes out on
        // the bus.
        connect(service, &MprisService::Seeked, this, [this](qint64 position) { emit Seeked(position); });
    }

    QString PlaybackStatus() const { return MprisService::Status(service_->State()); }
    // The playlist plays without end.
    QString LoopStatus() const { return "Playlist"; }
    // MinimumRate and MaximumRate read this too, which tells clients that the speed cannot be
    // changed.
    double Rate() const { return 1.0; }
    bool Shuffle() const { return false; }
    QVariantMap Metadata() const { return MprisService::Metadata(service_->State()); }
    // The state counts in percent, the bus in fractions: 55 becomes 0.55. SetVolume converts the
    // other way.
    double Volume() const { return service_->State().volume / 100.0; }
    void SetVolume(double volume) { service_->SetVolume(volume); }
    qlonglong Position() const {
        // Asked from the player at each read, not stored in the state, so a moving position causes
        // no change signals. Without a track or the command it is 0.
        const auto& position = service_->Commands().positionUs;
        return service_->State().track && position ? position() : 0;
    }
    bool CanPlay() const { return service_->State().canPlay; }
    // Play/Pause plays whenever there is something to play, and pauses a
    // playing clip: the one media key of many keyboards works either way.
    bool CanPause() const { return service_->State().canPlay; }
    bool CanGoNext() const { return service_->State().canGoNext; }
    bool CanGoPrevious() const { return service_->State().canGoPrevious; }
    bool CanSeek() const { return service_->State().canSeek; }
    bool Yes() const { return true; }

public slots:
    void Play() { Run(service_->Commands().play); }
    void Pause() { Run(service_->Commands().pause); }
    void PlayPause() { Run(service_->Commands().playPause); }
    void Stop() { Run(service_->Commands().stop); }
    void Next() { Run(service_->Commands().next); }
    void Previous() { Run(service_->Commands().previous); }
    void Seek(qlonglong offset) { service_->Seek(offset); }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        service_->SetPosition(track.path(), position);
    }
    // Only local files are played, and only from the playlist.
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong Position);

private:
    MprisService* service_;
};

MprisService::MprisService(QString name, QString identity, QString desktopEntry, MprisCommands commands,
                           QObject* parent)
    : QObject(parent),
      name_(std::move(name)),
      identity_(std::move(identity)),
      desktopEntry_(std::move(desktopEntry)),
      commands_(std::move(commands)) {
    // Both adaptors must exist before SetBus registers the object, because the export takes in the
    // adaptors found on it.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService() {
    if (!bus_) return;
    bus_->unregisterObject(kObjectPath);
    // Empty until a name has been granted; then there is nothing to give back.
    if (!serviceName_.isEmpty()) {
        QDBusMessage release = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                              "org.freedesktop.DBus", "ReleaseName");
        release << serviceName_;
        bus_->asyncCall(release);
    }
}

void MprisService::SetBus(const QDBusConnection& bus) {
    bus_ = bus;
    // Registered before the name is requested, so a client that sees the name appear finds the
    // object already there.
    bus_->registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
    RequestName(QStringLiteral("org.mpris.MediaPlayer2.") + name_, false);
}

void MprisService::RequestName(const QString& name, bool last) {
    QDBusMessage request = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName");
    request << name << kDoNotQueue;
    // The watcher is a child of the service: if the service goes first, the watcher goes with it
    // and the answer is not handled. Otherwise the handler frees it with deleteLater, since it is
    // still emitting its signal at that point.
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, last](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<uint> reply(*answer);
        // A refused or failed first request leads to a second one with the process id added, for
        // example ".instance4242". That one is sent with last set, so if it fails too, no further
        // name is tried and NameTaken is not emitted.
        if (!reply.isError() && (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner)) {
            serviceName_ = name;
            emit NameTaken(name);
        } else if (!last) {
            // Another player of ours has the name: this one takes its own.
            RequestName(name + QStringLiteral(".instance") + QString::number(::getpid()), true);
        }
    });
}

// Serial 7 gives "/org/kestrovane/Track/7". SetPosition compares this text to recognise the clip,
// so a serial must not be reused for another entry while clients may still hold the old id.
QString MprisService::TrackId(const MprisTrack& track) {
    return QStringLiteral("/org/kestrovane/Track/") + QString::number(track.serial);
}

QString MprisService::Status(const MprisState& state) {
    // Paused wins over playing: a state with both flags set is "Paused".
    if (state.paused) return QStringLiteral("Paused");
    return state.playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

void MprisService::Seek(qint64 offsetUs) {
    // Not offered (CanSeek false): nothing happens, as the interface asks.
    if (!state_.canSeek || !state_.track || !commands_.seekToUs || !commands_.positionUs) return;
    // Before the start is the start; past the end is the next entry.
    const qint64 target = std::max<qint64>(0, commands_.positionUs() + offsetUs);
    // In a clip of 60 s, going 10 s ahead from 55 s gives 65 s and runs next, without a Seeked
    // signal; landing exactly on the end does the same. A length of 0 or less counts as unknown,
    // and the target is passed on unchecked.
    if (state_.track->lengthUs > 0 && target >= state_.track->lengthUs) {
        Run(commands_.next);
        return;
    }
    commands_.seekToUs(target);
    // Reports the position read back from the player, which need not be exactly the target.
    emit Seeked(commands_.positionUs());
}

void MprisService::SetPosition(const QString& trackId, qint64 positionUs) {
    if (!state_.canSeek || !state_.track || !commands_.seekToUs) return;
    // A request for a clip that no longer plays, or for a place outside this
    // one, is ignored, as the interface asks.
    if (trackId != TrackId(*state_.track) || positionUs < 0) return;
    // Unlike in Seek, the exact end is still accepted here, and a place past it is ignored without
    // going on to the next entry.
    if (state_.track->lengthUs > 0 && positionUs > state_.track->lengthUs) return;
    commands_.seekToUs(positionUs);
    if (commands_.positionUs) emit Seeked(commands_.positionUs());
}

void MprisService::SetVolume(double volume) {
    // NaN would pass through the clamp and has no meaningful whole number to round to. Other
    // values are limited first: 1.7 sets 100, and 0.256 sets 26.
    if (!commands_.setVolume || std::isnan(volume)) return;
    // Below silence is silence; the player does not amplify past the file.
    commands_.setVolume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

QVariantMap MprisService::Metadata(const MprisState& state) {
    // No track gives an empty map, which is also what Announce sends when a clip goes away.
    if (!state.track) return {};
    const MprisTrack& track = *state.track;
    QVariantMap metadata;
    // Wrapped as an object path so that it travels with that D-Bus type and not as a plain string.
    metadata["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(TrackId(track)));
    metadata["xesam:url"] = track.url;
    metadata["xesam:title"] = track.title;
    // An unknown length is left out, so clients do not take the clip for one of zero length.
    if (track.lengthUs > 0) metadata["mpris:length"] = QVariant::fromValue<qlonglong>(track.lengthUs);
    return metadata;
}

void MprisService::SetState(const MprisState& state) {
    // An unchanged state sends nothing, so the caller may report it as often as it likes.
    if (state == state_) return;
    const MprisState before = state_;
    // Stored before announcing, because Announce compares the old state with state_ and sends the
    // values from there.
    state_ = state;
    Announce(before);
}

void MprisService::Announce(const MprisState& before) {
    if (!bus_) return;
    QVariantMap changed;
    // Compares the derived text, not the flags: playing may change while paused stays set, and
    // nothing is sent for it.
    if (Status(before) != Status(state_)) changed["PlaybackStatus"] = Status(state_);
    // CanPause is read from canPlay as well, so both properties are announced together.
    if (before.canPlay != state_.canPlay) {
        changed["CanPlay"] = state_.canPlay;
        changed["CanPause"] = state_.canPlay;
    }
    if (before.canGoNext != state_.canGoNext) changed["CanGoNext"] = state_.canGoNext;
    if (before.canGoPrevious != state_.canGoPrevious) changed["CanGoPrevious"] = state_.canGoPrevious;
    if (before.canSeek != state_.canSeek) changed["CanSeek"] = state_.canSeek;
    if (before.volume != state_.volume) changed["Volume"] = state_.volume / 100.0;
    if (before.track != state_.track) changed["Metadata"] = Metadata(state_);
    if (changed.isEmpty()) return;
    // Built by hand because Qt's adaptors do not send PropertiesChanged on their own when a
    // property's value changes.
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The empty list at the end names the properties that changed without a value being sent; here
    // each changed one carries its new value.
    signal << QString(kPlayerInterface) << changed << QStringList();
    bus_->send(signal);
}

}  // namespace kestrovane

#include "mpris.moc"
