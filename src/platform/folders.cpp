/*
 * Reads the mounted volumes and the contents of folders. ListedVolumes hands the mount table's
 * text to VolumesFromMountInfo, which splits, filters and sorts it; MountedVolumes then stats the
 * results and drops those that are no folder. VolumeOf only compares strings. ForEachPlainFile and
 * SubfolderNames choose entries the same way but differ when a folder cannot be opened: the first
 * throws, the second returns an empty list.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "platform/exceptions.h"

namespace kestrovane {

namespace {

// File systems that hold no files of the user's.
const std::set<std::string, std::less<>> kPseudoFileSystems = {
    "autofs",  "binfmt_misc",     "bpf",         "cgroup",     "cgroup2",    "configfs",  "debugfs",
    "devpts",  "devtmpfs",        "efivarfs",    "fusectl",    "hugetlbfs",  "mqueue",    "nsfs",
    "proc",    "pstore",          "rootfs",      "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",
    "tracefs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};

// Compares whole path components: "/mnt/ab" is not under "/mnt/a", because the character after the
// prefix must be "/" or the path must end there. "/" needs its own case, since it already ends in
// the slash that the general test looks for behind the folder.
bool IsUnder(std::string_view path, std::string_view folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The system's own folders: nothing of the user's is mounted there.
bool IsSystemMount(std::string_view mountPoint) {
    return IsUnder(mountPoint, "/proc") || IsUnder(mountPoint, "/sys") || IsUnder(mountPoint, "/dev");
}

// mountinfo writes space, tab, newline and backslash as \ and three octal digits.
std::string Unescape(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash; anything else is copied as it stands.
        // "My\040Disk" becomes "My Disk": 0*64 + 4*8 + 0 = 32, the space.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Splits at spaces and skips empty fields. The views point into line, so they hold only as long as
// its text is unchanged.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t space = line.find(' ', start);
        const size_t end = space == std::string_view::npos ? line.size() : space;
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Folds ASCII letters only, whatever the locale; the bytes of multibyte characters pass unchanged.
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Compares case-folded bytes first, then length, then the raw bytes. The last step orders names
// that differ in case only ("Abc" before "abc"), so two different names never count as equal and
// the sorted order does not depend on the input order. Bytes are taken as unsigned, which puts
// those from 0x80 up after the ASCII ones.
bool NameLess(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = Lower(static_cast<unsigned char>(a[i]));
        const unsigned char y = Lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Lets DirHandle close the directory on every way out, including an exception thrown by a callback
// in the middle of the reading.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string Cause(int error) { return std::strerror(error); }

// The entry's type, following a symbolic link; false when it cannot be told.
bool StatEntry(DIR* dir, const dirent* entry, struct stat& info) {
    return ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0;
}

}  // namespace

std::vector<std::string> VolumesFromMountInfo(std::string_view mountInfo) {
    std::vector<std::string> volumes;
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string_view> fields = Fields(line);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin() + std::min<size_t>(6, fields.size()), fields.end(), "-");
        // The optional fields vary in number, so the type is found through the "-" that ends them.
        // The search starts at index 6, behind the mount point and options, so a folder named "-"
        // is not mistaken for it. A line without the separator or without a type after it is
        // skipped.
        if (fields.size() < 7 || dash == fields.end() || dash + 1 == fields.end()) continue;
        const std::string mountPoint = Unescape(fields[4]);
        const std::string_view type = *(dash + 1);
        if (kPseudoFileSystems.count(type) > 0 || IsSystemMount(mountPoint)) continue;
        if (type == "tmpfs" && IsUnder(mountPoint, "/run")) continue;
        // A mount point can be listed more than once when mounts are stacked; it is kept once. "/"
        // is held back here because it is put in front after the sort.
        if (mountPoint != "/" && std::find(volumes.begin(), volumes.end(), mountPoint) == volumes.end()) {
            volumes.push_back(mountPoint);
        }
    }
    SortNames(volumes);
    volumes.insert(volumes.begin(), "/");  // the root is always there
    return volumes;
}

std::vector<std::string> ListedVolumes() {
    // The system's own listing: reading it calls into no mounted file system.
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    // If the listing cannot be opened the text stays empty, and the result is "/" alone.
    std::ostringstream text;
    text << in.rdbuf();
    return VolumesFromMountInfo(text.str());
}

std::vector<std::string> MountedVolumes(const std::function<void(const std::string&)>& checking) {
    std::vector<std::string> volumes = ListedVolumes();
    // A file bound over another file (as containers do) is no volume.
    std::erase_if(volumes, [&checking](const std::string& mountPoint) {
        // The root stays without being looked at, so checking is not called for it.
        if (mountPoint == "/") return false;
        if (checking) checking(mountPoint);
        struct stat info {};
        // A mount point whose stat fails is dropped as well.
        return ::stat(mountPoint.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
    });
    return volumes;
}

// With volumes "/", "/mnt" and "/mnt/a", the path "/mnt/a/x.avi" gives "/mnt/a" and "/mnt/ab"
// gives "/mnt". The order of volumes does not matter, since only a longer match replaces the best
// one.
std::string VolumeOf(const std::string& path, const std::vector<std::string>& volumes) {
    std::string best = "/";
    for (const std::string& volume : volumes) {
        if (volume.size() > best.size() && IsUnder(path, volume)) best = volume;
    }
    return best;
}

void ForEachPlainFile(const std::string& folder, const std::function<void(std::string_view name)>& take) {
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) {
        const int error = errno;
        throw Exception("Cannot read folder " + folder + " (" + Cause(error) + ")");
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call tells the two apart, even if take has changed errno in
        // between.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                const int error = errno;
                throw Exception("Cannot read folder " + folder + " (" + Cause(error) + ")");
            }
            return;
        }
        if (entry->d_name[0] == '.') continue;
        bool regular = entry->d_type == DT_REG;
        // Only links and entries whose type the file system does not report cost a stat. A link
        // that leads nowhere fails it and is left out.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            regular = StatEntry(dir.get(), entry, info) && S_ISREG(info.st_mode);
        }
        // The name lies in the directory stream's own storage and may be overwritten by the next
        // readdir: take must copy what it wants to keep.
        if (regular) take(entry->d_name);
    }
}

std::vector<std::string> SubfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = StatEntry(dir.get(), entry, info) && S_ISDIR(info.st_mode);
        }
        if (isFolder) names.emplace_back(entry->d_name);
    }
    SortNames(names);
    return names;
}

void SortNames(std::vector<std::string>& names) { std::sort(names.begin(), names.end(), NameLess); }

}  // namespace kestrovane
