// The media engine over libmpv. One mpv handle, driven from the user-interface
// thread only; mpv's wakeup callback merely queues a drain of its events onto
// that thread. Each clip is one local file, loaded paused as the one entry of
// mpv's playlist that counts; the waits for a load or a seek pump mpv's events
// directly (never the Qt event loop) and are bounded. A clip that follows one
// which played to its end is opened while the audio output still plays the
// old clip's last samples, so clips follow each other as in mpv's own
// playlists, with the audio and video outputs kept open. Better still, the
// clip that comes next is put behind the playing one in mpv's playlist as
// soon as it is known (PrepareNext): mpv goes on to it by itself at the end,
// with no round trip through our event loop in between, and the Load of that
// file which follows takes over the clip under way.
//
// mpv's PulseAudio output (0.35) can lose the end of its sound: when the
// server reports the stream empty while mpv is paused, a resume marks the
// output as playing again, and it waits for an end that never comes (the
// next clip then waits behind it for good). So a change between clips never
// pauses and resumes the output around its end, and a play that stands still
// for seconds is started again where it stands, which resets the output.

#include <fcntl.h>
#include <mpv/client.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/exceptions.h"
#include "platform/pointer_hider.h"
#include "playback/media_log.h"
#include "playback/mpv_backend.h"
#include "playback/video_surface.h"

namespace kestrovane {

namespace {

using Clock = std::chrono::steady_clock;

// How long a load or a seek may take before it is given up.
constexpr auto kWaitBound = std::chrono::seconds(5);
constexpr uint64_t kSeekReply = 1;
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
// A play whose position has not moved for this long (not paused, not at its
// end) is taken for stuck and started again where it stands. Longer than any
// wait of a healthy play: the old clip's last samples, the first frame.
constexpr auto kStandStillBound = std::chrono::seconds(3);

// Options that keep the engine self-contained: no configuration files, no
// scripts, no downloader, no key bindings or terminal, no file or playlist
// ever opened besides the one named, and nothing saved or resumed.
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
};

// Video goes through the render API only where a window system draws it;
// the offscreen and minimal platforms (tests, benchmarks) decode it unseen.
bool WindowSystemDrawsVideo() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

[[noreturn]] void CannotOpen(const std::string& path, const std::string& cause) {
    throw EMCIDeviceError("Cannot open " + path + ": " + cause);
}

// Only a regular local file that can be read may be opened. The name is
// looked at through a path descriptor, which never opens the file itself: a
// FIFO or a device never stalls, and mpv's own opening of the file is the
// only one (so whoever watches the file sees one opening per load). The check
// runs off the window's thread, so a mount that has stopped answering holds
// up the check, not the window.
void RequireRegularFile(const std::string& path) {
    if (path.empty() || path.front() != '/') CannotOpen(path, "not a local file");
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) CannotOpen(path, std::strerror(errno));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) CannotOpen(path, "not a regular file");
    if (::access(path.c_str(), R_OK) != 0) CannotOpen(path, std::strerror(errno));
}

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

class MpvBackend final : public MediaBackend {
public:
    MpvBackend();
    ~MpvBackend() override;

    std::function<void()> FileCheck(const std::string& absolutePath) const override {
        return [absolutePath] { RequireRegularFile(absolutePath); };
    }
    void Load(const std::string& absolutePath) override;
    void PrepareNext(const std::string& absolutePath) override;
    void Unload() override;
    bool Loaded() const override { return loaded_; }
    bool HasVideo() const override { return loaded_ && hasVideo_; }
    void Resume() override;
    void Pause() override;
    long long PositionMs() const override;
    long long LengthMs() const override;
    bool AtEnd() const override;
    std::string Title() const override;
    void Seek(long long ms) override;
    void SetVideoHost(QWidget* host) override;
    void SetVideoRect(const QRect& rect) override;

private:
    enum class Loading { Idle, Waiting, Loaded, Failed };

    static void Wakeup(void* self);
    void Drain();
    void Handle(const mpv_event& event);
    void OnEndFile(const mpv_event_end_file& end);
    void ForgetNext();
    void OnPlayState();
    void SetPlaying(bool playing);
    // Pumps mpv's events until done() holds or the bound has passed.
    bool WaitUntil(const std::function<bool()>& done);
    bool SeekOnce(long long ms);
    void QueueEnded(const std::string& failure = {});
    void QueueStop();
    void QueueHide();
    void QueueHold();
    void WatchProgress();
    void SetFlag(const char* name, bool value);
    bool Flag(const char* name) const;
    double Number(const char* name) const;
    bool HasTrack(const char* selection) const;
    bool VideoReady() const;
    // Adds absolutePath to mpv's playlist ("replace" or "append"): the new
    // entry's id, or 0 with status set.
    int64_t AddEntry(const std::string& absolutePath, const char* how, int& status);
    void ShowVideo();
    void HideVideo();
    void PrepareVideo();

    mpv_handle* mpv_ = nullptr;
    QObject pump_;  // queued calls onto the user-interface thread
    std::atomic<bool> drainQueued_{false};
    bool drawsVideo_ = false;

    int64_t entry_ = 0;    // playlist entry id of the clip being or been loaded
    int64_t started_ = 0;  // the entry mpv started last
    int64_t opened_ = 0;   // the entry mpv loaded last (opened, tracks known)
    std::string path_;     // the loaded clip
    std::string title_;    // its title from its tags
    long long lengthMs_ = 0;
    // The file prepared to come next, and its entry behind the loaded clip in
    // mpv's playlist (0: none).
    std::string next_;
    int64_t nextEntry_ = 0;
    // The loaded clip has played to its end and mpv has gone on to the
    // prepared clip: to the player the loaded one stands at its end, until
    // the Load of the prepared file takes over the clip under way.
    bool wentOn_ = false;
    // A clip taken over under way has not been played by the player yet: if
    // it is over before its play begins, that play ends at once rather than
    // starting it again.
    bool takenOver_ = false;
    Loading loading_ = Loading::Idle;
    int loadError_ = 0;
    std::string loadCause_;
    bool loaded_ = false;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    bool playing_ = false;          // resumed, and not yet paused or ended
    long long lastPositionMs_ = 0;  // where the playing clip was last seen
    Clock::time_point movedAt_;     // when that position last changed
    bool restartedStuck_ = false;   // the play was started again where it stood
    // While a clip plays, its state is also looked at now and then: mpv
    // reports a property only when it differs from what it reported last, so
    // a quick change back and forth can pass unseen.
    QTimer watch_;
    // The clip has played to its end while its last samples still sound
    // from the audio output's buffer: the next clip follows them gaplessly.
    bool sounding_ = false;
    unsigned play_ = 0;   // counts changes of what plays; stale ends are dropped
    unsigned stops_ = 0;  // counts Loads, so a deferred stop never hits a newer clip
    // A clip that follows a sounding one is left unpaused by Load (it starts
    // once the old samples have played); it is held, paused, only if no play
    // begins before the event loop comes round.
    bool holding_ = false;
    bool seekReplied_ = false;
    bool seekDone_ = false;
    int seekError_ = 0;

    QPointer<QWidget> host_;
    QPointer<VideoSurface> surface_;
    PointerHider pointer_;  // the pointer leaves the picture while video shows
    QRect videoRect_;
};

MpvBackend::MpvBackend() {
    drawsVideo_ = WindowSystemDrawsVideo();
    mpv_ = mpv_create();
    if (mpv_ == nullptr) throw EMCIDeviceError("The media engine could not be started");
    for (const auto& option : kOptions) SetOption(mpv_, option[0], option[1]);
    // Video is decoded unseen until the first clip with video is to be shown
    // in a window: only then is the OpenGL driver loaded and mpv set to draw
    // through its render API (a list of sound alone never loads the driver).
    SetOption(mpv_, "vo", "null");
    const QByteArray audioOut = qgetenv("KESTROVANE_AO");
    if (!audioOut.isEmpty()) SetOption(mpv_, "ao", audioOut.constData());
    // mpv's own log with timestamps, to see where the time of a change goes.
    const QByteArray logFile = qgetenv("KESTROVANE_MPV_LOG");
    if (!logFile.isEmpty()) SetOption(mpv_, "log-file", logFile.constData());
    if (mpv_initialize(mpv_) < 0) {
        mpv_terminate_destroy(mpv_);
        throw EMCIDeviceError("The media engine could not be started");
    }
    // mpv's errors name the cause of a failed load; its warnings too are
    // asked for while the media log is on.
    mpv_request_log_messages(mpv_, LogMedia().isInfoEnabled() ? "warn" : "error");
    // A play ends when the clip reaches its end ("eof-reached": its last
    // sample and frame are with the outputs) or when mpv pauses it.
    mpv_observe_property(mpv_, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv_, 0, "pause", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(mpv_, &MpvBackend::Wakeup, this);
    watch_.setInterval(kWatchInterval);
    QObject::connect(&watch_, &QTimer::timeout, &pump_, [this] { OnPlayState(); });
}

MpvBackend::~MpvBackend() {
    // A clip that ended but still sounds from the audio output plays out
    // (mpv pauses it there), as mpv itself does when it quits.
    if (sounding_ && Flag("eof-reached")) {
        WaitUntil([this] { return Flag("pause") || !Flag("eof-reached"); });
    }
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    // The render context goes before the core.
    delete surface_.data();
    mpv_terminate_destroy(mpv_);
}

void MpvBackend::Wakeup(void* self) {
    // mpv's thread: only queue a drain, once until it has run.
    auto* backend = static_cast<MpvBackend*>(self);
    if (backend->drainQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &backend->pump_,
        [backend] {
            backend->drainQueued_ = false;
            backend->Drain();
        },
        Qt::QueuedConnection);
}

void MpvBackend::Drain() {
    for (;;) {
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        Handle(*event);
    }
}

bool MpvBackend::WaitUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kWaitBound;
    while (!done()) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const mpv_event* event = mpv_wait_event(mpv_, left);
        if (event->event_id != MPV_EVENT_NONE) Handle(*event);
    }
    return true;
}

void MpvBackend::Handle(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* message = static_cast<const mpv_event_log_message*>(event.data);
            std::string text = message->text;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            qCInfo(LogMedia, "mpv %s: %s: %s", message->level, message->prefix, text.c_str());
            if (loading_ == Loading::Waiting && message->log_level <= MPV_LOG_LEVEL_ERROR) {
                while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
                if (!text.empty()) loadCause_ = text;
            }
            break;
        }
        case MPV_EVENT_START_FILE:
            started_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            // Only the entry we asked for, or the one prepared to follow it,
            // may ever play (entry ids only grow).
            if (started_ != nextEntry_ && (entry_ == 0 || started_ > entry_)) mpv_command_string(mpv_, "stop");
            break;
        case MPV_EVENT_FILE_LOADED:
            opened_ = started_;
            if (loading_ == Loading::Waiting && started_ == entry_) loading_ = Loading::Loaded;
            break;
        case MPV_EVENT_END_FILE: OnEndFile(*static_cast<const mpv_event_end_file*>(event.data)); break;
        case MPV_EVENT_PROPERTY_CHANGE: OnPlayState(); break;
        case MPV_EVENT_COMMAND_REPLY:
            if (event.reply_userdata == kSeekReply) {
                seekReplied_ = true;
                seekError_ = event.error;
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            if (seekReplied_) seekDone_ = true;
            break;
        default: break;
    }
}

void MpvBackend::OnEndFile(const mpv_event_end_file& end) {
    // The prepared clip failed (or went) before it was taken over: its Load
    // opens it afresh, and reports why it cannot play.
    if (nextEntry_ != 0 && end.playlist_entry_id == nextEntry_) {
        nextEntry_ = 0;
        return;
    }
    // The end of a replaced or unloaded clip says nothing about this one.
    if (end.playlist_entry_id != entry_) return;
    if (loading_ == Loading::Waiting) {
        loading_ = Loading::Failed;
        if (end.reason == MPV_END_FILE_REASON_ERROR) {
            loadError_ = end.error;
        } else if (end.reason == MPV_END_FILE_REASON_REDIRECT) {
            loadCause_ = "it is a playlist";
        }
        return;
    }
    if (!loaded_) return;
    // A clip with nothing in it ends as one at its end does (mpv calls it an
    // error only when something follows it).
    const bool over = end.reason == MPV_END_FILE_REASON_EOF ||
                      (end.reason == MPV_END_FILE_REASON_ERROR && end.error == MPV_ERROR_NOTHING_TO_PLAY);
    if (over && nextEntry_ != 0) {
        // Played to its end, and mpv goes on to the prepared clip.
        wentOn_ = true;
        sounding_ = false;
        lengthMs_ = std::max(lengthMs_, lastPositionMs_);
        if (playing_) {
            SetPlaying(false);
            QueueEnded();
        }
        return;
    }
    // The clip went away by itself (it failed while playing): nothing is open
    // any more, and a play in progress has ended.
    loaded_ = false;
    hasVideo_ = false;
    HideVideo();
    if (playing_) {
        SetPlaying(false);
        QueueEnded(end.reason == MPV_END_FILE_REASON_ERROR ? mpv_error_string(end.error)
                                                           : "the media engine stopped playing it");
    }
}

void MpvBackend::OnPlayState() {
    // The event may be older than a seek back; only the clip's state now counts.
    if (!loaded_ || !playing_) return;
    WatchProgress();
    // The play has ended once mpv has handed its last sample and frame to the
    // outputs ("eof-reached"; the clip stays open there), or when mpv paused
    // it (only mpv pauses a clip that we play).
    const bool paused = Flag("pause");
    if (!paused && !Flag("eof-reached")) {
        if (hasAudio_ && !restartedStuck_ && Clock::now() - movedAt_ >= kStandStillBound) {
            // Stuck (see the top of this file): an exact seek to where it
            // stands resets the outputs, and the play goes on from there.
            // Only a clip with sound is watched (its position moves with the
            // sound; a video frame may truly stay for seconds), and once per
            // standstill, so a clip whose sound ends before its picture is
            // held up once at most.
            restartedStuck_ = true;
            qCInfo(LogMedia, "the play stood still at %lld ms for %lld s; starting it again there", lastPositionMs_,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStandStillBound).count()));
            const std::string seconds = SecondsText(lastPositionMs_);
            const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
            mpv_command_async(mpv_, 0, command);
        }
        return;
    }
    SetPlaying(false);
    // With a clip prepared to follow, mpv goes on to it by itself (it keeps
    // a clip open at its end only when nothing follows); otherwise the last
    // samples sound out from the audio output.
    if (!paused && nextEntry_ != 0) {
        lengthMs_ = std::max(lengthMs_, PositionMs());
        wentOn_ = true;
    }
    sounding_ = !paused && !wentOn_;
    QueueEnded();
}

void MpvBackend::WatchProgress() {
    const long long position = PositionMs();
    if (position == lastPositionMs_) return;
    lastPositionMs_ = position;
    movedAt_ = Clock::now();
    restartedStuck_ = false;
}

void MpvBackend::SetPlaying(bool playing) {
    playing_ = playing;
    if (playing) {
        lastPositionMs_ = PositionMs();
        movedAt_ = Clock::now();
        restartedStuck_ = false;
        watch_.start();
    } else {
        watch_.stop();
    }
}

void MpvBackend::QueueEnded(const std::string& failure) {
    const unsigned play = play_;
    const long long at = lastPositionMs_;
    QMetaObject::invokeMethod(
        &pump_,
        [this, play, failure, at] {
            if (play != play_) return;
            if (failure.empty()) {
                ReportEnded();
            } else {
                ReportFailed(failure, at);
            }
        },
        Qt::QueuedConnection);
}

int64_t MpvBackend::AddEntry(const std::string& absolutePath, const char* how, int& status) {
    const char* command[] = {"loadfile", absolutePath.c_str(), how, nullptr};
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

void MpvBackend::Load(const std::string& absolutePath) {
    // mpv went on to this very file by itself when the last clip ended: the
    // clip under way is taken over, with nothing opened again.
    const bool takeOver = wentOn_ && nextEntry_ != 0 && absolutePath == next_;
    const int64_t prepared = nextEntry_;
    Unload();
    ++stops_;  // the file replaces the old one: no stop in between
    wentOn_ = false;
    nextEntry_ = 0;
    next_.clear();

    // After a clip that is still sounding out, the file is queued behind it
    // and mpv opens it while the audio output plays the last samples, as it
    // does between the entries of its own playlists. Otherwise it replaces
    // the old clip (and whatever was prepared), which also keeps the outputs
    // open.
    bool follow = false;
    if (takeOver) {
        entry_ = prepared;
    } else {
        follow = sounding_ && Flag("eof-reached") && !Flag("pause");
        // A clip prepared to follow, but not this one, goes first.
        if (follow && prepared != 0) mpv_command_string(mpv_, "playlist-clear");
        if (!follow) SetFlag("pause", true);
        int status = 0;
        const int64_t entry = AddEntry(absolutePath, follow ? "append" : "replace", status);
        if (status < 0) CannotOpen(absolutePath, mpv_error_string(status));
        if (entry == 0) CannotOpen(absolutePath, "the media engine did not take the file");
        // If the old clip finished sounding meanwhile, mpv paused it at its
        // end, where a clip with video waits: move on.
        if (follow && Flag("pause")) mpv_command_string(mpv_, "playlist-next");
        entry_ = entry;
    }
    sounding_ = false;
    loading_ = opened_ == entry_ ? Loading::Loaded : Loading::Waiting;
    loadError_ = 0;
    loadCause_.clear();
    const bool finished = WaitUntil([this] { return loading_ != Loading::Waiting; });
    const Loading outcome = loading_;
    loading_ = Loading::Idle;
    if (outcome != Loading::Loaded) {
        entry_ = 0;
        mpv_command_string(mpv_, "stop");
        if (!finished) CannotOpen(absolutePath, "the media engine took too long to open it");
        std::string cause = loadError_ != 0 ? mpv_error_string(loadError_) : "it cannot be played";
        if (!loadCause_.empty() && loadCause_ != cause) cause += " (" + loadCause_ + ")";
        CannotOpen(absolutePath, cause);
    }
    if (follow || takeOver) {
        // The new clip starts by itself once the audio output has played the
        // old clip's last samples (or has started already). It is not paused
        // in between: a pause and resume at the very end of the old sound can
        // leave the output waiting for good (see the top of this file), and
        // the play that comes next would only resume it. The finished entry
        // goes.
        mpv_command_string(mpv_, "playlist-clear");
        holding_ = true;
        QueueHold();
    }
    takenOver_ = takeOver;
    loaded_ = true;
    path_ = absolutePath;
    if (!VideoReady() && HasTrack("vid")) {
        // The first clip with video to be shown: the surface is made, and
        // mpv draws into it from now on. The clip waits for that paused, and
        // is taken back to its start (which also lets go of any old sound
        // still in the output).
        PrepareVideo();
        if (VideoReady()) {
            holding_ = false;
            takenOver_ = false;
            SetFlag("pause", true);
            mpv_set_property_string(mpv_, "vo", "libmpv");
            SeekOnce(0);
        }
    }
    hasVideo_ = HasTrack("vid");
    hasAudio_ = HasTrack("aid");
    lengthMs_ = std::llround(Number("duration") * 1000);
    // Tag names are matched without regard to case ("TITLE" in Ogg files).
    char* title = mpv_get_property_string(mpv_, "metadata/by-key/title");
    title_ = title != nullptr ? title : "";
    mpv_free(title);
    if (hasVideo_) {
        ShowVideo();
    } else {
        HideVideo();
    }
}

void MpvBackend::PrepareNext(const std::string& absolutePath) {
    // Once the loaded clip is over, what follows it is for the next Load to say.
    if (!loaded_ || wentOn_ || sounding_ || Flag("eof-reached")) return;
    if (absolutePath == next_) return;
    ForgetNext();
    if (absolutePath.empty()) return;
    int status = 0;
    const int64_t entry = AddEntry(absolutePath, "append", status);
    if (entry == 0) {
        // Not prepared: its Load opens it as ever, and reports any failure.
        qCInfo(LogMedia, "could not prepare %s: %s", absolutePath.c_str(), mpv_error_string(status));
        return;
    }
    next_ = absolutePath;
    nextEntry_ = entry;
}

void MpvBackend::ForgetNext() {
    next_.clear();
    if (nextEntry_ == 0) return;
    nextEntry_ = 0;
    if (wentOn_) {
        // mpv plays the prepared clip, which no longer comes: silence.
        SetFlag("pause", true);
        mpv_command_string(mpv_, "stop");
    } else {
        // Every entry but the loaded clip goes.
        mpv_command_string(mpv_, "playlist-clear");
    }
}

void MpvBackend::Unload() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    takenOver_ = false;
    SetPlaying(false);
    loaded_ = false;
    hasVideo_ = false;
    // The last picture stays until the event loop comes round: a clip that
    // replaces this one at once (the next of a playlist) draws its first
    // frame over it, with no moment of the empty window between the two,
    // and mpv can draw that frame while the next clip loads.
    QueueHide();
    entry_ = 0;
    // mpv plays the clip prepared to follow this one: the Load of that file
    // takes it over; if none comes before the event loop does, it goes.
    if (wentOn_) {
        QueueStop();
        return;
    }
    // A clip that has played to its end is left to sound out (mpv pauses it
    // there); the next Load follows it without a gap.
    if (sounding_ && Flag("eof-reached")) return;
    sounding_ = false;
    // Silent at once; mpv lets go of the file when the event loop comes
    // round, unless a Load replaces it first (then the outputs stay open).
    SetFlag("pause", true);
    QueueStop();
}

void MpvBackend::QueueHide() {
    QMetaObject::invokeMethod(
        &pump_,
        [this] {
            if (!HasVideo()) HideVideo();
        },
        Qt::QueuedConnection);
}

void MpvBackend::QueueHold() {
    QMetaObject::invokeMethod(
        &pump_,
        [this] {
            if (!holding_) return;
            holding_ = false;
            if (!loaded_ || playing_) return;
            SetFlag("pause", true);
            // A clip taken over under way waits for its play at its start.
            if (takenOver_) SeekOnce(0);
            takenOver_ = false;
        },
        Qt::QueuedConnection);
}

void MpvBackend::QueueStop() {
    const unsigned stops = stops_;
    QMetaObject::invokeMethod(
        &pump_,
        [this, stops] {
            if (stops != stops_ || loaded_) return;
            SetFlag("pause", true);
            mpv_command_string(mpv_, "stop");
            wentOn_ = false;
            nextEntry_ = 0;
            next_.clear();
        },
        Qt::QueuedConnection);
}

void MpvBackend::Resume() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    const bool takenOver = takenOver_;
    takenOver_ = false;
    // Nothing left to play (a clip of no length, or one taken over that is
    // over already): the play ends at once. A clip taken over at its end may
    // still sound its last samples: the next clip follows them.
    if (wentOn_ || Flag("eof-reached")) {
        sounding_ = takenOver && !wentOn_ && !Flag("pause");
        QueueEnded();
        return;
    }
    SetFlag("pause", false);
    SetPlaying(true);
}

void MpvBackend::Pause() {
    if (!loaded_) return;
    ++play_;
    holding_ = false;
    sounding_ = false;
    takenOver_ = false;
    SetPlaying(false);
    SetFlag("pause", true);
    ForgetNext();
}

long long MpvBackend::PositionMs() const {
    if (!loaded_) return 0;
    if (wentOn_) return lengthMs_;
    const long long position = std::llround(Number("time-pos") * 1000);
    return position < 0 ? 0 : position;
}

long long MpvBackend::LengthMs() const {
    if (!loaded_) return 0;
    return wentOn_ ? lengthMs_ : std::llround(Number("duration") * 1000);
}

bool MpvBackend::AtEnd() const { return loaded_ && (wentOn_ || (!takenOver_ && Flag("eof-reached"))); }

std::string MpvBackend::Title() const { return loaded_ ? title_ : std::string(); }

void MpvBackend::Seek(long long ms) {
    if (!loaded_) return;
    // mpv has gone on from the clip: it is opened again to be sought (from a
    // copy of its name, which Load replaces).
    if (wentOn_) Load(std::string(path_));
    ++play_;
    sounding_ = false;
    takenOver_ = false;
    SeekOnce(ms);
}

bool MpvBackend::SeekOnce(long long ms) {
    const std::string seconds = SecondsText(ms);
    const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
    seekReplied_ = false;
    seekDone_ = false;
    seekError_ = 0;
    if (mpv_command_async(mpv_, kSeekReply, command) < 0) return false;
    // Done when playback has restarted after the seek: the restart events that
    // come before the command's reply belong to earlier seeks or the load.
    const bool done = WaitUntil([this] { return seekDone_ || (seekReplied_ && seekError_ < 0) || !loaded_; });
    seekReplied_ = false;
    return done && seekDone_;
}

void MpvBackend::SetVideoHost(QWidget* host) {
    if (host == host_) return;
    if (surface_) {
        // mpv lets go of a surface that goes; the next clip with video makes
        // one in the new window.
        delete surface_.data();
        mpv_set_property_string(mpv_, "vo", "null");
    }
    host_ = host;
}

void MpvBackend::SetVideoRect(const QRect& rect) {
    videoRect_ = rect;
    if (surface_) surface_->setGeometry(rect);
}

// mpv draws video into the surface, or never will (no window system draws
// here, or no window was given).
bool MpvBackend::VideoReady() const { return !drawsVideo_ || !host_ || (surface_ && surface_->Ready()); }

void MpvBackend::PrepareVideo() {
    if (!host_ || !drawsVideo_) return;
    if (!surface_) surface_ = new VideoSurface(mpv_, host_);
    surface_->Prepare(videoRect_.isEmpty() ? host_->rect() : videoRect_);
}

void MpvBackend::ShowVideo() {
    if (!surface_ || !host_) return;
    surface_->setGeometry(videoRect_.isEmpty() ? host_->rect() : videoRect_);
    surface_->lower();
    surface_->show();
    pointer_.Watch(host_);
}

void MpvBackend::HideVideo() {
    pointer_.Watch(nullptr);
    if (surface_) surface_->hide();
}

void MpvBackend::SetFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    mpv_set_property(mpv_, name, MPV_FORMAT_FLAG, &flag);
}

bool MpvBackend::Flag(const char* name) const {
    int flag = 0;
    return mpv_get_property(mpv_, name, MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
}

double MpvBackend::Number(const char* name) const {
    double value = 0;
    return mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &value) >= 0 ? value : 0;
}

// Whether a track is selected: "vid" for video, "aid" for sound.
bool MpvBackend::HasTrack(const char* selection) const {
    char* track = mpv_get_property_string(mpv_, selection);
    const bool selected = track != nullptr && std::strcmp(track, "no") != 0;
    mpv_free(track);
    return selected;
}

}  // namespace

std::unique_ptr<MediaBackend> CreateMpvBackend() { return std::make_unique<MpvBackend>(); }

}  // namespace kestrovane
