#include "media/mpv/opening_failure.h"

#include <cstring>

#include "media/stalled_files.h"

namespace kestrovane {

namespace {

bool OpensFiles(const char* prefix) {
    for (const char* part : {"cplayer", "stream", "demux", "lavf", "ffmpeg/demuxer"}) {
        if (std::strncmp(prefix, part, std::strlen(part)) == 0) return true;
    }
    return false;
}

}  // namespace

std::string OpeningFailure(const mpv_event_end_file& end, bool shareGaveUp) {
    if (shareGaveUp) return DoesNotAnswer();
    if (end.reason == MPV_END_FILE_REASON_REDIRECT) return "it is a playlist";
    return end.reason == MPV_END_FILE_REASON_ERROR ? mpv_error_string(end.error) : "it cannot be played";
}

void NoteCause(const mpv_event_log_message& message, std::string& cause) {
    // Not the outputs' or the video decoder's helpers': they say nothing of
    // why the file could not be opened.
    if (message.log_level > MPV_LOG_LEVEL_ERROR || !cause.empty() || !OpensFiles(message.prefix)) return;
    std::string text = message.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
    cause = text;
}

}  // namespace kestrovane
