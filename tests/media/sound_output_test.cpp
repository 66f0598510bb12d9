// With no sound output to be had (no sound server, no sound card) and mpv
// left to choose one, as on a user's machine: clips play without sound, in
// their time, and the player says so once.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"

namespace kestrovane::test {
namespace {

// Sets the environment for the test's length, then puts it back.
class Environment {
public:
    void Set(const char* name, const char* value) {
        if (saved_.count(name) == 0) saved_[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
        if (value == nullptr) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value.first) {
                qputenv(name.c_str(), value.second);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::pair<bool, QByteArray>> saved_;
};

TEST(SoundOutputTest, WithoutAnyAListPlaysInItsTimeAndSaysSoOnce) {
    ASSERT_FALSE(MediaClips().empty());
    Environment environment;
    // mpv chooses (as for a user), and finds nothing: no PipeWire, no
    // PulseAudio server, no ALSA device, nothing started on demand.
    environment.Set("KESTROVANE_AO", nullptr);
    environment.Set("PIPEWIRE_REMOTE", "/nonexistent/pipewire-0");
    environment.Set("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    environment.Set("PULSE_CLIENTCONFIG", "/dev/null");
    environment.Set("ALSA_CONFIG_PATH", "/dev/null");
    environment.Set("JACK_NO_START_SERVER", "1");

    auto window = VideoWindow();
    TMediaPlayer player(CreateMpvBackend());
    if (window) player.SetDisplay(window.get());
    QSignalSpy notified(&player, &TMediaPlayer::Notify);
    QSignalSpy notices(&player, &TMediaPlayer::Notice);
    // The end of a clip of sound is told once its last samples are with the
    // output; the next one follows them: the list as a whole keeps its time.
    // Its last samples are with the output up to the output's buffer and
    // mpv's own (200 ms each, mpv's defaults for its null output) before
    // they are heard, so each clip is due to take its length less those.
    constexpr long long kOutputAheadMs = 400;
    long long dueMs = 0;
    long long lastDueMs = 0;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 2; ++round) {
        for (const char* format : {"wav", "mp4", "long wav", "mpg"}) {
            SCOPED_TRACE(std::string(format) + ", round " + std::to_string(round));
            const MediaClip& clip = Clip(format);
            const int before = notified.count();
            player.FileName = clip.path;
            ASSERT_NO_THROW(player.Open());
            player.Play();
            ASSERT_TRUE(ProcessEventsUntil([&] { return notified.count() > before; }, 10000));
            EXPECT_EQ(player.EndFailure(), "");
            EXPECT_NEAR(player.EndedAt(), clip.lengthMs, 60);
            player.Close();
            lastDueMs = std::max(0LL, clip.lengthMs - kOutputAheadMs);
            dueMs += lastDueMs;
        }
    }
    // Played in its time, not skipped through (which would take no time at
    // all); the last clip's own end is not waited for.
    EXPECT_GE(clock.elapsed(), dueMs - lastDueMs);
    ProcessEventsFor(200);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.front().front().toString().toStdString(),
              "No sound output could be opened: clips play without sound");
}

}  // namespace
}  // namespace kestrovane::test
