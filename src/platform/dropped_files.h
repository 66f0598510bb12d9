#pragma once
// What a drag and drop carries, as the program takes it: local files and
// folders only.

#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace kestrovane {

// The paths (as the file system names them) of the local regular files and
// folders that data carries, links followed, in the order they were dragged.
// Nothing when it carries anything else as well (a web address, a device, a
// pipe, a missing file) or no file at all: such a drop is refused whole.
std::optional<std::vector<std::string>> DroppedPaths(const QMimeData& data);

// Whether path is a folder (links followed).
bool IsFolderPath(const std::string& path);

}  // namespace kestrovane
