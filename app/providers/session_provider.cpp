/*
 * Owns the controllers of a monitoring session: one for the baby role and a list for watched
 * cameras. Each controller is made by the factory, gets its renderers, is forwarded to this
 * object's listeners and then starts its session. Teardown runs the other way: forwarding ends
 * first, so a controller being closed no longer notifies through here, then it hangs up and is
 * disposed. The keep-alive service runs beside the baby session only.
 */
#include "providers/session_provider.h"

#include "models/json.h"
#include "platform/logging.h"

namespace crivana {

SessionProvider::SessionProvider(Factory factory, SettingsService* settings)
    : m_factory(factory ? std::move(factory)
                        : [](DeviceRole role,
                             std::optional<std::string>
                                 name) { return WebRtcController::create(role, std::move(name)); }),
      m_keepAlive(settings) {}

SessionProvider::~SessionProvider() {
    dispose();
}

void SessionProvider::forward(const ControllerPtr& controller) {
    // The callback holds a raw this, so unforward() must run before this object goes; the id is
    // kept for that.
    const auto id = controller->addListener([this] { m_listeners.notify(); });
    m_forwarding.emplace_back(controller.get(), id);
}

void SessionProvider::unforward(const ControllerPtr& controller) {
    std::erase_if(m_forwarding, [&](const auto& entry) {
        if (entry.first != controller.get())
            return false;
        // Unsubscribing happens inside the predicate, so the listener and its entry go in one
        // pass.
        controller->removeListener(entry.second);
        return true;
    });
}

QCoro::Task<> SessionProvider::selectRole(DeviceRole wanted) {
    if (wanted != DeviceRole::parent)
        qCDebug(lcCrivana) << "Desktop viewer supports parent role only";
    // Running sessions end before the role changes, so listeners see the new role with no old
    // controllers left.
    co_await endSession();
    role = DeviceRole::parent;
    m_listeners.notify();
}

QCoro::Task<bool> SessionProvider::requestPermissions(DeviceRole) {
    permissionsGranted = true;
    m_listeners.notify();
    co_return true;
}

QCoro::Task<Result<SessionProvider::ControllerPtr>> SessionProvider::addParentCam(
    std::string pin, std::optional<std::string> displayName) {
    if (hasParentCamWithPin(pin))
        co_return Error{"camera_already_connected"};
    role = DeviceRole::parent;
    std::optional<std::string> name;
    // A name of blanks only counts as no name, so cameraLabel() falls back to the default.
    if (displayName && !trimmed(*displayName).empty())
        name = trimmed(*displayName);
    ControllerPtr camera = m_factory(DeviceRole::parent, name);
    co_await camera->initRenderers();
    co_await camera->warmDesktopParentMic();
    forward(camera);
    // Listed before the session starts, so listeners can already show the camera while it
    // connects.
    parentCams.push_back(camera);
    m_listeners.notify();
    const std::optional<std::string> room = pin;
    if (auto started = co_await camera->startSession(room); !started)
        co_return started.error();
    co_return camera;
}

// Taken by value: the erase below drops the list's reference, and a caller's reference could end
// while hangUp() is awaited.
QCoro::Task<> SessionProvider::removeParentCam(ControllerPtr camera) {
    unforward(camera);
    co_await camera->hangUp();
    camera->dispose();
    std::erase(parentCams, camera);
    m_listeners.notify();
}

bool SessionProvider::hasParentCamWithPin(const std::string& pin) const {
    return std::any_of(parentCams.begin(), parentCams.end(),
                       [&](const auto& camera) { return camera->pin == pin; });
}

std::string SessionProvider::cameraLabel(const ControllerPtr& camera,
                                         const std::function<std::string(int)>& defaultName) const {
    if (camera->displayName && !trimmed(*camera->displayName).empty())
        return trimmed(*camera->displayName);
    const auto it = std::find(parentCams.begin(), parentCams.end(), camera);
    // Default names count from 1: the camera at index 2 gets defaultName(3), and one not in the
    // list gets defaultName(1).
    return defaultName(it == parentCams.end() ? 1 : int(it - parentCams.begin()) + 1);
}

QCoro::Task<Result<void>> SessionProvider::startAsBaby(std::optional<std::string> pin) {
    role = DeviceRole::baby;
    // A controller from an earlier call is used again, so renderers and forwarding are set up
    // once.
    if (!controller) {
        controller = m_factory(DeviceRole::baby, std::nullopt);
        co_await controller->initRenderers();
        forward(controller);
    }
    if (auto started = co_await controller->startSession(pin); !started)
        co_return started;
    co_await m_keepAlive.start();
    co_return Result<void>{};
}

QCoro::Task<> SessionProvider::endSession() {
    co_await m_keepAlive.stop();
    if (controller) {
        // Moved out before the first wait on it, so code that runs meanwhile finds no controller
        // instead of one half closed.
        auto own = std::exchange(controller, nullptr);
        unforward(own);
        co_await own->hangUp();
        own->dispose();
    }
    // A copy, because the list may change while a hang-up is awaited; it also keeps the
    // controllers alive until the loop ends.
    const auto cameras = parentCams;
    for (const auto& camera : cameras) {
        unforward(camera);
        co_await camera->hangUp();
        camera->dispose();
    }
    parentCams.clear();
}

bool SessionProvider::anyCryAlert() const {
    auto alerting = [](const ControllerPtr& c) {
        // An alert counts only while its controller is connected; an empty pointer counts as none.
        return c && c->cryAlertActive && c->status == MonitorStatus::connected;
    };
    return alerting(controller) || std::any_of(parentCams.begin(), parentCams.end(), alerting);
}

// Used by the destructor, which cannot await, so controllers are disposed without hangUp(). The
// screen inhibition is released by the keep-alive service's own destructor.
void SessionProvider::dispose() {
    for (const auto& camera : parentCams)
        unforward(camera);
    if (controller) {
        unforward(controller);
        controller->dispose();
    }
    for (const auto& camera : parentCams)
        camera->dispose();
    m_listeners.clear();
}

}  // namespace crivana
