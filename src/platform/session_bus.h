#pragma once
// The desktop session's message bus, reached without ever waiting for it.
// Connecting takes a round trip to the bus, and a bus that is absent or hung
// must not hold up the window: the connection is made on a thread of its own
// and handed over through the event loop. With no session bus at all nothing
// is tried and nothing is handed over.

#include <QDBusConnection>
#include <QString>
#include <functional>

class QObject;

namespace kestrovane {

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR when there is one; empty when there is no session bus. A
// bus is never launched.
QString SessionBusAddress();

// A session bus that takes a connection but does not answer its greeting
// within a bound (its daemon hung) is put out of sight of the whole process,
// Qt's own use of the bus included: Qt asks for the bus on the window's thread
// at times (its accessibility bridge, when the window first takes the
// keyboard) and would wait for it with no bound. Call it before the
// application object is made; it returns at once where the bus answers or
// is absent, and within the bound otherwise.
void SetAsideASilentSessionBus();

// Connects to the session bus in the background and calls ready(bus) on the
// thread of context once connected; never when there is no bus or context is
// gone by then. The call itself returns at once.
void ConnectSessionBus(QObject* context, std::function<void(const QDBusConnection& bus)> ready);

// A connection begun by ConnectSessionBus has not been made or refused yet.
// Qt makes it on its own bus thread, which a bus that takes the connection
// but never answers holds in the greeting for up to 25 s; that thread is
// waited for when the program's statics are torn down, so a program that
// ends meanwhile must end without that tear-down (EndWithoutWaitingForTheBus).
bool SessionBusConnecting();

// Counts a use of the session bus on a thread of the caller's own, which a
// bus that never answers may hold, as a connection being made while it lives.
class SessionBusAttempt {
public:
    SessionBusAttempt();
    ~SessionBusAttempt();
    SessionBusAttempt(const SessionBusAttempt&) = delete;
    SessionBusAttempt& operator=(const SessionBusAttempt&) = delete;
};

// Ends the process with code at once when a connection to the session bus is
// still being made, after flushing what was written to the standard streams;
// returns otherwise. Call it when everything of the program's own is done.
void EndWithoutWaitingForTheBus(int code);

}  // namespace kestrovane
