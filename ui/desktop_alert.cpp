#include "ui/desktop_alert.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#include <QWidget>

namespace crivana::ui {

bool outOfSight(const QWidget* window) {
    return !window || !window->isVisible() || window->isMinimized();
}

void alertParent(QWidget* window, const QString& title, const QString& body) {
    if (window)
        QApplication::alert(window);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    notify << QStringLiteral("Crivana") << uint(0) << QStringLiteral("crivana") << title << body
           << QStringList() << hints << int(-1);
    bus.asyncCall(notify);  // no answer awaited: no service, no notification
}

}  // namespace crivana::ui
