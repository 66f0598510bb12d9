#include "media/mpv_core.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>

#include "media/media_log.h"
#include "platform/exceptions.h"

namespace kestrovane {

namespace {

// libmpv's own defaults are not safe for a player of local files: it runs a
// downloader on web links, expands folders and playlists into entries, loads
// scripts and configuration, and binds keys.
const char* const kOptions[][2] = {
    {"config", "no"},
    {"terminal", "no"},
    {"ytdl", "no"},
    {"access-references", "no"},
    {"load-unsafe-playlists", "no"},
    {"autoload-files", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"cover-art-auto", "no"},
    {"resume-playback", "no"},
    {"save-position-on-quit", "no"},
    {"load-scripts", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"input-default-bindings", "no"},
    {"input-builtin-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-cursor", "no"},
    {"osd-level", "0"},
    {"idle", "yes"},
    // A finished clip stays open at its end, paused there, unless a clip was
    // prepared to follow it: mpv goes on to that one. (mpv could also open
    // that clip's file ahead, "prefetch-playlist"; for a local file that
    // saves nothing measurable, and after a stop it would hold the file of a
    // clip that is not coming.)
    {"keep-open", "yes"},
    {"hwdec", "auto-safe"},
    // The audio device stays open from one clip to the next, whatever the
    // clips' formats: one output format for all (sound is converted to it),
    // since reopening the output at a change of rate or channels costs up
    // to two seconds of silence with PulseAudio (measured, bench/audio_loop.py).
    {"gapless-audio", "weak"},
    {"audio-samplerate", "48000"},
    {"audio-channels", "stereo"},
    {"audio-format", "float"},
    // A clip primed at its first frame and held there would otherwise have
    // its second frame queued already: its sound then starts in step with
    // that frame, and the first is never seen.
    {"video-latency-hacks", "yes"},
    // Video is decoded unseen until the first clip with video is to be shown
    // in a window: only then is the OpenGL driver loaded and mpv set to draw
    // through its render API (a list of sound alone never loads the driver).
    {"vo", "null"},
};

// An option this mpv refuses (renamed or dropped in its version) is logged,
// since the engine then runs without it.
void SetOption(mpv_handle* mpv, const char* name, const char* value) {
    const int status = mpv_set_option_string(mpv, name, value);
    if (status < 0) qCWarning(LogMedia, "mpv refused the option %s=%s: %s", name, value, mpv_error_string(status));
}

// Seconds for mpv, written without the locale's help: "12.345".
std::string SecondsText(long long ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

}  // namespace

MpvCore::MpvCore() {
    mpv_ = mpv_create();
    if (mpv_ == nullptr) throw EMCIDeviceError("The media engine could not be started");
    for (const auto& option : kOptions) SetOption(mpv_, option[0], option[1]);
    const QByteArray audioOut = qgetenv("KESTROVANE_AO");
    choosesSoundOutput_ = audioOut.isEmpty();
    if (choosesSoundOutput_) {
        // A machine without a working sound output (no sound card, a sound
        // server that is down) plays its clips without sound, in their time,
        // rather than failing each one.
        SetOption(mpv_, "audio-fallback-to-null", "yes");
    } else {
        SetOption(mpv_, "ao", audioOut.constData());
    }
    // mpv's own log with timestamps, to see where the time of a change goes.
    // Each core after the first writes a log of its own, the name numbered.
    static int cores = 0;
    QByteArray logFile = qgetenv("KESTROVANE_MPV_LOG");
    if (!logFile.isEmpty() && cores > 0) logFile += "." + QByteArray::number(cores);
    ++cores;
    if (!logFile.isEmpty()) SetOption(mpv_, "log-file", logFile.constData());
    if (mpv_initialize(mpv_) < 0) {
        mpv_terminate_destroy(mpv_);
        throw EMCIDeviceError("The media engine could not be started");
    }
    // mpv's errors name the cause of a failed load; its warnings too are
    // asked for while the media log is on.
    mpv_request_log_messages(mpv_, LogMedia().isInfoEnabled() ? "warn" : "error");
}

MpvCore::~MpvCore() { mpv_terminate_destroy(mpv_); }

void MpvCore::SetFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    mpv_set_property(mpv_, name, MPV_FORMAT_FLAG, &flag);
}

bool MpvCore::Flag(const char* name) const {
    int flag = 0;
    return mpv_get_property(mpv_, name, MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
}

double MpvCore::Number(const char* name) const {
    double value = 0;
    return Number(name, value) ? value : 0;
}

bool MpvCore::Number(const char* name, double& value) const {
    return mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &value) >= 0;
}

std::string MpvCore::Text(const char* name) const {
    char* value = mpv_get_property_string(mpv_, name);
    std::string text = value != nullptr ? value : "";
    mpv_free(value);
    return text;
}

void MpvCore::SetText(const char* name, const char* value) { mpv_set_property_string(mpv_, name, value); }

void MpvCore::SetVolume(int percent) {
    double volume = percent;
    mpv_set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &volume);
}

bool MpvCore::HasTrack(const char* selection) const {
    char* track = mpv_get_property_string(mpv_, selection);
    const bool selected = track != nullptr && std::strcmp(track, "no") != 0;
    mpv_free(track);
    return selected;
}

void MpvCore::Command(const char* command) { mpv_command_string(mpv_, command); }

void MpvCore::StopClip() {
    SetFlag("pause", true);
    Command("stop");
}

int64_t MpvCore::AddEntry(const std::string& uri, const char* how, int& status, long long startMs) {
    const std::string start = "start=" + SecondsText(startMs);
    const char* command[] = {"loadfile", uri.c_str(), how, startMs > 0 ? start.c_str() : nullptr, nullptr};
    mpv_node result{};
    status = mpv_command_ret(mpv_, command, &result);
    int64_t entry = 0;
    if (status >= 0 && result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            const mpv_node& value = result.u.list->values[i];
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 && value.format == MPV_FORMAT_INT64) {
                entry = value.u.int64;
            }
        }
    }
    mpv_free_node_contents(&result);
    return entry;
}

bool MpvCore::SeekTo(long long ms, uint64_t reply) {
    const std::string seconds = SecondsText(ms);
    const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
    return mpv_command_async(mpv_, reply, command) >= 0;
}

}  // namespace kestrovane
