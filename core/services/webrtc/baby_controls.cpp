/*
 * Carries out torch, screen mode and camera requests on the baby station and mirrors its reports
 * on a parent. handle() finds the row of a message in rules(): a parent's request goes through the
 * limiter in m_requests before the row's coroutine acts and reports, while a report goes straight
 * to the row's mirror method. The public setters work the other way, asking from a parent or
 * acting on the baby station.
 */
#include "services/webrtc/baby_controls.h"

#include "platform/logging.h"

namespace crivana {

namespace {
const char* boolText(bool value) {
    return value ? "true" : "false";
}
/// A torch left on would warm the phone and wake the child: it goes out by itself.
constexpr Millis kTorchOnAtMost{60'000};

// A missing key or a value that is not a boolean reads as false, so a torch message without a
// proper "active" means off.
bool flag(const SignalingMessage& message, const char* key) {
    const Json* value = message.payloadValue(key);
    return value && value->is_boolean() && value->get<bool>();
}
}  // namespace

/// One control: its message, what the baby station does when a parent asks, and what a parent
/// takes on when its baby station reports.
struct BabyControls::Rule {
    PeerSignalType type;
    ControlKind kind;
    QCoro::Task<Result<void>> (BabyControls::*requested)(SignalingMessage);
    void (BabyControls::*reported)(const SignalingMessage&);
};

BabyControls::BabyControls(SessionPort& port, Clock& clock,
                           std::function<QCoro::Task<bool>(bool)> systemTorch)
    : m_port(port),
      m_clock(clock),
      m_systemTorch(std::move(systemTorch)),
      m_requests(ControlRequestLimiter::Context{
          clock, [this](QCoro::Task<> task) { m_port.detach(std::move(task)); },
          [](ControlKind, const Error& error) {
              logDebug("Signal handling failed: " + error.message + "\n    in a control request that waited");
          }}) {}

BabyControls::~BabyControls() = default;

bool BabyControls::isControl(PeerSignalType type) {
    for (const Rule& rule : rules())
        if (rule.type == type)
            return true;
    return false;
}

// Acts only when this station and the sender have opposite roles; any other pairing, or a type
// with no row, is passed over with success.
QCoro::Task<Result<void>> BabyControls::handle(const SignalingMessage& message) {
    const std::string sender = message.fromRole.value_or("");
    const bool fromParent = m_port.stationRole() == DeviceRole::baby && sender == "parent";
    const bool fromBaby = m_port.stationRole() == DeviceRole::parent && sender == "baby";
    for (const Rule& rule : rules()) {
        if (rule.type != message.type)
            continue;
        if (fromParent) {
            const std::string peerId = message.fromPeerId.value_or("");
            // A switch is no value: what counts is whether the requests waiting are odd in number.
            if (rule.kind == ControlKind::camera)
                m_cameraAsked[peerId] = !m_cameraAsked[peerId];
            // Holds copies of the row and the message, because the limiter may run it after the
            // caller's message is gone.
            ControlRequestLimiter::Apply apply = [this, rule, message] {
                return (this->*rule.requested)(message);
            };
            co_return co_await m_requests.request(peerId, rule.kind, std::move(apply));
        }
        if (fromBaby)
            (this->*rule.reported)(message);
        break;
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> BabyControls::request(const SignalingMessage& message, ControlKind kind,
                                                ControlRequestLimiter::Apply apply) {
    const std::string peerId = message.fromPeerId.value_or("");
    co_return co_await m_requests.request(peerId, kind, std::move(apply));
}

void BabyControls::forget(const std::string& peerId) {
    m_requests.forget(peerId);
    // The mark must go with the requests: left odd, the first request after a return under the
    // same id would make it even, and the camera would stay.
    m_cameraAsked.erase(peerId);
}

// ---- Torch ------------------------------------------------------------------------------------

QCoro::Task<Result<void>> BabyControls::setTorch(bool on) {
    if (m_port.stationRole() == DeviceRole::parent) {
        m_torchOn = on;
        Q_EMIT changed();
        // Named values: g++ 12 destroys temporaries made inside a co_await expression twice.
        const std::optional<Json> payload = Json{{"active", on}};
        co_return co_await m_port.tell(PeerSignalType::torch, std::nullopt, payload);
    }
    co_return co_await applyTorch(on, true);
}

QCoro::Task<Result<void>> BabyControls::torchRequested(SignalingMessage message) {
    co_return co_await applyTorch(flag(message, "active"), true);
}

void BabyControls::mirrorTorch(const SignalingMessage& message) {
    m_torchOn = flag(message, "active");
    Q_EMIT changed();
}

QCoro::Task<Result<void>> BabyControls::applyTorch(bool on, bool report) {
    // The old deadline goes first, so a torch asked for again at 50 s gets a full 60 s more and
    // not just the 10 s left.
    m_torchTimer.reset();
    if (m_port.stationRole() == DeviceRole::baby) {
        const bool system = co_await m_systemTorch(on);
        bool track = false;
        if (engine::TrackPtr video = m_port.camera()) {
            auto switched = co_await video->setTorch(on);
            track = switched.ok();
            if (!switched)
                logDebug("Track torch failed: " + switched.error().message);
        }
        logDebug(std::string("Torch on=") + boolText(on) + " system=" + boolText(system) +
                 " track=" + boolText(track) + " front=" + boolText(m_frontCamera));
        // One working lamp is enough: with system false and track true the torch counts as on,
        // with both false a request for on ends as off.
        m_torchOn = on && (system || track);
    } else {
        // A parent lights nothing here; it comes through reset() and just clears the state it
        // mirrored.
        m_torchOn = false;
    }
    if (m_torchOn && m_port.stationRole() == DeviceRole::baby) {
        m_torchTimer = m_clock.singleShot(kTorchOnAtMost, [this] {
            // applyTorch() resets m_torchTimer, which would destroy this timer while its callback
            // still runs; moved out, it lives on.
            m_firedTimer = std::move(m_torchTimer);
            // The lambda captures nothing, since captures die with the lambda object while its
            // coroutine may still be suspended; the pointer is a parameter and so is kept in the
            // coroutine's frame.
            m_port.detach(
                [](BabyControls* self) -> QCoro::Task<> { co_await self->applyTorch(false, true); }(this));
        });
    }
    Q_EMIT changed();
    if (report && m_port.stationRole() == DeviceRole::baby) {
        const std::optional<Json> payload = Json{{"active", m_torchOn}};
        co_return co_await m_port.tell(PeerSignalType::torch, std::nullopt, payload);
    }
    co_return Result<void>{};
}

// ---- Screen mode ------------------------------------------------------------------------------

QCoro::Task<Result<void>> BabyControls::setDisplayMode(BabyDisplayMode mode, bool report) {
    m_displayMode = mode;
    Q_EMIT changed();
    if (m_port.stationRole() == DeviceRole::parent || report) {
        const std::optional<Json> payload = Json{{"mode", std::string(name(mode))}};
        co_return co_await m_port.tell(PeerSignalType::displayMode, std::nullopt, payload);
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> BabyControls::displayModeRequested(SignalingMessage message) {
    co_return co_await setDisplayMode(babyDisplayModeFromName(message.payloadText("mode")));
}

void BabyControls::mirrorDisplayMode(const SignalingMessage& message) {
    m_displayMode = babyDisplayModeFromName(message.payloadText("mode"));
    Q_EMIT changed();
}

// ---- Camera -----------------------------------------------------------------------------------

QCoro::Task<Result<void>> BabyControls::switchCamera() {
    if (m_port.stationRole() == DeviceRole::parent) {
        // Unlike the torch, nothing changes on the parent yet: m_frontCamera waits for the report
        // in mirrorCamera().
        const std::optional<Json> none;
        co_return co_await m_port.tell(PeerSignalType::switchCamera, std::nullopt, none);
    }
    engine::TrackPtr video = m_port.camera();
    if (!video)
        co_return Result<void>{};
    // The torch is put out, and reported, while the old camera is still in use; if that report
    // cannot be sent, the error is returned and the camera stays.
    if (m_torchOn) {
        if (auto off = co_await applyTorch(false, true); !off)
            co_return off;
    }
    // A station that cannot switch (one camera) tells the parents which camera is in use rather
    // than failing: a failed message would stop nothing, but says nothing either.
    if (auto switched = co_await video->switchCamera(); switched) {
        m_frontCamera = !m_frontCamera;
        Q_EMIT changed();
    } else {
        logDebug("Camera switch failed: " + switched.error().message);
    }
    const std::optional<Json> payload = Json{{"front", m_frontCamera}};
    co_return co_await m_port.tell(PeerSignalType::switchCamera, std::nullopt, payload);
}

QCoro::Task<Result<void>> BabyControls::cameraRequested(SignalingMessage message) {
    const auto asked = m_cameraAsked.find(message.fromPeerId.value_or(""));
    // Two requests waiting turn the mark true and back to false, so the one that runs leaves the
    // camera alone; with three it is true and one switch is made. The exchange clears the mark so
    // that the next count starts even.
    if (asked != m_cameraAsked.end() && std::exchange(asked->second, false))
        co_return co_await switchCamera();
    // Asked back again before its turn: the camera stays, and the parents hear which one is in use.
    const std::optional<Json> payload = Json{{"front", m_frontCamera}};
    co_return co_await m_port.tell(PeerSignalType::switchCamera, std::nullopt, payload);
}

void BabyControls::mirrorCamera(const SignalingMessage& message) {
    const Json* value = message.payloadValue("front");
    // Without a boolean "front" the last known camera stands, where flag() would have read it as
    // false.
    if (value && value->is_boolean()) {
        m_frontCamera = value->get<bool>();
        Q_EMIT changed();
    }
}

// ---- Session ----------------------------------------------------------------------------------

QCoro::Task<> BabyControls::reset() {
    // Cleared before the first suspension, so that no waiting request runs while the torch is put
    // out. The changed() that applyTorch() emits covers the screen mode as well.
    m_requests.clear();
    m_cameraAsked.clear();
    m_displayMode = BabyDisplayMode::normal;
    co_await applyTorch(false, false);
}

void BabyControls::dispose() {
    m_torchTimer.reset();
    m_requests.clear();
}

std::span<const BabyControls::Rule> BabyControls::rules() {
    // Built once and kept for the whole run, so the span stays valid. isControl() and handle()
    // both read it, and a new row is enough for them to know a new control.
    static const Rule table[]{
        {PeerSignalType::torch, ControlKind::torch, &BabyControls::torchRequested,
         &BabyControls::mirrorTorch},
        {PeerSignalType::displayMode, ControlKind::displayMode, &BabyControls::displayModeRequested,
         &BabyControls::mirrorDisplayMode},
        {PeerSignalType::switchCamera, ControlKind::camera, &BabyControls::cameraRequested,
         &BabyControls::mirrorCamera},
    };
    return table;
}

}  // namespace crivana
