#pragma once
// One mpv core, made with the options that keep it self-contained (no
// configuration files, scripts, downloader, key bindings or terminal; no file
// opened besides the stream named), and typed access to its properties and
// commands. Used from the window's thread only, which never waits long on
// it: every call that waits for mpv's core goes through its caller
// (mpv_caller.h), writes without waiting, reads bounded. A read the core
// does not answer in time gives what the core said last.

#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "media/mpv/caller.h"

namespace kestrovane {

class MpvCore {
public:
    // Raises EMCIDeviceError when mpv cannot be started. silent: it starts
    // with no sound output (a sound server does not answer) until
    // ListenAgain.
    explicit MpvCore(bool silent = false);
    // The handle ends off the caller's thread (EndLater).
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;

    mpv_handle* Handle() const { return mpv_; }
    // What ends with the core: its handle and the thread that calls it.
    struct Ending {
        mpv_handle* mpv = nullptr;
        std::shared_ptr<MpvCaller> caller;
    };
    // Hands them to the caller, who ends them (EndLater) once nothing uses
    // the core any more (its render context has gone).
    Ending Release() { return {std::exchange(mpv_, nullptr), std::move(caller_)}; }
    // Ends mpv's core on a thread of its own, once the calls given to it
    // have been made: ending it waits for its threads, and one may wait for
    // a sound server or a file that does not answer. The window's thread
    // never waits for that.
    static void EndLater(Ending ending);
    // mpv's core has left a read unanswered and not caught up since.
    bool Behind() const { return caller_ && caller_->Behind(); }
    // And for long enough that it waits on something that does not answer
    // (its sound output's server), not on a busy machine.
    bool Stuck() const { return caller_ && caller_->Stuck(); }
    // An entry id mpv has told of (started, ended, inserted): the ids it
    // gives next are above it.
    void SawEntry(int64_t entry) { lastEntry_ = std::max(lastEntry_, entry); }
    // Waits up to bound for every core ended so far to be gone; false when
    // one still is (the program then exits without it).
    static bool WaitForEnded(std::chrono::milliseconds bound);
    // Whether clips are to be heard: false only when mpv's null output is
    // named outright (the tests' and benchmarks' choice).
    bool SoundWanted() const { return soundWanted_; }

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
    // Tries the sound outputs again for the clip at hand, the ones wanted
    // (after a silent start too).
    void ListenAgain();
    // A command given as one string ("stop", "playlist-clear").
    void Command(const char* command);
    // A command of one word, asked without waiting for mpv to carry it out.
    void CommandLater(const char* command);
    // Silent at once, then lets go of the clip: its reads under way are
    // cancelled; the outputs stay open for the next.
    void StopClip();
    // Adds the stream named uri to mpv's playlist ("replace" or "append"),
    // to start at startMs: the new entry's id, or 0 with status set.
    int64_t AddEntry(const std::string& uri, const char* how, int& status, long long startMs = 0);
    // Starts an exact seek to ms; its reply event carries reply (and says
    // whether mpv refused it).
    void SeekTo(long long ms, uint64_t reply = 0);

private:
    // Reads prop by get on the caller's thread into the cache, bounded;
    // the cache's value when the core does not answer in time.
    template <class Value, class Get>
    bool Read(std::map<std::string, std::pair<bool, Value>>& cache, const char* name, Value& value, Get get) const;

    mpv_handle* mpv_ = nullptr;
    std::shared_ptr<MpvCaller> caller_;
    bool soundWanted_ = true;
    std::string outputs_;  // the sound outputs wanted
    // What each property read last gave: found, and its value.
    mutable std::map<std::string, std::pair<bool, bool>> flags_;
    mutable std::map<std::string, std::pair<bool, double>> numbers_;
    mutable std::map<std::string, std::pair<bool, std::string>> texts_;
    // The highest playlist entry id mpv has given or told of: entries are
    // numbered in the order they are added, so the next is the one above.
    int64_t lastEntry_ = 0;
};

}  // namespace kestrovane
