#include "media/mpv/core.h"

#include <sched.h>
#include <QByteArray>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "media/media_log.h"
#include "media/mpv/mixing.h"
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
    // A sink the sound server has suspended while nothing played (idle
    // sinks are, after a few seconds) wakes when a stream plays into it;
    // mpv's PulseAudio output would refuse it instead, and with the
    // fallback to no sound a clip would then play unheard.
    {"pulse-allow-suspended", "yes"},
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

// Each core decodes with half the threads mpv would take by itself (one a
// CPU and one more, up to 16). libavcodec's frame threads each hold a frame
// or two of their own, and while the next clip is primed two decoders are
// alive at once: at 2160p mpv's count cost each core over 200 MiB more
// (bench/big_video.py), and half of it still decodes 2160p and 1080p60 in
// time. The CPUs counted are the ones this process may run on.
std::string DecoderThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::to_string(std::clamp((cpus + 2) / 2, 2, 8));
}

// The sound outputs a desktop has, in the order desktops have them.
constexpr const char* kDesktopOutputs = "pipewire,pulse,alsa";

// Seconds for mpv, written without the locale's help: "12.345".
std::string SecondsText(long long ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

}  // namespace

MpvCore::MpvCore(bool silent) {
    mpv_ = mpv_create();
    if (mpv_ == nullptr) throw EMCIDeviceError("The media engine could not be started");
    for (const auto& option : kOptions) SetOption(mpv_, option[0], option[1]);
    SetOption(mpv_, "vd-lavc-threads", DecoderThreads().c_str());
    // The outputs a desktop has, in its order; never mpv's others, SDL's
    // among them, which cannot live through its server going away (mpv
    // tries each output in turn when its server breaks off, and SDL's then
    // brings the program down). Named instead (KESTROVANE_AO), that one.
    // Either way a clip plays on in its time without sound while no output
    // opens (no server, or one gone away), and each clip after asks again
    // (OnSoundOutput), so sound comes back by itself once a server is there.
    const QByteArray named = qgetenv("KESTROVANE_AO");
    soundWanted_ = named != "null";
    outputs_ = named.isEmpty() ? kDesktopOutputs : named.constData();
    SetOption(mpv_, "ao", silent ? "null" : outputs_.c_str());
    SetOption(mpv_, "audio-fallback-to-null", "yes");
    // Each clip as loud as the sound server would make it, whatever its
    // channels, though the output stays stereo.
    for (const auto& [name, value] : MixingOptions(named.toStdString())) SetOption(mpv_, name, value);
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
    caller_ = std::make_shared<MpvCaller>();
}

MpvCore::~MpvCore() {
    if (mpv_ != nullptr) EndLater(Release());
}

namespace {

// The cores being ended, counted.
struct Endings {
    std::mutex mutex;
    std::condition_variable gone;
    int cores = 0;
};

Endings& TheEndings() {
    // Never destroyed: an ending thread may outlive the program's own exit.
    static auto* const endings = new Endings;
    return *endings;
}

}  // namespace

void MpvCore::EndLater(Ending ending) {
    if (ending.mpv == nullptr) return;
    Endings& endings = TheEndings();
    {
        const std::lock_guard lock(endings.mutex);
        ++endings.cores;
    }
    auto end = [ending = std::move(ending), &endings]() mutable {
        if (ending.caller) MpvCaller::Finish(std::move(ending.caller));
        mpv_terminate_destroy(ending.mpv);
        const std::lock_guard lock(endings.mutex);
        --endings.cores;
        endings.gone.notify_all();
    };
    try {
        std::thread(std::move(end)).detach();
    } catch (const std::system_error& error) {
        qCWarning(LogMedia, "no thread to end a media core: %s", error.what());
    }
}

bool MpvCore::WaitForEnded(std::chrono::milliseconds bound) {
    Endings& endings = TheEndings();
    std::unique_lock lock(endings.mutex);
    return endings.gone.wait_for(lock, bound, [&] { return endings.cores == 0; });
}

template <class Value, class Get>
bool MpvCore::Read(std::map<std::string, std::pair<bool, Value>>& cache, const char* name, Value& value,
                   Get get) const {
    // Filled on the caller's thread, which may make the read after this one
    // has given up on it.
    auto answer = std::make_shared<std::pair<bool, Value>>(false, Value{});
    mpv_handle* mpv = mpv_;
    std::pair<bool, Value>& known = cache[name];
    if (caller_->Call(
            [answer, mpv, name = std::string(name), get] { answer->first = get(mpv, name.c_str(), answer->second); })) {
        known = *answer;
    }
    value = known.second;
    return known.first;
}

void MpvCore::SetFlag(const char* name, bool value) {
    caller_->Post([mpv = mpv_, name = std::string(name), value] {
        int flag = value ? 1 : 0;
        mpv_set_property(mpv, name.c_str(), MPV_FORMAT_FLAG, &flag);
    });
    // Read back as set, also while the core does not answer.
    flags_[name] = {true, value};
}

bool MpvCore::Flag(const char* name) const {
    bool value = false;
    return Read(flags_, name, value,
                [](mpv_handle* mpv, const char* property, bool& flag) {
                    int set = 0;
                    const bool found = mpv_get_property(mpv, property, MPV_FORMAT_FLAG, &set) >= 0;
                    flag = set != 0;
                    return found;
                }) &&
           value;
}

double MpvCore::Number(const char* name) const {
    double value = 0;
    return Number(name, value) ? value : 0;
}

bool MpvCore::Number(const char* name, double& value) const {
    return Read(numbers_, name, value, [](mpv_handle* mpv, const char* property, double& number) {
        return mpv_get_property(mpv, property, MPV_FORMAT_DOUBLE, &number) >= 0;
    });
}

std::string MpvCore::Text(const char* name) const {
    std::string value;
    Read(texts_, name, value, [](mpv_handle* mpv, const char* property, std::string& text) {
        char* got = mpv_get_property_string(mpv, property);
        text = got != nullptr ? got : "";
        mpv_free(got);
        return got != nullptr;
    });
    return value;
}

void MpvCore::SetText(const char* name, const char* value) {
    caller_->Post([mpv = mpv_, name = std::string(name), value = std::string(value)] {
        mpv_set_property_string(mpv, name.c_str(), value.c_str());
    });
    texts_[name] = {true, value};
}

void MpvCore::SetVolume(int percent) {
    caller_->Post([mpv = mpv_, percent] {
        double volume = percent;
        mpv_set_property(mpv, "volume", MPV_FORMAT_DOUBLE, &volume);
    });
}

bool MpvCore::HasTrack(const char* selection) const {
    const std::string track = Text(selection);
    return !track.empty() && track != "no";
}

void MpvCore::Command(const char* command) {
    caller_->Post([mpv = mpv_, command = std::string(command)] { mpv_command_string(mpv, command.c_str()); });
}

void MpvCore::CommandLater(const char* command) {
    // Asked in its turn after the calls given before it, and not waited for
    // even by the caller's thread.
    caller_->Post([mpv = mpv_, command = std::string(command)] {
        const char* words[] = {command.c_str(), nullptr};
        mpv_command_async(mpv, 0, words);
    });
}

void MpvCore::ListenAgain() {
    SetText("ao", outputs_.c_str());
    CommandLater("ao-reload");
}

void MpvCore::StopClip() {
    SetFlag("pause", true);
    Command("stop");
}

int64_t MpvCore::AddEntry(const std::string& uri, const char* how, int& status, long long startMs) {
    const std::string start = "start=" + SecondsText(startMs);
    // mpv numbers its playlist's entries in the order they are added: while
    // the core does not answer, the entry is the one after the last, and
    // its loading waits for the core as every other call does.
    const int64_t expected = ++lastEntry_;
    // What the core said of the clip before is not what it says of this
    // one: a read it does not answer in time finds nothing, rather than the
    // old clip's end (only the pause asked for stands).
    const auto pause = flags_.find("pause");
    const std::pair<bool, bool> paused = pause != flags_.end() ? pause->second : std::pair(false, false);
    flags_.clear();
    if (paused.first) flags_["pause"] = paused;
    numbers_.clear();
    texts_.clear();
    struct Added {
        int status = 0;
        int64_t entry = 0;
    };
    auto added = std::make_shared<Added>();
    // Made however late: the clip's load, and its number, count on it.
    const bool answered = caller_->CallSurely([added, mpv = mpv_, uri, how = std::string(how), start, startMs,
                                               expected] {
        const char* command[] = {"loadfile", uri.c_str(), how.c_str(), startMs > 0 ? start.c_str() : nullptr, nullptr};
        mpv_node result{};
        added->status = mpv_command_ret(mpv, command, &result);
        if (added->status >= 0 && result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                const mpv_node& value = result.u.list->values[i];
                if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 && value.format == MPV_FORMAT_INT64) {
                    added->entry = value.u.int64;
                }
            }
        }
        mpv_free_node_contents(&result);
        if (added->entry != 0 && added->entry != expected) {
            qCWarning(LogMedia, "mpv numbered an entry %lld where %lld was expected",
                      static_cast<long long>(added->entry), static_cast<long long>(expected));
        }
    });
    if (!answered) {
        status = 0;
        return expected;
    }
    status = added->status;
    if (added->entry != 0) lastEntry_ = std::max(lastEntry_, added->entry);
    return added->entry;
}

void MpvCore::SeekTo(long long ms, uint64_t reply) {
    caller_->Post([mpv = mpv_, seconds = SecondsText(ms), reply] {
        const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
        mpv_command_async(mpv, reply, command);
    });
}

}  // namespace kestrovane
