#pragma once

// The baby station's torch, screen mode and camera.

#include "engine.h"
#include "models/baby_display_mode.h"
#include "models/device_role.h"
#include "models/signaling_message.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "services/webrtc/control_request_limiter.h"
#include "services/webrtc/session_port.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace crivana {

/// Carried out on the baby station at a parent's request and reported to every parent; mirrored
/// on a parent from what its baby station reports. Each control is one row of a table (its
/// message, what the baby station does, what a parent takes on). Every parent's requests, these and
/// those the session carries out itself (quality, recording), go through one limiter.
class BabyControls : public QObject, public SessionFeature {
    Q_OBJECT
    Q_PROPERTY(bool torchOn READ torchOn NOTIFY changed)
    Q_PROPERTY(crivana::BabyDisplayMode displayMode READ displayMode NOTIFY changed)
    Q_PROPERTY(bool frontCamera READ frontCamera NOTIFY changed)
public:
    /// Through `port` a parent's requests go to its baby station, and the baby station's reports to
    /// every parent; the baby station lights the camera's torch where `systemTorch` (the operating
    /// system's) has none.
    BabyControls(SessionPort& port, Clock& clock, std::function<QCoro::Task<bool>(bool)> systemTorch);
    ~BabyControls() override;

    static bool isControl(PeerSignalType type);

    bool torchOn() const { return m_torchOn; }
    BabyDisplayMode displayMode() const { return m_displayMode; }
    bool frontCamera() const { return m_frontCamera; }

    QCoro::Task<Result<void>> setTorch(bool on);
    /// On the baby station, `report` also tells every parent the mode now in force.
    QCoro::Task<Result<void>> setDisplayMode(BabyDisplayMode mode, bool report = true);
    QCoro::Task<Result<void>> switchCamera();
    /// A control message from the other side; a parent's request waits for its turn.
    QCoro::Task<Result<void>> handle(const SignalingMessage& message) override;
    SignalFeature feature() const override { return SignalFeature::controls; }
    /// Baby station: a parent's request that the session carries out itself (its video quality, a
    /// recording), within that parent's limit: `apply` runs now or when its turn comes, unless a newer
    /// request of `kind` from the same parent took its place.
    QCoro::Task<Result<void>> request(const SignalingMessage& message, ControlKind kind,
                                      ControlRequestLimiter::Apply apply);
    /// The parent left: its requests still waiting are dropped.
    void forget(const std::string& peerId);
    const ControlRequestLimiter& requests() const { return m_requests; }
    /// The session ended: the normal screen and the torch off, told to nobody; no request waits.
    QCoro::Task<> reset();
    void dispose();

    struct Rule;

Q_SIGNALS:
    /// After every change of the state above.
    void changed();

private:
    static std::span<const Rule> rules();
    QCoro::Task<Result<void>> applyTorch(bool on, bool report);
    QCoro::Task<Result<void>> torchRequested(SignalingMessage message);
    QCoro::Task<Result<void>> displayModeRequested(SignalingMessage message);
    /// Each request asks to switch: an even number of them waiting cancel out.
    QCoro::Task<Result<void>> cameraRequested(SignalingMessage message);
    void mirrorTorch(const SignalingMessage& message);
    void mirrorDisplayMode(const SignalingMessage& message);
    void mirrorCamera(const SignalingMessage& message);

    SessionPort& m_port;
    Clock& m_clock;
    std::function<QCoro::Task<bool>(bool)> m_systemTorch;
    BabyDisplayMode m_displayMode = BabyDisplayMode::normal;
    bool m_torchOn = false;
    bool m_frontCamera = false;
    std::unique_ptr<Timer> m_torchTimer;
    std::unique_ptr<Timer> m_firedTimer;  // kept until the next, never destroyed in its own call
    ControlRequestLimiter m_requests;
    std::map<std::string, bool> m_cameraAsked;  // a parent's waiting camera requests, odd in number
};

}  // namespace crivana
