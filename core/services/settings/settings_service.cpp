/*
 * Keeps preferences in an INI store and turns the station's configuration into a list of ICE
 * servers. Setters other than the PIN's open the store through init() before writing; getters
 * never open it and give a default, or no PIN, while there is none. Writes all pass through
 * write(), which reports whether the store took them, and some setters then emit changed() so that
 * listeners can read the new value.
 */
#include "services/settings/settings_service.h"

#include "models/pin.h"
#include "platform/logging.h"

#include <QSettings>

#include <algorithm>

namespace crivana {

SettingsService::SettingsService(StoreFactory openStore, StationConfig config)
    : m_openStore(std::move(openStore)), m_config(std::move(config)) {}

SettingsService::~SettingsService() = default;

std::unique_ptr<QSettings> SettingsService::openUserStore() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("crivana"),
                                       QStringLiteral("preferences"));
}

QCoro::Task<> SettingsService::init() {
    // A store already open is kept, so each setter can await this first at no cost.
    if (!m_prefs)
        m_prefs = m_openStore();
    co_return;
}

bool SettingsService::boolValue(const char* key, bool fallback) const {
    if (!m_prefs)
        return fallback;
    const QVariant value = m_prefs->value(QLatin1String(key));
    // The INI store gives booleans back as text.
    if (!value.isValid())
        return fallback;
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    // Other text, such as "1" or "True", counts as unset and gives the fallback, not false.
    return fallback;
}

VideoQuality SettingsService::videoQuality() const {
    if (!m_prefs)
        return VideoQuality::high;
    const QVariant value = m_prefs->value(QLatin1String(kVideoQuality));
    if (!value.isValid())
        return VideoQuality::high;
    return videoQualityFromName(value.toString().toStdString());
}

bool SettingsService::cryAlertsEnabled() const {
    return boolValue(kCryAlertsEnabled, true);
}
bool SettingsService::keepScreenOn() const {
    return boolValue(kKeepScreenOn, true);
}
bool SettingsService::soundOnlyWhenLoud() const {
    return boolValue(kSoundOnlyWhenLoud, false);
}
bool SettingsService::keepWatchingWhenClosed() const {
    return boolValue(kKeepWatchingWhenClosed, false);
}

int SettingsService::cryJoinSeconds(const QSettings* store) {
    if (!store)
        return kDefaultCryJoinSeconds;
    bool ok = false;
    // A missing key or text that is no number leaves `ok` false and gives the default. So does a
    // number out of range: 3600 is accepted, 3601 is not cut down to it.
    const int seconds = store->value(QLatin1String(kCryJoinSeconds)).toString().toInt(&ok);
    return ok && seconds >= 0 && seconds <= 3600 ? seconds : kDefaultCryJoinSeconds;
}

// The store must be open: callers run init() or test m_prefs first.
Result<void> SettingsService::write(const char* key, const QVariant& value) {
    m_prefs->setValue(QLatin1String(key), value);
    // setValue() changes only the copy in memory; sync() writes it out now, so that status() can
    // show a failure to this caller.
    m_prefs->sync();
    if (m_prefs->status() != QSettings::NoError) {
        logDebug(std::string("Settings write failed: ") + key + " in " + m_prefs->fileName().toStdString());
        return Error{"Settings could not be saved"};
    }
    return {};
}

QCoro::Task<Result<void>> SettingsService::setVideoQuality(VideoQuality quality) {
    co_await init();
    auto written =
        write(kVideoQuality, QString::fromUtf8(name(quality).data(), qsizetype(name(quality).size())));
    // Sent even when the write failed: the store in memory already has the new value, and the
    // caller learns of the failure from the result.
    Q_EMIT m_notifier->changed();
    co_return written;
}

QCoro::Task<Result<void>> SettingsService::setCryAlertsEnabled(bool value) {
    co_await init();
    co_return write(kCryAlertsEnabled, value);
}

QCoro::Task<Result<void>> SettingsService::setKeepScreenOn(bool value) {
    co_await init();
    co_return write(kKeepScreenOn, value);
}

QCoro::Task<Result<void>> SettingsService::setSoundOnlyWhenLoud(bool value) {
    co_await init();
    auto written = write(kSoundOnlyWhenLoud, value);
    Q_EMIT m_notifier->changed();  // the sound of every camera follows it at once
    co_return written;
}

QCoro::Task<Result<void>> SettingsService::setKeepWatchingWhenClosed(bool value) {
    co_await init();
    co_return write(kKeepWatchingWhenClosed, value);
}

QCoro::Task<Result<void>> SettingsService::setCryJoinSeconds(int seconds) {
    co_await init();
    // Clamped to the range cryJoinSeconds() accepts: 5000 is stored as 3600, where unclamped it
    // would be read back as the default.
    auto written = write(kCryJoinSeconds, std::clamp(seconds, 0, 3600));
    Q_EMIT m_notifier->changed();
    co_return written;
}

std::optional<std::string> SettingsService::babyPin() const {
    if (!m_prefs)
        return std::nullopt;
    const std::string pin = m_prefs->value(QLatin1String(kBabyPin)).toString().toStdString();
    // Stored text that does not pass as a PIN is reported as no PIN at all.
    if (!isPin(pin))
        return std::nullopt;
    return pin;
}

Result<void> SettingsService::setBabyPin(const std::string& pin) {
    if (!m_prefs)
        return Result<void>{};
    return write(kBabyPin, QString::fromStdString(pin));
}

// Gives at most two entries, TURN first and then one with all STUN addresses. With host "h", no
// login and no other STUN address, the result is one entry holding "stun:h:3478"; with nothing
// configured it is an empty array.
Json SettingsService::iceServers() const {
    Json servers = Json::array();
    const StationConfig& c = m_config;
    const std::string turnHost = c.turnHost.toStdString();

    // An entry that would name no host, or a TURN server without its login, is left out rather than sent
    // broken.
    if (!turnHost.empty() && !c.turnUsername.isEmpty() && !c.turnCredential.isEmpty()) {
        Json turn = Json::object();
        // One login covers both addresses; TCP gives a way through networks that block UDP.
        turn["urls"] = Json::array(
            {"turn:" + turnHost + ":3478?transport=udp", "turn:" + turnHost + ":3478?transport=tcp"});
        turn["username"] = c.turnUsername.toStdString();
        turn["credential"] = c.turnCredential.toStdString();
        servers.push_back(std::move(turn));
    }

    Json stunUrls = Json::array();
    for (const QString& url : c.stunUrls)
        stunUrls.push_back(url.toStdString());
    // STUN needs no login, so the host is listed here even when its TURN entry was left out.
    if (!turnHost.empty())
        stunUrls.push_back("stun:" + turnHost + ":3478");
    if (!stunUrls.empty()) {
        Json stun = Json::object();
        stun["urls"] = std::move(stunUrls);
        servers.push_back(std::move(stun));
    }
    return servers;
}

}  // namespace crivana
