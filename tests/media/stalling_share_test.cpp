// The media player over a share that stalls and comes back, or that is slow.
// The test program stands in for the C library's reads (pread): a read of a
// file under the share's folder waits while the test holds the share, or
// takes its time at the share's rate. The engine must never wait on it with
// the window, never leave a thread behind for good, and play on when the
// share answers again.

// The C library's checked inline reads would stand in the way of ours.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"
#include "platform/exceptions.h"

namespace kestrovane::test {
namespace {

// What the reads of the share wait on. Outlives every thread that may still
// wait in a read.
struct Share {
    std::mutex mutex;
    std::condition_variable released;
    std::string folder;
    bool holding = false;
    double bytesPerSecond = 0;  // 0: as fast as the disk
    int waiting = 0;
    int windowReads = 0;
    pthread_t window{};
};

std::atomic<bool> shareActive{false};

Share& TheShare() {
    static auto* share = new Share;
    return *share;
}

std::string PathOf(int fd) {
    char link[PATH_MAX + 1] = {};
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(name.c_str(), link, PATH_MAX);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

// Waits as the share makes a read of fd wait.
void Reach(int fd, size_t bytes) {
    if (!shareActive.load()) return;
    Share& share = TheShare();
    const std::string path = PathOf(fd);
    std::unique_lock lock(share.mutex);
    if (share.folder.empty() || path.compare(0, share.folder.size() + 1, share.folder + "/") != 0) return;
    if (pthread_equal(pthread_self(), share.window) != 0) ++share.windowReads;
    ++share.waiting;
    share.released.wait(lock, [&share] { return !share.holding; });
    --share.waiting;
    if (share.bytesPerSecond > 0) {
        const auto time = std::chrono::duration<double>(static_cast<double>(bytes) / share.bytesPerSecond);
        lock.unlock();
        std::this_thread::sleep_for(time);
    }
}

// A folder of clips on the share, held or slowed while the test says so.
class ShareFolder {
public:
    ShareFolder() {
        Share& share = TheShare();
        const std::lock_guard lock(share.mutex);
        share.folder = dir_.path().toStdString();
        share.window = pthread_self();
        share.windowReads = 0;
        shareActive = true;
    }
    ~ShareFolder() {
        Release();
        Slow(0);
        shareActive = false;
    }
    std::string Path() const { return dir_.path().toStdString(); }
    void Hold() {
        Set([](Share& share) { share.holding = true; });
    }
    void Release() {
        Set([](Share& share) { share.holding = false; });
        TheShare().released.notify_all();
    }
    void Slow(double bytesPerSecond) {
        Set([bytesPerSecond](Share& share) { share.bytesPerSecond = bytesPerSecond; });
    }
    bool SomeReadWaits() {
        Share& share = TheShare();
        const std::lock_guard lock(share.mutex);
        return share.waiting > 0;
    }
    int WindowReads() {
        Share& share = TheShare();
        const std::lock_guard lock(share.mutex);
        return share.windowReads;
    }

private:
    template <class Change>
    void Set(Change change) {
        Share& share = TheShare();
        const std::lock_guard lock(share.mutex);
        change(share);
    }
    QTemporaryDir dir_;
};

int Threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// The names of the process's threads, for a failure's message.
std::string ThreadNames() {
    std::string names;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm("/proc/self/task/" + task.toStdString() + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// A tone of seconds as a WAV file at path (48 kHz stereo: 192 kB a second).
void MakeTone(const std::string& path, int seconds) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=330:sample_rate=48000:duration=" + QString::number(seconds), "-ac", "2",
                            "-c:a", "pcm_s16le", QString::fromStdString(path)});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
}

class StallingShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(MediaClips().empty());
        player = std::make_unique<TMediaPlayer>(CreateMpvBackend());
        window_ = VideoWindow();
        if (window_) player->SetDisplay(window_.get());
        notified = std::make_unique<QSignalSpy>(player.get(), &TMediaPlayer::Notify);
        tone = share.Path() + "/tone.wav";
        MakeTone(tone, 6);
        // mpv starts its threads (outputs, decoders) with the first clip: a
        // clip played first settles what the engine holds.
        Play(Clip("mp4").path);
        baseline = SettledThreads();
        baselineNames = ThreadNames();
        notified->clear();
    }
    void TearDown() override {
        notified.reset();
        player.reset();
        window_.reset();
    }

    // Opens and plays path to its end.
    void Play(const std::string& path) {
        const int before = notified->count();
        player->FileName = path;
        ASSERT_NO_THROW(player->Open());
        player->Play();
        ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() > before; }, 15000)) << path;
        EXPECT_EQ(player->EndFailure(), "") << path;
        player->Close();
    }
    // Opens path; the error the Open raised, empty when it opened.
    std::string OpenError(const std::string& path) {
        player->FileName = path;
        try {
            player->Open();
        } catch (const EMCIDeviceError& error) {
            return error.what();
        }
        return {};
    }
    // The threads once a clip of sound from elsewhere has played and the
    // engine has let go of it: what the engine holds then, whatever played
    // before.
    int SettledThreads() {
        PlayAndLetGo(Clip("wav").path);
        // mpv lets go on its own threads: the count is read once it holds.
        int threads = Threads();
        for (int steady = 0, round = 0; steady < 5 && round < 100; ++round) {
            ProcessEventsFor(100);
            const int now = Threads();
            steady = now == threads ? steady + 1 : 0;
            threads = now;
        }
        return threads;
    }
    // A clip that played to its end stays open at its end after its Close,
    // for a Load that follows it without a gap; one opened and closed
    // unplayed is let go of. Whether the play's Close came before or after
    // mpv reached the end must not change the count.
    void PlayAndLetGo(const std::string& path) {
        Play(path);
        player->FileName = path;
        ASSERT_NO_THROW(player->Open());
        player->Close();
    }
    // The threads come back to where they were once the share answers.
    void ExpectThreadsBack() {
        PlayAndLetGo(Clip("wav").path);
        EXPECT_TRUE(ProcessEventsUntil([&] { return Threads() <= baseline; }, 10000))
            << Threads() << " threads (" << ThreadNames() << "), " << baseline << " before (" << baselineNames << ")";
    }

    ShareFolder share;
    std::string tone;
    std::unique_ptr<TMediaPlayer> player;
    std::unique_ptr<QSignalSpy> notified;
    int baseline = 0;
    std::string baselineNames;

private:
    std::unique_ptr<QWidget> window_;
};

TEST_F(StallingShareTest, AnOpeningThatStallsFailsInItsBoundWhileTheWindowLives) {
    share.Hold();
    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(50);
    QElapsedTimer clock;
    clock.start();
    const std::string error = OpenError(tone);
    EXPECT_NE(error.find("Cannot open " + tone + ": it does not answer"), std::string::npos) << error;
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GT(ticks, 20) << "the window waited with the opening";
    EXPECT_FALSE(player->IsOpen());

    // The share answers again: its thread goes, and the file plays.
    share.Release();
    ExpectThreadsBack();
    Play(tone);
    EXPECT_NEAR(player->EndedAt(), 6000, 100);
    EXPECT_EQ(share.WindowReads(), 0);
}

TEST_F(StallingShareTest, APlayWhoseShareStallsEndsAsFailedAndTheNextClipPlays) {
    player->FileName = tone;
    ASSERT_NO_THROW(player->Open());
    player->Play();
    ProcessEventsFor(500);
    share.Hold();
    ASSERT_TRUE(ProcessEventsUntil([&] { return notified->count() >= 1; }, 20000)) << "never given up";
    EXPECT_EQ(player->EndFailure().rfind("it does not answer", 0), 0u) << player->EndFailure();
    EXPECT_GT(player->EndedAt(), 300);
    player->Close();

    // The same core plays a clip from elsewhere at once.
    Play(Clip("mp4").path);
    share.Release();
    ExpectThreadsBack();
    Play(tone);
}

TEST_F(StallingShareTest, AFileWhoseCallStillWaitsIsRefusedAtOnceAndNoThreadPilesUp) {
    share.Hold();
    EXPECT_NE(OpenError(tone), "");
    std::vector<int> threads;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const std::string error = OpenError(tone);
        EXPECT_NE(error.find("it does not answer"), std::string::npos) << error;
        EXPECT_LT(clock.elapsed(), 1000) << "round " << round << " waited for the share again";
        // A clip from elsewhere plays in between, as in a playlist.
        threads.push_back(SettledThreads());
    }
    EXPECT_LE(threads.back(), threads.front()) << "threads grew round by round";
    EXPECT_TRUE(share.SomeReadWaits());
    share.Release();
    ExpectThreadsBack();
    Play(tone);
}

TEST_F(StallingShareTest, WithdrawnWhileItsShareStallsTheOpeningGoesAtOnce) {
    share.Hold();
    QTimer::singleShot(300, player.get(), [this] { player->Close(); });
    QElapsedTimer clock;
    clock.start();
    player->FileName = tone;
    EXPECT_THROW(player->Open(), EAbort);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(player->IsOpen());
    Play(Clip("mp3").path);
    share.Release();
    ExpectThreadsBack();
}

// Slower than a disk, but faster than the clip plays: waiting for data is
// not standing still.
TEST_F(StallingShareTest, AShareJustFasterThanTheClipPlaysItToItsEnd) {
    share.Slow(260000);
    Play(tone);
    EXPECT_NEAR(player->EndedAt(), 6000, 100);
}

}  // namespace
}  // namespace kestrovane::test

// The stand-ins for the C library's reads; every other read passes through.
extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(::dlsym(RTLD_NEXT, "pread"));
    kestrovane::test::Reach(fd, count);
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t, off64_t)>(::dlsym(RTLD_NEXT, "pread64"));
    kestrovane::test::Reach(fd, count);
    return real(fd, buffer, count, offset);
}
}
