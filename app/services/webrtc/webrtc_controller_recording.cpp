// Recording, both roles: what a parent asks for and mirrors, what a baby station answers and reports,
// and the parent's recording of the received stream on this computer.

#include "platform/logging.h"
#include "services/device/keep_alive_service.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QFile>

namespace crivana {

namespace {

/// A failure as the screens show it: without the wrapping a platform error carries.
std::string shownFailure(std::string text) {
    for (const char* prefix : {"Exception: ", "Bad state: "})
        if (text.starts_with(prefix))
            return text.substr(std::string_view(prefix).size());
    return text;
}

// Gives none for a missing field and for JSON of another type, so a number or null is not turned
// into text. An empty string comes back as an empty string, which callers test for themselves.
std::optional<std::string> textOrNone(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

// Derived from the start time on each call, so no counter has to be kept in step with the ticks. A
// clock set back after the start would give a negative span, which is shown as zero.
Millis WebRtcController::recordingElapsed() const {
    if (!m_recording || !m_recordingStartedAt)
        return Millis(0);
    const auto elapsed = Millis(m_recordingStartedAt->msecsTo(m_clock.now()));
    return std::max(elapsed, Millis(0));
}

// For errors that should vanish by themselves. Code that assigns m_recordingError directly starts
// no timer, so such a text stays until something else replaces or clears it. Empty or absent text
// also starts no timer.
void WebRtcController::setRecordingError(std::optional<std::string> text) {
    m_recordingErrorTimer.reset();
    m_recordingError = std::move(text);
    notify();
    if (m_recordingError && !m_recordingError->empty()) {
        // The callback holds a copy of the text to compare with, and a weak pointer so that a
        // pending timer does not keep the controller alive.
        const std::string shown = *m_recordingError;
        std::weak_ptr<WebRtcController> weak = weak_from_this();
        // Cleared after 8 s, unless another error replaced it meanwhile.
        m_recordingErrorTimer = m_clock.singleShot(Millis(8000), [weak, shown] {
            auto self = weak.lock();
            if (!self || self->m_recordingError != shown)
                return;
            self->m_recordingError.reset();
            self->notify();
        });
    }
}

void WebRtcController::clearRecordingError() {
    m_recordingErrorTimer.reset();
    // Listeners are notified only when there was an error to remove, so calling this with nothing
    // shown causes no redraw.
    if (m_recordingError) {
        m_recordingError.reset();
        notify();
    }
}

// Storing the new timer replaces the previous one, so arming again while a recording runs restarts
// the one-second period instead of adding a second tick.
void WebRtcController::armRecordingTick() {
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    m_recordingTickTimer = m_clock.periodic(Millis(1000), [weak] {
        if (auto self = weak.lock())
            self->onRecordingTick();
    });
}

void WebRtcController::cancelRecordingTick() {
    m_recordingTickTimer.reset();
}

// Refreshes the elapsed time on screen once a second. A parent writing its own file also picks up
// the recorder's current segment index here, and a baby station recording locally repeats its
// state to the parents from here.
void WebRtcController::onRecordingTick() {
    if (!m_recording)
        return;
    const bool babyLocal = role == DeviceRole::baby && m_recordingSink == RecordingSink::baby;
    if (babyLocal)
        m_recordingSegment = 0;
    else if (role == DeviceRole::parent && m_recordingSink == RecordingSink::parentLocal)
        m_recordingSegment = m_parentLocalRecording->segmentIndex();
    notify();
    if (babyLocal) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(recordingElapsed()).count();
        // Whole seconds are compared, so 14.9 s counts as 14 and sends nothing, while 15.02 s
        // counts as 15 and sends. Zero is excluded because 0 % 15 is also 0 and the start has
        // already been broadcast.
        if (seconds > 0 && seconds % 15 == 0)
            detach(broadcastRecordingState());
    }
}

// Builds both the request for a recording on the baby station and the notice about one on this
// computer. Quality is read from m_recordingQuality and sent only with active, so that member must
// be set before a start message is built.
SignalingMessage WebRtcController::parentRecordingMessage(PeerSignalType type, bool active,
                                                          std::optional<std::string> error) {
    Json payload = Json::object();
    payload["active"] = active;
    if (type == PeerSignalType::recordingParentLocal) {
        if (active)
            payload["quality"] = std::string(name(m_recordingQuality));
        payload["sink"] = "parentLocal";
        // handleRecordingRequest treats a false recordOnBaby like the parentLocal sink, so either
        // field alone keeps the baby station from starting its own recorder.
        payload["recordOnBaby"] = false;
    } else {
        if (active)
            payload["quality"] = std::string(name(m_recordingQuality));
        payload["sink"] = "baby";
    }
    payload["clientKind"] = AppPlatform::clientKind;
    if (error)
        payload["error"] = *error;
    return message(type, resolveBabyPeerId(), payload);
}

// On the baby station the folder and sink are ignored and the result is true even when the
// recorder fails to start; that failure travels in m_recordingError and the broadcast. On a
// parent, false means the request could not be carried out or sent.
QCoro::Task<bool> WebRtcController::setRecording(bool active, std::optional<QString> outputDirectory,
                                                 RecordingQuality quality, RecordingSink sink) {
    auto self = shared_from_this();
    if (role == DeviceRole::baby) {
        if (active)
            co_await startLocalRecording(quality);
        else
            co_await stopLocalRecording(true);
        co_return true;
    }
    if (active) {
        if (!canControlBabyStation()) {
            setRecordingError("baby_not_connected");
            co_return false;
        }
        // Set before anything is sent, because parentRecordingMessage reads the quality from the
        // member.
        m_recordingQuality = quality;
        m_recordingSink = sink;
        clearRecordingError();
        notify();
        if (sink == RecordingSink::parentLocal)
            co_return co_await startParentLocalRecording(quality, outputDirectory);
        SignalingMessage out = parentRecordingMessage(PeerSignalType::recording, true);
        auto sent = co_await send(out);
        if (!sent) {
            setRecordingError(shownFailure(sent.error().message));
            co_return false;
        }
        co_return true;  // recording follows the baby station's report
    }
    // Stopping when nothing records sends no message and counts as success.
    if (m_recording) {
        if (m_recordingSink == RecordingSink::parentLocal) {
            // Another parent station's recording is only shown here: nothing of ours to stop.
            if (!m_parentLocalRecording->isActive())
                co_return true;
            co_await stopParentLocalRecording(true);
        } else {
            SignalingMessage out = parentRecordingMessage(PeerSignalType::recording, false);
            auto sent = co_await send(out);
            if (!sent) {
                setRecordingError(shownFailure(sent.error().message));
                co_return false;
            }
            // Unlike the start, the stop is shown as soon as the message is sent, without waiting
            // for the baby station's report. If sending fails, the state stays as it was, because
            // the baby station may still be recording.
            cancelRecordingTick();
            m_recording = false;
            m_recordingStartedAt.reset();
            notify();
        }
    }
    co_return true;
}

// Makes up to three attempts, since video may not have arrived yet when the user asks. Missing
// video, a "No video frames" failure and an unavailable recorder are retried; any other failure
// ends the loop at once. State is set to recording only after the recorder has started and the
// notice has been sent.
QCoro::Task<bool> WebRtcController::startParentLocalRecording(RecordingQuality quality,
                                                              std::optional<QString> outputDirectory) {
    auto self = shared_from_this();
    const QString folder = outputDirectory.value_or(QString()).trimmed();
    if (folder.isEmpty()) {
        setRecordingError("No save folder selected");
        co_return false;
    }
    // The session is remembered by its pin. Each wait below can let the user hang up or switch to
    // another baby station, so the pin is compared again afterwards.
    const std::optional<std::string> pin = m_pin;
    std::optional<Error> lastError;
    bool notImplemented = false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (m_disposed || m_pin != pin)
            co_return false;  // hung up or removed meanwhile: nothing more to do
        if (attempt > 1) {
            co_await refreshRemoteVideoBinding();
            // The pause grows with the attempt: 200 ms before the second and 400 ms before the
            // third, on top of the 190 ms that rebinding waits when a stream is bound.
            co_await m_clock.sleep(Millis(200 * (attempt - 1)));
            if (m_disposed || m_pin != pin)
                co_return false;
        }
        engine::StreamPtr stream = m_remoteRenderer->stream();
        const auto videos = stream ? stream->videoTracks() : std::vector<engine::TrackPtr>{};
        if (videos.empty()) {
            lastError = Error{"No remote video"};
            notImplemented = false;
            continue;
        }
        engine::TrackPtr track = videos.front();
        if (!track->enabled())
            track->setEnabled(true);
        std::optional<std::string> pcId;
        // The connection id is optional: without a known baby peer or an open connection the
        // recorder is started with the track alone.
        if (auto baby = m_babyPeerId ? peer(*m_babyPeerId) : nullptr; baby && baby->pc)
            pcId = baby->pc->id();
        auto started = co_await m_parentLocalRecording->start(folder, quality, track, pcId);
        if (started && !(m_disposed || m_pin != pin)) {
            SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, true);
            auto sent = co_await send(out);
            // A notice that cannot be sent counts as a failed start, so the recorder is stopped
            // below rather than left writing a file the baby station knows nothing about.
            if (!sent)
                started = sent.error();
        }
        if (m_disposed || m_pin != pin) {
            // The session that asked is gone: finish the file quietly.
            auto stopped = co_await m_parentLocalRecording->stop();
            Q_UNUSED(stopped);
            co_return false;
        }
        if (started) {
            m_recording = true;
            m_recordingSink = RecordingSink::parentLocal;
            m_recordingQuality = quality;
            m_recordingStartedAt = m_clock.now();
            m_recordingSegment = 0;
            clearRecordingError();
            armRecordingTick();
            notify();
            co_return true;
        }
        lastError = started.error();
        notImplemented = MethodChannel::isNotImplemented(started.error());
        logDebug("Parent-local start attempt " + std::to_string(attempt) + "/3: " + started.error().message);
        // The recorder is stopped even after a failed start, because it may be running when just
        // the notice failed, and the next attempt has to begin from a stopped recorder.
        auto stopped = co_await m_parentLocalRecording->stop();
        Q_UNUSED(stopped);
        if (started.error().message.find("No video frames") == std::string::npos && !notImplemented)
            break;
    }
    cancelRecordingTick();
    m_recording = false;
    m_recordingStartedAt.reset();
    std::string text;
    // The text comes from the last attempt alone; earlier errors were logged or overwritten.
    if (lastError && MethodChannel::isNotImplemented(*lastError))
        text = "Desktop recorder unavailable";
    else
        text = shownFailure(lastError ? lastError->message : "Recording failed");
    setRecordingError(text);
    // Sent although the start failed: an earlier attempt may have had its start notice delivered,
    // and this one makes the baby station release the slot it then gave to this parent.
    SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, false, text);
    auto sent = co_await send(out);
    Q_UNUSED(sent);
    co_return false;
}

// Ends in one of three ways: an error from the recorder, a stop that yields no usable file, or a
// saved file that clears the shown error. The recording state is reset in every case, so a failed
// stop does not leave the screen showing a running recording.
QCoro::Task<> WebRtcController::stopParentLocalRecording(bool withNotice) {
    auto self = shared_from_this();
    cancelRecordingTick();
    auto stopped = co_await m_parentLocalRecording->stop();
    if (!stopped)
        setRecordingError(shownFailure(stopped.error().message));
    else if (!*stopped)
        setRecordingError("Recording produced no usable video file");
    else
        clearRecordingError();
    m_recording = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    notify();
    // The notice goes out even when the file failed, because the baby station keeps the slot
    // reserved for its owner until it hears a stop. Without a pin there is no session to tell.
    if (withNotice && m_pin) {
        SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, false);
        auto sent = co_await send(out);
        Q_UNUSED(sent);
    }
}

// Used when another parent station holds the slot. No stop notice is sent, since the baby station
// ignores a stop from a parent that is not the owner.
QCoro::Task<> WebRtcController::abandonRefusedRecording() {
    auto self = shared_from_this();
    cancelRecordingTick();
    // Read while the recorder still runs. The file is deleted only if the recording never went
    // past segment 0; after a later segment has begun, the files are left in place.
    const bool firstFile = m_parentLocalRecording->segmentIndex() == 0;
    auto stopped = co_await m_parentLocalRecording->stop();
    if (stopped && *stopped && firstFile)
        QFile::remove(**stopped);
    m_recording = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    setRecordingError("recording_busy");
}

// Detaches and reattaches the same stream so that the renderer binds to it afresh, then enables
// its video tracks. The local pointer keeps the stream alive while the renderer holds none.
QCoro::Task<> WebRtcController::refreshRemoteVideoBinding() {
    auto self = shared_from_this();
    engine::StreamPtr stream = m_remoteRenderer->stream();
    if (!stream)
        co_return;
    m_remoteRenderer->setStream(nullptr);
    co_await m_clock.sleep(Millis(40));
    m_remoteRenderer->setStream(stream);
    co_await m_clock.sleep(Millis(150));
    for (const auto& track : stream->videoTracks())
        if (!track->enabled())
            track->setEnabled(true);
}

// Mirrors the baby station's report on a parent. While this computer writes a file, the local
// recorder decides whether recording goes on, and the report can merely refuse it or change the
// error. Otherwise the report sets the state.
QCoro::Task<> WebRtcController::applyRemoteRecordingState(const SignalingMessage& message) {
    if (!message.payload)
        co_return;
    // Taken before the state is overwritten, because the start time below may be set only on the
    // change from idle to recording.
    const bool wasRecording = m_recording;
    const bool active = lenientBool(message.payloadValue("active"));
    const RecordingSink sink = recordingSinkFromName(message.payloadText("sink"));
    const std::optional<std::string> owner = message.payloadText("ownerPeerId");
    const Json* error = message.payloadValue("error");
    // Only a recording that this station writes counts here: one mirrored from another parent station
    // must end when the baby station says it ended.
    if (m_parentLocalRecording->isActive()) {
        if (active && sink == RecordingSink::baby) {
            logDebug("Ignoring baby-local ACK while parentLocal recording");
            // The controller is passed as a parameter, which the coroutine frame keeps. A capture
            // would live in the temporary lambda, which is gone before the send completes.
            detach([](std::shared_ptr<WebRtcController> self) -> QCoro::Task<> {
                auto refused = self->parentRecordingMessage(PeerSignalType::recording, false);
                auto sent = co_await self->send(refused);
                Q_UNUSED(sent);
            }(shared_from_this()));
            co_return;
        }
        // The baby station gave the slot to another parent station: this one was refused, so its
        // recording stops and what it wrote in the meantime goes.
        if (active && sink == RecordingSink::parentLocal && owner && *owner != m_signaling->peerId() &&
            textOrNone(error) == "recording_busy") {
            co_await abandonRefusedRecording();
            co_return;
        }
        // Non-empty text replaces the error, while a missing, null or empty one clears it.
        // "recording_busy" and values that are not text leave the current error as it is.
        if (error && error->is_string() && !error->get<std::string>().empty() &&
            error->get<std::string>() != "recording_busy")
            m_recordingError = error->get<std::string>();
        else if (!error || error->is_null() || (error->is_string() && error->get<std::string>().empty()))
            m_recordingError.reset();
        // A report that is inactive or names the baby sink does not end a recording this computer
        // is writing; setRecording or a refusal does that.
        if (!(active && sink == RecordingSink::parentLocal))
            co_return;
        m_recording = true;
        m_recordingSink = RecordingSink::parentLocal;
        notify();
        co_return;
    }
    const auto errorText = textOrNone(error);
    m_recordingError = errorText && !errorText->empty() ? errorText : std::nullopt;
    if (active && sink == RecordingSink::parentLocal && owner && owner != m_signaling->peerId()) {
        // Another parent station records this baby station on its computer.
        m_recording = true;
        m_recordingSink = RecordingSink::parentLocal;
        // Kept once set, because reports repeat and would otherwise restart the displayed time. It
        // counts from the first report seen here.
        if (!m_recordingStartedAt)
            m_recordingStartedAt = m_clock.now();
        armRecordingTick();
    } else {
        m_recording = active;
        m_recordingSink = sink;
        m_recordingQuality = recordingQualityFromName(message.payloadText("quality"));
        // A report without a readable segment keeps the previous number.
        if (auto segment = lenientInt(message.payloadValue("segment")))
            m_recordingSegment = *segment;
        if (active) {
            if (!wasRecording && sink == RecordingSink::baby) {
                const auto elapsed = lenientInt(message.payloadValue("elapsedMs"));
                // Lets a parent that joins late show the real duration: with elapsedMs 90000 the
                // start is placed 90 s before now. A missing or negative value counts from now.
                // Later reports leave the start alone, so the display does not jump.
                m_recordingStartedAt = elapsed && *elapsed >= 0 ? m_clock.now().addMSecs(-*elapsed) : m_clock.now();
            }
            armRecordingTick();
        } else {
            m_recordingStartedAt.reset();
            cancelRecordingTick();
        }
    }
    notify();
}

// ---- Baby role --------------------------------------------------------------------------------

QCoro::Task<Result<void>> WebRtcController::handleRecordingRequest(const SignalingMessage& message) {
    auto self = shared_from_this();
    const bool active = lenientBool(message.payloadValue("active"));
    const auto quality = recordingQualityFromName(message.payloadText("quality"));
    if (message.type == PeerSignalType::recordingParentLocal) {
        co_await handleParentLocalRecordingRequest(active, message.fromPeerId, quality);
        co_return Result<void>{};
    }
    const RecordingSink sink = recordingSinkFromName(message.payloadText("sink"));
    const Json* onBaby = message.payloadValue("recordOnBaby");
    // Only a real JSON false counts. A missing field or the text "false" leaves the decision to
    // the sink.
    const bool notOnBaby = onBaby && onBaby->is_boolean() && !onBaby->get<bool>();
    if (sink != RecordingSink::parentLocal && !notOnBaby) {
        if (active)
            co_await startLocalRecording(quality);
        else
            co_await stopLocalRecording(true);
    } else {
        co_await handleParentLocalRecordingRequest(active, message.fromPeerId, quality);
    }
    co_return Result<void>{};
}

// The baby station writes no file here; it keeps the slot that lets one parent at a time record on
// its own computer.
QCoro::Task<> WebRtcController::handleParentLocalRecordingRequest(bool active, std::optional<std::string> fromPeerId,
                                                                  RecordingQuality quality) {
    auto self = shared_from_this();
    if (active) {
        // With parent A as owner, a second request from A is accepted and restarts the elapsed
        // time, while one from B is refused. A slot with no known owner can be taken.
        const bool free = !m_recording || m_recordingSink != RecordingSink::parentLocal || !m_parentLocalOwnerPeerId ||
                          m_parentLocalOwnerPeerId == fromPeerId;
        if (free) {
            m_recording = true;
            m_recordingSink = RecordingSink::parentLocal;
            m_parentLocalOwnerPeerId = fromPeerId;
            m_recordingQuality = quality;
            m_recordingStartedAt = m_clock.now();
            m_recordingSegment = 0;
            m_recordingError.reset();
            armRecordingTick();
            notify();
            co_await broadcastRecordingState();
        } else {
            // Only the parent that asked hears that the slot is taken; the owner goes on.
            m_recordingError = "recording_busy";
            notify();
            // This report still carries active true and the owner's id. The refused parent
            // recognises the refusal by those two together with the error, so they must not be
            // cleared first.
            co_await broadcastRecordingState(fromPeerId);
        }
        co_return;
    }
    if (m_recordingSink != RecordingSink::parentLocal)
        co_return;
    // A parent cannot end another parent's recording. The stop is accepted when either id is
    // unknown, so a slot without an owner can still be released.
    if (fromPeerId && m_parentLocalOwnerPeerId && *fromPeerId != *m_parentLocalOwnerPeerId)
        co_return;
    cancelRecordingTick();
    m_recording = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    m_parentLocalOwnerPeerId.reset();
    m_recordingError.reset();
    notify();
    co_await broadcastRecordingState();
}

// Every way out broadcasts the state, because a parent that asked learns of success or failure
// from that report alone.
QCoro::Task<> WebRtcController::startLocalRecording(RecordingQuality quality) {
    auto self = shared_from_this();
    // A parent's recording takes precedence, and its state is left untouched.
    if (m_recording && m_recordingSink == RecordingSink::parentLocal) {
        m_recordingError = "recording_busy";
        notify();
        co_await broadcastRecordingState();
        co_return;
    }
    m_recordingError.reset();
    if (!m_localStream || m_localStream->videoTracks().empty()) {
        m_recordingError = "No camera track";
        m_recording = false;
        m_recordingStartedAt.reset();
        notify();
        co_await broadcastRecordingState();
        co_return;
    }
    // This copy keeps the stream alive while the start is awaited, even if m_localStream is
    // replaced meanwhile.
    engine::StreamPtr stream = m_localStream;
    auto started = co_await m_localRecording->start(stream, quality);
    if (started) {
        m_recording = true;
        m_recordingSink = RecordingSink::baby;
        // A recording made here has no owning parent. With no ownerPeerId in the report, the
        // parents show it as the baby station's own recording.
        m_parentLocalOwnerPeerId.reset();
        m_recordingQuality = quality;
        m_recordingStartedAt = m_clock.now();
        m_recordingSegment = 0;
        armRecordingTick();
    } else {
        cancelRecordingTick();
        m_recording = false;
        m_recordingStartedAt.reset();
        // Assigned directly, so no timer removes it before the broadcast below carries it to the
        // parents.
        m_recordingError = started.error().message;
    }
    notify();
    co_await broadcastRecordingState();
}

QCoro::Task<> WebRtcController::stopLocalRecording(bool withNotice) {
    auto self = shared_from_this();
    cancelRecordingTick();
    // Remembered before the reset, so that the camera is reconfigured only if a recording had been
    // running.
    const bool wasRecording = m_recording;
    co_await m_localRecording->stop();
    m_recording = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    m_parentLocalOwnerPeerId.reset();
    m_recordingSink = RecordingSink::baby;
    // The members are reset before the broadcast, which reads them and so reports an inactive
    // recording with zero elapsed time.
    notify();
    if (withNotice)
        co_await broadcastRecordingState();
    if (role == DeviceRole::baby && wasRecording)
        co_await restoreBabyVideoConstraintsAfterRecording();
}

// Puts the camera back to the size and frame rate of the chosen video quality. A failure is merely
// logged, as the recording has already ended.
QCoro::Task<> WebRtcController::restoreBabyVideoConstraintsAfterRecording() {
    auto self = shared_from_this();
    if (!m_localStream || m_localStream->videoTracks().empty())
        co_return;
    auto track = m_localStream->videoTracks().front();
    // These starting values are the medium quality, which is why its case below changes nothing.
    int width = 960, height = 540, frameRate = 20;
    switch (m_services.settings->videoQuality()) {
        case VideoQuality::low: width = 640, height = 360, frameRate = 15; break;
        case VideoQuality::medium: break;
        case VideoQuality::high: width = 1280, height = 720, frameRate = 24; break;
    }
    auto applied = co_await track->applyConstraints(width, height, frameRate);
    if (!applied)
        logDebug("Restore video constraints after recording: " + applied.error().message);
}

// Sends the current members as they stand, so callers must update them first. On a parent, or
// without a pin, it does nothing. A failed send is logged and not repeated here.
QCoro::Task<> WebRtcController::broadcastRecordingState(std::optional<std::string> toPeerId) {
    auto self = shared_from_this();
    if (role != DeviceRole::baby || !m_pin)
        co_return;
    Json payload = Json::object();
    payload["active"] = m_recording;
    payload["quality"] = std::string(name(m_recordingQuality));
    payload["sink"] = std::string(name(m_recordingSink));
    payload["elapsedMs"] = std::int64_t(recordingElapsed().count());
    payload["segment"] = m_recordingSegment;
    // Present only while a parent holds the slot; other parents compare it with their own id to
    // tell a foreign recording from theirs.
    if (m_parentLocalOwnerPeerId)
        payload["ownerPeerId"] = *m_parentLocalOwnerPeerId;
    if (m_recordingError)
        payload["error"] = *m_recordingError;
    SignalingMessage out = message(PeerSignalType::recording, std::move(toPeerId), std::move(payload));
    auto sent = co_await send(out);
    if (!sent)
        logDebug("Recording state not sent: " + sent.error().message);
}

QCoro::Task<> WebRtcController::revealLocalRecordingsFolder() {
    auto self = shared_from_this();
    auto& service = *m_parentLocalRecording;
    // A named value: g++ 12 destroys a temporary made inside a co_await expression twice.
    std::optional<QString> path = service.lastSavedPath();
    if (!path)
        path = service.outputDirectoryPath();
    co_await service.revealInFinder(path);
}

std::optional<QString> WebRtcController::loadRememberedRecordingsDirectory() const {
    return m_parentLocalRecording->loadRememberedDirectory();
}

}  // namespace crivana
