// The media log over real libmpv: quiet by default (so every option given to
// the engine is taken: a refused one is a warning, which shows by default),
// and once switched on, each load, each end and each failed load with its
// timing.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <memory>
#include <regex>

#include "media_clips.h"
#include "platform/exceptions.h"
#include "playback/media_player.h"
#include "playback/mpv_backend.h"
#include "support/log_capture.h"

namespace kestrovane::test {
namespace {

// Opens clip and plays it to its end, then tries a file that is not there.
void PlayOnceAndFailOnce(const MediaClip& clip) {
    TMediaPlayer player(CreateMpvBackend());
    QSignalSpy notified(&player, &TMediaPlayer::Notify);
    player.FileName = clip.path;
    player.Open();
    player.Play();
    EXPECT_TRUE(ProcessEventsUntil([&] { return notified.count() == 1; }, 5000));
    player.FileName = clip.path + ".missing";
    EXPECT_THROW(player.Open(), EMCIDeviceError);
}

TEST(MediaLogTest, QuietByDefaultEvenAboutTheEngineOptions) {
    LogCapture log{QString()};
    PlayOnceAndFailOnce(Clip("wav"));
    for (const LogCapture::Line& line : log.lines) ADD_FAILURE() << line.category << ": " << line.text;
}

TEST(MediaLogTest, SwitchedOnItTellsEachLoadAndEndWithTheirTimes) {
    LogCapture log{QString("kestrovane.media=true")};
    const MediaClip& clip = Clip("mp4");
    PlayOnceAndFailOnce(clip);
    const std::vector<std::string> lines = log.Of("kestrovane.media");
    auto find = [&](const std::string& pattern) {
        std::smatch match;
        for (const std::string& line : lines) {
            if (std::regex_search(line, match, std::regex(pattern))) return match;
        }
        ADD_FAILURE() << "no line matches " << pattern;
        return std::smatch();
    };
    const std::smatch loaded = find("^loaded " + std::regex_replace(clip.path, std::regex(R"([.+])"), R"(\$&)") +
                                    R"( in (\d+) ms: (\d+) ms long, with video$)");
    if (!loaded.empty()) {
        EXPECT_NEAR(std::stoll(loaded[2]), clip.lengthMs, 60);
    }
    const std::smatch ended = find(R"(^play of .* ended at (\d+) of (\d+) ms after (\d+) ms$)");
    if (!ended.empty()) {
        EXPECT_NEAR(std::stoll(ended[1]), clip.lengthMs, 60);
        // A video clip shows in real time.
        EXPECT_GE(std::stoll(ended[3]), clip.lengthMs - 100);
    }
    find(R"(^load of .*\.missing failed after \d+ ms: .*\.missing)");
}

}  // namespace
}  // namespace kestrovane::test
