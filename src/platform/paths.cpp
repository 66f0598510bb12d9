/*
 * Joins, looks up and lists file-system names as raw bytes through POSIX calls, with Qt used only
 * to turn a QString into such bytes or back. Failures come back as an empty or false result, which
 * callers have to check. WorkingDirectory is different: it builds on CurrentDirectory and raises
 * an Exception with the system's cause.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace kestrovane {

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined.append(folder).append("/").append(name);
    return joined;
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means only that the buffer is too small, so it doubles, from 4096 to 8192 and on;
        // another error ends the search with an empty result.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string WorkingDirectory() {
    std::string folder = CurrentDirectory();
    if (!folder.empty()) return folder;
    // Kept before readlink can overwrite errno, so the message gives the cause of the first
    // failure.
    const int error = errno;
    // The kernel still knows the folder's last name, marked when it is gone.
    std::vector<char> buffer(4096);
    // readlink writes no closing NUL: the returned length alone bounds the text.
    const ssize_t length = ::readlink("/proc/self/cwd", buffer.data(), buffer.size());
    folder = length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string(".");
    constexpr std::string_view kGone = " (deleted)";
    // "/tmp/a (deleted)" is shown as "/tmp/a".
    if (folder.ends_with(kGone)) folder.resize(folder.size() - kGone.size());
    throw Exception("Cannot read folder " + folder + " (" + std::strerror(error) + ")");
}

bool FileExists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a dangling link is no file here, though EntryExists, using lstat,
    // finds it.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> found;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return found;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        // The length test has to precede the comparison, which would otherwise start before the
        // name's first byte.
        if (name.empty() || name.front() == '.' || name.size() < extension.size() ||
            ::strncasecmp(name.data() + name.size() - extension.size(), extension.c_str(), extension.size()) != 0) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            found.emplace_back(name);
        }
    }
    ::closedir(directory);
    return found;
}

std::string OwnProgramFile() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink cuts a long name without an error, so a completely filled buffer may hold only
        // part of it and is retried at twice the size.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ToNativePath(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromNativePath(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace kestrovane
