#include "platform/desktop_launchers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>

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

std::optional<std::string> IconsFolder() {
    const std::string data = ToNativePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (data.empty()) return std::nullopt;
    return JoinPath(data, "icons/hicolor/scalable/apps");
}

std::string DesktopEntryExec(const std::string& program) {
    // The program is one quoted argument: inside the quotes a double quote,
    // backquote, dollar sign and backslash take a backslash before them; a
    // percent sign is doubled so it is no field code. The string escapes of
    // the value come on top of that.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    // GLib looks the program up before it turns "%%" back into "%", and
    // refuses the launcher when that fails; env is found, and receives the
    // path with its percent signs restored.
    if (program.find('%') != std::string::npos) quoted = "/usr/bin/env " + quoted;
    return EscapeValue(quoted);
}

std::optional<std::string> DesktopEntryText(const Launcher& launcher) {
    for (const std::string* value : {&launcher.name, &launcher.comment, &launcher.program, &launcher.workingDirectory,
                                     &launcher.icon, &launcher.mimeTypes, &launcher.windowClass}) {
        if (!IsWritableValue(*value)) return std::nullopt;
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeValue(launcher.name) + "\n";
    text += "Comment=" + EscapeValue(launcher.comment) + "\n";
    // "%F": the files it opens, as local paths, each one argument.
    text += "Exec=" + DesktopEntryExec(launcher.program) + (launcher.mimeTypes.empty() ? "" : " %F") + "\n";
    // The desktop hides a launcher whose program is gone (the package
    // removed, the build folder cleaned): no menu entry that starts nothing.
    text += "TryExec=" + EscapeValue(launcher.program) + "\n";
    text += "Path=" + EscapeValue(launcher.workingDirectory) + "\n";
    text += "Terminal=false\n";
    if (!launcher.icon.empty()) text += "Icon=" + EscapeValue(launcher.icon) + "\n";
    text += "Categories=AudioVideo;Player;\n";
    if (!launcher.mimeTypes.empty()) text += "MimeType=" + EscapeValue(launcher.mimeTypes) + "\n";
    if (!launcher.windowClass.empty()) text += "StartupWMClass=" + EscapeValue(launcher.windowClass) + "\n";
    return text;
}

std::optional<std::string> LauncherWorkingDirectory(const std::string& path) {
    QFile file(FromNativePath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.startsWith("Path=")) {
            return UnescapeValue(line.mid(5).toStdString());
        }
    }
    return std::string();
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
