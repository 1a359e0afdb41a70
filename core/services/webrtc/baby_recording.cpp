/*
 * Keeps one recording at a time on the baby station, its own file or the place held for a parent's
 * recording, and tells the parents about it. Requests pass through the controls' limiter to
 * carryOut(), which branches on the kind of recording. m_slot decides who may hold the recording
 * and m_state holds what is shown and sent, so a start or a stop has to move both together. A
 * change is announced by changed() first and then sent by tell().
 */
#include "services/webrtc/baby_recording.h"

#include "platform/logging.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/baby_controls.h"
#include "services/webrtc/recording_state.h"

#include <QPointer>

#include <algorithm>

namespace crivana {

namespace {
/// A parent's recording request asks for the baby station's own recording or for the slot of a
/// recording on a parent's computer: two things, each with its newest request.
bool asksForParentRecording(const SignalingMessage& message) {
    // Only an explicit false in "recordOnBaby" counts; when the key is missing or no boolean, the
    // type and the sink decide.
    const Json* onBaby = message.payloadValue("recordOnBaby");
    const bool notOnBaby = onBaby && onBaby->is_boolean() && !onBaby->get<bool>();
    return message.type == PeerSignalType::recordingParentLocal || notOnBaby ||
           recordingSinkFromName(message.payloadText("sink")) == RecordingSink::parentLocal;
}
}  // namespace

BabyRecording::BabyRecording(SessionPort& port, Clock& clock, RecordingState& state, BabyControls& controls,
                             LocalRecordingService::Backend own, SettingsService& settings, QObject* parent)
    : QObject(parent),
      m_port(port),
      m_clock(clock),
      m_state(state),
      m_controls(controls),
      m_own(std::move(own)),
      m_settings(settings) {}

BabyRecording::~BabyRecording() = default;

void BabyRecording::changed() {
    if (m_port.live())
        m_port.recordingChanged();
}

Millis BabyRecording::elapsed() const {
    const auto& startedAt = m_state.startedAt();
    if (!startedAt)
        return Millis(0);
    // If the clock was set back by 5 s just after the start, the difference is negative and 0 is
    // given.
    return std::max(Millis(startedAt->msecsTo(m_clock.now())), Millis(0));
}

void BabyRecording::armTick() {
    m_tick = m_clock.periodic(Millis(1000), [this] {
        // endSession() leaves the timer in place, so a tick can come after the state was stopped.
        if (!m_state.active())
            return;
        changed();
        if (m_state.sink() == RecordingSink::baby) {
            // Whole seconds, cut off: 14990 ms gives 14 and sends nothing, 15010 ms gives 15 and
            // sends. The test for zero matters because 0 % 15 is 0 too.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
            if (seconds > 0 && seconds % 15 == 0)
                m_port.detach(tell());
        }
    });
}

QCoro::Task<Result<void>> BabyRecording::handle(const SignalingMessage& message) {
    if (message.fromRole != "parent")
        co_return Result<void>{};
    ControlRequestLimiter::Apply apply = [this, message] { return carryOut(message); };
    const ControlKind kind =
        asksForParentRecording(message) ? ControlKind::parentRecording : ControlKind::stationRecording;
    co_return co_await m_controls.request(message, kind, std::move(apply));
}

QCoro::Task<Result<void>> BabyRecording::carryOut(SignalingMessage message) {
    // The session may have ended while the request waited in the limiter.
    if (!m_port.live())
        co_return Result<void>{};
    const bool active = lenientBool(message.payloadValue("active"));
    const auto quality = recordingQualityFromName(message.payloadText("quality"));
    if (!asksForParentRecording(message)) {
        // A stop counts only while the station itself holds the slot, so it cannot end a parent's
        // recording.
        if (active)
            co_await start(quality, message.fromPeerId);
        else if (m_slot.holder() == RecordingSlot::Holder::station)
            co_await stop(true);
    } else {
        co_await parentRecordingAsked(active, message.fromPeerId, quality);
    }
    co_return Result<void>{};
}

QCoro::Task<> BabyRecording::left(const std::string& peerId) {
    // The parent that recorded this station on its computer is gone: the slot is free.
    if (m_slot.owner() == peerId) {
        // Leaving takes the path of the owner's own stop, so the state is reset and the remaining
        // parents hear of it.
        const std::optional<std::string> owner = peerId;
        co_await parentRecordingAsked(false, owner, m_state.quality());
    }
}

QCoro::Task<> BabyRecording::parentRecordingAsked(bool active, std::optional<std::string> fromPeerId,
                                                  RecordingQuality quality) {
    if (active) {
        if (m_slot.askForParent(fromPeerId.value_or(std::string())) == RecordingSlot::Answer::granted) {
            m_state.run(RecordingSink::parentLocal, m_clock.now(),
                        m_state.sink() == RecordingSink::parentLocal);
            m_state.setQuality(quality);
            m_state.clearError();
            armTick();
            changed();
            co_await tell();
        } else {
            // Only the parent that asked hears that the slot is taken; the one recording goes on.
            const std::optional<Error> refusal = recordingError(RecordingErrorCode::busy, kRecordingBusy);
            co_await tell(fromPeerId, refusal);
        }
        co_return;
    }
    // Any answer but granted leaves the recording in force untouched, and nobody is told.
    if (m_slot.releaseParent(fromPeerId) != RecordingSlot::Answer::granted)
        co_return;
    m_tick.reset();
    m_state.reset();
    m_state.clearError();
    changed();
    co_await tell();
}

QCoro::Task<> BabyRecording::start(RecordingQuality quality, std::optional<std::string> asker) {
    if (m_slot.holder() == RecordingSlot::Holder::parent) {
        // A parent records this station on its computer: one recording at a time.
        if (asker) {
            // The refusal travels beside the state, not in it, so the recording that goes on shows
            // no error to the others.
            const std::optional<Error> refusal = recordingError(RecordingErrorCode::busy, kRecordingBusy);
            co_await tell(asker, refusal);
        } else {
            // Asked on the station's own screen, the refusal is put in the state, and no parent is
            // told.
            m_state.setError(recordingError(RecordingErrorCode::busy, kRecordingBusy));
            changed();
        }
        co_return;
    }
    m_state.clearError();
    engine::StreamPtr stream = m_port.localStream();
    if (!m_port.camera()) {
        m_state.setError(recordingError(RecordingErrorCode::noVideo, "No camera track"));
        m_state.stop();
        changed();
        co_await tell();
        co_return;
    }
    // Taken before the recorder starts, because other requests can arrive during that await and
    // must find the slot held.
    m_slot.askForStation();
    auto started = co_await m_own.start(stream, quality);
    if (started) {
        // The recorder belongs to the program and may outlive this session.
        m_own.watchFailures([self = QPointer<BabyRecording>(this)](const std::string& error, bool ended) {
            // The pointer is null once this object is destroyed; live() covers an object whose
            // session is over.
            if (self && self->m_port.live())
                self->m_port.detach(self->failed(error, ended));
        });
        m_state.run(RecordingSink::baby, m_clock.now());
        m_state.setQuality(quality);
        armTick();
    } else {
        // A failed start gives back the slot taken above, or it would stay held with nothing being
        // recorded.
        m_slot.releaseStation();
        m_tick.reset();
        m_state.stop();
        m_state.setError(started.error());
    }
    changed();
    co_await tell();
}

QCoro::Task<> BabyRecording::failed(std::string error, bool ended) {
    m_state.setError(recordingError(RecordingErrorCode::interrupted, std::move(error)));
    // A failure that did not end the recording only shows its error, and the slot stays held. One
    // that did ends the state only if the station still had the slot to release.
    if (ended && m_slot.releaseStation() == RecordingSlot::Answer::granted) {
        m_tick.reset();
        m_state.stop();
    }
    changed();
    co_await tell();
}

QCoro::Task<> BabyRecording::stop(bool withNotice) {
    // Read before the await and the reset below, which would lose the answer.
    const bool ownRecording = m_state.runsOn(RecordingSink::baby);
    co_await m_own.stop();
    if (m_slot.holder() == RecordingSlot::Holder::parent)
        co_return;  // a parent's recording on its computer is not this station's to end
    m_slot.releaseStation();
    m_tick.reset();
    m_state.reset();
    changed();
    if (withNotice)
        co_await tell();
    if (ownRecording)
        co_await restoreCamera();
}

QCoro::Task<> BabyRecording::restoreCamera() {
    engine::TrackPtr track = m_port.camera();
    if (!track)
        co_return;
    // Width, height and frame rate go back to the quality in the settings; the recording is
    // already stopped by then, so a failure is just logged.
    const VideoQualityProfile& quality = profile(m_settings.videoQuality());
    auto applied = co_await track->applyConstraints(quality.width, quality.height, quality.frameRate);
    if (!applied)
        logDebug("Restore video constraints after recording: " + applied.error().message);
}

QCoro::Task<> BabyRecording::tell(std::optional<std::string> toPeerId, std::optional<Error> error) {
    if (!m_port.room())
        co_return;
    Json payload = Json::object();
    payload["active"] = m_state.active();
    payload["quality"] = std::string(name(m_state.quality()));
    payload["sink"] = std::string(name(m_state.sink()));
    payload["elapsedMs"] = std::int64_t(elapsed().count());
    payload["segment"] = 0;  // the message has always carried it; nobody counts files here
    if (m_slot.owner())
        payload["ownerPeerId"] = *m_slot.owner();
    if (m_state.sink() == RecordingSink::baby)
        if (auto folder = m_own.folder())
            payload["folder"] = *folder;
    // The code goes by name beside the text, which is for people: a peer that reads no code
    // ignores the key.
    const std::optional<Error>& said = error ? error : m_state.error();
    if (said) {
        payload["error"] = said->message;
        if (const auto code = recordingErrorCode(said); code != RecordingErrorCode::none)
            payload["errorCode"] = std::string(name(code));
    }
    // The call and its arguments are made outside the co_await expression, so no temporary of
    // theirs lives inside it.
    auto sending = m_port.tell(PeerSignalType::recording, std::move(toPeerId), std::move(payload));
    auto sent = co_await std::move(sending);
    if (!sent)
        logDebug("Recording state not sent: " + sent.error().message);
}

void BabyRecording::endSession() {
    // Ends things quietly: neither changed() nor tell() is called here.
    m_state.stop();
    m_slot.clear();
}

QCoro::Task<> BabyRecording::dispose() {
    m_tick.reset();
    return m_own.dispose();
}

}  // namespace crivana
