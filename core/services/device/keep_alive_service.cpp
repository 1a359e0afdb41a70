#include "services/device/keep_alive_service.h"

#include "services/settings/settings_service.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace crivana {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kAnswerWithinMs = 5000;

// Sent without waiting for an answer: a session bus that hangs must never hold the window.
void uninhibit(QDBusConnection& bus, std::uint32_t cookie) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << cookie;
    bus.send(call);
}
}  // namespace

KeepAliveService::KeepAliveService(SettingsService& settings, QDBusConnection bus)
    : m_settings(settings), m_bus(std::move(bus)) {}

KeepAliveService::~KeepAliveService() {
    *m_alive = false;
    if (m_cookie)
        uninhibit(m_bus, *m_cookie);
}

QCoro::Task<> KeepAliveService::start() {
    m_wanted = true;
    if (!m_settings.keepScreenOn() || m_cookie || m_asking)
        co_return;
    QDBusConnection bus = m_bus;
    if (!bus.isConnected())
        co_return;  // no session bus: nothing keeps the screen dark here
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Crivana") << QStringLiteral("Watching over a child");
    m_asking = true;
    auto alive = m_alive;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, kAnswerWithinMs));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<std::uint32_t> reply = watcher;
    if (!*alive) {
        // Its owner is gone: the inhibit goes straight back.
        if (reply.isValid())
            uninhibit(bus, reply.value());
        co_return;
    }
    m_asking = false;
    if (!reply.isValid())
        co_return;
    if (m_wanted)
        m_cookie = reply.value();
    else
        uninhibit(bus, reply.value());  // stopped while the answer was on its way
}

QCoro::Task<> KeepAliveService::stop() {
    m_wanted = false;
    if (m_cookie)
        uninhibit(m_bus, *std::exchange(m_cookie, std::nullopt));
    co_return;
}

}  // namespace crivana
