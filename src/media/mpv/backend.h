#pragma once
// The media engine of the program: libmpv, embedded in the display window
// through its render API, playing one local file at a time.

#include <chrono>
#include <memory>

#include "media/media_backend.h"

namespace kestrovane {

std::unique_ptr<MediaBackend> CreateMpvBackend();

// The engines' cores end off the window's thread, and may still be ending
// when the program is done: waits up to bound for them; false when one has
// not ended by then (it waits for a sound server or a share that does not
// answer), and the program may exit without it.
bool WaitForEndedEngines(std::chrono::milliseconds bound);

}  // namespace kestrovane
