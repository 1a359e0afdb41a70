#pragma once

// The baby station listening to its own microphone.

#include "engine.h"
#include "platform/clock.h"
#include "services/vad/vad_service.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace crivana {

class CryAlerts;
class SessionPort;
class SleepTimelineService;

/// Baby station: the microphone's level, watched as it is captured (or read from a connection's
/// statistics where the engine gives no levels), fed to the detector while some parent is
/// linked; what the detector decides goes to `CryAlerts` and the diary.
class CryDetection : public QObject {
    Q_OBJECT
public:
    CryDetection(SessionPort& port, Clock& clock, SleepTimelineService& timeline, CryAlerts& cries,
                 QObject* parent = nullptr);
    ~CryDetection() override;

    VadService& vad() { return m_vad; }
    /// The room is joined: the level is sampled from now on.
    void start();
    /// The microphone is open (again): its levels reach the detector as they are captured.
    void watchMicrophone();
    void unwatchMicrophone();
    /// The session ended: no sampling until the next start.
    void stop();
    /// Nothing more is heard or told.
    void dispose();

private:
    QCoro::Task<> poll();
    void captured(double level);
    QCoro::Task<> detected(bool cry);
    void noteLevel(double level);

    SessionPort& m_port;
    Clock& m_clock;
    SleepTimelineService& m_timeline;
    CryAlerts& m_cries;
    VadService m_vad;
    std::unique_ptr<Timer> m_poll;
    // The microphone's level as it is captured (no listener: the statistics' level).
    std::optional<std::pair<engine::TrackPtr, std::uint64_t>> m_watch;
    double m_capturedLevel = 0.0;
};

}  // namespace crivana
