/*
 * Turns lock notices from two D-Bus buses into the one signal locked(). The session bus can be
 * subscribed to at once, but the system bus needs the object path of this login session first, so
 * that subscription is made when the reply to an asynchronous question arrives. Both slots end in
 * the same signal, so a desktop that sends both notices makes it fire more than once for one lock.
 */
#include "ui/screen_lock_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace crivana::ui {

ScreenLockWatch::ScreenLockWatch(QObject* parent) : QObject(parent) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const auto& [service, path, interface] :
             {std::tuple{QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver")},
              std::tuple{QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                         QStringLiteral("org.gnome.ScreenSaver")}})
            session.connect(service, path, interface, QStringLiteral("ActiveChanged"), this,
                            SLOT(screenSaverActive(bool)));
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    // Only this program's own login session: another user's lock is none of its business.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    // The method takes an unsigned 32-bit number, and D-Bus matches argument types strictly.
    // applicationPid() returns a 64-bit value, which would not fit that signature without the
    // cast.
    ask << quint32(QCoreApplication::applicationPid());
    // The call is asynchronous, so building this object does not hold up the event loop. As a
    // child of this object the watcher goes with it if the answer never comes.
    auto* reply = new QDBusPendingCallWatcher(system.asyncCall(ask), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> path = *call;
        if (path.isError())
            return;  // not in a login session (a service, a container): focus loss is what is left
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), path.value().path(),
                                             QStringLiteral("org.freedesktop.login1.Session"),
                                             QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    });
}

void ScreenLockWatch::screenSaverActive(bool active) {
    // ActiveChanged also comes with false when the screen saver ends; that is no lock and is
    // dropped.
    if (active)
        Q_EMIT locked();
}

void ScreenLockWatch::sessionLocked() {
    Q_EMIT locked();
}

}  // namespace crivana::ui
