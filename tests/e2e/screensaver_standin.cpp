// A stand-in for the desktop's screen saver service on a test's private
// session bus: it takes org.freedesktop.ScreenSaver, hands out cookies for
// Inhibit and takes them back on UnInhibit, and writes every event as one
// line on standard output:
//   ready
//   inhibit <cookie> <application> / uninhibit <cookie> / unknown-cookie <cookie>
//   vanished <cookie>   (the holder left the bus without UnInhibit)
// With --never-answer it takes Inhibit calls and never answers them; with
// --own NAME it also holds the bus name NAME (as another program would).
// With --portal it is the desktop portal's Inhibit instead (and there is no
// screen saver service): "inhibit <n> flags=<flags>", "uninhibit <n>" when
// the request is closed.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QMap>
#include <cstdio>

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class ScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit ScreenSaver(bool answer) : answer_(answer) {
        watcher_.setConnection(QDBusConnection::sessionBus());
        watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
            for (auto it = holders_.begin(); it != holders_.end();) {
                if (it.value() == name) {
                    Say(QString("vanished %1").arg(it.key()));
                    it = holders_.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        if (!answer_) {
            setDelayedReply(true);
            Say(QString("unanswered %1").arg(application));
            return 0;
        }
        const uint cookie = ++last_;
        holders_[cookie] = message().service();
        watcher_.addWatchedService(message().service());
        Say(QString("inhibit %1 %2 (%3)").arg(cookie).arg(application, reason));
        return cookie;
    }

    void UnInhibit(uint cookie) {
        Say(QString(holders_.remove(cookie) > 0 ? "uninhibit %1" : "unknown-cookie %1").arg(cookie));
    }

private:
    bool answer_;
    uint last_ = 0;
    QMap<uint, QString> holders_;
    QDBusServiceWatcher watcher_;
};

// One inhibition granted by the portal: closing its request ends it.
class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    PortalRequest(uint number, QString path) : number_(number), path_(std::move(path)) {}

public slots:
    void Close() {
        Say(QString("uninhibit %1").arg(number_));
        QDBusConnection::sessionBus().unregisterObject(path_);
        deleteLater();
    }

private:
    uint number_;
    QString path_;
};

class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public slots:
    QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap& options) {
        const uint number = ++last_;
        const QString path = QString("/org/freedesktop/portal/desktop/request/standin/%1").arg(number);
        QDBusConnection::sessionBus().registerObject(path, new PortalRequest(number, path),
                                                     QDBusConnection::ExportAllSlots);
        Say(QString("inhibit %1 flags=%2 (%3)").arg(number).arg(flags).arg(options.value("reason").toString()));
        return QDBusObjectPath(path);
    }

private:
    uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool answer = !application.arguments().contains("--never-answer");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (application.arguments().contains("--portal")) {
        static Portal portal;
        if (!bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots) ||
            !bus.registerService("org.freedesktop.portal.Desktop")) {
            Say("failed " + bus.lastError().message());
            return 1;
        }
        Say("ready");
        return QCoreApplication::exec();
    }
    ScreenSaver saver(answer);
    if (!bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots) ||
        !bus.registerObject("/ScreenSaver", &saver, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.ScreenSaver")) {
        Say("failed " + bus.lastError().message());
        return 1;
    }
    const QStringList arguments = application.arguments();
    const qsizetype own = arguments.indexOf("--own");
    if (own >= 0 && own + 1 < arguments.size() && !bus.registerService(arguments[own + 1])) {
        Say("failed " + bus.lastError().message());
        return 1;
    }
    Say("ready");
    return QCoreApplication::exec();
}

#include "screensaver_standin.moc"
