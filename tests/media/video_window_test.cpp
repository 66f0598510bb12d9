// The video's window with two mpv cores drawing into it, as a change of clip
// uses it: the next clip's first frame is kept ahead, then put on the screen.

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "media/file_streams.h"
#include "media/mpv/core.h"
#include "media/video/video_surface.h"
#include "media_clips.h"

namespace kestrovane::test {
namespace {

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

    // As the engine primes a clip.
    next.SetFlag("pause", true);
    surface->Expect(next.Handle());
    int status = 0;
    const std::string uri = streams.Add(std::make_shared<ClipSource>(Clip("mp4").path));
    ASSERT_NE(next.AddEntry(uri, "replace", status), 0) << mpv_error_string(status);
    surface->Warm(next.Handle());
    ASSERT_TRUE(ProcessEventsUntil([&] { return next.Flag("vo-configured"); }, 10000)) << "the clip did not open";
    // Time for the first frame to reach the drawing thread and be kept.
    ProcessEventsFor(500);

    bool drawn = false;
    surface->ShowCore(
        next.Handle(), [&drawn] { drawn = true; }, true);
    ASSERT_TRUE(ProcessEventsUntil([&drawn] { return drawn; }, 5000));
    ProcessEventsFor(100);
    EXPECT_TRUE(ShowsPicture(*host)) << "the change showed a black picture, not the clip's first frame";
    next.StopClip();
    streams.Forget(uri);
}

}  // namespace
}  // namespace kestrovane::test
