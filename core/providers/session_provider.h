#pragma once

#include "models/device_role.h"
#include "platform/notifier.h"
#include "platform/result.h"
#include "services/device/keep_alive_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crivana {

/// Which role this station plays and which baby stations it watches; forwards every change of
/// its controllers to its own listeners.
class SessionProvider {
public:
    using ControllerPtr = std::shared_ptr<WebRtcController>;
    /// How controllers are made; the default makes them on `services`.
    using Factory = std::function<ControllerPtr(DeviceRole, std::optional<std::string>)>;

    explicit SessionProvider(SessionServices services, Factory factory = {});
    ~SessionProvider();

    const std::optional<DeviceRole>& role() const { return m_role; }
    /// The station's own controller in the baby role.
    const ControllerPtr& controller() const { return m_controller; }
    /// One controller per paired baby station, in pairing order.
    const std::vector<ControllerPtr>& parentCams() const { return m_parentCams; }

    QCoro::Task<> selectRole(DeviceRole role);
    QCoro::Task<bool> requestPermissions(DeviceRole role);
    /// Why a camera was not added; `Error::code` holds one of these.
    /// `serverUnreachable`: the signaling server gave no answer; trying again later may work.
    /// `invalidPin`: not six digits (refused before anything is tried).
    enum class AddError { none, alreadyConnected, noBabyStation, serverUnreachable, invalidPin };
    /// With `answerWithin`, the camera is added only when its baby station is in the room by then;
    /// otherwise it goes again without a trace (no diary entry) and the error is `noBabyStation`.
    QCoro::Task<Result<ControllerPtr>> addParentCam(std::string pin,
                                                    std::optional<std::string> displayName = {},
                                                    std::optional<Millis> answerWithin = std::nullopt);
    QCoro::Task<> removeParentCam(ControllerPtr controller);
    bool hasParentCamWithPin(const std::string& pin) const;
    std::string cameraLabel(const ControllerPtr& controller,
                            const std::function<std::string(int)>& defaultName) const;
    /// The baby role's entry: makes the controller when there is none (a Linux baby station). Without
    /// `pin`, the room the station had last time, else a new one.
    QCoro::Task<Result<void>> startAsBaby(std::optional<std::string> pin = std::nullopt);
    QCoro::Task<> endSession();
    bool anyCryAlert() const;
    void dispose();

    /// Says `changed()` after every change of this object or of any of its controllers.
    Notifier* notifier() const { return m_notifier.get(); }
    /// Says `changed()` when a controller comes or goes (`controller()`, `parentCams()`).
    Notifier* camerasNotifier() const { return m_cameras.get(); }
    /// The clock its sessions run on.
    Clock& clock() const { return *m_clock; }

private:
    /// Takes a camera that never paired out again.
    void drop(const ControllerPtr& camera);
    void forward(const ControllerPtr& controller);
    void unforward(const ControllerPtr& controller);

    std::optional<DeviceRole> m_role;
    ControllerPtr m_controller;
    std::vector<ControllerPtr> m_parentCams;
    std::unique_ptr<Notifier> m_notifier = std::make_unique<Notifier>();
    std::unique_ptr<Notifier> m_cameras = std::make_unique<Notifier>();
    Factory m_factory;
    SettingsService* m_settings;
    Clock* m_clock;
    /// The one owner of keeping the display awake: a baby station while it runs, a parent while it
    /// watches a camera.
    KeepAliveService m_keepAlive;
    bool m_watching = false;  // parent cameras kept the display awake
};

}  // namespace crivana
