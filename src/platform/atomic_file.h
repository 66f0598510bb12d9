#pragma once
// Saving a file whole or not at all. The new content goes into a temporary
// file beside the old one, is flushed to the disk, and only then takes the
// old file's name. A crash, a full disk or a failed write leaves the old file
// as it was, never a cut one.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kestrovane {

// Writes bytes to the file being saved; false when they could not all be
// written (the save is then given up).
using ByteSink = std::function<bool(const char* data, size_t size)>;

// Saves the file at path with the bytes that produce hands to its sink.
// produce returns false to give the save up. A symbolic link at path keeps
// pointing where it did: the file it names is replaced. The new file takes
// the old one's permissions (the usual ones of a new file when there was none),
// or mode when given. An existing file that we may not write is left alone,
// as a plain overwrite would. Returns whether the new file is in place.
bool SaveFileAtomically(const std::string& path, const std::function<bool(const ByteSink&)>& produce,
                        std::optional<mode_t> mode = std::nullopt);

// Removes the temporary files that an interrupted save left in folder. Only
// files left alone for a while are taken, so a save that another running copy
// of the program is making goes on undisturbed.
void RemoveStraySaveFiles(const std::string& folder);

}  // namespace kestrovane
