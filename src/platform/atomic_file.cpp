/*
 * Saves a file by way of a temporary neighbour, and clears such neighbours away when a save was
 * cut short. SaveFileAtomically resolves the target, refuses what it may not replace, then lets
 * the caller's produce push bytes through a sink into WriteAll. Sync, close and rename follow in
 * that order, each only counting if the steps before it succeeded. RemoveStraySaveFiles recognises
 * leftovers by the name pattern that the save builds, so the two must change together.
 */
#include "platform/atomic_file.h"
#include "platform/file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace kestrovane {

namespace {

// ".<name>.kvsave-XXXXXX" beside the file being saved.
constexpr const char* kSaveMarker = ".kvsave-";
// mkostemp needs six X characters at the end of its template and replaces them in place, so the
// length of the name stays predictable for IsStraySaveFile.
constexpr size_t kRandomPart = 6;
// Longer names are cut in the temporary's name so that it stays within the
// file system's limit of 255 bytes a name.
constexpr size_t kNameKept = 200;
// A temporary untouched for this long belongs to no running save.
constexpr time_t kStrayAgeSeconds = 60;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: going on could loop forever.
        if (written == 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save through a symbolic link replaces the file it points to, not the link.
std::string ResolveSaveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

mode_t NewFileMode() {
    // The mask can be read only by setting it, hence the second call to put it back. A mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const std::string& folder) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) (void)::fsync(directory.get());
}

bool IsStraySaveFile(const std::string& name) {
    // For ".a.txt.kvsave-Ab12Cd" the marker is found at 6, and 6 + 8 + 6 is the full length of 20.
    const size_t marker = name.rfind(kSaveMarker);
    return name.size() > 1 && name[0] == '.' && marker != std::string::npos && marker > 1 &&
           name.size() == marker + std::strlen(kSaveMarker) + kRandomPart;
}

}  // namespace

bool SaveFileAtomically(const std::string& path, const std::function<bool(const ByteSink&)>& produce,
                        std::optional<mode_t> mode) {
    if (path.empty()) return false;
    const std::string target = ResolveSaveTarget(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // A rename asks for write permission on the folder, not on the file it replaces, so a
    // read-only file has to be refused here.
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;

    // The temporary shares the target's folder because rename cannot cross file systems.
    const std::string folder = FolderOf(target);
    std::string temporary =
        folder + "/." + NameOf(target).substr(0, kNameKept) + kSaveMarker + std::string(kRandomPart, 'X');
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) return false;

    // mkostemp creates the file as 0600, so the wanted permissions are set explicitly.
    bool written = ::fchmod(file.get(), mode ? *mode : exists ? (old.st_mode & 07777) : NewFileMode()) == 0;
    if (written) {
        const int fd = file.get();
        written = produce([fd](const char* data, size_t size) { return WriteAll(fd, data, size); });
    }
    // The data must be on the disk before the name moves over: a full disk
    // can surface only here.
    written = written && ::fdatasync(file.get()) == 0;
    // close comes first in the expression so that it runs even after a failed write.
    written = ::close(file.release()) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

void RemoveStraySaveFiles(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(directory)) {
        if (!IsStraySaveFile(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A modification time in the future gives a negative age, so that file stays.
        if (!S_ISREG(info.st_mode) || now - info.st_mtime < kStrayAgeSeconds) continue;
        ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

}  // namespace kestrovane
