#pragma once
// Short clips made with the ffmpeg command for the tests over the real media
// engine: one of every format the player is known to meet, 0.4 s long, and a
// 1.5 s one, in a temporary folder that lives as long as the test program.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/event_loop.h"

class QWidget;

namespace kestrovane::test {

struct MediaClip {
    std::string format;  // "wav", "mp3", "mpg", "avi", "mp4", "long wav"
    std::string path;    // absolute
    bool video;
    long long lengthMs;
};

// Makes the clips on first use; a missing or failing ffmpeg fails the test.
const std::vector<MediaClip>& MediaClips();
const MediaClip& Clip(const std::string& format);

// Pictures and slides, made the same way on first use: a picture of each
// kind ("png", "jpeg", "webp", "bmp"; 320x240, lengthMs 0), an animated
// "gif" (1 s at 10 frames a second), and slides of one frame that lasts
// 5 s as they are exported ("slide mkv", whose frame has no length of its
// own, and "slide mp4").
const MediaClip& Still(const std::string& format);

// Where a window system draws (the tests run once more in a virtual X
// server), a shown window for the video, so that it goes through the real
// OpenGL output; offscreen, none (the video output is null there).
std::unique_ptr<QWidget> VideoWindow();
// Shows window where a window system draws, so its video is drawn too.
void ShowWhereDrawn(QWidget& window);
// Whether the window shows a picture where video is drawn (not all black).
bool ShowsPicture(QWidget& window);

}  // namespace kestrovane::test
