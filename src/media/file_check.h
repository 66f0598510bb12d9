#pragma once
// What the engine may open: one regular local file that can be read, named
// by an absolute path, and nothing else (no URL, protocol, folder, device or
// FIFO).

#include <string>

namespace kestrovane {

// Raises EMCIDeviceError naming path and the cause unless path may be opened.
// Looks at the name through a path descriptor, which never opens the file
// itself: a FIFO or a device never stalls, and on a local disk the engine's
// reader makes the only opening of the file (so whoever watches the file sees
// one opening per load). On a network share (or any file system in user
// space) the file's first bytes are read too: a share that is going away
// still answers for a file's attributes from its cache while its data stalls.
// A file whose last call still waits is refused at once (stalled_files.h).
// Blocks while the file's mount does not answer: run it off the window's
// thread.
void RequireRegularFile(const std::string& path);

// The failure of an Open, in the words the user sees.
std::string CannotOpenText(const std::string& path, const std::string& cause);
[[noreturn]] void CannotOpen(const std::string& path, const std::string& cause);

}  // namespace kestrovane
