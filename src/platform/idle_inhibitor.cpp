/*
 * Brings what is held into line with what is wanted, through D-Bus calls that do not block. A new
 * bus, a new wish and each answer lead to Settle, which asks, releases or does nothing. Ask
 * records in via_ the service that granted the request, and Release uses it to give the inhibition
 * back the same way. Answers arrive through the event loop, so one must be running for a request
 * to take hold.
 */
#include "platform/idle_inhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kestrovane {

namespace {

constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kScreenSaverInterface = "org.freedesktop.ScreenSaver";
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
// The portal's flag for "do not go idle".
constexpr uint kPortalIdleFlag = 8;

}  // namespace

IdleInhibitor::IdleInhibitor(QString application, QString reason, QObject* parent)
    : QObject(parent), application_(std::move(application)), reason_(std::move(reason)) {}

IdleInhibitor::~IdleInhibitor() { Release(); }

void IdleInhibitor::SetBus(const QDBusConnection& bus) {
    bus_ = bus;
    Settle();
}

void IdleInhibitor::SetWanted(bool wanted) {
    wanted_ = wanted;
    Settle();
}

void IdleInhibitor::Settle() {
    // While an Inhibit is out, a wish only changes wanted_. Turning it off and on again before the
    // answer sends no further call.
    if (!bus_ || asking_) return;
    if (wanted_ && via_ == Via::None && !unavailable_) {
        // noScreenSaver_ stays set once raised, so later wishes go straight to the portal.
        Ask(noScreenSaver_ ? Via::Portal : Via::ScreenSaver);
    } else if (!wanted_ && via_ != Via::None) {
        Release();
    }
}

void IdleInhibitor::Ask(Via via) {
    QDBusMessage call;
    if (via == Via::ScreenSaver) {
        call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "Inhibit");
        call << application_ << reason_;
    } else {
        call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit, "Inhibit");
        call << QString() << kPortalIdleFlag << QVariantMap{{"reason", reason_}};
    }
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, via](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        // Cleared before Settle runs below; otherwise Settle would return at once and the portal
        // would never be tried.
        asking_ = false;
        if (answer->isError()) {
            // No screen saver service: the portal is asked next; when that
            // fails too, the desktop has no way to be asked.
            if (via == Via::ScreenSaver) {
                noScreenSaver_ = true;
            } else {
                unavailable_ = true;
            }
            Settle();
            return;
        }
        if (via == Via::ScreenSaver) {
            // The cookie identifies this inhibition, and UnInhibit has to hand the same one back.
            cookie_ = QDBusPendingReply<uint>(*answer).value();
        } else {
            request_ = QDBusPendingReply<QDBusObjectPath>(*answer).value().path();
        }
        via_ = via;
        emit HeldChanged(true);
        Settle();  // released at once when no longer wanted
    });
}

void IdleInhibitor::Release() {
    // With nothing held this does nothing, so the destructor can call it in any state.
    if (via_ == Via::None || !bus_) return;
    QDBusMessage call;
    if (via_ == Via::ScreenSaver) {
        call =
            QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "UnInhibit");
        call << cookie_;
    } else {
        // The portal has no cookie: the inhibition ends by closing the request object whose path
        // came with the answer.
        call = QDBusMessage::createMethodCall(kPortalService, request_, kPortalRequest, "Close");
    }
    // Sent, not waited for: nothing is left to do with the answer.
    bus_->asyncCall(call);
    // The state is cleared before the signal, so a slot that reads Held() already sees false.
    via_ = Via::None;
    cookie_ = 0;
    request_.clear();
    emit HeldChanged(false);
}

}  // namespace kestrovane
