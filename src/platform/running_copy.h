#pragma once
// One running copy for the files a desktop opens with the program: the copy
// that runs takes a name on the session bus, and a later start that is given
// files hands them to it there and ends. Without a bus, or with a copy that
// does not answer in time, the later start runs on its own.

#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrovane {

// The running copy's name, object and interface on the session bus.
inline constexpr const char* kRunningCopyService = "org.kestrovane.Kestrovane";
inline constexpr const char* kRunningCopyPath = "/org/kestrovane/Kestrovane";
inline constexpr const char* kRunningCopyInterface = "org.kestrovane.Kestrovane";

// How long a running copy has to take the files over.
constexpr std::chrono::milliseconds kHandOverWait{1000};

// Hands names (absolute paths, as the file system names them) to the copy
// that runs on this session's bus. True when it took them. Waits at most
// about wait for its answer, and a little longer for a bus that is slow to
// connect; the attempt runs on a thread of its own, left alone when it hangs.
bool HandOverToRunningCopy(const std::vector<std::string>& names, std::chrono::milliseconds wait = kHandOverWait);

// Takes the running copy's name on the session bus once connected (in the
// background), unless another copy holds it already, and passes the names
// each later start hands over to open, on this object's thread.
class RunningCopy : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kestrovane.Kestrovane")

public:
    explicit RunningCopy(std::function<void(const std::vector<std::string>&)> open, QObject* parent = nullptr);

    // The name is held (the later starts will reach this copy).
    bool HoldsName() const { return holdsName_; }

public slots:
    // From the bus: a later start's files.
    Q_SCRIPTABLE void Open(const QList<QByteArray>& names);

signals:
    // The name has been taken, or could not be.
    void Settled();

private:
    std::function<void(const std::vector<std::string>&)> open_;
    bool holdsName_ = false;
};

}  // namespace kestrovane
