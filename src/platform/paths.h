#pragma once
// Paths are byte strings exactly as the file system has them; they pass
// through the program without any conversion of encodings.

#include <QString>
#include <string>
#include <vector>

namespace kestrovane {

// HomeDir + "/" + name: the separator is always inserted.
std::string JoinPath(const std::string& folder, const std::string& name);

// The process's working directory as the system reports it.
std::string CurrentDirectory();

// The same for reading the folder: when the system cannot tell it (the folder
// was removed, or one above it is closed to us), raises Exception "Cannot read
// folder <its last known name> (<cause>)".
std::string WorkingDirectory();

// Whether a file of that name exists (anything but a folder counts).
bool FileExists(const std::string& path);

// Whether anything at all has that name: a file, a folder, a dangling link.
bool EntryExists(const std::string& path);

// The plain files of folder whose names end in extension, compared without
// regard to case, in the order the file system lists them: regular files
// only (links followed), names starting with "." skipped.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& extension);

// The running program's own file, as the system names it (empty when it
// cannot tell).
std::string OwnProgramFile();

// Conversions between Qt's strings and file-system bytes (the locale's file
// name encoding, which keeps undecodable bytes round-tripping).
std::string ToNativePath(const QString& path);
QString FromNativePath(const std::string& path);

}  // namespace kestrovane
