#pragma once
// What a drag and drop carries, as the program takes it: local files and
// folders only. Whether a drag may drop is decided from its addresses alone,
// as the pointer moves: looking at the files themselves could hold the window
// on a mount that stops answering. They are looked at once dropped, off the
// window's thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/text_list.h"

class QMimeData;

namespace kestrovane {

// The paths (as the file system names them) of the local files that data
// carries, in the order they were dragged. Nothing when it carries anything
// but local files as well (a web address) or no file at all: such a drag is
// refused whole. Touches no file.
std::optional<std::vector<std::string>> DroppedPaths(const QMimeData& data);

// The playlist entries that dropped paths bring, in their order: a regular
// file itself, a folder its plain visible files (as "Add All" takes them),
// links followed. Reads the file system: call it off the window's thread. A
// path that is neither a file nor a folder (missing, a device, a pipe), or a
// folder that cannot be read, raises Exception naming it, and the drop is
// refused whole.
TStringList DroppedEntries(const std::vector<std::string>& paths);

}  // namespace kestrovane
