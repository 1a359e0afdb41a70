/*
 * Owns a station's controllers, its own in the baby role and one per watched camera in the parent
 * role, and relays their changes to its listeners. A camera is listed before its session starts
 * and taken out again if the start fails or no baby station answers in time. A change of the
 * camera list has to be followed by `changed()` on `m_cameras`, because that signal also turns
 * keeping the display awake on and off.
 */
#include "providers/session_provider.h"

#include "services/settings/settings_service.h"
#include "services/trust/parent_trust.h"

#include "platform/json.h"
#include "platform/logging.h"

namespace crivana {

// `services.settings` must not be null, as it is dereferenced here; a null clock means the system
// clock. Both connections below have `m_cameras` as their context, so they end with it.
SessionProvider::SessionProvider(SessionServices services, Factory factory)
    : m_factory(
          factory
              ? std::move(factory)
              : [services](DeviceRole role,
                           std::optional<std::string>
                               name) { return WebRtcController::create(role, std::move(name), services); }),
      m_settings(services.settings),
      m_clock(services.clock ? services.clock : &Clock::system()),
      m_keepAlive(*services.settings) {
    // The display stays awake while the parent watches a camera (when the setting asks for it).
    QObject::connect(m_cameras.get(), &Notifier::changed, m_cameras.get(), [this] {
        const bool watching = !m_parentCams.empty();
        // Acts only when the list goes from empty to filled or back: a second camera changes
        // nothing here.
        if (watching == m_watching)
            return;
        m_watching = watching;
        if (watching)
            m_keepAlive.start();
        else
            m_keepAlive.stop();
    });
    // Each camera's sound plays as the setting says from the moment it changes.
    QObject::connect(m_settings->notifier(), &Notifier::changed, m_cameras.get(), [this] {
        for (const auto& camera : m_parentCams)
            camera->sound().setOnlyWhenLoud(m_settings->soundOnlyWhenLoud());
    });
}

SessionProvider::~SessionProvider() {
    dispose();
}

void SessionProvider::forward(const ControllerPtr& controller) {
    QObject::connect(controller->notifier(), &Notifier::changed, m_notifier.get(), &Notifier::changed);
}

void SessionProvider::unforward(const ControllerPtr& controller) {
    // Cuts every connection from this controller to `m_notifier`, and does nothing when there is
    // none, so calling it twice does no harm.
    QObject::disconnect(controller->notifier(), nullptr, m_notifier.get(), nullptr);
}

QCoro::Task<> SessionProvider::selectRole(DeviceRole wanted) {
    if (wanted != DeviceRole::parent)
        qCDebug(lcCrivana) << "Desktop viewer supports parent role only";
    // Old sessions are closed before the role is set, so listeners hear of the new role only after
    // the hang-ups.
    co_await endSession();
    m_role = DeviceRole::parent;
    Q_EMIT m_notifier->changed();
}

QCoro::Task<bool> SessionProvider::requestPermissions(DeviceRole) {
    Q_EMIT m_notifier->changed();
    co_return true;
}

QCoro::Task<Result<SessionProvider::ControllerPtr>> SessionProvider::addParentCam(
    std::string pin, std::optional<std::string> displayName, std::optional<Millis> answerWithin) {
    if (hasParentCamWithPin(pin))
        co_return Error{"camera_already_connected", int(AddError::alreadyConnected)};
    m_role = DeviceRole::parent;
    std::optional<std::string> name;
    // A name of blanks counts as no name.
    if (displayName && !trimmed(*displayName).empty())
        name = trimmed(*displayName);
    ControllerPtr camera = m_factory(DeviceRole::parent, name);
    co_await camera->warmDesktopParentMic();
    forward(camera);
    // Listed before the awaits below, because ParentPairing::cancel looks through parentCams() for
    // the camera whose wait it has to end.
    m_parentCams.push_back(camera);
    Q_EMIT m_cameras->changed();
    Q_EMIT m_notifier->changed();
    const std::optional<std::string> room = pin;
    if (auto started = co_await camera->startSession(room); !started) {
        drop(camera);
        Error error = started.error();
        // Only `serverUnreachable` makes ParentPairing try again; every other failure to start
        // becomes `none` and ends the pairing.
        error.code = int(error.code == int(SignalingError::unreachable) ? AddError::serverUnreachable
                                                                        : AddError::none);
        co_return error;
    }
    if (answerWithin) {
        const bool answered = co_await camera->babyStationAnswers(*answerWithin);
        if (!answered) {
            logDebug("Pairing: no baby station answered within " + std::to_string(answerWithin->count()) +
                     " ms");
            // Before the hang-up, so that its state changes do not reach the listeners of a camera
            // that is about to vanish.
            unforward(camera);
            co_await camera->hangUp();
            drop(camera);
            co_return Error{"no_baby_station", int(AddError::noBabyStation)};
        }
    }
    co_return camera;
}

// `camera` must be the caller's own pointer, not a reference into `m_parentCams`: the erase would
// change it before dispose() is called on it.
void SessionProvider::drop(const ControllerPtr& camera) {
    // A camera that never paired leaves nothing behind: no hidden pane, no PIN taken.
    unforward(camera);
    std::erase(m_parentCams, camera);
    camera->dispose();
    Q_EMIT m_cameras->changed();
    Q_EMIT m_notifier->changed();
}

// The pointer is taken by value to keep the controller alive across the hang-up and the erase.
// Until the hang-up is over the camera stays in parentCams().
QCoro::Task<> SessionProvider::removeParentCam(ControllerPtr camera) {
    unforward(camera);
    co_await camera->hangUp();
    camera->dispose();
    std::erase(m_parentCams, camera);
    Q_EMIT m_cameras->changed();
    Q_EMIT m_notifier->changed();
}

bool SessionProvider::hasParentCamWithPin(const std::string& pin) const {
    return std::any_of(m_parentCams.begin(), m_parentCams.end(),
                       [&](const auto& camera) { return camera->pin() == pin; });
}

std::string SessionProvider::cameraLabel(const ControllerPtr& camera,
                                         const std::function<std::string(int)>& defaultName) const {
    if (camera->displayName && !trimmed(*camera->displayName).empty())
        return trimmed(*camera->displayName);
    // The baby station's own name, as it is remembered and shown again the next time.
    if (const ParentTrust* trust = camera->parentTrust(); trust && !trimmed(trust->babyName()).empty())
        return trimmed(trust->babyName());
    const auto it = std::find(m_parentCams.begin(), m_parentCams.end(), camera);
    // Numbers start at 1 in pairing order, so the second camera gets 2; one that is not in the
    // list gets 1.
    return defaultName(it == m_parentCams.end() ? 1 : int(it - m_parentCams.begin()) + 1);
}

QCoro::Task<Result<void>> SessionProvider::startAsBaby(std::optional<std::string> pin) {
    m_role = DeviceRole::baby;
    // A controller left by an earlier start, even a failed one, is used again.
    if (!m_controller) {
        m_controller = m_factory(DeviceRole::baby, std::nullopt);
        forward(m_controller);
        Q_EMIT m_cameras->changed();
    }
    // A baby station keeps its room across restarts: the parents that know it find it there.
    if (!pin)
        pin = m_settings->babyPin();
    if (auto started = co_await m_controller->startSession(pin); !started)
        co_return started;
    // Stores the PIN the controller really runs on, so that the next start without a PIN returns
    // to the same room.
    if (m_controller->pin())
        m_settings->setBabyPin(*m_controller->pin());
    co_await m_keepAlive.start();
    co_return Result<void>{};
}

QCoro::Task<> SessionProvider::endSession() {
    // Reset together with the stop, so that the handler on `m_cameras` finds no difference when
    // the emptied list is announced below.
    m_watching = false;
    co_await m_keepAlive.stop();
    const bool any = m_controller || !m_parentCams.empty();
    if (m_controller) {
        // Taken out of the member before the await: whoever runs during the hang-up no longer
        // finds this controller.
        auto own = std::exchange(m_controller, nullptr);
        unforward(own);
        co_await own->hangUp();
        own->dispose();
    }
    // A copy, since other code may change `m_parentCams` while a hang-up is awaited, which would
    // break the iteration.
    const auto cameras = m_parentCams;
    for (const auto& camera : cameras) {
        unforward(camera);
        co_await camera->hangUp();
        camera->dispose();
    }
    m_parentCams.clear();
    if (any)
        Q_EMIT m_cameras->changed();
}

bool SessionProvider::anyCryAlert() const {
    auto alerting = [](const ControllerPtr& c) {
        // The station's own controller is null unless it plays the baby role. An alert on a camera
        // that is not connected does not count.
        return c && c->cryAlertActive() && c->status() == MonitorStatus::connected;
    };
    return alerting(m_controller) || std::any_of(m_parentCams.begin(), m_parentCams.end(), alerting);
}

// Runs without awaiting anything, as the destructor needs, so controllers are disposed without the
// hang-up that endSession() does. Cameras are unforwarded first, so that disposing them signals
// nobody.
void SessionProvider::dispose() {
    for (const auto& camera : m_parentCams)
        unforward(camera);
    if (m_controller) {
        unforward(m_controller);
        m_controller->dispose();
    }
    for (const auto& camera : m_parentCams)
        camera->dispose();
    m_notifier->disconnect();
    m_cameras->disconnect();
}

}  // namespace crivana
