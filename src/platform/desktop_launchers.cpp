#include "platform/desktop_launchers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace kestrovane {

namespace {

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string real(resolved);
    std::free(resolved);
    return real;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsUtf8(const std::string& bytes) {
    const QByteArray original(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromUtf8(original).toUtf8() == original;
}

// Values hold text only: tab and line ends can be escaped, other control
// characters cannot be written at all.
bool IsWritableValue(const std::string& value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) return false;
    }
    return IsUtf8(value);
}

// The escapes of a string value: backslash, line feed, tab, carriage return,
// and a blank at the start.
std::string EscapeValue(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size() + 8);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            case ' ': escaped += i == 0 ? "\\s" : " "; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The string escapes of a value undone.
std::string UnescapeValue(const std::string& value) {
    std::string plain;
    plain.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': plain += ' '; break;
            case 'n': plain += '\n'; break;
            case 't': plain += '\t'; break;
            case 'r': plain += '\r'; break;
            default: plain += value[i];
        }
    }
    return plain;
}

}  // namespace

std::optional<std::string> DesktopFolder() {
    const std::string desktop = ToNativePath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (desktop.empty() || !IsFolder(desktop)) return std::nullopt;
    // A disabled desktop resolves to the home folder: launchers never go there.
    const std::string real = RealPath(desktop);
    if (real.empty() || real == RealPath(ToNativePath(QDir::homePath()))) return std::nullopt;
    return desktop;
}

std::optional<std::string> ApplicationsFolder() {
    const std::string applications =
        ToNativePath(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    if (applications.empty()) return std::nullopt;
    return applications;
}

std::optional<std::string> AutostartFolder() {
    const std::string config = ToNativePath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (config.empty()) return std::nullopt;
    return JoinPath(config, "autostart");
}

std::optional<std::string> IconsFolder() {
    const std::string data = ToNativePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (data.empty()) return std::nullopt;
    return JoinPath(data, "icons/hicolor/scalable/apps");
}

namespace {

// One argument of an Exec line. It is quoted only when the desktop-entry
// rules require it (a reserved character in it): xdg-open outside GNOME and
// Plasma splits the line at blanks and keeps the quotes as part of the name,
// so an unquoted path is the one every opener reads. Inside the quotes a
// double quote, backquote, dollar sign and backslash take a backslash before
// them. A percent sign is doubled so it is no field code. "[" and "]" are
// quoted too: the shell that xdg-open is would take them for a pattern.
std::string ExecArgument(const std::string& argument) {
    static constexpr const char* kReserved = " \t\n\r\"'\\><~|&;$*?#()`[]";
    bool quote = argument.empty();
    std::string written;
    for (const char c : argument) {
        if (c != '\0' && std::strchr(kReserved, c) != nullptr) quote = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            written += '\\';
            written += c;
        } else if (c == '%') {
            written += "%%";
        } else {
            written += c;
        }
    }
    return quote ? '"' + written + '"' : written;
}

// The system's env, which starts a program in a folder (-C) with the
// arguments it is given, never through a shell.
constexpr const char* kEnv = "/usr/bin/env";
// The shell's own words for the same, for a program whose path env would
// take for a variable (one with "="): the folder and the program reach it as
// arguments, never as part of its script.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kShellStart = "cd \"$1\" && shift && exec \"$@\"";

}  // namespace

std::string DesktopEntryExec(const std::string& program, const std::string& workingDirectory) {
    // The program's own path is never the first word: GLib looks that up
    // before it turns "%%" back into "%", and refuses a launcher when that
    // fails; env and the shell are always found.
    std::string exec;
    if (program.find('=') == std::string::npos) {
        exec = std::string(kEnv) + " -C " + ExecArgument(workingDirectory) + " " + ExecArgument(program);
    } else {
        exec = std::string(kShell) + " -c " + ExecArgument(kShellStart) + " sh " + ExecArgument(workingDirectory) +
               " " + ExecArgument(program);
    }
    return EscapeValue(exec);
}

std::optional<std::string> DesktopEntryText(const Launcher& launcher) {
    for (const std::string* value : {&launcher.name, &launcher.comment, &launcher.program, &launcher.workingDirectory,
                                     &launcher.icon, &launcher.mimeTypes, &launcher.windowClass, &launcher.genericName,
                                     &launcher.keywords, &launcher.categories}) {
        if (!IsWritableValue(*value)) return std::nullopt;
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeValue(launcher.name) + "\n";
    if (!launcher.genericName.empty()) text += "GenericName=" + EscapeValue(launcher.genericName) + "\n";
    text += "Comment=" + EscapeValue(launcher.comment) + "\n";
    // "%F": the files it opens, as local paths, each one argument.
    text += "Exec=" + DesktopEntryExec(launcher.program, launcher.workingDirectory) +
            (launcher.mimeTypes.empty() ? "" : " %F") + "\n";
    // The desktop hides a launcher whose program is gone (the package
    // removed, the build folder cleaned): no menu entry that starts nothing.
    text += "TryExec=" + EscapeValue(launcher.program) + "\n";
    text += "Path=" + EscapeValue(launcher.workingDirectory) + "\n";
    text += "Terminal=false\n";
    if (!launcher.icon.empty()) text += "Icon=" + EscapeValue(launcher.icon) + "\n";
    text +=
        "Categories=" + (launcher.categories.empty() ? "AudioVideo;Player;" : EscapeValue(launcher.categories)) + "\n";
    if (!launcher.keywords.empty()) text += "Keywords=" + EscapeValue(launcher.keywords) + "\n";
    if (launcher.startupNotify) text += "StartupNotify=true\n";
    if (!launcher.mimeTypes.empty()) text += "MimeType=" + EscapeValue(launcher.mimeTypes) + "\n";
    if (!launcher.windowClass.empty()) text += "StartupWMClass=" + EscapeValue(launcher.windowClass) + "\n";
    return text;
}

std::optional<std::map<std::string, std::string>> DesktopEntryValues(const std::string& path) {
    QFile file(FromNativePath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::map<std::string, std::string> values;
    bool inEntry = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inEntry || line.startsWith('#') || equals <= 0) continue;
        const QByteArray key = line.left(equals).trimmed();
        // The first of a key counts, as in the desktop's own readers.
        if (key.contains('[')) continue;
        values.emplace(key.toStdString(), UnescapeValue(line.mid(equals + 1).trimmed().toStdString()));
    }
    return values;
}

std::optional<std::string> LauncherWorkingDirectory(const std::string& path) {
    const std::optional<std::map<std::string, std::string>> values = DesktopEntryValues(path);
    if (!values) return std::nullopt;
    const auto found = values->find("Path");
    return found == values->end() ? std::string() : found->second;
}

std::optional<std::string> InstalledLauncher(const std::string& fileName) {
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QString own = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        if (folder == own) continue;
        const std::string path = JoinPath(ToNativePath(folder), fileName);
        if (FileExists(path)) return path;
    }
    return std::nullopt;
}

namespace {

// The tool's run, stopped when its owner goes rather than outliving it.
class CacheRefresh : public QProcess {
public:
    using QProcess::QProcess;
    ~CacheRefresh() override {
        if (state() == QProcess::NotRunning) return;
        kill();
        waitForFinished(1000);
    }
};

}  // namespace

bool RefreshLauncherCache(const std::string& folder, QObject* owner) {
    const QString tool = QStandardPaths::findExecutable("update-desktop-database");
    if (tool.isEmpty()) return false;
    auto* refresh = new CacheRefresh(owner);
    refresh->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(refresh, &QProcess::finished, refresh, &QObject::deleteLater);
    QObject::connect(refresh, &QProcess::errorOccurred, refresh, [refresh](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) refresh->deleteLater();
    });
    refresh->start(tool, {"--quiet", FromNativePath(folder)});
    return true;
}

namespace {

bool WriteFileWithMode(const std::string& path, const std::string& text, bool executable) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) QDir().mkpath(FromNativePath(path.substr(0, slash)));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Desktops start only launchers that are marked executable.
    const mode_t mode = executable ? (0777 & ~mask) | S_IRUSR | S_IWUSR | S_IXUSR : (0666 & ~mask) | S_IRUSR | S_IWUSR;
    return SaveFileAtomically(
        path, [&text](const ByteSink& sink) { return sink(text.data(), text.size()); }, mode);
}

}  // namespace

bool WriteLauncherFile(const std::string& path, const std::string& text) { return WriteFileWithMode(path, text, true); }

bool WriteDataFile(const std::string& path, const std::string& text) { return WriteFileWithMode(path, text, false); }

}  // namespace kestrovane
