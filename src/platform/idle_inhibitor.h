#pragma once
// Keeps the desktop from going idle (blanking the screen, locking it) while
// the program wants it awake. It asks the session's screen saver service
// (org.freedesktop.ScreenSaver Inhibit, keeping the cookie for UnInhibit) and,
// where that service is absent, the desktop portal's Inhibit with the idle
// flag. Every call is sent without waiting: an answer that is slow or never
// comes holds up nothing, and a change of mind while a call is out is settled
// when the answer arrives.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

namespace kestrovane {

class IdleInhibitor : public QObject {
    Q_OBJECT

public:
    // application and reason are shown by desktops that list inhibitions.
    IdleInhibitor(QString application, QString reason, QObject* parent = nullptr);
    // Releases what is held.
    ~IdleInhibitor() override;

    // The bus to talk on; until it is given, wishes are only remembered.
    void SetBus(const QDBusConnection& bus);
    // Whether the desktop should stay awake.
    void SetWanted(bool wanted);
    bool Wanted() const { return wanted_; }
    // Whether an inhibition is in place now.
    bool Held() const { return via_ != Via::None; }

signals:
    // Held() changed.
    void HeldChanged(bool held);

private:
    enum class Via { None, ScreenSaver, Portal };
    void Settle();
    void Ask(Via via);
    void Release();

    QString application_;
    QString reason_;
    std::optional<QDBusConnection> bus_;
    bool wanted_ = false;
    bool asking_ = false;         // an Inhibit is out, its answer not yet in
    bool noScreenSaver_ = false;  // the screen saver service failed: the portal instead
    bool unavailable_ = false;    // neither answered: nothing more is tried
    Via via_ = Via::None;
    uint cookie_ = 0;  // the screen saver's
    QString request_;  // the portal's request object
};

}  // namespace kestrovane
