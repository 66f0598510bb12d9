#pragma once
// Short clips made with the ffmpeg command for the tests over the real media
// engine: one of every format the player is known to meet, 0.4 s long, and a
// 1.5 s one, in a temporary folder that lives as long as the test program.

#include <functional>
#include <string>
#include <vector>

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

// Runs the event loop until done() holds or timeoutMs has passed; true when done.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for ms milliseconds.
void ProcessEventsFor(int ms);

}  // namespace kestrovane::test
