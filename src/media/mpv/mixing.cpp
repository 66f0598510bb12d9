#include "media/mpv/mixing.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"

namespace kestrovane {

namespace {

// mpv's mono is a clip's centre channel. Its pulse output hands it to the
// server as mono, which PulseAudio and PipeWire alike copy to both
// speakers whole; its pipewire output hands it as the centre, which
// PipeWire spreads over both at 3 dB above that. mpv's own conversion puts
// the centre on both speakers 3 dB down: a mono clip is raised before it,
// by 3 dB, or by 6 dB for the pipewire output. Raised as floating point, so
// that a loud clip is not clipped before the conversion takes it down. A
// clip of any other number of channels passes as it is.
const char kMonoAsCopied[] = "lavfi=[volume=volume='if(eq(nb_channels,1),sqrt(2),1)':precision=float:eval=once]";
const char kMonoAsCentre[] = "lavfi=[volume=volume='if(eq(nb_channels,1),2,1)':precision=float:eval=once]";

// 5.1 folded into stereo. PulseAudio gives each side its front channel,
// half as much of the centre and a ninth as much of the rear or side
// channel (nine tenths of the front, a tenth of the rear), drops the LFE,
// and scales each speaker's sum down to one whole. PipeWire adds the centre
// and the rear or side 3 dB down, as mpv's conversion does, and the LFE
// 9 dB down, without scaling the sum.
const char kPulseAudioFold[] = "center_mix_level=0.5,surround_mix_level=0.11111,lfe_mix_level=0,rematrix_maxval=1";
const char kPipeWireFold[] = "lfe_mix_level=0.5";

// Whether a PipeWire daemon takes connections where libpipewire, and so
// mpv, would look for it. The socket is not blocking: a daemon too busy to
// take one at once is there all the same.
bool PipeWireAnswers() {
    const QByteArray remote = qgetenv("PIPEWIRE_REMOTE");
    QByteArray path = remote.isEmpty() ? QByteArray("pipewire-0") : remote;
    if (!path.startsWith('/')) {
        QByteArray folder = qgetenv("PIPEWIRE_RUNTIME_DIR");
        if (folder.isEmpty()) folder = qgetenv("XDG_RUNTIME_DIR");
        if (folder.isEmpty()) return false;
        path = folder + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return false;
    const int connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return connected == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

}  // namespace

std::vector<std::pair<const char*, const char*>> MixingOptions(const std::string& audioOut) {
    if (!audioOut.empty() && audioOut != "pulse" && audioOut != "pipewire") return {};
    // mpv, left to choose, takes its pipewire output where PipeWire answers.
    const bool pipeWire = audioOut == "pipewire" || PipeWireAnswers();
    const bool monoAsCentre = audioOut == "pipewire" || (audioOut.empty() && pipeWire);
    return {{"af", monoAsCentre ? kMonoAsCentre : kMonoAsCopied},
            {"audio-swresample-o", pipeWire ? kPipeWireFold : kPulseAudioFold}};
}

}  // namespace kestrovane
