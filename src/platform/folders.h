#pragma once
// The folder reading that the builder's browsers and "Add All" share, and the
// opened and dropped folders too: the mounted volumes, the plain files and
// the subfolders of a folder, and the order names are shown in. Every call
// here may wait on a mount that stops answering; the browsers make them off
// the window's thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovane {

// The mount points of the mounted volumes: "/" first, the others by name.
// Pseudo file systems (proc, sysfs, cgroup, devtmpfs, ...) and the system's
// own memory file systems under /dev, /run, /sys and /proc are left out, and
// so are files bound over other files. Each mount point is looked at (a
// mount that stops answering holds this up; checking(mountPoint) is called
// before each look).
std::vector<std::string> MountedVolumes(const std::function<void(const std::string&)>& checking = {});
// The mount points as the system lists them, without looking at any of them
// (no call can reach a mount that does not answer).
std::vector<std::string> ListedVolumes();
// The same, read from the text of /proc/self/mountinfo.
std::vector<std::string> VolumesFromMountInfo(std::string_view mountInfo);
// The volume among volumes that holds path: the longest mount point that is
// path itself or a folder above it ("/" when none is).
std::string VolumeOf(const std::string& path, const std::vector<std::string>& volumes);

// Calls take(name) for every plain visible file of folder, in the order the
// file system returns them: regular files, symbolic links followed; names
// beginning with "." are hidden; folders, devices, pipes and sockets are left
// out. A folder that cannot be read raises Exception and takes nothing more.
void ForEachPlainFile(const std::string& folder, const std::function<void(std::string_view name)>& take);
// The names of the visible subfolders of folder (links to folders count),
// sorted by name; none when the folder cannot be read.
std::vector<std::string> SubfolderNames(const std::string& folder);
// Sorts names as the browsers show them: letters without regard to case,
// then byte by byte.
void SortNames(std::vector<std::string>& names);

}  // namespace kestrovane
