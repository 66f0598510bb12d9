#include "platform/dropped_files.h"

#include <sys/stat.h>

#include <QMimeData>
#include <QUrl>

#include "platform/paths.h"

namespace kestrovane {

std::optional<std::vector<std::string>> DroppedPaths(const QMimeData& data) {
    if (!data.hasUrls()) return std::nullopt;
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) return std::nullopt;
        std::string path = ToNativePath(url.toLocalFile());
        struct stat info {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
            return std::nullopt;
        }
        paths.push_back(std::move(path));
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

bool IsFolderPath(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kestrovane
