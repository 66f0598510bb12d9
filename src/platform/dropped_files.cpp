/*
 * Turns a drag and drop into playlist entries in two steps. DroppedPaths works on the carried
 * addresses alone; DroppedEntries takes its result later, stats each path and expands folders one
 * level deep. Either one gives up the whole drop at the first item it cannot take, so no partial
 * list is returned.
 */
#include "platform/dropped_files.h"

#include <sys/stat.h>

#include <QMimeData>
#include <QUrl>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/folders.h"
#include "platform/opened_files.h"
#include "platform/paths.h"

namespace kestrovane {

std::optional<std::vector<std::string>> DroppedPaths(const QMimeData& data) {
    if (!data.hasUrls()) return std::nullopt;
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) return std::nullopt;
        std::string path = ToNativePath(url.toLocalFile());
        if (path.empty()) return std::nullopt;
        paths.push_back(std::move(path));
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

TStringList DroppedEntries(const std::vector<std::string>& paths) {
    TStringList entries;
    std::string entry;
    const auto refuseUnkeepable = [](const std::string& name) {
        if (!IsKeepableName(name)) throw Exception(UnkeepableNameRefusal(name, "add"));
    };
    for (const std::string& path : paths) {
        // Checked before stat, so a name that cannot be kept is refused without touching the file
        // system.
        refuseUnkeepable(path);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
            throw Exception("Cannot add " + path + ": it is not a file or a folder that can be read");
        }
        if (S_ISREG(info.st_mode)) {
            entries.Add(path);
            continue;
        }
        ForEachPlainFile(path, [&](std::string_view name) {
            // One buffer serves all files: "/music" and "a.mp3" give "/music/a.mp3". An exception
            // here also ends the folder reading.
            entry.assign(path).append("/").append(name);
            refuseUnkeepable(entry);
            entries.Add(entry);
        });
    }
    return entries;
}

}  // namespace kestrovane
