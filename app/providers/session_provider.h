#pragma once

#include "models/device_role.h"
#include "platform/observable.h"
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
    /// How controllers are made; the default uses the program's services.
    using Factory = std::function<ControllerPtr(DeviceRole, std::optional<std::string>)>;

    explicit SessionProvider(Factory factory = {}, SettingsService* settings = nullptr);
    ~SessionProvider();

    std::optional<DeviceRole> role;
    ControllerPtr controller;
    std::vector<ControllerPtr> parentCams;
    bool permissionsGranted = false;

    QCoro::Task<> selectRole(DeviceRole role);
    QCoro::Task<bool> requestPermissions(DeviceRole role);
    QCoro::Task<Result<ControllerPtr>> addParentCam(std::string pin,
                                                    std::optional<std::string> displayName = {});
    QCoro::Task<> removeParentCam(ControllerPtr controller);
    bool hasParentCamWithPin(const std::string& pin) const;
    std::string cameraLabel(const ControllerPtr& controller,
                            const std::function<std::string(int)>& defaultName) const;
    /// The baby role's entry: makes the controller when there is none (a Linux baby station).
    QCoro::Task<Result<void>> startAsBaby(std::optional<std::string> pin = std::nullopt);
    QCoro::Task<> endSession();
    bool anyCryAlert() const;
    void dispose();

    Listeners<>::Id addListener(Listeners<>::Function listener) {
        return m_listeners.add(std::move(listener));
    }
    void removeListener(Listeners<>::Id id) { m_listeners.remove(id); }

private:
    void forward(const ControllerPtr& controller);
    void unforward(const ControllerPtr& controller);

    Factory m_factory;
    KeepAliveService m_keepAlive;
    std::vector<std::pair<WebRtcController*, Listeners<>::Id>> m_forwarding;
    Listeners<> m_listeners;
};

}  // namespace crivana
