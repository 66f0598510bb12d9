#pragma once
// Why mpv could not open a clip, in the user's words. The user is told
// mpv's reason for the end of the file, which comes with that end and so
// reads the same each time the clip fails; what mpv's parts that open files
// logged about it may come before that end or after it, so it goes to the
// log only, never into the sentence (else one failure would be told in two
// wordings, round after round).

#include <mpv/client.h>

#include <string>

namespace kestrovane {

std::string OpeningFailure(const mpv_event_end_file& end, bool shareGaveUp);

// Keeps what a part of mpv that opens files said of an error (the first
// such line) in cause, for the log.
void NoteCause(const mpv_event_log_message& message, std::string& cause);

}  // namespace kestrovane
