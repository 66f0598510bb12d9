/*
 * Lets one copy of the program serve later starts over the session bus. The serving side calls
 * TakeName, which puts the object on the bus and claims the name, then Serve once it can open
 * files; requests that arrive between the two wait in waiting_. A later start calls
 * HandOverToRunningCopy, whose call arrives at Activate or Open and is queued, checked, answered
 * and then served. Connecting is done on detached threads, so a bus that hangs costs the caller a
 * bounded wait.
 */
#include "platform/running_copy.h"

#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>
#include <atomic>
#include <cstdlib>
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
// How long the bus may take to tell whether a caller is still there.
constexpr int kCallerCheckTimeout = 2000;

constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

// RequestName's flag and answers (the D-Bus specification).
constexpr uint kDoNotQueue = 4;
// Of RequestName's answers, these two mean that this connection owns the name. The 4 here is an
// answer, unrelated to the flag of the same value above.
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// QtDBus hands back an existing connection when a name is used again, so the counter keeps each
// one separate. It is shared by all kinds: "kestrovane-running-copy-1" may be followed by
// "kestrovane-hand-over-2".
QString NewConnectionName(const char* kind) {
    static std::atomic<int> made{0};
    return QStringLiteral("kestrovane-%1-%2").arg(QLatin1String(kind)).arg(++made);
}

// A connection of its own to the session bus at address, made on a thread of
// its own and waited for at most wait; none when it fails or takes longer.
std::optional<QDBusConnection> ConnectWithin(const QString& address, const QString& name,
                                             std::chrono::milliseconds wait) {
    // The promise is shared because the thread may outlive this call: after a timeout it still has
    // a valid place to put its result, which nobody reads.
    auto made = std::make_shared<std::promise<std::optional<QDBusConnection>>>();
    std::future<std::optional<QDBusConnection>> connected = made->get_future();
    std::thread([made, address, name] {
        const SessionBusAttempt attempt;
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            made->set_value(bus);
        } else {
            qCInfo(LogPlatform, "no session bus: %s", qPrintable(bus.lastError().message()));
            made->set_value(std::nullopt);
        }
    }).detach();
    if (connected.wait_for(wait) != std::future_status::ready) {
        qCWarning(LogPlatform, "the session bus did not take a connection within %lld ms; the player runs on its own",
                  static_cast<long long>(wait.count()));
        return std::nullopt;
    }
    return connected.get();
}

}  // namespace

// An unset variable gives an empty string, which PlatformData leaves out of the map.
Activation ActivationFromEnvironment() {
    return Activation{Environment("DESKTOP_STARTUP_ID"), Environment("XDG_ACTIVATION_TOKEN")};
}

QVariantMap PlatformData(const Activation& activation) {
    QVariantMap data;
    if (!activation.startupId.empty()) data.insert(kStartupIdKey, QString::fromStdString(activation.startupId));
    if (!activation.activationToken.empty()) {
        data.insert(kActivationTokenKey, QString::fromStdString(activation.activationToken));
    }
    return data;
}

// The reverse of PlatformData: a missing key, or a value that does not convert to a string, reads
// as empty.
Activation ActivationOf(const QVariantMap& platformData) {
    return Activation{platformData.value(kStartupIdKey).toString().toStdString(),
                      platformData.value(kActivationTokenKey).toString().toStdString()};
}

QString FileUri(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

std::string NameOfUri(const QString& uri) {
    static const QString kScheme = QStringLiteral("file://");
    if (uri.startsWith(kScheme, Qt::CaseInsensitive)) {
        const QString rest = uri.mid(kScheme.size());
        const qsizetype slash = rest.indexOf('/');
        const QString host = slash < 0 ? rest : rest.left(slash);
        if (slash >= 0 && (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)) {
            const QByteArray path = QByteArray::fromPercentEncoding(rest.mid(slash).toUtf8());
            return std::string(path.constData(), static_cast<size_t>(path.size()));
        }
    }
    const QByteArray text = uri.toUtf8();
    return std::string(text.constData(), static_cast<size_t>(text.size()));
}

RunningCopy::RunningCopy(QObject* parent) : QObject(parent) {}

RunningCopy::~RunningCopy() {
    // bus_ is set only by a TakeName that got the name; otherwise there is nothing to take down
    // here.
    if (!bus_) return;
    bus_->unregisterObject(kRunningCopyPath);
    const QString name = bus_->name();
    // Our own handle goes first, since QtDBus keeps a connection open while handles to it remain.
    // The bus frees the name once the connection closes.
    bus_.reset();
    QDBusConnection::disconnectFromBus(name);
}

// Blocks the calling thread, for the connection and then for the bus's answer. NoBus means the
// player can go on alone; HeldByAnother means there is a copy to hand over to.
RunningCopy::Claim RunningCopy::TakeName(std::chrono::milliseconds wait) {
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return Claim::NoBus;
    const auto started = std::chrono::steady_clock::now();
    std::optional<QDBusConnection> bus = ConnectWithin(address, NewConnectionName("running-copy"), wait);
    if (!bus) return Claim::NoBus;
    // The object first, so that a start which finds the name finds it answering.
    if (!bus->registerObject(kRunningCopyPath, this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(LogPlatform, "the running copy's object could not be put on the bus; the player runs on its own");
        return Claim::NoBus;
    }
    // The name request gets what connecting left of wait, but at least 100 ms: with a wait of
    // 1000, connecting in 300 leaves 700, and connecting in 950 leaves 100 rather than 50. The
    // floor also avoids a negative timeout, which QtDBus takes as its default.
    const auto left = std::max(
        std::chrono::milliseconds(100),
        wait - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
    QDBusMessage request = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName");
    // Without this flag the bus would queue us behind the present owner and later pass us the
    // name, after this start had been told another copy holds it.
    request << QString::fromLatin1(kRunningCopyService) << kDoNotQueue;
    const QDBusMessage reply = bus->call(request, QDBus::Block, static_cast<int>(left.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(LogPlatform, "the session bus did not give the running copy's name: %s; the player runs on its own",
                  qPrintable(reply.errorMessage()));
        bus->unregisterObject(kRunningCopyPath);
        return Claim::NoBus;
    }
    const uint answer = reply.arguments().first().toUInt();
    if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
        bus->unregisterObject(kRunningCopyPath);
        QDBusConnection::disconnectFromBus(bus->name());
        qCInfo(LogPlatform, "another copy holds the running copy's name");
        return Claim::HeldByAnother;
    }
    qCInfo(LogPlatform, "holds the running copy's name on the bus");
    // Queue ignores requests until this is set, so it is set only once the name is ours.
    bus_ = bus;
    return Claim::Taken;
}

// The callbacks are stored before serving_ is set, as ServeWaiting runs at once for requests
// already checked. Those still being checked are served when their answer comes.
void RunningCopy::Serve(std::function<void(const std::vector<std::string>&)> open,
                        std::function<void(const Activation&)> raise) {
    open_ = std::move(open);
    raise_ = std::move(raise);
    serving_ = true;
    ServeWaiting();
}

void RunningCopy::Activate(const QVariantMap& platformData, const QDBusMessage& message) {
    // With no names the request only raises the window; an Open with an empty list does the same.
    Queue(message, {}, ActivationOf(platformData));
}

void RunningCopy::Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(uris.size()));
    for (const QString& uri : uris) names.push_back(NameOfUri(uri));
    Queue(message, std::move(names), ActivationOf(platformData));
}

// Whatever action is named, the effect is that of Activate.
void RunningCopy::ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData,
                                 const QDBusMessage& message) {
    Q_UNUSED(name);
    Q_UNUSED(parameter);
    Activate(platformData, message);
}

void RunningCopy::Queue(const QDBusMessage& message, std::vector<std::string> names, Activation activation) {
    // Stops QtDBus from replying by itself when the slot returns; the reply is sent below once the
    // caller is known to be there.
    message.setDelayedReply(true);
    // A start that lost the name to another copy answers nothing.
    if (!bus_) return;
    // The iterator is held until the bus answers, while other requests come and go, so waiting_
    // must be a container that keeps iterators valid, as std::list does. The request itself stays
    // in place because ServeWaiting removes only checked ones.
    const auto request = waiting_.insert(waiting_.end(), Request{std::move(names), std::move(activation)});
    // A start that gave up waiting has said so and ended: what it asked for
    // is not done behind its back. The bus's answer comes through the event
    // loop, which goes on meanwhile.
    QDBusMessage check = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "NameHasOwner");
    // The sender's unique connection name, which vanishes from the bus when its connection closes.
    check << message.service();
    // As a child of this object the watcher is deleted with it, so the handler cannot run on a
    // destroyed RunningCopy.
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(check, kCallerCheckTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, message](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> there = *call;
        // Set for a caller that has gone too: an unchecked request at the front would hold up all
        // those behind it.
        request->checked = true;
        // An error or a timeout of the check counts as gone, so the request is dropped.
        request->taken = there.isValid() && there.value();
        if (request->taken) {
            // Answered now: the files are the running copy's from here on.
            bus_->send(message.createReply());
        } else {
            qCInfo(LogPlatform, "dropped a request of %s, which has gone", qPrintable(message.service()));
        }
        if (serving_) ServeWaiting();
    });
}

// Serves in order of arrival and stops at the first unchecked request. If A is unchecked and B
// behind it is checked, B waits until A's answer calls this again.
void RunningCopy::ServeWaiting() {
    // A request is taken out before it is served: what it opens may ask the
    // user, and the requests that come meanwhile are served from here.
    while (!waiting_.empty() && waiting_.front().checked) {
        const Request request = std::move(waiting_.front());
        waiting_.pop_front();
        if (!request.taken) continue;
        // Files are opened before the window is raised; a request without names goes straight to
        // raising.
        if (!request.names.empty() && open_) open_(request.names);
        if (raise_) raise_(request.activation);
    }
}

// Taken means the copy replied, NoCopy that there is no bus address or nobody owns the name, and
// NoAnswer everything else. File names must be absolute: only those starting with "/" become URIs,
// and the rest are sent as they stand.
HandOver HandOverToRunningCopy(const std::vector<std::string>& names, const Activation& activation,
                               std::chrono::milliseconds wait) {
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return HandOver::NoCopy;
    QStringList uris;
    // A web address goes as it is, to be refused by name where it is served.
    for (const std::string& name : names) {
        uris.append(name.starts_with('/') ? FileUri(name)
                                          : QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    const QVariantMap platformData = PlatformData(activation);
    auto answer = std::make_shared<std::promise<HandOver>>();
    std::future<HandOver> answered = answer->get_future();
    const QString connection = NewConnectionName("hand-over");
    const int timeout = static_cast<int>(wait.count());
    // A bus or a copy that hangs keeps this thread, never the start.
    std::thread([answer, address, connection, uris, platformData, timeout] {
        const SessionBusAttempt attempt;
        HandOver outcome = HandOver::NoAnswer;
        {
            // The inner block ends this handle's life before disconnectFromBus below, so that the
            // connection can close there.
            QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
            if (bus.isConnected()) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    kRunningCopyService, kRunningCopyPath, kApplicationInterface, uris.isEmpty() ? "Activate" : "Open");
                // Open takes the URIs ahead of the platform data, while Activate takes the
                // platform data alone.
                if (!uris.isEmpty()) call << uris;
                call << platformData;
                const QDBusMessage reply = bus.call(call, QDBus::Block, timeout);
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    outcome = HandOver::Taken;
                } else {
                    const QDBusError::ErrorType error = QDBusError(reply).type();
                    // Only this error shows that no copy is there. After a timeout, for example,
                    // the copy may still have received the call, so the outcome stays NoAnswer.
                    if (error == QDBusError::ServiceUnknown) outcome = HandOver::NoCopy;
                    qCInfo(LogPlatform, "the running copy did not take the request: %s",
                           qPrintable(reply.errorMessage()));
                }
            } else {
                qCInfo(LogPlatform, "no session bus to reach the running copy: %s",
                       qPrintable(bus.lastError().message()));
            }
        }
        // Closing gives up the unique name that Queue asks the bus about, so a start whose call
        // timed out is then seen as gone and its request is dropped.
        QDBusConnection::disconnectFromBus(connection);
        answer->set_value(outcome);
    }).detach();
    // The call alone may use all of wait, so connecting gets the grace on top: a wait of 5000 ms
    // gives up after 6000.
    if (answered.wait_for(wait + kConnectGrace) != std::future_status::ready) {
        qCInfo(LogPlatform, "the session bus did not answer within %lld ms", static_cast<long long>(wait.count()));
        return HandOver::NoAnswer;
    }
    return answered.get();
}

}  // namespace kestrovane
