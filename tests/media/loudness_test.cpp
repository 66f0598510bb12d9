// Every clip as loud as mpv makes it through the same sound server, though
// the engine's output stays stereo for every clip: a mono, a stereo and a
// 5.1 tone of one sample level, each played by the media player and by the
// mpv command (its defaults, the same output), and the sink's monitor
// recorded. Runs through a real server with a null sink, its monitor named
// "null.monitor" (with_audio_server.py starts one and names the output in
// KESTROVANE_AO).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "support/event_loop.h"

namespace kestrovane::test {
namespace {

constexpr int kRate = 48000;
constexpr int kSecondBytes = kRate * 2 * 4;  // stereo, 32-bit float
constexpr double kClipSeconds = 2.0;

// A recording of the null sink's monitor, as stereo floating point samples,
// into a file (a pipe left unread would hold the recorder up).
class MonitorRecording {
public:
    explicit MonitorRecording(const QString& path) : path_(path) {
        recorder_.setStandardOutputFile(path);
        recorder_.start("parec", {"--device=null.monitor", "--format=float32le", "--rate=" + QString::number(kRate),
                                  "--channels=2", "--raw", "--latency-msec=20"});
        started_ = recorder_.waitForStarted(10000);
        // The recorder takes a second or more to start delivering.
        started_ = started_ && ProcessEventsUntil([&] { return Bytes() >= kSecondBytes; }, 30000);
    }
    ~MonitorRecording() { Stop(); }
    bool Started() const { return started_; }
    qint64 Bytes() const { return QFile(path_).size(); }
    // Records on until another interval of ms has come in.
    bool RecordFor(int ms) {
        const qint64 until = Bytes() + static_cast<qint64>(kSecondBytes) * ms / 1000;
        return ProcessEventsUntil([&] { return Bytes() >= until; }, 30000);
    }
    // Ends the recording; its samples, left and right in turn.
    std::vector<float> Stop() {
        if (recorder_.state() != QProcess::NotRunning) {
            recorder_.kill();
            recorder_.waitForFinished(10000);
        }
        QFile file(path_);
        std::vector<float> samples;
        if (!file.open(QIODevice::ReadOnly)) return samples;
        const QByteArray bytes = file.readAll();
        samples.resize(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QString path_;
    QProcess recorder_;
    bool started_ = false;
};

struct Level {
    double left = -200;
    double right = -200;
    double seconds = 0;
};

double Decibels(double sumOfSquares, size_t count) {
    return sumOfSquares > 0 ? 10 * std::log10(sumOfSquares / static_cast<double>(count)) : -200;
}

// The RMS level of each channel, in dBFS, over the tone's steady stretch: from
// its first sound to its last, less a quarter of a second at either end.
Level LevelOf(const std::vector<float>& samples) {
    const size_t frames = samples.size() / 2;
    size_t first = frames;
    size_t last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[2 * i]) > 1e-3 || std::fabs(samples[2 * i + 1]) > 1e-3) {
            first = std::min(first, i);
            last = i;
        }
    }
    const size_t trim = kRate / 4;
    Level level;
    if (first == frames || last < first + 3 * trim) return level;
    double left = 0;
    double right = 0;
    for (size_t i = first + trim; i < last - trim; ++i) {
        left += static_cast<double>(samples[2 * i]) * samples[2 * i];
        right += static_cast<double>(samples[2 * i + 1]) * samples[2 * i + 1];
    }
    const size_t count = last - first - 2 * trim;
    level.left = Decibels(left, count);
    level.right = Decibels(right, count);
    level.seconds = static_cast<double>(count) / kRate;
    return level;
}

struct Tone {
    const char* name;
    // ffmpeg's pan filter from the one sine to the clip's channels.
    const char* pan;
};

// One sine, 10 % of full scale (-20 dBFS at its peaks), on every channel.
const Tone kTones[] = {
    {"mono", "mono|c0=c0"},
    {"stereo", "stereo|c0=c0|c1=c0"},
    {"5.1", "5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0"},
};
// The tone's RMS level on a channel that carries it at unity.
const double kToneLevel = 20 * std::log10(0.1 / std::sqrt(2.0));

class LoudnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        audioOut_ = qgetenv("KESTROVANE_AO");
        ASSERT_TRUE(audioOut_ == "pulse" || audioOut_ == "pipewire")
            << "plays through a real sound server: run through with_audio_server.py, which names its output in "
               "KESTROVANE_AO";
    }

    std::string Make(const Tone& tone) {
        const QString path = folder_.path() + "/" + QString(tone.name).replace('.', '_') + ".wav";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100:duration=" + QString::number(kClipSeconds), "-af",
                                QString("volume=0.8,pan=") + tone.pan, "-c:a", "pcm_s16le", path});
        if (!ffmpeg.waitForStarted(10000) || !ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            ADD_FAILURE() << "ffmpeg could not make the " << tone.name
                          << " clip: " << ffmpeg.readAllStandardError().toStdString();
        }
        return path.toStdString();
    }

    // What the media player makes of the clip on the monitor.
    Level Ours(const std::string& clip, const QString& name) {
        MonitorRecording recording(folder_.path() + "/ours-" + name + ".raw");
        if (!recording.Started()) {
            ADD_FAILURE() << "the sink's monitor could not be recorded (parec)";
            return {};
        }
        TMediaPlayer player(CreateMpvBackend());
        QSignalSpy notified(&player, &TMediaPlayer::Notify);
        player.FileName = clip;
        EXPECT_NO_THROW(player.Open());
        player.Play();
        EXPECT_TRUE(ProcessEventsUntil([&] { return notified.count() > 0; }, 30000));
        EXPECT_EQ(player.EndFailure(), "");
        // The end is told once the last samples are with the output, which
        // plays them after.
        EXPECT_TRUE(recording.RecordFor(800));
        player.Close();
        return LevelOf(recording.Stop());
    }

    // What mpv with its defaults makes of it through the same output.
    Level Mpv(const std::string& clip, const QString& name) {
        MonitorRecording recording(folder_.path() + "/mpv-" + name + ".raw");
        if (!recording.Started()) {
            ADD_FAILURE() << "the sink's monitor could not be recorded (parec)";
            return {};
        }
        QProcess mpv;
        mpv.start("mpv", {"--no-config", "--ao=" + QString(audioOut_), "--vo=null", "--really-quiet",
                          QString::fromStdString(clip)});
        EXPECT_TRUE(mpv.waitForStarted(10000)) << "the mpv command is needed to compare with";
        EXPECT_TRUE(ProcessEventsUntil([&] { return mpv.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(mpv.exitCode(), 0) << mpv.readAllStandardError().toStdString();
        EXPECT_TRUE(recording.RecordFor(300));
        return LevelOf(recording.Stop());
    }

    QTemporaryDir folder_;
    QByteArray audioOut_;
};

TEST_F(LoudnessTest, MonoStereoAnd51AreAsLoudAsInMpv) {
    for (const Tone& tone : kTones) {
        SCOPED_TRACE(std::string(tone.name) + " clip, mpv's " + audioOut_.toStdString() + " output");
        const std::string clip = Make(tone);
        const Level mpv = Mpv(clip, tone.name);
        const Level ours = Ours(clip, tone.name);
        // The whole tone was heard, and not as silence or noise: within a
        // few dB of its own level (the servers fold 5.1 anywhere from that
        // level to 9 dB above it).
        for (const Level& level : {mpv, ours}) {
            EXPECT_GT(level.seconds, kClipSeconds - 0.7);
            EXPECT_NEAR(level.left, kToneLevel + 3, 7);
        }
        EXPECT_NEAR(ours.left, mpv.left, 0.5) << "left speaker: ours " << ours.left << " dBFS, mpv " << mpv.left;
        EXPECT_NEAR(ours.right, mpv.right, 0.5) << "right speaker: ours " << ours.right << " dBFS, mpv " << mpv.right;
    }
}

// A mono and a stereo clip of one sample level: the stereo clip comes out
// at that level, as it is, and the mono one at it too through the pulse
// output, which hands mono to the server as mono; the pipewire output hands
// it as a centre channel, which PipeWire spreads 3 dB louder.
TEST_F(LoudnessTest, MonoIsAsLoudAsStereo) {
    const double monoAbove = audioOut_ == "pipewire" ? 10 * std::log10(2.0) : 0;
    const Level stereo = Ours(Make(kTones[1]), "stereo");
    const Level mono = Ours(Make(kTones[0]), "mono");
    EXPECT_NEAR(stereo.left, kToneLevel, 0.5);
    EXPECT_NEAR(stereo.right, kToneLevel, 0.5);
    EXPECT_NEAR(mono.left, stereo.left + monoAbove, 0.5) << "mono " << mono.left << " dBFS, stereo " << stereo.left;
    EXPECT_NEAR(mono.right, stereo.right + monoAbove, 0.5);
}

}  // namespace
}  // namespace kestrovane::test
