#include "media/mpv/events.h"

#include <QMetaObject>

namespace kestrovane {

MpvEvents::MpvEvents(mpv_handle* mpv, Handler handler) : mpv_(mpv), handler_(std::move(handler)) {
    mpv_set_wakeup_callback(mpv_, &MpvEvents::Wakeup, this);
}

MpvEvents::~MpvEvents() { mpv_set_wakeup_callback(mpv_, nullptr, nullptr); }

void MpvEvents::Wakeup(void* self) {
    // mpv's thread: only queue a drain, once until it has run.
    auto* events = static_cast<MpvEvents*>(self);
    if (events->drainQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &events->pump_, [events] { events->Drain(); }, Qt::QueuedConnection);
}

void MpvEvents::Drain() {
    // Whatever comes after this drain has begun asks for a drain of its own,
    // whoever drains now (a queued drain, or a caller catching up).
    drainQueued_ = false;
    for (;;) {
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        handler_(*event);
    }
}

}  // namespace kestrovane
