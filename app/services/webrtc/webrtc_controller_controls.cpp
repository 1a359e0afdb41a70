// The baby station's torch, screen mode and camera, steered from the parents.

#include "platform/logging.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
const char* boolText(bool value) {
    return value ? "true" : "false";
}
// Longest the baby station's torch stays lit on one request; each further "on" request starts the
// minute again.
constexpr Millis kTorchOnAtMost{60'000};
}  // namespace

// A parent shows the requested state at once, before the message is sent, and keeps it if sending
// fails. The baby station's report, taken in by handleControl, later replaces it with what really
// happened.
QCoro::Task<Result<void>> WebRtcController::setTorch(bool on) {
    if (role == DeviceRole::parent) {
        m_torchOn = on;
        notify();
        SignalingMessage out = message(PeerSignalType::torch, resolveBabyPeerId(), Json{{"active", on}});
        co_return co_await send(out);
    }
    co_return co_await applyTorch(on, true);
}

// Switches two independent torches, the system's and the camera track's, and counts the light as
// on if either one responds. A failed switch is only logged; the error returned can come only from
// sending the report.
QCoro::Task<Result<void>> WebRtcController::applyTorch(bool on, bool broadcast) {
    // Dropped before anything else, so that an earlier request's timer cannot cut a new one short,
    // and none is left after "off".
    m_torchTimer.reset();
    if (role == DeviceRole::baby) {
        const bool system = co_await m_services.systemTorch(on);
        bool track = false;
        engine::TrackPtr video;
        if (m_localStream && !m_localStream->videoTracks().empty())
            video = m_localStream->videoTracks().front();
        if (video) {
            auto switched = co_await video->setTorch(on);
            track = switched.ok();
            if (!switched)
                logDebug("Track torch failed: " + switched.error().message);
        }
        logDebug(std::string("Torch on=") + boolText(on) + " system=" + boolText(system) +
                 " track=" + boolText(track) + " front=" + boolText(m_frontCamera));
        // With on=true, system=false and track=true this gives true; if both fail it gives false,
        // and the parents are told false although they asked for true.
        m_torchOn = on && (system || track);
    } else {
        m_torchOn = false;
    }
    if (m_torchOn && role == DeviceRole::baby) {
        // A weak pointer, so that a pending timer does not keep the controller alive.
        std::weak_ptr<WebRtcController> weak = weak_from_this();
        m_torchTimer = m_clock.singleShot(kTorchOnAtMost, [weak] {
            if (auto self = weak.lock()) {
                // applyTorch resets m_torchTimer, which would destroy this timer while its own
                // callback is still running; moving it away first keeps it alive.
                self->m_laterTimers.push_back(std::move(self->m_torchTimer));
                // The controller is passed as a parameter because a coroutine keeps its parameters
                // in its frame, whereas captures would vanish with this temporary lambda at the
                // first suspension.
                self->detach([](std::shared_ptr<WebRtcController> self) -> QCoro::Task<> {
                    co_await self->applyTorch(false, true);
                }(self));
            }
        });
    }
    notify();
    if (broadcast && role == DeviceRole::baby && m_pin) {
        SignalingMessage out = message(PeerSignalType::torch, std::nullopt, Json{{"active", m_torchOn}});
        co_return co_await send(out);
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> WebRtcController::setDisplayMode(BabyDisplayMode mode, bool broadcast) {
    m_displayMode = mode;
    notify();
    const Json payload{{"mode", std::string(name(mode))}};
    if (role == DeviceRole::parent) {
        SignalingMessage out = message(PeerSignalType::displayMode, resolveBabyPeerId(), payload);
        co_return co_await send(out);
    }
    if (broadcast && m_pin) {
        SignalingMessage out = message(PeerSignalType::displayMode, std::nullopt, payload);
        co_return co_await send(out);
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> WebRtcController::switchCamera() {
    if (role == DeviceRole::parent) {
        SignalingMessage out = message(PeerSignalType::switchCamera, resolveBabyPeerId());
        co_return co_await send(out);
    }
    if (!m_localStream)
        co_return Result<void>{};
    // The torch goes out while its track still uses the old camera. If the report of that cannot
    // be sent, the switch ends here with the camera unchanged.
    if (m_torchOn) {
        if (auto off = co_await applyTorch(false, true); !off)
            co_return off;
    }
    if (m_localStream->videoTracks().empty())
        co_return Result<void>{};
    auto video = m_localStream->videoTracks().front();
    // A station that cannot switch (one camera) tells the parents which camera is in use rather
    // than failing: a failed message would stop nothing, but says nothing either.
    if (auto switched = co_await video->switchCamera(); switched) {
        // Flipped only on success, so after a failure the report below still names the camera in
        // use.
        m_frontCamera = !m_frontCamera;
        notify();
    } else {
        logDebug("Camera switch failed: " + switched.error().message);
    }
    if (m_pin) {
        SignalingMessage out =
            message(PeerSignalType::switchCamera, std::nullopt, Json{{"front", m_frontCamera}});
        co_return co_await send(out);
    }
    co_return Result<void>{};
}

// Accepts messages only from the opposite role and ignores the rest without an error. A baby
// station carries out the request and reports back; a parent only records the report.
QCoro::Task<Result<void>> WebRtcController::handleControl(const SignalingMessage& message) {
    const std::string sender = message.fromRole.value_or("");
    const bool fromParent = role == DeviceRole::baby && sender == "parent";
    const bool fromBaby = role == DeviceRole::parent && sender == "baby";
    if (!fromParent && !fromBaby)
        co_return Result<void>{};
    const Json* value = nullptr;
    switch (message.type) {
        case PeerSignalType::torch: {
            value = message.payloadValue("active");
            // A missing or non-boolean value counts as off: "active": 1 puts the torch out.
            const bool active = value && value->is_boolean() && value->get<bool>();
            if (fromParent)
                co_return co_await applyTorch(active, true);
            m_torchOn = active;
            notify();
            co_return Result<void>{};
        }
        case PeerSignalType::displayMode: {
            const BabyDisplayMode mode = babyDisplayModeFromName(message.payloadText("mode"));
            if (fromParent)
                co_return co_await setDisplayMode(mode);
            // Set directly, because setDisplayMode on a parent would send the mode back and the
            // two stations would answer each other endlessly.
            m_displayMode = mode;
            notify();
            co_return Result<void>{};
        }
        case PeerSignalType::switchCamera:
            if (fromParent)
                co_return co_await switchCamera();
            value = message.payloadValue("front");
            // Unlike the torch, a report without a usable value leaves the known camera as it was.
            if (value && value->is_boolean()) {
                m_frontCamera = value->get<bool>();
                notify();
            }
            co_return Result<void>{};
        default:
            co_return Result<void>{};
    }
}

}  // namespace crivana
