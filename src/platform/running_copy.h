#pragma once
// One running copy per desktop, by the desktop's own convention: the copy
// that runs holds the player's name on the session bus and answers
// org.freedesktop.Application there (Activate, Open with file URIs and the
// platform data), as GApplication and KDBusService programs do. The name is
// taken before the window is made, so two quick starts never both run. A
// later start finds the name held, hands its files (or none: the window is
// raised) to the holder with its startup id or activation token, and ends.
//
// A request is answered as soon as the running copy has it, from the moment
// the name is taken, while the copy is still starting (its first run's
// disclaimer up, its window not yet made): a start that is told "taken" ends
// at once, its files kept by the copy. They play once the copy serves
// requests, or go with the copy should it end first (the disclaimer
// refused). A running copy busy for longer than the start waits is not
// reached: the start says so and runs no second player, and its request,
// seen later, is dropped, since the start that made it has gone. Whether it
// has gone is asked of the bus without waiting: the window's thread never
// waits on the bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/activation.h"

namespace kestrovane {

// The running copy's name and object on the session bus (the name is the
// player's application id).
inline constexpr const char* kRunningCopyService = "org.kestrovane.Kestrovane";
inline constexpr const char* kRunningCopyPath = "/org/kestrovane/Kestrovane";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// How long a later start waits for the running copy to take its request: a
// copy in the middle of an opening, a seek or the set-up of video answers
// well within it.
constexpr std::chrono::milliseconds kHandOverWait{10000};
// How long the bus may take to give or refuse the name.
constexpr std::chrono::milliseconds kNameWait{5000};

// The start's own, from its environment. Read before the application object
// is made: Qt takes the startup id for the first window it shows.
Activation ActivationFromEnvironment();

// The platform data of org.freedesktop.Application ("desktop-startup-id",
// "activation-token") and back.
QVariantMap PlatformData(const Activation& activation);
Activation ActivationOf(const QVariantMap& platformData);

// A path as a file URI (every byte but the unreserved ones and "/" escaped,
// so any name the file system holds goes through whole), and back. A URI of
// another kind, or of another host, is given back as it is: the player
// refuses it with a notice naming it.
QString FileUri(const std::string& path);
std::string NameOfUri(const QString& uri);

class RunningCopy : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit RunningCopy(QObject* parent = nullptr);
    // Gives the name back: a later start is the player then.
    ~RunningCopy() override;

    enum class Claim {
        NoBus,          // no session bus (or one that did not answer within wait): the start runs on its own
        Taken,          // this start is the running copy
        HeldByAnother,  // another copy holds the name
    };
    // Exports the object, then asks for the name on a connection of this
    // object's own. Waits at most about wait.
    Claim TakeName(std::chrono::milliseconds wait = kNameWait);

    // From now on requests are served, those taken before first, in the
    // order they came, on this object's thread: open(names) for Open, then
    // raise(activation) for both Open and Activate.
    void Serve(std::function<void(const std::vector<std::string>&)> open, std::function<void(const Activation&)> raise);

public slots:
    // org.freedesktop.Application, from the bus.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData, const QDBusMessage& message);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message);
    // The player has no actions: the window is raised.
    Q_SCRIPTABLE void ActivateAction(const QString& name, const QVariantList& parameter,
                                     const QVariantMap& platformData, const QDBusMessage& message);

private:
    struct Request {
        std::vector<std::string> names;
        Activation activation;
        // Until the bus has said whether the caller is still there.
        bool checked = false;
        bool taken = false;
    };
    void Queue(const QDBusMessage& message, std::vector<std::string> names, Activation activation);
    void ServeWaiting();

    std::optional<QDBusConnection> bus_;
    // In the order the requests came.
    std::list<Request> waiting_;
    bool serving_ = false;
    std::function<void(const std::vector<std::string>&)> open_;
    std::function<void(const Activation&)> raise_;
};

enum class HandOver {
    Taken,     // the running copy served the request
    NoCopy,    // no copy holds the name (any more)
    NoAnswer,  // the copy did not serve it within the wait, or the bus failed
};
// Hands names (absolute paths, as the file system names them; none: the
// window is only raised) to the copy that holds the name, with the start's
// activation. The call runs on a thread of its own, left alone if the bus
// hangs; this waits at most about wait.
HandOver HandOverToRunningCopy(const std::vector<std::string>& names, const Activation& activation,
                               std::chrono::milliseconds wait = kHandOverWait);

}  // namespace kestrovane
