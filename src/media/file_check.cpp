#include "media/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace kestrovane {

void CannotOpen(const std::string& path, const std::string& cause) {
    throw EMCIDeviceError("Cannot open " + path + ": " + cause);
}

void RequireRegularFile(const std::string& path) {
    if (path.empty() || path.front() != '/') CannotOpen(path, "not a local file");
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) CannotOpen(path, std::strerror(errno));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) CannotOpen(path, "not a regular file");
    if (::access(path.c_str(), R_OK) != 0) CannotOpen(path, std::strerror(errno));
}

}  // namespace kestrovane
