#pragma once
// The player's face on the session bus for media keys and the desktop's media
// controls: the MPRIS 2 root and player interfaces at /org/mpris/MediaPlayer2
// under the name org.mpris.MediaPlayer2.<name> (a second program running
// takes org.mpris.MediaPlayer2.<name>.instance<pid>). What it shows comes in
// through SetState; what is asked of it goes out through the commands.
// Every change of what it shows is announced with PropertiesChanged.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace kestrovane {

struct MprisTrack {
    quint64 serial = 0;  // tells one opening of a clip from every other
    QString url;         // file:// URI
    QString title;
    qint64 lengthUs = 0;  // microseconds; 0 when unknown

    bool operator==(const MprisTrack&) const = default;
};

struct MprisState {
    bool playing = false;
    bool paused = false;         // a clip is open and held where it is
    bool canPlay = false;        // the playlist has entries
    bool canGoNext = false;      // Next would play something now
    bool canGoPrevious = false;  // Previous would play something now
    bool canSeek = false;        // the open clip can be moved within
    int volume = 100;            // 0 to 100
    std::optional<MprisTrack> track;

    bool operator==(const MprisState&) const = default;
};

struct MprisCommands {
    std::function<void()> play;
    std::function<void()> pause;
    std::function<void()> playPause;
    std::function<void()> stop;
    std::function<void()> next;
    std::function<void()> previous;
    // Moves the open clip to a place, in microseconds from its start.
    std::function<void(qint64)> seekToUs;
    // The volume asked for, 0 to 100.
    std::function<void(int)> setVolume;
    std::function<void()> quit;
    std::function<void()> raise;
    // Where the clip is now, in microseconds.
    std::function<qint64()> positionUs;
};

class MprisService : public QObject {
    Q_OBJECT

public:
    MprisService(QString name, QString identity, QString desktopEntry, MprisCommands commands,
                 QObject* parent = nullptr);
    ~MprisService() override;

    // Registers the interfaces on bus and asks for the name (without waiting).
    void SetBus(const QDBusConnection& bus);
    // The bus name taken; empty until the bus has granted one.
    QString ServiceName() const { return serviceName_; }

    void SetState(const MprisState& state);
    const MprisState& State() const { return state_; }
    const MprisCommands& Commands() const { return commands_; }
    QString Identity() const { return identity_; }
    QString DesktopEntry() const { return desktopEntry_; }
    // The Metadata property of state.
    static QVariantMap Metadata(const MprisState& state);
    // The track id the desktop is shown for track (Metadata's mpris:trackid).
    static QString TrackId(const MprisTrack& track);
    // The PlaybackStatus property of state: "Playing", "Paused" or "Stopped".
    static QString Status(const MprisState& state);

    // What the bus asks, as the interface defines it (microseconds; Volume
    // 0.0 to 1.0), carried out through the commands.
    void Seek(qint64 offsetUs);
    void SetPosition(const QString& trackId, qint64 positionUs);
    void SetVolume(double volume);

signals:
    // The bus granted serviceName.
    void NameTaken(const QString& serviceName);
    // The clip was moved to positionUs (the bus is told: Seeked).
    void Seeked(qint64 positionUs);

private:
    void RequestName(const QString& name, bool last);
    void Announce(const MprisState& before);

    QString name_;
    QString identity_;
    QString desktopEntry_;
    MprisCommands commands_;
    MprisState state_;
    std::optional<QDBusConnection> bus_;
    QString serviceName_;
};

}  // namespace kestrovane
