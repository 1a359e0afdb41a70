#pragma once

#include <QCoroTask>
#include <QDBusConnection>

#include <cstdint>
#include <memory>
#include <optional>

namespace crivana {

class SettingsService;

/// Keeps the screen awake while a station monitors: the freedesktop screen-saver inhibit, when the
/// session bus offers it.
class KeepAliveService {
public:
    /// `bus`: where the screen saver is asked; the session bus but in tests.
    explicit KeepAliveService(SettingsService& settings, QDBusConnection bus = QDBusConnection::sessionBus());
    ~KeepAliveService();
    QCoro::Task<> start();
    QCoro::Task<> stop();
    bool held() const { return m_cookie.has_value(); }

private:
    SettingsService& m_settings;
    QDBusConnection m_bus;
    std::optional<std::uint32_t> m_cookie;
    bool m_wanted = false;  // started and not stopped since
    bool m_asking = false;  // an Inhibit is on its way
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Platform facts the rest of the program branches on.
struct AppPlatform {
    static constexpr const char* clientKind = "desktop";
};

}  // namespace crivana
