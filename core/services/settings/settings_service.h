#pragma once

#include "models/video_quality.h"
#include "platform/json.h"
#include "platform/notifier.h"
#include "platform/result.h"
#include "services/settings/station_config.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace crivana {

/// The user's preferences, kept in the preferences store, with change notification for the video quality.
/// Getters read the store on every call and fall back to the defaults until `init()` has loaded it.
class SettingsService {
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

    static constexpr const char* kVideoQuality = "video_quality";
    static constexpr const char* kCryAlertsEnabled = "cry_alerts_enabled";
    static constexpr const char* kKeepScreenOn = "keep_screen_on";
    static constexpr const char* kSoundOnlyWhenLoud = "sound_only_when_loud";
    static constexpr const char* kKeepWatchingWhenClosed = "keep_watching_when_closed";
    static constexpr const char* kParentLocalRecordingsDir = "parent_local_recordings_dir";
    static constexpr const char* kSleepTimeline = "sleep_timeline_v1";
    static constexpr const char* kBabyPin = "baby_pin";
    static constexpr const char* kCryJoinSeconds = "cry_join_seconds";
    static constexpr int kDefaultCryJoinSeconds = 60;

    SettingsService(StoreFactory openStore, StationConfig config);
    ~SettingsService();

    /// The user's store: an INI file in the user's config folder.
    static std::unique_ptr<QSettings> openUserStore();

    QCoro::Task<> init();

    VideoQuality videoQuality() const;
    bool cryAlertsEnabled() const;
    bool keepScreenOn() const;
    /// A parent station plays a camera's sound only while it is loud (off unless chosen).
    bool soundOnlyWhenLoud() const;
    /// Closing the parent station's window hides it (the tray icon stays) instead of quitting.
    bool keepWatchingWhenClosed() const;
    /// Loud parts of a cry closer than this join into one cry in the diary and on the monitor
    /// (0: never); 0..3600, else the default.
    int cryJoinSeconds() const { return cryJoinSeconds(m_prefs.get()); }
    static int cryJoinSeconds(const QSettings* store);

    /// Each fails with "Settings could not be saved" when the store cannot be written (a read-only or
    /// full folder); the value then holds for this run only.
    QCoro::Task<Result<void>> setVideoQuality(VideoQuality quality);
    QCoro::Task<Result<void>> setCryAlertsEnabled(bool value);
    QCoro::Task<Result<void>> setKeepScreenOn(bool value);
    QCoro::Task<Result<void>> setSoundOnlyWhenLoud(bool value);
    QCoro::Task<Result<void>> setKeepWatchingWhenClosed(bool value);
    QCoro::Task<Result<void>> setCryJoinSeconds(int seconds);

    /// A baby station's room, kept across restarts; none when never set or not six digits.
    std::optional<std::string> babyPin() const;
    Result<void> setBabyPin(const std::string& pin);

    /// Direct access for the keys that other services own; none until `init()`.
    QSettings* store() const { return m_prefs.get(); }

    /// A new ICE server list on every call.
    Json iceServers() const;
    const StationConfig& stationConfig() const { return m_config; }

    /// Says `changed()` after every change (connect with a context object).
    Notifier* notifier() const { return m_notifier.get(); }

private:
    bool boolValue(const char* key, bool fallback) const;
    Result<void> write(const char* key, const QVariant& value);

    StoreFactory m_openStore;
    StationConfig m_config;
    std::unique_ptr<QSettings> m_prefs;
    std::unique_ptr<Notifier> m_notifier = std::make_unique<Notifier>();
};

}  // namespace crivana
