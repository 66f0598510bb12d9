// The media log over real libmpv: quiet by default (so every option given to
// the engine is taken: a refused one is a warning, which shows by default),
// and once switched on, each load, each end and each failed load with its
// timing.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QString>
#include <memory>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"
#include "platform/exceptions.h"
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
    auto find = [&](const QString& pattern) {
        const QRegularExpression expression(pattern);
        for (const std::string& line : lines) {
            QRegularExpressionMatch match = expression.match(QString::fromStdString(line));
            if (match.hasMatch()) return match;
        }
        ADD_FAILURE() << "no line matches " << pattern.toStdString();
        return QRegularExpressionMatch();
    };
    const QRegularExpressionMatch loaded =
        find("^loaded " + QRegularExpression::escape(QString::fromStdString(clip.path)) +
             R"( in (\d+) ms: (\d+) ms long, with video$)");
    if (loaded.hasMatch()) {
        EXPECT_NEAR(loaded.captured(2).toLongLong(), clip.lengthMs, 60);
    }
    const QRegularExpressionMatch ended = find(R"(^play of .* ended at (\d+) of (\d+) ms after (\d+) ms$)");
    if (ended.hasMatch()) {
        EXPECT_NEAR(ended.captured(1).toLongLong(), clip.lengthMs, 60);
        // A video clip shows in real time.
        EXPECT_GE(ended.captured(3).toLongLong(), clip.lengthMs - 100);
    }
    find(R"(^load of .*\.missing failed after \d+ ms: .*\.missing)");
}

}  // namespace
}  // namespace kestrovane::test
