#pragma once
// Ways to make the file system refuse or cut short a save, for tests of the
// settings and playlist files. Each undoes itself when it goes out of scope.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrovane::test {

// The names in folder, sorted, without "." and "..".
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool CanCreateIn(const std::string& folder) {
    const std::string probe = folder + "/.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// A folder in which no file can be created or replaced: without write
// permission, and for the superuser (whom permissions do not stop) marked
// immutable where the file system allows it. Active() tells whether it worked.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), 0555);
        if (CanCreateIn(folder_)) SetImmutable(true);
        active_ = !CanCreateIn(folder_);
    }
    ~ReadOnlyFolder() {
        if (immutable_) SetImmutable(false);
        ::chmod(folder_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool Active() const { return active_; }

private:
    void SetImmutable(bool on) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) immutable_ = on;
        }
        ::close(fd);
    }

    std::string folder_;
    bool immutable_ = false;
    bool active_ = false;
};

// Files of this process may not grow past bytes: a longer write is cut short
// and fails, as on a full disk (SIGXFSZ is ignored so the process lives on).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_ = nullptr;
};

// A small in-memory file system mounted on folder, so that a large write
// fills it. Needs the right to mount; Active() tells whether it worked.
class TinyDisk {
public:
    TinyDisk(std::string folder, const char* size) : folder_(std::move(folder)) {
        const std::string options = std::string("size=") + size;
        active_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyDisk() {
        if (active_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    bool Active() const { return active_; }

private:
    std::string folder_;
    bool active_ = false;
};

// desktop-file-validate's verdict on a launcher: empty when it is clean,
// else what the tool said.
inline std::string DesktopFileProblems(const std::string& path) {
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {QFile::decodeName(path.c_str())});
    if (!validate.waitForFinished(30000)) return "desktop-file-validate did not run";
    const std::string said = validate.readAll().toStdString();
    if (validate.exitStatus() != QProcess::NormalExit || validate.exitCode() != 0 || !said.empty()) {
        return said.empty() ? "desktop-file-validate failed" : said;
    }
    return {};
}

}  // namespace kestrovane::test
