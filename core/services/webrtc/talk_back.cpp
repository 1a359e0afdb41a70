/*
 * Opens the parent's microphone, puts its track on the connection to the baby station and mutes or
 * unmutes it for talk-back. The stream is opened once, muted, and kept until `release`. Its track
 * reaches the connection either through `attach`, inside an answer, or through `negotiate`, with
 * an offer of its own; both set `m_negotiated`, which spares later presses a new offer. `set` runs
 * the whole path, unmutes only near its end and reports each outcome through `settle`.
 */
#include "services/webrtc/talk_back.h"

#include "platform/logging.h"
#include "services/webrtc/ice_config.h"

#include <algorithm>

namespace crivana {

namespace {

// Compared by id; a sender may have no track, which counts as carrying nothing.
bool carries(const std::vector<engine::SenderPtr>& senders, const engine::TrackPtr& track) {
    return std::any_of(senders.begin(), senders.end(), [&](const auto& sender) {
        return sender->track() && sender->track()->id() == track->id();
    });
}

// Adds the track to the connection unless a sender carries it already.
QCoro::Task<Result<void>> carry(engine::PeerConnectionPtr pc, engine::TrackPtr track,
                                engine::StreamPtr stream) {
    auto senders = co_await pc->getSenders();
    if (!senders)
        co_return senders.error();
    if (!carries(*senders, track)) {
        if (auto added = co_await pc->addTrack(track, stream); !added)
            co_return added.error();
    }
    co_return Result<void>{};
}

}  // namespace

TalkBack::TalkBack(Context context) : m_context(std::move(context)) {}

TalkBack::~TalkBack() {
    if (m_stream)
        m_stream->dispose();
}

// Opens the microphone ahead of the first press; a failure is only logged, and the next use tries
// again.
QCoro::Task<> TalkBack::warm() {
    co_await ensureMuteMode();
    if (auto stream = co_await ensureStream(); !stream)
        logDebug("Desktop mic warm failed: " + stream.error().message);
}

QCoro::Task<Result<void>> TalkBack::ensureMuteMode() {
    // Set only on success, so a failed call is repeated next time. The callers here go on without
    // it.
    if (m_muteModeSet)
        co_return Result<void>{};
    auto set = co_await m_context.engine.setMicrophoneMuteMode("inputMixer");
    if (!set) {
        logDebug("Desktop mic mute mode: " + set.error().message);
        co_return set;
    }
    m_muteModeSet = true;
    co_return Result<void>{};
}

QCoro::Task<Result<engine::StreamPtr>> TalkBack::ensureStream() {
    co_await ensureMuteMode();
    // On an error `m_stream` stays empty, so the next call asks for the microphone again.
    if (!m_stream) {
        auto stream = co_await m_context.engine.getUserMedia(IceConfig::mediaConstraintsParentMic());
        if (!stream)
            co_return stream.error();
        // Muted from the start; later calls leave the talk state as it is.
        for (const auto& track : (*stream)->audioTracks())
            co_await setSending(track, false);
        m_stream = *stream;
    }
    engine::StreamPtr stream = m_stream;  // co_return moves from what it names
    co_return stream;
}

// Falls back to the track's own enabled flag when the engine can't mute this track alone.
QCoro::Task<> TalkBack::setSending(engine::TrackPtr track, bool enabled) {
    // Muting the whole microphone would silence the talk-back of every other camera.
    if (auto set = co_await m_context.engine.setTrackMicrophoneMuted(track, !enabled); !set)
        track->setEnabled(enabled);
}

// Adds the track without sending an offer, as it goes out with the answer being made. On false
// `m_negotiated` stays as it was, so `set` may still offer the microphone itself.
QCoro::Task<bool> TalkBack::attach(engine::PeerConnectionPtr pc) {
    auto stream = co_await ensureStream();
    std::string failure;
    if (!stream) {
        failure = stream.error().message;
    } else if ((*stream)->audioTracks().empty()) {
        failure = "the microphone stream has no audio track";
    } else {
        // A re-offer or a new connection keeps what the talk button shows.
        auto track = (*stream)->audioTracks().front();
        co_await setSending(track, m_active);
        if (auto carried = co_await carry(pc, track, *stream); !carried)
            failure = carried.error().message;
    }
    if (!failure.empty()) {
        logDebug("Parent mic attach failed: " + failure +
                 "\n    while attaching the microphone to the answer");
        co_return false;
    }
    m_negotiated = true;
    logDebug("Parent mic attached for desktop PTT (in answer)");
    co_return true;
}

// Does nothing once the track is negotiated. Otherwise the order matters: the track is added
// before `createOffer`, so that the offer describes it, and `m_negotiated` is set only after the
// offer was sent.
QCoro::Task<Result<void>> TalkBack::negotiate() {
    if (m_negotiated)
        co_return Result<void>{};
    const auto pc = m_context.connection();
    if (!pc)
        co_return Error{"no connection to the baby station"};
    auto stream = co_await ensureStream();
    if (!stream)
        co_return stream.error();
    if ((*stream)->audioTracks().empty())
        co_return Error{"the microphone stream has no audio track"};
    if (auto carried = co_await carry(pc, (*stream)->audioTracks().front(), *stream); !carried)
        co_return carried;
    auto offer = co_await pc->createOffer(IceConfig::peerConstraints());
    if (!offer)
        co_return offer.error();
    if (auto sent = co_await m_context.sendOffer(*offer); !sent)
        co_return sent;
    m_negotiated = true;
    logDebug("Parent mic negotiated for desktop PTT (dedicated send)");
    co_return Result<void>{};
}

QCoro::Task<> TalkBack::set(bool on) {
    if (!m_context.connection()) {
        settle(false);
        co_return;
    }
    if (!on) {
        m_microphoneMissing = false;
        // Only mutes: track and stream stay, so the next press needs no new offer.
        if (m_stream)
            for (const auto& track : m_stream->audioTracks())
                co_await setSending(track, false);
        settle(false);
        logDebug("PTT off (desktop muted)");
        co_return;
    }
    // Said apart from a failed offer: the parent can do something about a missing microphone.
    if (auto opened = co_await ensureStream(); !opened || (*opened)->audioTracks().empty()) {
        m_microphoneMissing = true;
        logDebug("PTT failed: " +
                 (opened ? std::string("the microphone stream has no audio track") : opened.error().message) +
                 "\n    while opening the microphone");
        settle(false);
        co_return;
    }
    m_microphoneMissing = false;
    if (auto negotiated = co_await negotiate(); !negotiated) {
        m_negotiated = false;
        logDebug("Parent mic negotiate failed: " + negotiated.error().message +
                 "\n    while offering the microphone to the baby station");
        settle(false);
        co_return;
    }
    // Asked for again because `release` may have emptied `m_stream` while the offer was under way.
    auto stream = co_await ensureStream();
    if (!stream || (*stream)->audioTracks().empty()) {
        logDebug("PTT failed: " +
                 (stream ? std::string("the microphone stream has no audio track") : stream.error().message) +
                 "\n    while switching talk-back on");
        settle(false);
        co_return;
    }
    co_await setSending((*stream)->audioTracks().front(), true);
    settle(true);
    logDebug("PTT on (desktop unmuted)");
}

void TalkBack::release() {
    if (m_stream)
        m_stream->dispose();
    m_stream.reset();
    // The next connection has to carry the track anew, and the mute mode is set again with the
    // next stream.
    m_negotiated = false;
    m_muteModeSet = false;
    if (std::exchange(m_active, false))
        Q_EMIT activeChanged(false);
}

// Emits even when nothing changed, so a press that failed is also answered with false; `release`
// emits only on a change.
void TalkBack::settle(bool active) {
    m_active = active;
    Q_EMIT activeChanged(active);
}

}  // namespace crivana
