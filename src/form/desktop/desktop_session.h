#pragma once
// The form on the desktop session's bus: media keys and the desktop's media
// controls reach it through MPRIS, and the screen stays awake while a clip
// with video plays. Calls from the bus act as the menu items and keys do;
// what the bus sees is read from the form after every change of playback.

#include <QObject>
#include <memory>
#include <string>

#include "platform/mpris.h"
#include "platform/stale_calls.h"

namespace kestrovane {

class IdleInhibitor;
class TKestrovane;

class DesktopSession : public QObject {
    Q_OBJECT

public:
    // Connects to the session bus in the background unless useBus is false
    // (the state below is kept up to date either way).
    explicit DesktopSession(TKestrovane& form, bool useBus = true);
    ~DesktopSession() override;

    // What the bus is shown now, and whether the desktop is asked to stay
    // awake.
    const MprisState& PlayerState() const;
    bool KeepsAwake() const;
    // Plays, pauses, stops, moves, goes on or back, sets the volume as a
    // call from the bus does.
    const MprisCommands& Commands() const;
    // The player's face on the bus (also without one): what a call asks
    // (Seek, SetPosition, Volume) goes through it as from the bus.
    MprisService& Mpris() { return *mpris_; }

private:
    void QueueRefresh();
    void Refresh();
    MprisState ReadState();
    void Raise();

    TKestrovane& form_;
    std::unique_ptr<IdleInhibitor> inhibitor_;
    std::unique_ptr<MprisService> mpris_;
    bool refreshQueued_ = false;
    // The clip the track was made for (the player's count of openings), and
    // that track.
    StaleCalls::Ticket trackOpening_ = 0;
    std::optional<MprisTrack> track_;
};

}  // namespace kestrovane
