/*
 * Builds the JSON settings for WebRTC connections, offers and answers, and media capture; the
 * functions share no state, and both capture builders take their audio part from
 * voiceProcessing().
 */
#include "services/webrtc/ice_config.h"

#include "services/settings/settings_service.h"

namespace crivana::IceConfig {

namespace {

Json voiceProcessing() {
    return Json{{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}};
}

}  // namespace

Json configuration(Json iceServers) {
    // "all" admits direct and relayed candidates alike; the pool lets gathering begin before a
    // local description is set.
    return Json{{"iceServers", std::move(iceServers)},
                {"iceTransportPolicy", "all"},
                {"sdpSemantics", "unified-plan"},
                {"iceCandidatePoolSize", 4}};
}

Json peerConstraints(bool iceRestart) {
    Json mandatory{{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}};
    if (iceRestart)
        mandatory["IceRestart"] = true;
    return Json{{"mandatory", std::move(mandatory)},
                {"optional", Json::array({Json{{"DtlsSrtpKeyAgreement", true}}})}};
}

Json mediaConstraintsBaby(VideoQuality quality) {
    const VideoQualityProfile& p = profile(quality);
    // Size is only an ideal, so a camera without that mode can still open; the frame rate is also
    // capped, so a profile of 30 never asks for more.
    return Json{{"audio", voiceProcessing()},
                {"video", Json{{"facingMode", "environment"},
                               {"width", Json{{"ideal", p.width}}},
                               {"height", Json{{"ideal", p.height}}},
                               {"frameRate", Json{{"ideal", p.frameRate}, {"max", p.frameRate}}}}}};
}

Json mediaConstraintsParentMic() {
    return Json{{"audio", voiceProcessing()}, {"video", false}};
}

}  // namespace crivana::IceConfig
