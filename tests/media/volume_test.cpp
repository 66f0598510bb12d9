// The volume as it is heard: every clip sounds at the level set from its
// very first sample, on an engine that has played nothing yet, and on the
// second core that primes the clip after one with video (where a window
// system draws). What the sound server's null sink plays is recorded from
// its monitor, as a user's desktop would play it (the test runs through
// with_audio_server.py, which starts the server).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"

namespace kestrovane::test {
namespace {

constexpr int kRate = 44100;          // the null sink's own rate, recorded as it is
constexpr int kWindow = kRate / 100;  // 10 ms: four periods of the clips' 440 Hz tone
constexpr int kSilent = 40;           // below this a sample is silence (the tone at full peaks near 4000)
constexpr int kLowVolume = 50;

// What the null sink plays, as 16-bit mono samples at kRate. A stream of
// silence keeps the sink running, so the recording goes on between clips.
class SinkRecording {
public:
    SinkRecording() {
        keep_.setStandardInputFile("/dev/zero");
        keep_.setStandardOutputFile(QProcess::nullDevice());
        keep_.start("pacat", {"--raw", "--format=s16le", "--rate=" + QString::number(kRate), "--channels=1"});
        recorder_.start("parec", {"--device=null.monitor", "--format=s16le", "--rate=" + QString::number(kRate),
                                  "--channels=1", "--raw", "--latency-msec=20"});
    }
    ~SinkRecording() {
        for (QProcess* process : {&recorder_, &keep_}) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
    // The recorder runs and delivers (it takes a second or more to start).
    bool Started() {
        return keep_.waitForStarted(10000) && recorder_.waitForStarted(10000) &&
               ProcessEventsUntil([&] { return Take() >= static_cast<size_t>(kRate); }, 30000);
    }
    // Takes in what the recorder has delivered; how many samples there are.
    size_t Take() {
        bytes_ += recorder_.readAllStandardOutput();
        return bytes_.size() / 2;
    }
    std::vector<int> Samples(size_t from, size_t to) const {
        std::vector<int> samples;
        for (size_t i = from; i < to; ++i) {
            int16_t sample = 0;
            std::memcpy(&sample, bytes_.constData() + 2 * i, 2);
            samples.push_back(sample);
        }
        return samples;
    }
    // Waits until the last 300 ms recorded are silent: whatever played has
    // been heard to its end. The number of samples then.
    size_t AfterSilence() {
        const size_t quiet = kRate * 3 / 10;
        size_t count = 0;
        const bool silent = ProcessEventsUntil(
            [&] {
                count = Take();
                if (count < quiet) return false;
                const std::vector<int> last = Samples(count - quiet, count);
                return std::all_of(last.begin(), last.end(), [](int s) { return std::abs(s) < kSilent; });
            },
            20000);
        EXPECT_TRUE(silent) << "the sink never fell silent";
        return count;
    }

private:
    QProcess keep_;
    QProcess recorder_;
    QByteArray bytes_;
};

// The loudest sample of each 10 ms window that sounds.
std::vector<int> WindowPeaks(const std::vector<int>& samples) {
    std::vector<int> peaks;
    for (size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
        int peak = 0;
        for (size_t i = start; i < start + kWindow; ++i) peak = std::max(peak, std::abs(samples[i]));
        if (peak >= kSilent) peaks.push_back(peak);
    }
    return peaks;
}

int Median(std::vector<int> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Opens and plays clip (with next prepared to follow), and waits for the
// end of its play.
void PlayToEnd(TMediaPlayer& player, QSignalSpy& notified, const MediaClip& clip, const std::string& next = {}) {
    SCOPED_TRACE(clip.format);
    const int before = notified.count();
    player.FileName = clip.path;
    ASSERT_NO_THROW(player.Open());
    if (!next.empty()) player.SetNext(next);
    player.Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified.count() > before; }, 15000));
    EXPECT_EQ(player.EndFailure(), "");
}

TEST(VolumeTest, EveryClipSoundsAtTheSetLevelFromItsFirstSample) {
    ASSERT_FALSE(MediaClips().empty());
    ASSERT_FALSE(qgetenv("PULSE_SERVER").isEmpty())
        << "this test listens to a sound server's null sink: run it through tests/media/with_audio_server.py";
    SinkRecording recording;
    ASSERT_TRUE(recording.Started()) << "parec and pacat (pulseaudio-utils) record the null sink's monitor";
    auto window = VideoWindow();
    TMediaPlayer player(CreateMpvBackend());
    if (window) player.SetDisplay(window.get());
    QSignalSpy notified(&player, &TMediaPlayer::Notify);

    // Set before the engine has played anything: the first clip's first
    // sample is heard at it. Then a clip with video, and the one primed to
    // follow it (on the second core where video is drawn).
    player.SetVolume(kLowVolume);
    const size_t lowFrom = recording.AfterSilence();
    PlayToEnd(player, notified, Clip("long wav"));
    player.Close();
    PlayToEnd(player, notified, Clip("mp4"), Clip("avi").path);
    PlayToEnd(player, notified, Clip("avi"));
    player.Close();
    const size_t lowTo = recording.AfterSilence();

    // The same tone as the file has it, to measure against.
    player.SetVolume(100);
    PlayToEnd(player, notified, Clip("long wav"));
    player.Close();
    const size_t fullTo = recording.AfterSilence();

    const std::vector<int> low = recording.Samples(lowFrom, lowTo);
    const std::vector<int> lowPeaks = WindowPeaks(low);
    const std::vector<int> fullPeaks = WindowPeaks(recording.Samples(lowTo, fullTo));
    // The plays are heard (1.5 + 0.4 + 0.4 s, then 1.5 s; a change primed
    // on the second core sounds the two clips together for a moment).
    ASSERT_GE(lowPeaks.size(), 150u) << "the plays at the low volume were hardly heard";
    ASSERT_GE(fullPeaks.size(), 100u) << "the play at full volume was hardly heard";
    const int lowLevel = Median(lowPeaks);
    const int fullLevel = Median(fullPeaks);
    // mpv's volume is a loudness: its gain is the cube of the fraction.
    const double gain = static_cast<double>(kLowVolume) / 100;
    EXPECT_NEAR(lowLevel, fullLevel * gain * gain * gain, fullLevel * gain * gain * gain * 0.25)
        << "full " << fullLevel << ", at " << kLowVolume << "%: " << lowLevel;
    // Not one sample anywhere near the full volume (eight times the level
    // set): no clip starts at the full volume and is turned down after, on
    // either core. Two clips at the level set may sound together for a
    // moment at a change, up to twice the level.
    const int loudest = *std::max_element(lowPeaks.begin(), lowPeaks.end());
    EXPECT_LE(loudest, lowLevel * 2.5) << "a sample at " << loudest << " where the level set is " << lowLevel
                                       << " and the full one " << fullLevel;
}

}  // namespace
}  // namespace kestrovane::test
