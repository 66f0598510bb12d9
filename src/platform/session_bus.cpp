#include "platform/session_bus.h"

#include <sys/stat.h>

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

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

}  // namespace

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

void EndWithoutWaitingForTheBus(int code) {
    if (!SessionBusConnecting()) return;
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace kestrovane
