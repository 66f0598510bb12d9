#include "platform/running_copy.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "platform/log.h"
#include "platform/session_bus.h"

namespace kestrovane {

namespace {

// What a connection to a bus that is there takes at most, on top of the wait
// for the running copy's answer.
constexpr std::chrono::milliseconds kConnectGrace{1000};

// The names travel as arrays of bytes ("aay"): a path is bytes, whatever it
// decodes to.
void RegisterNamesType() { qDBusRegisterMetaType<QByteArrayList>(); }

}  // namespace

bool HandOverToRunningCopy(const std::vector<std::string>& names, std::chrono::milliseconds wait) {
    const QString address = SessionBusAddress();
    if (address.isEmpty() || names.empty()) return false;
    RegisterNamesType();
    QByteArrayList list;
    for (const std::string& name : names) list.append(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    static std::atomic<int> attempts{0};
    const QString connection = QStringLiteral("kestrovane-hand-over-%1").arg(++attempts);
    const int timeout = static_cast<int>(wait.count());
    // A bus or a copy that hangs keeps this thread, never the start.
    std::thread([answer, address, connection, list, timeout] {
        bool taken = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
            if (bus.isConnected()) {
                QDBusMessage call = QDBusMessage::createMethodCall(kRunningCopyService, kRunningCopyPath,
                                                                   kRunningCopyInterface, QStringLiteral("Open"));
                call << QVariant::fromValue(list);
                const QDBusMessage reply = bus.call(call, QDBus::Block, timeout);
                taken = reply.type() == QDBusMessage::ReplyMessage;
                if (!taken) qCInfo(LogPlatform, "no running copy took the files: %s", qPrintable(reply.errorMessage()));
            } else {
                qCInfo(LogPlatform, "no session bus to hand the files over: %s", qPrintable(bus.lastError().message()));
            }
        }
        QDBusConnection::disconnectFromBus(connection);
        answer->set_value(taken);
    }).detach();
    if (answered.wait_for(wait + kConnectGrace) != std::future_status::ready) {
        qCInfo(LogPlatform, "the session bus did not answer: this start runs on its own");
        return false;
    }
    return answered.get();
}

RunningCopy::RunningCopy(std::function<void(const std::vector<std::string>&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)) {
    RegisterNamesType();
    ConnectSessionBus(this, [this](const QDBusConnection& connected) {
        QDBusConnection bus = connected;
        // The object first, so that a start which finds the name finds it answering.
        if (bus.registerObject(kRunningCopyPath, this, QDBusConnection::ExportScriptableSlots)) {
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
                bus.interface()->registerService(kRunningCopyService, QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
            holdsName_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
            if (!holdsName_) bus.unregisterObject(kRunningCopyPath);
            qCInfo(LogPlatform, "%s the running copy's name on the bus", holdsName_ ? "holds" : "does not hold");
        }
        emit Settled();
    });
}

void RunningCopy::Open(const QList<QByteArray>& names) {
    std::vector<std::string> paths;
    for (const QByteArray& name : names) paths.emplace_back(name.constData(), static_cast<size_t>(name.size()));
    // Answered at once; the files are opened from the event loop.
    QMetaObject::invokeMethod(
        this, [this, paths = std::move(paths)] { open_(paths); }, Qt::QueuedConnection);
}

}  // namespace kestrovane
