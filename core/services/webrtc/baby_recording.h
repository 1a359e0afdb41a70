#pragma once

// A baby station's one recording: of itself, or the slot of a parent's recording on its computer.

#include "models/recording_error.h"
#include "models/recording_quality.h"
#include "platform/clock.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/recording_slot.h"
#include "services/webrtc/session_port.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace crivana {

class BabyControls;
class RecordingState;
class SettingsService;

/// Baby station: carries out its parents' recording requests within their limits (through the
/// controls' limiter), holds the one slot (its own file, or a parent's recording on that parent's
/// computer), and tells its parents the state in force, every 15 s while it records itself.
class BabyRecording : public QObject, public SessionFeature {
    Q_OBJECT
public:
    BabyRecording(SessionPort& port, Clock& clock, RecordingState& state, BabyControls& controls,
                  LocalRecordingService::Backend own, SettingsService& settings, QObject* parent = nullptr);
    ~BabyRecording() override;

    SignalFeature feature() const override { return SignalFeature::recording; }
    /// A parent's request, carried out when its turn comes.
    QCoro::Task<Result<void>> handle(const SignalingMessage& message) override;

    /// The station records itself (asked from its own screen, or by `asker`).
    QCoro::Task<> start(RecordingQuality quality, std::optional<std::string> asker = std::nullopt);
    QCoro::Task<> stop(bool withNotice);
    /// The parent left: a slot it held is free.
    QCoro::Task<> left(const std::string& peerId);
    /// Tells one parent, or every one, the recording in force (with `error` instead of its own).
    QCoro::Task<> tell(std::optional<std::string> toPeerId = std::nullopt,
                       std::optional<Error> error = std::nullopt);
    /// The session ended: no slot is held.
    void endSession();
    /// A file still being written is finished in the background.
    QCoro::Task<> dispose();

private:
    QCoro::Task<Result<void>> carryOut(SignalingMessage message);
    QCoro::Task<> parentRecordingAsked(bool active, std::optional<std::string> fromPeerId,
                                       RecordingQuality quality);
    QCoro::Task<> failed(std::string error, bool ended);
    QCoro::Task<> restoreCamera();
    Millis elapsed() const;
    void armTick();
    void changed();

    SessionPort& m_port;
    Clock& m_clock;
    RecordingState& m_state;
    BabyControls& m_controls;
    LocalRecordingService m_own;
    SettingsService& m_settings;
    RecordingSlot m_slot;
    std::unique_ptr<Timer> m_tick;
};

}  // namespace crivana
