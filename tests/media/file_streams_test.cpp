// The reader every byte of a clip comes through, called as mpv calls it:
// its open callback, then the stream's own from mpv's threads, in the
// orders mpv may use, a cancel after the close among them.

#include <gtest/gtest.h>
#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/file_streams.h"

namespace kestrovane::test {
namespace {

class FileStreamsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("clip.mkv").toStdString();
        std::ofstream(path_, std::ios::binary) << content_;
    }

    // Opens name as mpv would; the stream's callbacks in info.
    int Open(const std::string& name, mpv_stream_cb_info& info) {
        std::vector<char> uri(name.begin(), name.end());
        uri.push_back('\0');
        return FileStreams::Open(&streams_, uri.data(), &info);
    }

    std::string ReadAll(const mpv_stream_cb_info& info) {
        std::string read;
        char buffer[7];
        for (;;) {
            const int64_t got = info.read_fn(info.cookie, buffer, sizeof buffer);
            if (got <= 0) break;
            read.append(buffer, static_cast<size_t>(got));
        }
        return read;
    }

    QTemporaryDir dir_;
    std::string path_;
    const std::string content_ = "the bytes of a clip, read in pieces of seven";
    FileStreams streams_;
};

TEST_F(FileStreamsTest, ReadsSeeksAndSizesTheFileOfANameHandedOut) {
    mpv_stream_cb_info info{};
    ASSERT_EQ(Open(streams_.Add(std::make_shared<ClipSource>(path_)), info), 0);
    EXPECT_EQ(info.size_fn(info.cookie), static_cast<int64_t>(content_.size()));
    EXPECT_EQ(ReadAll(info), content_);
    EXPECT_EQ(info.seek_fn(info.cookie, 4), 4);
    EXPECT_EQ(ReadAll(info), content_.substr(4));
    EXPECT_LT(info.seek_fn(info.cookie, -1), 0);
    info.close_fn(info.cookie);
}

TEST_F(FileStreamsTest, RefusesNamesNotHandedOutOrForgotten) {
    const std::string name = streams_.Add(std::make_shared<ClipSource>(path_));
    streams_.Forget(name);
    const std::string missing = streams_.Add(std::make_shared<ClipSource>(dir_.filePath("gone.mkv").toStdString()));
    for (const std::string& refused : {name, missing, std::string("kestrovane://"), std::string("kestrovane://x"),
                                       std::string("file:///etc/passwd")}) {
        mpv_stream_cb_info info{};
        EXPECT_EQ(Open(refused, info), MPV_ERROR_LOADING_FAILED) << refused;
    }
}

TEST_F(FileStreamsTest, ACancelledStreamReadsNothingMore) {
    mpv_stream_cb_info info{};
    ASSERT_EQ(Open(streams_.Add(std::make_shared<ClipSource>(path_)), info), 0);
    info.cancel_fn(info.cookie);
    char buffer[8];
    EXPECT_EQ(info.read_fn(info.cookie, buffer, sizeof buffer), -1);
    info.close_fn(info.cookie);
}

// mpv keeps a stream's cancel hooked until it frees the stream, after the
// close: a stop on the core's thread may cancel a stream just closed on
// the demuxer's. Nothing may be touched then (the sanitizers' build shows
// it), and the streams opened after it read on.
TEST_F(FileStreamsTest, ACancelAfterTheCloseIsPassedOver) {
    for (int round = 0; round < 50; ++round) {
        mpv_stream_cb_info info{};
        ASSERT_EQ(Open(streams_.Add(std::make_shared<ClipSource>(path_)), info), 0);
        std::thread stop([&] { info.cancel_fn(info.cookie); });
        info.close_fn(info.cookie);
        stop.join();
        info.cancel_fn(info.cookie);
    }
    mpv_stream_cb_info next{};
    ASSERT_EQ(Open(streams_.Add(std::make_shared<ClipSource>(path_)), next), 0);
    EXPECT_EQ(ReadAll(next), content_);
    next.close_fn(next.cookie);
}

}  // namespace
}  // namespace kestrovane::test
