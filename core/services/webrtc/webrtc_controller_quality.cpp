// Video quality per parent: the lower of the station's setting and what the parent asked for.

#include "platform/logging.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QString>

namespace crivana {

// Each link's quality is worked out here and put on its video senders. A parent sends its setting
// with sendQualityPreference; the baby station stores it in the link, and applyVideoEncoding turns
// the lower of the two into bitrate, frame rate and scale. When the setting changes, a parent
// sends it again, while a baby station goes over its links anew.
VideoQuality WebRtcController::effectiveQualityForPeer(const PeerLink& peer) const {
    const VideoQuality own = m_services.settings->videoQuality();
    if (!peer.quality)
        return own;
    return std::min(own, *peer.quality);
}

QCoro::Task<> WebRtcController::applyVideoEncoding(std::string peerId) {
    if (role != DeviceRole::baby)
        co_return;
    auto record = peer(peerId);
    if (!record || !record->pc)
        co_return;
    const VideoQuality quality = effectiveQualityForPeer(*record);
    // The scale is relative to the station's own setting: with a width of 1280 there and 640 in
    // the effective profile it is 2.0. It is held at 1.0 or more because WebRTC refuses smaller
    // values.
    const double scale = std::max(
        1.0, double(profile(m_services.settings->videoQuality()).width) / double(profile(quality).width));
    const auto& limits = profile(quality);
    auto senders = co_await record->pc->getSenders();
    if (!senders) {
        logDebug("Failed to apply video quality: " + senders.error().message);
        co_return;
    }
    for (const auto& sender : *senders) {
        if (!sender->track() || sender->track()->kind() != "video")
            continue;
        engine::RtpParameters parameters = sender->parameters();
        // Without an encoding the loop below would have nothing to put the limits on.
        if (parameters.encodings.empty()) {
            engine::RtpEncoding encoding;
            encoding.active = true;
            encoding.numTemporalLayers = 1;
            encoding.priority = "high";
            encoding.networkPriority = "high";
            parameters.encodings.push_back(encoding);
        }
        for (auto& encoding : parameters.encodings) {
            encoding.maxBitrate = limits.maxBitrate;
            encoding.maxFramerate = limits.maxFramerate;
            encoding.scaleResolutionDownBy = scale;
        }
        // The first failure ends the work; senders already set keep their new limits.
        if (auto set = co_await sender->setParameters(parameters); !set) {
            logDebug("Failed to apply video quality: " + set.error().message);
            co_return;
        }
    }
    logDebug("Video quality[" + peerId + "]: " + std::string(name(quality)) + " (scale " +
             QString::number(scale).toStdString() + ")");
}

QCoro::Task<Result<void>> WebRtcController::sendQualityPreference() {
    if (role != DeviceRole::parent || !m_pin)
        co_return Result<void>{};
    Json payload{{"quality", std::string(name(m_services.settings->videoQuality()))}};
    SignalingMessage out = message(PeerSignalType::videoQuality, resolveBabyPeerId(), std::move(payload));
    co_return co_await send(out);
}

QCoro::Task<> WebRtcController::handleQualitySettingChanged() {
    if (!m_pin)
        co_return;
    if (role == DeviceRole::parent) {
        co_await sendQualityPreference();
        co_return;
    }
    // The ids are copied first, because the links can change while applyVideoEncoding is
    // suspended, which would upset a loop over them.
    std::vector<std::string> ids;
    for (const auto& record : m_peers.links())
        ids.push_back(record->peerId);
    for (const auto& id : ids)
        co_await applyVideoEncoding(id);
}

}  // namespace crivana
