// Talk-back: which connection carries the parent's microphone.

#include "services/webrtc/webrtc_controller.h"

namespace crivana {

// The parent's microphone goes over the link to the resolved baby station or, failing that, over
// the first link that has a connection. offerMicrophone publishes its caller's offer there and
// fails if there is no link. Warming and push-to-talk do nothing on a baby station.
std::shared_ptr<PeerLink> WebRtcController::talkBackRecord() {
    const auto target = resolveBabyPeerId();
    if (auto record = target ? peer(*target) : nullptr)
        return record;
    for (const auto& record : m_peers.links())
        if (record->pc)
            return record;
    return nullptr;
}

QCoro::Task<Result<void>> WebRtcController::offerMicrophone(engine::SessionDescription offer) {
    const auto target = resolveBabyPeerId();
    const auto record = talkBackRecord();
    if (!record)
        co_return Error{"no connection to the baby station"};
    // The resolved id is the address even when the record is the fallback one.
    co_return co_await publishDescription(record, std::move(offer), PeerSignalType::offer,
                                          target ? *target : record->peerId);
}

QCoro::Task<> WebRtcController::warmDesktopParentMic() {
    if (role == DeviceRole::parent && m_services.talkBack)
        co_await m_talkBack->warm();
}

QCoro::Task<> WebRtcController::setPushToTalk(bool on) {
    if (role == DeviceRole::parent)
        co_await m_talkBack->set(on);
}

}  // namespace crivana
