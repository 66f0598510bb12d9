#pragma once
// A scripted media engine for logic tests. Every file loads unless the test
// marks it as failing; a playing clip ends when the test says so. It records
// every call, so a test can check what the player asked of it.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QRect>

#include "media/media_backend.h"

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
        std::string next;                           // the path prepared to come next, empty when none
        std::vector<std::string> prepared;          // every PrepareNext, in order ("" forgets)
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
    void PrepareNext(const std::string& absolutePath) override;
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
    // The playing clip runs to its end: the engine reports it.
    void FinishClip();
    // The playing clip fails where it stands and goes away: the engine
    // reports it with cause.
    void FailClip(const std::string& cause);

private:
    Script& s_;
};

}  // namespace kestrovane::test
