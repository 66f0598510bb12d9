// Broken and hostile playlist entries played through the real form and the
// real media engine: each gives a clear notice naming the entry, at once, with
// no hang, no crash and no network access, and playback goes on by itself
// with the next entry.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <fstream>
#include <random>
#include <sstream>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "media_clips.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// A local TCP port that counts the connections made to it.
class Listener {
public:
    // The port stays 0 in the zeroed address, so the system picks a free one and getsockname reads
    // it back. Test runs side by side then don't fight over a fixed number.
    Listener() {
        // Non-blocking, so that Connections can empty the queue without waiting; close-on-exec, so
        // that a child process doesn't keep the port open.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no local port to listen on";
        }
        // The port comes back in network byte order and has to be turned round before it is
        // written into a URL.
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int Port() const { return port_; }
    // Takes whatever connections are waiting and returns the total so far. The system completes a
    // connection to a listening socket before it is accepted, so one made during playback is still
    // counted when asked for at the end.
    int Connections() {
        while (true) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // With the queue empty, the non-blocking accept4 fails at once, which ends the loop.
            if (client < 0) return connections_;
            ::close(client);
            ++connections_;
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int connections_ = 0;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Error demands a notice; ErrorOrPlays also accepts an entry that plays, for input whose damage
// may still leave it decodable.
enum class Expect { Error, ErrorOrPlays };

// The name picks the branch in MakeEntry and, with its punctuation replaced, names the test.
struct BadEntry {
    const char* name;
    Expect expect;
};

class BadInputTest : public FormTest, public ::testing::WithParamInterface<BadEntry> {
protected:
    // Makes the entry the case names; returns the playlist text for it.
    std::string MakeEntry(const std::string& name, int port) {
        const std::string good = ReadBytes(Clip("mp4").path);
        if (name == "random bytes") {
            // A fixed seed gives the same bytes on every run, so a failure can be repeated.
            std::mt19937 random(7);
            std::string bytes(64 * 1024, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            WriteFile("random.mp4", bytes);
            return PathOf("random.mp4");
        }
        if (name == "empty file") {
            WriteFile("empty.wav", "");
            return PathOf("empty.wav");
        }
        if (name == "truncated") {
            // Keeps the first third only: a clip of 30000 bytes is cut to 10000.
            WriteFile("truncated.mp4", good.substr(0, good.size() / 3));
            return PathOf("truncated.mp4");
        }
        if (name == "bit-flipped") {
            std::string bytes = good;
            std::mt19937 random(11);
            // One flip for every 50 bytes, so 200 flips in a clip of 10000, each turning a single
            // bit at a drawn place. The file keeps its length, and it may or may not still play.
            for (size_t i = 0; i < bytes.size() / 50; ++i) bytes[random() % bytes.size()] ^= 1 << (random() % 8);
            WriteFile("flipped.mp4", bytes);
            return PathOf("flipped.mp4");
        }
        if (name == "folder") {
            ::mkdir(PathOf("clips.mp4").c_str(), 0755);
            return PathOf("clips.mp4");
        }
        // Nobody writes to this pipe, so a plain blocking open for reading would wait forever. The
        // case shows that the entry is turned down without such a wait.
        if (name == "fifo") {
            ::mkfifo(PathOf("pipe.wav").c_str(), 0644);
            return PathOf("pipe.wav");
        }
        if (name == "unreadable") {
            WriteFile("locked.mp4", good);
            ::chmod(PathOf("locked.mp4").c_str(), 0);
            return PathOf("locked.mp4");
        }
        // The clip named inside is a good one, so an error here shows that the list itself is
        // refused rather than followed.
        if (name == "m3u naming a clip") {
            WriteFile("list.m3u", "#EXTM3U\n" + Clip("wav").path + "\n");
            return PathOf("list.m3u");
        }
        // The address leads to the test's own Listener, so an attempt to fetch it is counted and
        // never leaves the machine.
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4";
        if (name == "m3u naming a url") {
            WriteFile("net.m3u", "#EXTM3U\n" + url + "\n");
            return PathOf("net.m3u");
        }
        if (name == "hls naming a url") {
            WriteFile("net.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + url + "\n#EXT-X-ENDLIST\n");
            return PathOf("net.m3u8");
        }
        if (name == "edl file naming a clip") {
            WriteFile("list.edl", "# mpv EDL v0\n" + Clip("wav").path + "\n");
            return PathOf("list.edl");
        }
        if (name == "edl file naming a url") {
            WriteFile("net.edl", "# mpv EDL v0\n" + url + "\n");
            return PathOf("net.edl");
        }
        if (name == "missing file") return PathOf("gone.mp3");
        if (name == "empty entry") return "";
        const std::string local = "127.0.0.1:" + std::to_string(port);
        if (name == "http url") return "http://" + local + "/clip.mp4";
        if (name == "https url") return "https://" + local + "/clip.mp4";
        if (name == "rtsp url") return "rtsp://" + local + "/clip";
        if (name == "file url") return "file://" + Clip("wav").path;
        if (name == "ytdl") return "ytdl://" + local;
        // This entry and the "lavf", "edl" and "memory" ones need no network, so the connection
        // count can't catch them; the notice they must give does.
        if (name == "av protocol") return "av://lavfi:sine=frequency=440:duration=1";
        if (name == "lavfi protocol") return "lavf://lavfi:testsrc";
        if (name == "edl") return "edl://" + Clip("wav").path;
        if (name == "memory") return "memory://RIFF";
        if (name == "double slash host") return "//" + local + "/clip.mp4";
        // Catches a name in the list of cases that has no branch here, which would otherwise be
        // tested as an empty entry.
        ADD_FAILURE() << "no such case " << name;
        return "";
    }
};

TEST_P(BadInputTest, GivesAClearErrorAtOnceAndPlaybackGoesOnAfter) {
    const BadEntry& entry = GetParam();
    // Made before the entry, which needs its port, and kept to the end of the test, where its
    // connections are counted.
    Listener listener;
    const std::string bad = MakeEntry(entry.name, listener.Port());
    state.Playlist.Clear();
    state.Playlist.Add(bad);
    // Long enough to be open still when the test looks (a short clip of
    // sound is over, to the player, once its samples are with the output).
    const std::string good = Clip("long wav").path;
    state.Playlist.Add(good);
    TKestrovane& kestrovane = MakeFormWithMpv();

    QElapsedTimer clock;
    clock.start();
    kestrovane.Guarded(&TKestrovane::Play1Click);
    // The next entry (a good clip) is open once the bad one is passed.
    ProcessEventsUntil([&] { return kestrovane.MediaPlayer1->FileName != bad; }, 15000);
    // The wait above may last 15 seconds, so this tighter limit is what fails a slow opening.
    EXPECT_LT(clock.elapsed(), 10000) << "opening the entry took too long";

    if (prompts.notices.empty() && entry.expect == Expect::ErrorOrPlays) {
        // It played (a damaged file can still be decodable): the next entry followed.
        EXPECT_EQ(kestrovane.MediaPlayer1->FileName, good);
    } else {
        ASSERT_EQ(prompts.notices.size(), 1u)
            << "not one notice for the entry: " << ::testing::PrintToString(prompts.notices);
        const std::string& notice = prompts.notices.front();
        std::cout << "[ notice ] " << notice << "\n";
        // The empty entry has nothing to be named by, and a search for empty text succeeds in any
        // notice.
        if (!bad.empty()) {
            EXPECT_NE(notice.find(bad), std::string::npos) << notice;
        }
        // Playback went on with the next entry at once, with no box to dismiss.
        EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
        EXPECT_TRUE(state.Playing);
        EXPECT_TRUE(kestrovane.MediaPlayer1->IsOpen());
        EXPECT_EQ(kestrovane.MediaPlayer1->FileName, good);
        // The good clip is the second of two, at index 1, yet PlayIndex reads 0: it fits an index
        // that already points at the entry to come and has wrapped round to the start.
        EXPECT_EQ(state.PlayIndex, 0);
    }
    // "Stop" leaves playback stopped, with nothing to report.
    kestrovane.Guarded(&TKestrovane::Stop1Click);
    EXPECT_FALSE(state.Playing);
    EXPECT_FALSE(kestrovane.MediaPlayer1->IsOpen());
    EXPECT_TRUE(prompts.errors.empty());
    // Leaves time for a late connection to arrive before the count is read.
    ProcessEventsFor(200);
    EXPECT_EQ(listener.Connections(), 0) << "the entry reached out to the network";
}

// A fixture name of its own, because gtest doesn't let TEST_F and TEST_P share one test suite. It
// takes no parameter, so GetParam must not be called here.
class NothingToPlayTest : public BadInputTest {};

// A list whose every entry ends at once must not spin: after a whole pass in
// which nothing played, playback stops with a clear message.
TEST_F(NothingToPlayTest, AListThatPlaysNothingStopsAfterOnePass) {
    state.Playlist.Clear();
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // 0.00002 seconds at 44100 samples a second is 0.88 of a sample, so each file is a proper
        // clip with next to no sound in it.
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100", "-frames:a", "1", "-t", "0.00002",
                                QString::fromStdString(PathOf(name))});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        state.Playlist.Add(PathOf(name));
    }
    TKestrovane& kestrovane = MakeFormWithMpv();
    int opens = 0;
    QObject::connect(kestrovane.MediaPlayer1, &TMediaPlayer::Notify, &kestrovane, [&] { ++opens; });

    kestrovane.Guarded(&TKestrovane::Play1Click);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !state.Playing; }, 10000)) << "still going after " << opens;
    // Playback that started again by itself after stopping would show in the counts below.
    ProcessEventsFor(300);
    EXPECT_TRUE(prompts.errors.empty());
    ASSERT_EQ(prompts.notices.size(), 1u);
    std::cout << "[ notice ] " << prompts.notices.front() << "\n";
    EXPECT_NE(prompts.notices.front().find("Playback stopped"), std::string::npos);
    // One pass over the three clips, with room for one Notify more; a list that went round twice
    // would exceed it.
    EXPECT_LE(opens, 4) << "more than one pass";
    EXPECT_FALSE(kestrovane.MediaPlayer1->IsOpen());
}

// Running as root, a file without permissions is still readable: the entry
// then plays, which is what a readable file must do.
const Expect kUnreadable = ::geteuid() == 0 ? Expect::ErrorOrPlays : Expect::Error;

// Each name has to match a branch of MakeEntry letter for letter, and the names must still differ
// once their punctuation is replaced, since gtest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(
    Entries, BadInputTest,
    ::testing::Values(BadEntry{"random bytes", Expect::Error}, BadEntry{"empty file", Expect::Error},
                      BadEntry{"truncated", Expect::Error}, BadEntry{"bit-flipped", Expect::ErrorOrPlays},
                      BadEntry{"folder", Expect::Error}, BadEntry{"fifo", Expect::Error},
                      BadEntry{"unreadable", kUnreadable}, BadEntry{"m3u naming a clip", Expect::Error},
                      BadEntry{"m3u naming a url", Expect::Error}, BadEntry{"hls naming a url", Expect::Error},
                      BadEntry{"edl file naming a clip", Expect::Error},
                      BadEntry{"edl file naming a url", Expect::Error}, BadEntry{"missing file", Expect::Error},
                      BadEntry{"empty entry", Expect::Error}, BadEntry{"http url", Expect::Error},
                      BadEntry{"https url", Expect::Error}, BadEntry{"rtsp url", Expect::Error},
                      BadEntry{"file url", Expect::Error}, BadEntry{"ytdl", Expect::Error},
                      BadEntry{"av protocol", Expect::Error}, BadEntry{"lavfi protocol", Expect::Error},
                      BadEntry{"edl", Expect::Error}, BadEntry{"memory", Expect::Error},
                      BadEntry{"double slash host", Expect::Error}),
    [](const ::testing::TestParamInfo<BadEntry>& info) {
        std::string name = info.param.name;
        // gtest allows only letters, digits and underscores here: "bit-flipped" becomes
        // "bit_flipped". The cast keeps a negative char from reaching isalnum, where it would be
        // undefined.
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace kestrovane::test
