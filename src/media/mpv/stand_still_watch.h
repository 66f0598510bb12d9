#pragma once
// The watch over a playing clip. mpv reports a property only when it differs
// from what it reported last, so a quick change back and forth can pass
// unseen: while a clip plays its state is also looked at now and then.
//
// It also tells a play that stands still. mpv's PulseAudio output (0.35) can
// lose the end of its sound: when the server reports the stream empty while
// mpv is paused, a resume marks the output as playing again, and it waits for
// an end that never comes (the next clip then waits behind it for good). A
// play whose position has not moved for seconds, not paused and not at its
// end, and whose file has given no bytes meanwhile, is taken for stuck; the
// engine starts it again where it stands, which resets the outputs. One that
// stands still as long again after that (a sound server that went away or
// was suspended) is given up, so the playlist goes on. A play that waits for
// its data is not stuck: bytes that come in count as moving, and a read that
// does not answer is the reader's to give up (file_streams.h).

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrovane {

class StandStillWatch {
public:
    // look is called at every tick while the watch runs.
    explicit StandStillWatch(std::function<void()> look);

    // A play begins at positionMs.
    void Start(long long positionMs);
    void Stop();
    // Takes in where the play stands now, and how far the reading of its
    // file has come (any count that moves while bytes come in).
    void Saw(long long positionMs, uint64_t reading);
    // Where the play was last seen (ms).
    long long LastPositionMs() const { return lastPositionMs_; }
    // True, once per standstill, when the play has not moved for the bound.
    bool StoodStill();
    // The play was started again where it stood. Starting it again moves it
    // a little, so it counts as stuck for good if it stands still again
    // before it has played on for a second.
    void Restarted();
    bool RestartedLately() const { return restarted_; }
    // How long a play may stand still.
    static std::chrono::seconds Bound();

private:
    using Clock = std::chrono::steady_clock;

    QObject owner_;
    QTimer timer_;
    long long lastPositionMs_ = 0;
    uint64_t reading_ = 0;
    Clock::time_point movedAt_;
    bool told_ = false;       // this standstill has been told
    bool restarted_ = false;  // started again, and not played on since
    long long restartedAtMs_ = 0;
};

}  // namespace kestrovane
