#pragma once
// mpv's events, brought onto the window's thread. mpv's wakeup callback runs
// on a thread of mpv's and only queues a drain (once, until it has run); the
// drain hands every waiting event to the handler.

#include <mpv/client.h>

#include <QObject>
#include <atomic>
#include <functional>

namespace kestrovane {

class MpvEvents {
public:
    using Handler = std::function<void(const mpv_event&)>;

    MpvEvents(mpv_handle* mpv, Handler handler);
    ~MpvEvents();
    MpvEvents(const MpvEvents&) = delete;
    MpvEvents& operator=(const MpvEvents&) = delete;

    // Hands every event waiting now to the handler.
    void Drain();

private:
    static void Wakeup(void* self);

    mpv_handle* mpv_;
    Handler handler_;
    QObject pump_;  // queued calls onto the window's thread
    std::atomic<bool> drainQueued_{false};
};

}  // namespace kestrovane
