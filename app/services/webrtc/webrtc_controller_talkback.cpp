// Talk-back: the parent's microphone rides muted in its answer, and talking only unmutes it.

#include "platform/logging.h"
#include "services/webrtc/ice_config.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
// Gets the parent's microphone onto the connection while muted, so that talking needs no new
// negotiation. One stream, m_parentMicStream, is opened once and reused. It reaches the connection
// either through attachMutedParentMicToPc, as part of the answer, or through negotiateParentMic,
// which sends an offer of its own; both set m_parentMicNegotiated, and setPushToTalk negotiates
// first if that flag is unset. The sender check by track id keeps a repeated call from adding the
// same track twice.
bool carries(const std::vector<engine::SenderPtr>& senders, const engine::TrackPtr& track) {
    return std::any_of(senders.begin(), senders.end(), [&](const auto& sender) {
        return sender->track() && sender->track()->id() == track->id();
    });
}
}  // namespace

// A record found by the station's id can come back without a pc, which setPushToTalk checks before
// going on; the fallback returns just records that have one.
std::shared_ptr<PeerLink> WebRtcController::talkBackRecord() {
    // The baby station's record, else the first one with a connection.
    const auto target = resolveBabyPeerId();
    if (auto record = target ? peer(*target) : nullptr)
        return record;
    for (const auto& record : m_peers)
        if (record->pc)
            return record;
    return nullptr;
}

// Opens the microphone ahead of the first press. A failure is only logged: m_parentMicStream stays
// empty, so the next call that needs the stream tries again.
QCoro::Task<> WebRtcController::warmDesktopParentMic() {
    if (role != DeviceRole::parent || !m_services.talkBack)
        co_return;
    co_await ensureDesktopMicMuteMode();
    if (auto stream = co_await ensureMutedParentMicStream(); !stream)
        logDebug("Desktop mic warm failed: " + stream.error().message);
}

QCoro::Task<Result<void>> WebRtcController::ensureDesktopMicMuteMode() {
    if (m_desktopMicMuteModeSet)
        co_return Result<void>{};
    const std::string mode = "inputMixer";
    auto set = co_await m_services.engine->setMicrophoneMuteMode(mode);
    if (!set) {
        logDebug("Desktop mic mute mode: " + set.error().message);
        co_return set;
    }
    // Set after success alone, so a refused mode is tried again on the next call.
    // ensureMutedParentMicStream goes on without it.
    m_desktopMicMuteModeSet = true;
    co_return Result<void>{};
}

QCoro::Task<Result<engine::StreamPtr>> WebRtcController::ensureMutedParentMicStream() {
    co_await ensureDesktopMicMuteMode();
    if (!m_parentMicStream) {
        const Json constraints = IceConfig::mediaConstraintsParentMic();
        auto stream = co_await m_services.engine->getUserMedia(constraints);
        if (!stream)
            co_return stream.error();
        // Muted from the start; later calls leave the talk state as it is.
        for (const auto& track : (*stream)->audioTracks())
            co_await setParentMicSendEnabled(track, false);
        // Stored after the muting loop, so other methods cannot pick up the stream from the member
        // while a track is still live.
        m_parentMicStream = *stream;
    }
    engine::StreamPtr stream = m_parentMicStream;  // co_return moves from what it names
    co_return stream;
}

// The engine call takes the opposite sense: enabled true means muted false. If the engine refuses,
// the track's own enabled flag does the job instead.
QCoro::Task<> WebRtcController::setParentMicSendEnabled(engine::TrackPtr track, bool enabled) {
    // Each camera mutes its own microphone track only: muting the whole microphone would silence
    // the talk-back of every other camera.
    if (auto set = co_await m_services.engine->setTrackMicrophoneMuted(track, !enabled); !set)
        track->setEnabled(enabled);
}

// Returns true once the connection carries the track. Failures are gathered in one string and
// logged in one place, and they leave m_parentMicNegotiated as it was.
QCoro::Task<bool> WebRtcController::attachMutedParentMicToPc(engine::PeerConnectionPtr pc) {
    if (role != DeviceRole::parent || !m_services.talkBack)
        co_return false;
    auto stream = co_await ensureMutedParentMicStream();
    std::string failure;
    if (!stream) {
        failure = stream.error().message;
    } else if ((*stream)->audioTracks().empty()) {
        failure = "the microphone stream has no audio track";
    } else {
        // A re-offer or a new connection keeps what the talk button shows.
        auto track = (*stream)->audioTracks().front();
        // Set before the track is added, so it does not start out in the wrong talk state. It is
        // also applied when the connection already has the track.
        co_await setParentMicSendEnabled(track, m_pushToTalkActive);
        auto senders = co_await pc->getSenders();
        if (!senders) {
            failure = senders.error().message;
        } else if (!carries(*senders, track)) {
            auto added = co_await pc->addTrack(track, *stream);
            if (!added)
                failure = added.error().message;
        }
    }
    if (!failure.empty()) {
        logDebug("Parent mic attach failed: " + failure +
                 "\n    while attaching the microphone to the answer");
        co_return false;
    }
    m_parentMicNegotiated = true;
    logDebug("Parent mic attached for desktop PTT (in answer)");
    co_return true;
}

QCoro::Task<Result<void>> WebRtcController::negotiateParentMic() {
    if (m_parentMicNegotiated)
        co_return Result<void>{};
    // The target can be empty while talkBackRecord still finds a connection; the offer then goes
    // to that record's own peerId.
    const auto target = resolveBabyPeerId();
    const auto record = talkBackRecord();
    if (!record)
        co_return Error{"no connection to the baby station"};
    auto stream = co_await ensureMutedParentMicStream();
    if (!stream)
        co_return stream.error();
    if ((*stream)->audioTracks().empty())
        co_return Error{"the microphone stream has no audio track"};
    auto track = (*stream)->audioTracks().front();
    auto senders = co_await record->pc->getSenders();
    if (!senders)
        co_return senders.error();
    // The track has to be on the connection before createOffer, or the offer would not describe
    // it. After an attempt that failed later on, the track is found here and the retry goes
    // straight to the offer.
    if (!carries(*senders, track)) {
        if (auto added = co_await record->pc->addTrack(track, *stream); !added)
            co_return added.error();
    }
    const Json constraints = IceConfig::peerConstraints();
    auto offer = co_await record->pc->createOffer(constraints);
    if (!offer)
        co_return offer.error();
    if (auto sent = co_await publishDescription(record, *offer, PeerSignalType::offer,
                                                target ? *target : record->peerId);
        !sent)
        co_return sent;
    // Reached only when the offer was sent; after an earlier failure the next press negotiates
    // again.
    m_parentMicNegotiated = true;
    logDebug("Parent mic negotiated for desktop PTT (dedicated send)");
    co_return Result<void>{};
}

QCoro::Task<> WebRtcController::setPushToTalk(bool on) {
    if (role != DeviceRole::parent)
        co_return;
    const auto record = talkBackRecord();
    // Without a connection or a pin a press cannot take effect, so the button falls back to off.
    if (!record || !record->pc || !m_pin) {
        m_pushToTalkActive = false;
        notify();
        co_return;
    }
    if (on) {
        if (!m_parentMicNegotiated) {
            if (auto negotiated = co_await negotiateParentMic(); !negotiated) {
                m_parentMicNegotiated = false;
                logDebug("Parent mic negotiate failed: " + negotiated.error().message +
                         "\n    while offering the microphone to the baby station");
                m_pushToTalkActive = false;
                notify();
                co_return;
            }
        }
        auto stream = co_await ensureMutedParentMicStream();
        if (!stream || (*stream)->audioTracks().empty()) {
            logDebug(
                "PTT failed: " +
                (stream ? std::string("the microphone stream has no audio track") : stream.error().message) +
                "\n    while switching talk-back on");
            m_pushToTalkActive = false;
            notify();
            co_return;
        }
        // Unmuted before the flag and the notification, so the button shows talking once the
        // microphone is really open.
        co_await setParentMicSendEnabled((*stream)->audioTracks().front(), true);
        m_pushToTalkActive = true;
        notify();
        logDebug("PTT on (desktop unmuted)");
        co_return;
    }
    // Releasing the button does not open a microphone that was not opened before. The stream stays
    // open and attached, ready for the next press.
    if (m_parentMicStream)
        for (const auto& track : m_parentMicStream->audioTracks())
            co_await setParentMicSendEnabled(track, false);
    m_pushToTalkActive = false;
    notify();
    logDebug("PTT off (desktop muted)");
}

}  // namespace crivana
