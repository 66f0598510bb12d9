#pragma once
// One mpv core, made with the options that keep it self-contained (no
// configuration files, scripts, downloader, key bindings or terminal; no file
// opened besides the stream named), and typed access to its properties and
// commands. Used from the window's thread only.

#include <mpv/client.h>

#include <cstdint>
#include <string>

namespace kestrovane {

class MpvCore {
public:
    // Raises EMCIDeviceError when mpv cannot be started.
    MpvCore();
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;

    mpv_handle* Handle() const { return mpv_; }
    // Whether mpv was left to choose the sound output (it then plays on
    // without sound when none can be opened).
    bool ChoosesSoundOutput() const { return choosesSoundOutput_; }

    void SetFlag(const char* name, bool value);
    bool Flag(const char* name) const;
    // A number property; 0 when mpv has none.
    double Number(const char* name) const;
    // The same, false when mpv has none.
    bool Number(const char* name, double& value) const;
    // A text property; empty when mpv has none.
    std::string Text(const char* name) const;
    void SetText(const char* name, const char* value);
    // mpv's own loudness of what the core plays: 0 to 100.
    void SetVolume(int percent);
    // Whether a track is selected: "vid" for video, "aid" for sound.
    bool HasTrack(const char* selection) const;
    // A command given as one string ("stop", "playlist-clear").
    void Command(const char* command);
    // Silent at once, then lets go of the clip: its reads under way are
    // cancelled; the outputs stay open for the next.
    void StopClip();
    // Adds the stream named uri to mpv's playlist ("replace" or "append"),
    // to start at startMs: the new entry's id, or 0 with status set.
    int64_t AddEntry(const std::string& uri, const char* how, int& status, long long startMs = 0);
    // Starts an exact seek to ms; its reply event carries reply. False when
    // mpv refused the command.
    bool SeekTo(long long ms, uint64_t reply = 0);

private:
    mpv_handle* mpv_ = nullptr;
    bool choosesSoundOutput_ = true;
};

}  // namespace kestrovane
