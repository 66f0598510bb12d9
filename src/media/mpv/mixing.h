#pragma once
// How a clip's channels come into the one stereo output the engine keeps
// (mpv_core.cpp) at the level the sound server would give them: mpv with
// its defaults hands a clip's own channels to the server, which spreads a
// mono clip over both speakers and folds 5.1 into two in its own way, where
// mpv's own conversion to stereo gives other levels (mono 3 dB lower, 5.1
// up to 8 dB off).

#include <string>
#include <utility>
#include <vector>

namespace kestrovane {

// The mpv options (name, value) that mix each clip as the server behind
// mpv's output audioOut ("pulse", "pipewire"; "" when mpv chooses) would.
// Other outputs (null, ALSA) are left to mpv's own conversion. Looks for a
// PipeWire daemon where libpipewire would (PIPEWIRE_REMOTE in
// PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR) without waiting for it.
std::vector<std::pair<const char*, const char*>> MixingOptions(const std::string& audioOut);

}  // namespace kestrovane
