#pragma once

#include "models/device_role.h"
#include "platform/method_channel.h"
#include "platform/result.h"
#include "services/recording/local_recording_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace crivana {
class LevelHistory;
class PairingWindow;
class RememberedStations;
class SessionProvider;
class StationIdentity;
class SettingsService;
class SleepTimelineService;
namespace engine {
class WebRtcEngine;
}
namespace recorder {
class RecorderHost;
}
}  // namespace crivana

namespace crivana::station {

/// One program's services, built once in order and freed in reverse: the settings and the night
/// diary, the media engine, the movie writer, the session. Each is handed what it needs through its
/// constructor; nothing is looked up through a global. The programs and their tests build it alike.
class Application {
public:
    struct Options {
        std::optional<QString> configFile;  // else the user's
        bool testSource = false;            // the built-in test camera and microphone
        bool playSound = true;              // received sound is played
        bool talkBack = true;               // false: no microphone is ever opened
        bool movieWriter = true;            // recordings are written on this computer
        bool levelHistory = false;          // each camera's sound level, kept for the diary's chart
        /// The station's role: its key and the stations it paired with are kept for it.
        DeviceRole role = DeviceRole::parent;
        /// A screen where the user allows new parents (a baby station's window).
        bool screen = false;
        /// A baby station's recorder of its own camera, made once the writer is there, before the session.
        std::function<LocalRecordingService::Backend(Application&)> ownRecording;
    };

    /// Loads the settings, builds the services and reads the stored preferences and night diary.
    static QCoro::Task<Result<std::unique_ptr<Application>>> start(Options options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SettingsService& settings() const { return *m_parts->settings; }
    SleepTimelineService& timeline() const { return *m_parts->timeline; }
    LevelHistory* levels() const { return m_parts->levels.get(); }
    const std::shared_ptr<engine::WebRtcEngine>& engine() const { return m_parts->engine; }
    /// Between the sessions' recordings and the movie writer.
    const MethodChannel& recorderChannel() const { return m_recorderChannel; }
    const std::shared_ptr<SessionProvider>& session() const { return m_session; }
    const StationIdentity& identity() const { return *m_parts->identity; }
    RememberedStations& remembered() const { return *m_parts->remembered; }
    /// A baby station's pairing window (open from the start); none on a parent.
    PairingWindow* pairingWindow() const { return m_parts->window.get(); }

    /// Files first (whatever is still being written gets 6 s), then every session hangs up (about
    /// 2 s for all of them together, whatever the server does), then the sessions go.
    QCoro::Task<> shutDown();

private:
    Application();

    /// What the sessions stand on: it stays while a session does, wherever that is still held.
    struct Parts {
        std::unique_ptr<SettingsService> settings;
        std::unique_ptr<SleepTimelineService> timeline;
        std::unique_ptr<LevelHistory> levels;
        std::shared_ptr<engine::WebRtcEngine> engine;
        std::unique_ptr<StationIdentity> identity;
        std::unique_ptr<RememberedStations> remembered;
        std::unique_ptr<PairingWindow> window;
        ~Parts();
    };
    std::shared_ptr<Parts> m_parts;
    MethodChannel m_recorderChannel;
    std::unique_ptr<recorder::RecorderHost> m_writer;
    std::shared_ptr<SessionProvider> m_session;
};

}  // namespace crivana::station
