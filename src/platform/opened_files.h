#pragma once
// Files and folders the program is asked to open by name (on its command
// line, or handed over by a second start): what they give to play, and what
// is refused. Only local regular files and folders are taken; a web address
// is never opened.

#include <string>
#include <vector>

#include "platform/text_list.h"

namespace kestrovane {

// Whether name is a web address (a scheme followed by "://", or "file:"):
// such a name is refused without being looked up.
bool IsWebAddress(const std::string& name);

// Whether name can be an entry of a playlist: a playlist file holds one
// entry a line, so a name with a line break (CR or LF) or a NUL byte would be
// read back cut in two.
bool IsKeepableName(const std::string& name);

// name as a notice shows it: CR, LF and NUL written as \r, \n and \0.
std::string ShownName(const std::string& name);

// The notice that refuses such a name, naming it: "Cannot <verb> ...".
std::string UnkeepableNameRefusal(const std::string& name, const char* verb = "open");

struct OpenedFiles {
    // The files to play, in the order the names were given; a folder gives
    // its files as "Add All" takes them.
    TStringList entries;
    // One line for each name that was refused, naming it and why.
    std::vector<std::string> refused;
};

// Looks at each name (links followed). This reaches the file system, and may
// wait on a mount that stops answering: run it off the window's thread.
OpenedFiles ReadOpenedFiles(const std::vector<std::string>& names);

// The refusal of a web address, which ReadOpenedFiles gives without a look.
std::string WebAddressRefusal(const std::string& name);

}  // namespace kestrovane
