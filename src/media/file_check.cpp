/*
 * Turns away a path that is not a readable regular file by throwing an EMCIDeviceError; a normal
 * return means it passed. RequireRegularFile goes from the path's form to its type and permission,
 * and reads data just for files on the listed remote systems.
 */
#include "media/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "media/stalled_files.h"
#include "platform/exceptions.h"

namespace kestrovane {

namespace {

// File systems whose data comes from elsewhere: NFS, SMB (three magics),
// FUSE, 9p, Ceph, AFS (two), Coda.
const unsigned long kRemoteFileSystems[] = {0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x65735546,
                                            0x01021997, 0x00C36400, 0x5346414F, 0x6B414653, 0x73757245};

// When the file system cannot be told, the file counts as local and is spared the data read, not
// refused.
bool OnRemoteFileSystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    return std::find(std::begin(kRemoteFileSystems), std::end(kRemoteFileSystems), type) !=
           std::end(kRemoteFileSystems);
}

// Reads the file's first byte: its data answers.
void RequireData(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) CannotOpen(path, std::strerror(errno));
    char byte = 0;
    // An empty file passes: pread returns 0 at its end and -1 on an error.
    const bool read = ::pread(fd, &byte, 1, 0) >= 0;
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!read) CannotOpen(path, std::strerror(error));
}

}  // namespace

std::string CannotOpenText(const std::string& path, const std::string& cause) {
    return "Cannot open " + path + ": " + cause;
}

// Does not return, so callers go on without a check of their own, as RequireData does with its
// descriptor.
void CannotOpen(const std::string& path, const std::string& cause) {
    throw EMCIDeviceError(CannotOpenText(path, cause));
}

void RequireRegularFile(const std::string& path) {
    if (path.empty() || path.front() != '/') CannotOpen(path, "not a local file");
    if (FileStalled(path)) CannotOpen(path, DoesNotAnswer());
    // Lives until the function returns or throws, so it spans the system calls below.
    const FileCall waiting(path);
    // O_PATH names the file without opening it for data, so a pipe or device is not waited on or
    // set off. It needs no read permission on the file, hence the separate access call below.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) CannotOpen(path, std::strerror(errno));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool remote = regular && OnRemoteFileSystem(fd);
    ::close(fd);
    if (!regular) CannotOpen(path, "not a regular file");
    if (::access(path.c_str(), R_OK) != 0) CannotOpen(path, std::strerror(errno));
    if (remote) RequireData(path);
}

}  // namespace kestrovane
