#include "platform/session_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/file_descriptor.h"
#include "platform/log.h"

namespace kestrovane {

namespace {

// A bus address value escapes every byte outside a small safe set as %XX.
QString EscapeAddressValue(const QByteArray& value) {
    static const char kHex[] = "0123456789abcdef";
    QString escaped;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || c == '-' ||
            c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            escaped += QChar(c);
        } else {
            escaped += '%';
            escaped += QChar(kHex[byte >> 4]);
            escaped += QChar(kHex[byte & 15]);
        }
    }
    return escaped;
}

// Connections being made, by ConnectSessionBus's threads.
std::atomic<int> connecting{0};

// What the connecting thread and the context share: the context, until it is
// destroyed.
struct Handover {
    std::mutex mutex;
    QObject* context = nullptr;
};

// How long the bus may take to answer a greeting. A live bus answers within
// a millisecond or two, even on a loaded machine.
constexpr std::chrono::milliseconds kBusGreetingBound{2000};

// The place of a bus socket: its path, or its name in the abstract space.
struct BusSocket {
    std::string name;
    bool abstract = false;
};

// %XX escapes of an address value undone.
std::string UnescapeAddressValue(const QString& value) {
    return QByteArray::fromPercentEncoding(value.toLatin1()).toStdString();
}

// The socket of the first address when it is a local one ("unix:path=" or
// "unix:abstract="); none for any other kind.
std::optional<BusSocket> LocalBusSocket(const QString& address) {
    const QString first = address.section(';', 0, 0);
    if (!first.startsWith("unix:")) return std::nullopt;
    for (const QString& pair : first.mid(5).split(',')) {
        const QString key = pair.section('=', 0, 0);
        const QString value = pair.section('=', 1);
        if (key == "path") return BusSocket{UnescapeAddressValue(value), false};
        if (key == "abstract") return BusSocket{UnescapeAddressValue(value), true};
    }
    return std::nullopt;
}

// Whether a bus at socket says anything to the start of an authentication
// within bound. A socket that cannot be reached counts as answering: the
// connection then fails at once wherever it is tried.
bool BusGreets(const BusSocket& socket, std::chrono::milliseconds bound) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = socket.abstract ? 1 : 0;
    if (socket.name.empty() || socket.name.size() + offset >= sizeof address.sun_path) return true;
    std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socket.name.size() +
                                               (socket.abstract ? 0 : 1));
    const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return true;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno != EAGAIN &&
        errno != EINPROGRESS) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto waitFor = [&](short events) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd.get(), events, 0};
        return left.count() > 0 && ::poll(&watched, 1, static_cast<int>(left.count())) == 1;
    };
    if (!waitFor(POLLOUT)) return false;
    // The first byte of every connection, then the start of the EXTERNAL
    // authentication (the user's id, in hex of its decimal digits). Any
    // reply at all (OK, REJECTED, an error, even the end of the connection)
    // shows a bus that answers.
    std::string greeting(1, '\0');
    greeting += "AUTH EXTERNAL ";
    for (const char digit : std::to_string(::getuid())) {
        static const char kHex[] = "0123456789abcdef";
        greeting += kHex[static_cast<unsigned char>(digit) >> 4];
        greeting += kHex[static_cast<unsigned char>(digit) & 15];
    }
    greeting += "\r\n";
    if (::send(fd.get(), greeting.data(), greeting.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(greeting.size())) {
        return true;  // gone already: a failure Qt meets at once too
    }
    return waitFor(POLLIN);
}

}  // namespace

void SetAsideASilentSessionBus() {
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return;
    const std::optional<BusSocket> socket = LocalBusSocket(address);
    if (!socket || BusGreets(*socket, kBusGreetingBound)) return;
    qCWarning(LogPlatform, "the session bus at %s does not answer; the player goes on without it", qPrintable(address));
    // An address of no known kind: every connection to the session bus,
    // Qt's and libdbus's own, fails at once (an unset address would send
    // libdbus looking for the same bus again).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

QString SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0) {
        return QString::fromLocal8Bit(address);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
        const QByteArray socket = QByteArray(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + EscapeAddressValue(socket);
        }
    }
    return {};
}

void ConnectSessionBus(QObject* context, std::function<void(const QDBusConnection& bus)> ready) {
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return;
    auto handover = std::make_shared<Handover>();
    handover->context = context;
    QObject::connect(context, &QObject::destroyed, [handover] {
        const std::lock_guard lock(handover->mutex);
        handover->context = nullptr;
    });
    ++connecting;
    std::thread([handover, address, ready = std::move(ready)] {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("kestrovane-session"));
        --connecting;
        if (!bus.isConnected()) return;
        // Posted while the context cannot go away; a posted call dies with
        // its context.
        const std::lock_guard lock(handover->mutex);
        if (handover->context == nullptr) return;
        QMetaObject::invokeMethod(
            handover->context, [bus, ready] { ready(bus); }, Qt::QueuedConnection);
    }).detach();
}

bool SessionBusConnecting() { return connecting.load() > 0; }

SessionBusAttempt::SessionBusAttempt() { ++connecting; }

SessionBusAttempt::~SessionBusAttempt() { --connecting; }

void EndWithoutWaitingForTheBus(int code) {
    if (!SessionBusConnecting()) return;
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace kestrovane
