#pragma once
// A scripted media engine for logic tests. Every file loads unless the test
// marks it as failing; a playing clip ends when the test says so (FinishClip)
// or as the test moves the engine's time on (Run). It changes to the next
// clip as the libmpv engine does: at the current clip's end the next clip is
// under way, and the Load of it makes it current as it stands. It records
// every call, so a test can check what the player asked of it.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QRect>

#include "media/media_backend.h"
#include "platform/stale_calls.h"

namespace kestrovane::test {

// Files whose check does not answer until the test lets them go, as on a
// mount that stops answering. Shared with the checks' threads.
struct HeldChecks {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> held;

    void Hold(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex);
        held.insert(path);
    }
    void Release(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex);
        held.erase(path);
        released.notify_all();
    }
};

class FakeMediaBackend : public MediaBackend {
public:
    // Shared with the test after the form has taken ownership of the backend.
    struct Script {
        std::set<std::string> failing;              // absolute paths that fail to load
        std::set<std::string> slow;                 // absolute paths whose load waits for FinishLoad
        std::string opening;                        // the path being loaded slowly, empty when none
        std::map<std::string, long long> lengths;   // clip lengths in ms (default 1000)
        std::set<std::string> withVideo;            // clips that have video
        std::set<std::string> oneFrame;             // clips of one frame: they stand at 0 to their end
        std::map<std::string, std::string> titles;  // titles in the clips' tags
        std::vector<std::string> calls;             // "Load /a", "Resume", "Pause", "Seek 500", ...
        std::vector<std::string> loads;             // every path loaded, in order
        std::string loaded;                         // the loaded path, empty when none
        std::string next;                           // the next clip, empty when none
        std::vector<std::string> prepared;          // every SetNext, in order ("" forgets)
        std::string underWay;                       // the next clip changed to at the current's end
        long long underWayPosition = 0;             // where it stands
        std::vector<std::string> takenOver;         // every Load that made the clip under way current
        bool playing = false;
        long long position = 0;
        int volume = 100;           // as the engine was last told
        long long clockMs = 0;      // the engine's clock; the test moves it on
        long long stillTimeMs = 0;  // as the player last set it
        QRect videoRect;
        std::shared_ptr<HeldChecks> checks = std::make_shared<HeldChecks>();
    };

    explicit FakeMediaBackend(Script& script) : s_(script) {}

    std::function<void()> FileCheck(const std::string& absolutePath) const override;
    void Load(const std::string& absolutePath) override;
    void SetNext(const std::string& absolutePath) override;
    void Unload() override;
    bool Loaded() const override { return !s_.loaded.empty(); }
    bool HasVideo() const override { return s_.withVideo.count(s_.loaded) > 0; }
    void Resume() override;
    void Pause() override;
    void SetVolume(int percent) override { s_.volume = percent; }
    long long PositionMs() const override { return s_.position; }
    long long LengthMs() const override;
    bool AtEnd() const override { return Loaded() && s_.position >= LengthMs(); }
    std::string Title() const override {
        const auto title = s_.titles.find(s_.loaded);
        return title != s_.titles.end() ? title->second : std::string();
    }
    void Seek(long long ms) override;
    void SetVideoHost(QWidget*) override {}
    void SetVideoRect(const QRect& rect) override { s_.videoRect = rect; }
    void SetStillTime(long long ms) override { s_.stillTimeMs = ms; }
    std::chrono::steady_clock::time_point Now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(s_.clockMs));
    }

    // The slow load under way comes to its end: the clip has loaded.
    void FinishLoad();
    // The playing clip runs to its end: the engine reports it, and changes
    // to the next clip, if there is one.
    void FinishClip();
    // The engine's time moves on by ms: the clock, and the playing clips
    // (the current one to its end, as FinishClip; the one under way too).
    void Run(long long ms);
    // The playing clip fails where it stands and goes away: the engine
    // reports it with cause.
    void FailClip(const std::string& cause);

private:
    // The clip under way goes, unless a Load of it has come first.
    void ForgetUnderWay();

    Script& s_;
    // A clip made current under way stands at its start once the event loop
    // comes round, unless a play (or anything else) came first.
    StaleCalls holds_;
    // The clip under way is forgotten once the event loop comes round after
    // an Unload, unless its Load came first.
    StaleCalls forgets_;
    QObject pump_;
};

}  // namespace kestrovane::test
