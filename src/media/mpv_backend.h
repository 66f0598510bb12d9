#pragma once
// The media engine of the program: libmpv, embedded in the display window
// through its render API, playing one local file at a time.

#include <memory>

#include "media/media_backend.h"

namespace kestrovane {

std::unique_ptr<MediaBackend> CreateMpvBackend();

}  // namespace kestrovane
