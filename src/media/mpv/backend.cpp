#include "media/mpv/backend.h"

#include "media/mpv/clip.h"
#include "media/mpv/core.h"

namespace kestrovane {

std::unique_ptr<MediaBackend> CreateMpvBackend() { return std::make_unique<MpvBackend>(); }

bool WaitForEndedEngines(std::chrono::milliseconds bound) { return MpvCore::WaitForEnded(bound); }

}  // namespace kestrovane
