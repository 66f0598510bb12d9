// A file that goes away or changes while it plays (deleted, cut short,
// emptied, overwritten, replaced by another file) ends that play like any
// other end or failure: no crash, and exactly one end-of-play notification.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"

namespace kestrovane::test {
namespace {

constexpr int kClipSeconds = 4;

// A clip long enough that the engine has read only its start when it changes.
std::string MakeClip(const QString& path, bool video) {
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    if (video) {
        args << "-f"
             << "lavfi"
             << "-i" << QString("testsrc=size=160x120:rate=25:duration=%1").arg(kClipSeconds) << "-c:v"
             << "mpeg1video"
             << "-f"
             << "mpeg";
    } else {
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:duration=%1:sample_rate=48000").arg(kClipSeconds) << "-ac"
             << "2";
    }
    args << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    return path.toStdString();
}

void Truncate(const std::string& path, double part) {
    const QFileInfo info(QString::fromStdString(path));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(info.size() * part)), 0);
}

void Overwrite(const std::string& path) {
    // In place, same size: noise where the media was, from the first block on.
    const QFileInfo info(QString::fromStdString(path));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string noise(static_cast<size_t>(info.size()), '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

struct Change {
    const char* name;
    std::function<void(const std::string& playing, const std::string& other)> apply;
};

const Change kChanges[] = {
    {"deleted", [](const std::string& playing, const std::string&) { ASSERT_EQ(::unlink(playing.c_str()), 0); }},
    {"cut to a third", [](const std::string& playing, const std::string&) { Truncate(playing, 1.0 / 3); }},
    {"emptied", [](const std::string& playing, const std::string&) { Truncate(playing, 0); }},
    {"overwritten", [](const std::string& playing, const std::string&) { Overwrite(playing); }},
    {"replaced by another file",
     [](const std::string& playing, const std::string& other) {
         ASSERT_EQ(::rename(other.c_str(), playing.c_str()), 0);
     }},
};

TEST(ChangingFileTest, EndsItsPlayWithExactlyOneNotification) {
    ASSERT_FALSE(MediaClips().empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool video : {false, true}) {
        const QString extension = video ? ".mpg" : ".wav";
        const std::string original = MakeClip(dir.filePath("original" + extension), video);
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(change.name) + (video ? ", video" : ", sound"));
            const std::string playing = dir.filePath("playing" + extension).toStdString();
            const std::string other = dir.filePath("other" + extension).toStdString();
            QFile::remove(QString::fromStdString(playing));
            ASSERT_TRUE(QFile::copy(QString::fromStdString(original), QString::fromStdString(playing)));
            QFile::remove(QString::fromStdString(other));
            ASSERT_TRUE(QFile::copy(QString::fromStdString(original), QString::fromStdString(other)));

            TMediaPlayer player(CreateMpvBackend());
            QSignalSpy notified(&player, &TMediaPlayer::Notify);
            player.FileName = playing;
            player.Open();
            player.Play();
            ProcessEventsFor(300);
            ASSERT_EQ(notified.count(), 0) << "ended before the change";
            change.apply(playing, other);

            // However it ends (cut short, failed, or played out from what the
            // engine still holds), it ends once.
            EXPECT_TRUE(ProcessEventsUntil([&] { return notified.count() >= 1; }, (kClipSeconds + 10) * 1000))
                << "no end of play";
            ProcessEventsFor(500);
            EXPECT_EQ(notified.count(), 1);
            player.Close();
            ProcessEventsFor(100);
            EXPECT_EQ(notified.count(), 1) << "Close after the end notified again";

            // The player is still good for the next clip.
            player.FileName = original;
            player.Open();
            EXPECT_TRUE(player.IsOpen());
            player.Close();
        }
    }
}

// A file still being copied while it plays (a share synced for a shop's
// screen) plays to its end as its bytes come, as in mpv, and does not end at
// the bytes there when it was opened.
TEST(ChangingFileTest, AFileThatGrowsWhileItPlaysPlaysToItsEnd) {
    ASSERT_FALSE(MediaClips().empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "sound");
        const QString extension = video ? ".mpg" : ".wav";
        const std::string whole = MakeClip(dir.filePath("whole" + extension), video);
        QFile source(QString::fromStdString(whole));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const std::string growing = dir.filePath("growing" + extension).toStdString();
        QFile copy(QString::fromStdString(growing));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        // A quarter there when it opens; the rest in tenths, each 150 ms
        // after the last: faster than the clip plays, slower than it is read.
        qsizetype written = bytes.size() / 4;
        ASSERT_EQ(copy.write(bytes.first(written)), written);
        copy.flush();

        // The copy goes on while the player opens the file, as a copy does.
        QTimer copying;
        QObject::connect(&copying, &QTimer::timeout, [&] {
            const qsizetype chunk = std::min<qsizetype>(bytes.size() - written, bytes.size() / 10 + 1);
            copy.write(bytes.mid(written, chunk));
            copy.flush();
            written += chunk;
            if (written >= bytes.size()) copying.stop();
        });
        copying.start(150);
        TMediaPlayer player(CreateMpvBackend());
        QSignalSpy notified(&player, &TMediaPlayer::Notify);
        player.FileName = growing;
        ASSERT_NO_THROW(player.Open());
        player.Play();
        ASSERT_TRUE(ProcessEventsUntil([&] { return notified.count() >= 1; }, (kClipSeconds + 10) * 1000));
        EXPECT_EQ(player.EndFailure(), "");
        EXPECT_NEAR(player.EndedAt(), kClipSeconds * 1000, 200);
        player.Close();
    }
}

}  // namespace
}  // namespace kestrovane::test
