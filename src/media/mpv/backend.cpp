/*
 * Hands out the engine and the wait for its cores, keeping MpvBackend and MpvCore out of
 * backend.h.
 */
#include "media/mpv/backend.h"

#include "media/mpv/core.h"
#include "media/mpv/engine.h"

namespace kestrovane {

std::unique_ptr<MediaBackend> CreateMpvBackend() { return std::make_unique<MpvBackend>(); }

bool WaitForEndedEngines(std::chrono::milliseconds bound) { return MpvCore::WaitForEnded(bound); }

}  // namespace kestrovane
