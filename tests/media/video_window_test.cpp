// The video's window with two mpv cores drawing into it, as a change of clip
// uses it: the next clip's first frame is kept ahead, then put on the screen.
// And a window whose frames take long to draw, hidden and shown again, and
// a first frame that takes long to keep.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "media/file_streams.h"
#include "media/mpv/core.h"
#include "media/video/video_surface.h"
#include "media_clips.h"

namespace kestrovane::test {
namespace {

// The change to core, whose first frame was kept, puts that frame on the
// screen, not the black of a video output with no frame yet.
void ExpectTheChangeShowsTheKeptFrame(VideoSurface& surface, MpvCore& core, QWidget& host) {
    bool drawn = false;
    surface.ShowCore(
        core.Handle(), [&drawn] { drawn = true; }, true);
    ASSERT_TRUE(ProcessEventsUntil([&drawn] { return drawn; }, 5000));
    ProcessEventsFor(100);
    EXPECT_TRUE(ShowsPicture(host)) << "the change showed a black picture, not the clip's first frame";
}

// As the engine primes a clip on core: paused, its first frame to be kept.
std::string Prime(FileStreams& streams, VideoSurface& surface, MpvCore& core) {
    core.SetFlag("pause", true);
    surface.Expect(core.Handle());
    int status = 0;
    const std::string uri = streams.Add(std::make_shared<ClipSource>(Clip("mp4").path));
    EXPECT_NE(core.AddEntry(uri, "replace", status), 0) << mpv_error_string(status);
    surface.Warm(core.Handle());
    return uri;
}

// mpv tells that a clip stands ready at its first frame before it hands that
// frame to the drawing thread: the picture kept is asked for here before mpv
// has even opened the clip. What the change shows must be that frame, not
// the black of a video output with no frame yet.
TEST(VideoWindowTest, APictureKeptAheadIsTheNextClipsFirstFrame) {
    FileStreams streams;
    MpvCore shown;
    MpvCore next;
    std::unique_ptr<QWidget> host = VideoWindow();
    if (!host) GTEST_SKIP() << "needs a window system";
    streams.Register(shown.Handle());
    streams.Register(next.Handle());
    // Owned by host, which goes before the cores.
    auto* surface = new VideoSurface(host.get());
    surface->Prepare(host->rect(), shown.Handle());
    ASSERT_TRUE(surface->Ready()) << "no OpenGL here";
    shown.SetText("vo", "libmpv");
    ASSERT_TRUE(surface->Attach(next.Handle()));
    next.SetText("vo", "libmpv");
    surface->show();
    // The core on the screen has no clip: its window is black.
    ProcessEventsFor(300);
    ASSERT_FALSE(ShowsPicture(*host));

    const std::string uri = Prime(streams, *surface, next);
    ASSERT_TRUE(ProcessEventsUntil([&] { return next.Flag("vo-configured"); }, 10000)) << "the clip did not open";
    // Time for the first frame to reach the drawing thread and be kept.
    ProcessEventsFor(500);

    ExpectTheChangeShowsTheKeptFrame(*surface, next, *host);
    next.StopClip();
    streams.Forget(uri);
}

// The next clip's first frame takes long to keep (the slow drawing
// stand-in, preloaded, holds each wait for the driver to finish: at 2160p
// the first drawing of a core, its shaders made, takes longer than a frame's
// period). The clip on the screen plays on meanwhile, frame after frame, and
// the change then shows the frame kept.
TEST(VideoWindowTest, KeepingTheNextClipsFirstFrameHoldsUpNoFrameOfTheClipShown) {
    const char* slow = std::getenv("KESTROVANE_SLOW_FINISH_MS");
    ASSERT_NE(slow, nullptr) << "runs with the slow drawing stand-in preloaded (media.video.keep_beside_the_drawing)";
    const int holdMs = std::atoi(slow);
    ASSERT_GE(holdMs, 2000);
    using Finishes = int (*)();
    const auto finishes = reinterpret_cast<Finishes>(dlsym(RTLD_DEFAULT, "kestrovane_slow_finishes"));
    ASSERT_NE(finishes, nullptr) << "the slow drawing stand-in is not preloaded";
    FileStreams streams;
    MpvCore shown;
    MpvCore next;
    std::unique_ptr<QWidget> host = VideoWindow();
    ASSERT_TRUE(host) << "needs a window system";
    streams.Register(shown.Handle());
    streams.Register(next.Handle());
    auto* surface = new VideoSurface(host.get());
    surface->Prepare(host->rect(), shown.Handle());
    ASSERT_TRUE(surface->Ready()) << "no OpenGL here";
    shown.SetText("vo", "libmpv");
    shown.SetText("loop-file", "inf");
    // Timed by the system's clock, not by its sound: the sound server may
    // hold the clip's sound up a while as the other core opens its output.
    shown.SetText("aid", "no");
    ASSERT_TRUE(surface->Attach(next.Handle()));
    next.SetText("vo", "libmpv");
    surface->show();
    int status = 0;
    const std::string playing = streams.Add(std::make_shared<ClipSource>(Clip("mp4").path));
    ASSERT_NE(shown.AddEntry(playing, "replace", status), 0) << mpv_error_string(status);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsPicture(*host); }, 30000)) << "the clip did not show";

    const std::string primed = Prime(streams, *surface, next);
    // Over the keep and well past it: the longest time with no new frame of
    // the clip shown, which a keep on the drawing thread makes the hold.
    auto last = surface->LastFrameDue();
    auto changed = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    const auto until = changed + std::chrono::milliseconds(holdMs + 3000);
    while (std::chrono::steady_clock::now() < until) {
        ProcessEventsFor(10);
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - changed);
        if (surface->LastFrameDue() != last) {
            last = surface->LastFrameDue();
            changed = now;
        }
    }
    ASSERT_GT(finishes(), 0) << "no keep was held up: the stand-in did not take";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), holdMs / 3)
        << "the clip on the screen waited for the keep";

    ExpectTheChangeShowsTheKeptFrame(*surface, next, *host);
    shown.StopClip();
    next.StopClip();
    streams.Forget(playing);
    streams.Forget(primed);
}

// Each frame takes long to put on the screen (the slow drawing stand-in,
// preloaded, holds every swap of the drawing thread: a frame of 2160p video
// takes a software renderer that long on a small machine), and the clip
// plays on, so a frame is nearly always being drawn. Hiding the window (as
// "No Border", a minimise or the end of a clip do) never waits for it, and
// the picture comes back once the window is shown again.
TEST(VideoWindowTest, AHideNeverWaitsForAFrameBeingDrawn) {
    const char* slow = std::getenv("KESTROVANE_SLOW_SWAP_MS");
    ASSERT_NE(slow, nullptr) << "runs with the slow drawing stand-in preloaded (media.video.hide_during_a_frame)";
    const int frameMs = std::atoi(slow);
    ASSERT_GE(frameMs, 400);
    FileStreams streams;
    MpvCore core;
    std::unique_ptr<QWidget> host = VideoWindow();
    ASSERT_TRUE(host) << "needs a window system";
    streams.Register(core.Handle());
    auto* surface = new VideoSurface(host.get());
    surface->Prepare(host->rect(), core.Handle());
    ASSERT_TRUE(surface->Ready()) << "no OpenGL here";
    core.SetText("vo", "libmpv");
    core.SetText("loop-file", "inf");
    surface->show();
    int status = 0;
    const std::string uri = streams.Add(std::make_shared<ClipSource>(Clip("mp4").path));
    ASSERT_NE(core.AddEntry(uri, "replace", status), 0) << mpv_error_string(status);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsPicture(*host); }, 30000)) << "the clip did not show";

    // Several times, so that a hide that waits for a frame cannot miss one.
    for (int round = 0; round < 4; ++round) {
        // The picture has just been put up: the next frame is on its way.
        ProcessEventsFor(frameMs / 6);
        const auto started = std::chrono::steady_clock::now();
        surface->hide();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_LT(took.count(), frameMs / 4) << "the hide waited for a frame being drawn (round " << round << ")";
        ProcessEventsFor(frameMs / 2);
        surface->show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsPicture(*host); }, 30000))
            << "the picture did not come back (round " << round << ")";
    }
    core.StopClip();
    streams.Forget(uri);
}

}  // namespace
}  // namespace kestrovane::test
