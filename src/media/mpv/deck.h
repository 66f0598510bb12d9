#pragma once
// One mpv core and its news, as the engine holds it: the loaded clip's, the
// spare one a next clip is primed on, or one replaced as it stopped
// answering.

#include <mpv/client.h>

#include <functional>
#include <optional>

#include "media/mpv/core.h"
#include "media/mpv/events.h"

namespace kestrovane {

struct MpvDeck {
    using Handler = std::function<void(MpvDeck& from, const mpv_event& event)>;
    MpvDeck(const Handler& handler, bool silent) : core(silent) {
        events.emplace(core.Handle(), [this, handler](const mpv_event& event) { handler(*this, event); });
    }
    MpvCore core;
    // Its news; gone before the core is let go of (Retire).
    std::optional<MpvEvents> events;
    // The core fell back to no sound output (none could be opened, or its
    // server went away): its next clip asks for one again.
    bool soundMissing = false;
};

}  // namespace kestrovane
