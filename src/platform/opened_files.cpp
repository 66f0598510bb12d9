/*
 * Sorts the names the program is asked to open into playlist entries and refusal lines.
 * ReadOpenedFiles takes each name through the text checks first, so an unkeepable name or a web
 * address is refused before the file system is touched, and only then asks stat what it is. A
 * refused name does not stop the ones after it. The smaller functions hold the text rules and the
 * wording of the refusals.
 */
#include "platform/opened_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/folders.h"

namespace kestrovane {

bool IsWebAddress(const std::string& name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // A scheme: a letter, then letters, digits, "+", "-" or ".".
    if (std::isalpha(static_cast<unsigned char>(name[0])) == 0) return false;
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return false;
    }
    return name.compare(colon, 3, "://") == 0 || name.compare(0, colon + 1, "file:") == 0;
}

std::string WebAddressRefusal(const std::string& name) {
    return "Cannot open " + name + ": web addresses are not opened, only files and folders on this computer";
}

bool IsKeepableName(const std::string& name) {
    // The length 3 is needed because the set begins with a NUL: built from the bare literal, it
    // would be empty and match nothing.
    return name.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

std::string ShownName(const std::string& name) {
    std::string shown;
    // Each escape adds one character, so four fit before the string has to grow.
    shown.reserve(name.size() + 4);
    for (const char c : name) {
        switch (c) {
            case '\0': shown += "\\0"; break;
            case '\r': shown += "\\r"; break;
            case '\n': shown += "\\n"; break;
            default: shown += c;
        }
    }
    return shown;
}

std::string UnkeepableNameRefusal(const std::string& name, const char* verb) {
    return std::string("Cannot ") + verb + " \"" + ShownName(name) +
           "\": a name with a line break or a NUL byte cannot be kept in a playlist";
}

OpenedFiles ReadOpenedFiles(const std::vector<std::string>& names) {
    OpenedFiles opened;
    std::string entry;
    for (const std::string& name : names) {
        // This comes before stat, which reads name.c_str() only up to the first NUL and would look
        // up a shorter name.
        if (!IsKeepableName(name)) {
            opened.refused.push_back(UnkeepableNameRefusal(name));
            continue;
        }
        if (IsWebAddress(name)) {
            opened.refused.push_back(WebAddressRefusal(name));
            continue;
        }
        struct stat info {};
        if (name.empty() || ::stat(name.c_str(), &info) != 0) {
            // errno is saved before the strings are built, as their allocations may change it. An
            // empty name skips stat, so it gets its own cause.
            const int error = name.empty() ? ENOENT : errno;
            opened.refused.push_back("Cannot open " + name + ": " + std::strerror(error));
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            opened.entries.Add(name);
        } else if (S_ISDIR(info.st_mode)) {
            // Read whole before anything of it is taken, so a folder that
            // cannot be read gives nothing rather than a part.
            TStringList files;
            // One trailing slash is dropped because the loop adds its own: "/music/" gives
            // "/music/a.mp3", and "/" becomes an empty prefix that gives "/a.mp3".
            const std::string prefix = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
            try {
                ForEachPlainFile(name, [&](std::string_view file) {
                    entry.assign(prefix).append("/").append(file);
                    if (IsKeepableName(entry)) {
                        files.Add(entry);
                    } else {
                        opened.refused.push_back(UnkeepableNameRefusal(entry));
                    }
                });
            } catch (const Exception& error) {
                opened.refused.push_back(error.what());
                continue;
            }
            for (int i = 0; i < files.Count(); ++i) opened.entries.Add(files.Get(i));
        } else {
            opened.refused.push_back("Cannot open " + name + ": it is neither a file nor a folder");
        }
    }
    return opened;
}

}  // namespace kestrovane
