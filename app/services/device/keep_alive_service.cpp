/*
 * Keeps the screen awake through the freedesktop ScreenSaver service on the session bus. Inhibit
 * returns a cookie that UnInhibit needs to release it; the stored cookie thus also marks whether
 * an inhibition is held. A missing bus or service, or a refused request, leaves no cookie and is
 * not reported to the caller.
 */
#include "services/device/keep_alive_service.h"

#include "services/settings/settings_service.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace crivana {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
}  // namespace

KeepAliveService::KeepAliveService(SettingsService& settings) : m_settings(settings) {}

KeepAliveService::~KeepAliveService() {
    if (m_cookie) {
        QDBusInterface saver(kService, kPath, kService, QDBusConnection::sessionBus());
        saver.call(QStringLiteral("UnInhibit"), *m_cookie);
    }
}

QCoro::Task<> KeepAliveService::start() {
    // A second start keeps the first cookie: overwriting it would leave an inhibition that stop()
    // could no longer release.
    if (!m_settings.keepScreenOn() || m_cookie)
        co_return;
    if (!QDBusConnection::sessionBus().isConnected())
        co_return;  // no session bus: nothing keeps the screen dark here
    QDBusInterface saver(kService, kPath, kService, QDBusConnection::sessionBus());
    if (!saver.isValid())
        co_return;
    QDBusReply<std::uint32_t> cookie = saver.call(QStringLiteral("Inhibit"), QStringLiteral("Crivana"),
                                                  QStringLiteral("Watching over a child"));
    if (cookie.isValid())
        m_cookie = cookie.value();
}

QCoro::Task<> KeepAliveService::stop() {
    if (!m_cookie)
        co_return;
    QDBusInterface saver(kService, kPath, kService, QDBusConnection::sessionBus());
    saver.call(QStringLiteral("UnInhibit"), *m_cookie);
    m_cookie.reset();
}

}  // namespace crivana
