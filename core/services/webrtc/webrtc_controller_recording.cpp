// Recording: what a parent asks for and mirrors, and its recording of the received stream on this
// computer; what a baby station answers and reports is `BabyRecording`.

#include "platform/logging.h"
#include "services/device/keep_alive_service.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/recovery_timings.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QFile>

#include <algorithm>

namespace crivana {

namespace {

/// A failure as the screens show it: without the wrapping a platform error carries.
std::string shownFailure(std::string text) {
    for (const char* prefix : {"Exception: ", "Bad state: "})
        if (text.starts_with(prefix))
            return text.substr(std::string_view(prefix).size());
    return text;
}

std::optional<std::string> textOrNone(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

bool WebRtcController::recordingHere() const {
    return role == DeviceRole::parent && m_parentLocalRecording->isActive() &&
           m_parentLocalRecording->phase() != RecordingPhase::starting;
}

bool WebRtcController::recording() const {
    return m_recordingState.active() || recordingHere();
}

bool WebRtcController::recordingWaitsForPicture() const {
    return recordingHere() && m_parentLocalRecording->phase() == RecordingPhase::waitingForPicture;
}

RecordingSink WebRtcController::recordingSink() const {
    return recordingHere() ? RecordingSink::parentLocal : m_recordingState.sink();
}

std::optional<QDateTime> WebRtcController::recordingStartedAt() const {
    if (recordingHere())
        return m_parentLocalRecording->startedAt();
    return m_recordingState.startedAt();
}

Millis WebRtcController::recordingElapsed() const {
    const auto startedAt = recordingStartedAt();
    if (!startedAt)
        return Millis(0);
    const auto elapsed = Millis(startedAt->msecsTo(m_clock.now()));
    return std::max(elapsed, Millis(0));
}

void WebRtcController::setRecordingError(Error error) {
    m_recordingState.showError(std::move(error));
    notifyRecording();
}

void WebRtcController::clearRecordingError() {
    if (m_recordingState.clearError())
        notifyRecording();
}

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

void WebRtcController::onRecordingTick() {
    if (!recording())
        return;
    notifyRecording();
}

SignalingMessage WebRtcController::parentRecordingMessage(PeerSignalType type, bool active,
                                                          std::optional<std::string> error) {
    Json payload = Json::object();
    payload["active"] = active;
    if (type == PeerSignalType::recordingParentLocal) {
        if (active)
            payload["quality"] = std::string(name(m_recordingState.quality()));
        payload["sink"] = "parentLocal";
        payload["recordOnBaby"] = false;
    } else {
        if (active)
            payload["quality"] = std::string(name(m_recordingState.quality()));
        payload["sink"] = "baby";
    }
    payload["clientKind"] = AppPlatform::clientKind;
    if (error)
        payload["error"] = *error;
    return message(type, resolveBabyPeerId(), payload);
}

QCoro::Task<bool> WebRtcController::setRecording(bool active, std::optional<QString> outputDirectory,
                                                 RecordingQuality quality, RecordingSink sink) {
    auto self = shared_from_this();
    if (m_babyRecording) {
        if (active)
            co_await m_babyRecording->start(quality);
        else
            co_await m_babyRecording->stop(true);
        co_return true;
    }
    if (active) {
        if (!canControlBabyStation()) {
            setRecordingError(
                crivana::recordingError(RecordingErrorCode::babyNotConnected, "baby_not_connected"));
            co_return false;
        }
        m_recordingState.choose(sink, quality);
        clearRecordingError();
        notifyRecording();
        if (sink == RecordingSink::parentLocal)
            co_return co_await startParentLocalRecording(quality, outputDirectory);
        SignalingMessage out = parentRecordingMessage(PeerSignalType::recording, true);
        auto sent = co_await send(out);
        if (!sent) {
            setRecordingError(Error{shownFailure(sent.error().message)});
            co_return false;
        }
        co_return true;  // recording follows the baby station's report
    }
    if (m_parentLocalRecording->isActive()) {
        co_await stopParentLocalRecording(true);
        co_return true;
    }
    if (m_recordingState.runsOn(RecordingSink::baby)) {
        SignalingMessage out = parentRecordingMessage(PeerSignalType::recording, false);
        auto sent = co_await send(out);
        if (!sent) {
            setRecordingError(Error{shownFailure(sent.error().message)});
            co_return false;
        }
        cancelRecordingTick();
        m_recordingState.stop();
        notifyRecording();
    }
    // Another parent station's recording is only shown here: nothing of ours to stop.
    co_return true;
}

PictureSource WebRtcController::currentPictureSource() const {
    if (m_disposed)
        return {};
    engine::StreamPtr stream = m_remoteRenderer->stream();
    const auto videos = stream ? stream->videoTracks() : std::vector<engine::TrackPtr>{};
    if (videos.empty())
        return {};
    PictureSource source{videos.front(), std::nullopt};
    if (!source.track->enabled())
        source.track->setEnabled(true);
    if (auto baby = babyPeerId() ? peer(*babyPeerId()) : nullptr; baby && baby->pc)
        source.peerConnectionId = baby->pc->id();
    return source;
}

QCoro::Task<bool> WebRtcController::startParentLocalRecording(RecordingQuality quality,
                                                              std::optional<QString> outputDirectory) {
    auto self = shared_from_this();
    const QString folder = outputDirectory.value_or(QString()).trimmed();
    if (folder.isEmpty()) {
        setRecordingError(crivana::recordingError(RecordingErrorCode::noFolder, "No save folder selected"));
        co_return false;
    }
    const std::optional<std::string> pin = m_pin;
    std::optional<Error> lastError;
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    ParentLocalRecordingService::SourceResolver resolve = [weak]() -> PictureSource {
        auto controller = weak.lock();
        return controller ? controller->currentPictureSource() : PictureSource{};
    };
    for (int attempt = 1; attempt <= kRecoveryTimings.recordingStartAttempts; ++attempt) {
        if (m_disposed || m_pin != pin)
            co_return false;  // hung up or removed meanwhile: nothing more to do
        if (attempt > 1) {
            co_await refreshRemoteVideoBinding();
            co_await m_clock.sleep(kRecoveryTimings.recordingStartPause * (attempt - 1));
            if (m_disposed || m_pin != pin)
                co_return false;
        }
        auto started = co_await m_parentLocalRecording->start(folder, quality, resolve);
        if (started && !(m_disposed || m_pin != pin)) {
            m_lastClaim = m_clock.elapsed();
            SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, true);
            auto sent = co_await send(out);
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
            // Refused while the claim was on its way: the refusal already ended it and said why.
            if (!m_parentLocalRecording->isActive())
                co_return false;
            m_recordingState.choose(RecordingSink::parentLocal, quality);
            clearRecordingError();
            armRecordingTick();
            notifyRecording();
            co_return true;
        }
        lastError = started.error();
        const auto code = recordingErrorCode(started.error());
        logDebug("Parent-local start attempt " + std::to_string(attempt) + "/3: " + started.error().message);
        if (m_parentLocalRecording->isActive()) {
            auto stopped = co_await m_parentLocalRecording->stop();
            Q_UNUSED(stopped);
        }
        // Only what may pass on another try: the picture was late, or the writer not there yet.
        if (code != RecordingErrorCode::noPicture && code != RecordingErrorCode::noVideo &&
            code != RecordingErrorCode::writerUnavailable)
            break;
    }
    std::string text;
    if (lastError && recordingErrorCode(*lastError) == RecordingErrorCode::writerUnavailable)
        text = "Desktop recorder unavailable";
    else
        text = shownFailure(lastError ? lastError->message : "Recording failed");
    setRecordingError(lastError ? Error{text, lastError->code, lastError->area} : Error{text});
    SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, false, text);
    auto sent = co_await send(out);
    Q_UNUSED(sent);
    co_return false;
}

void WebRtcController::onOwnRecordingFailure(const Error& error, bool ended) {
    setRecordingError(Error{shownFailure(error.message), error.code, error.area});
    if (!ended)
        return;
    if (!m_recordingState.active())
        cancelRecordingTick();
    notifyRecording();
    if (m_pin)
        detach([](std::shared_ptr<WebRtcController> self, std::string text) -> QCoro::Task<> {
            SignalingMessage out =
                self->parentRecordingMessage(PeerSignalType::recordingParentLocal, false, text);
            auto sent = co_await self->send(out);
            Q_UNUSED(sent);
        }(shared_from_this(), shownFailure(error.message)));
}

QCoro::Task<> WebRtcController::stopParentLocalRecording(bool withNotice) {
    auto self = shared_from_this();
    auto stopped = co_await m_parentLocalRecording->stop();
    if (!stopped)
        setRecordingError(Error{shownFailure(stopped.error().message)});
    else if (!*stopped)
        setRecordingError(crivana::recordingError(RecordingErrorCode::noUsableFile,
                                                  "Recording produced no usable video file"));
    else
        clearRecordingError();
    if (!m_recordingState.active())
        cancelRecordingTick();
    notifyRecording();
    if (withNotice && m_pin) {
        SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, false);
        auto sent = co_await send(out);
        Q_UNUSED(sent);
    }
}

QCoro::Task<> WebRtcController::abandonRefusedRecording() {
    auto self = shared_from_this();
    const bool firstFile = m_parentLocalRecording->segmentIndex() == 0;
    auto stopped = co_await m_parentLocalRecording->stop();
    if (stopped && *stopped && firstFile)
        QFile::remove(**stopped);
    if (!m_recordingState.active())
        cancelRecordingTick();
    setRecordingError(crivana::recordingError(RecordingErrorCode::busy, kRecordingBusy));
}

QCoro::Task<> WebRtcController::claimRecordingAgain() {
    auto self = shared_from_this();
    // At most every 5 s: a baby station that keeps forgetting must not be flooded.
    if (m_clock.elapsed() - m_lastClaim < kRecoveryTimings.recordingClaimAtMostEvery)
        co_return;
    m_lastClaim = m_clock.elapsed();
    logDebug("The baby station does not know of this recording: claiming it again");
    SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, true);
    auto sent = co_await send(out);
    Q_UNUSED(sent);
}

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

namespace {
/// A folder another station names, fit to be shown: one line of printable text, not too long.
std::optional<std::string> shownFolder(const std::string& folder) {
    const QString text = QString::fromStdString(folder).trimmed();
    if (text.isEmpty() || text.size() > 200 ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isPrint(); }))
        return std::nullopt;
    return text.toStdString();
}
}  // namespace

QCoro::Task<> WebRtcController::applyRemoteRecordingState(const SignalingMessage& message) {
    if (!message.payload)
        co_return;
    auto self = shared_from_this();
    const bool active = lenientBool(message.payloadValue("active"));
    const RecordingSink sink = recordingSinkFromName(message.payloadText("sink"));
    const std::optional<std::string> owner = message.payloadText("ownerPeerId");
    if (sink == RecordingSink::baby) {
        const auto folder = message.payloadText("folder");
        m_babyRecordingsFolder = folder ? shownFolder(*folder) : std::nullopt;
    }
    const auto errorText = textOrNone(message.payloadValue("error"));
    std::optional<Error> error;
    if (errorText && !errorText->empty())
        error = recordingErrorFromPeer(*errorText, message.payloadText("errorCode"));
    const bool busy = recordingErrorCode(error) == RecordingErrorCode::busy;
    const bool ours = active && sink == RecordingSink::parentLocal && owner == m_signaling->peerId();
    // Refused: the baby station holds its own recording, or another parent's by name.
    const bool refused =
        busy && active && (sink == RecordingSink::baby || (owner && *owner != m_signaling->peerId()));
    // Only a recording that this station writes is stopped, saved or reported here.
    if (m_parentLocalRecording->isActive()) {
        if (ours)
            co_return;
        if (refused) {
            // The baby station holds another recording (another parent's, or its own): this one
            // was refused, so it stops and what it wrote in the meantime goes.
            co_await abandonRefusedRecording();
            co_return;
        }
        if (busy)
            co_return;  // a refusal meant for another parent station
        // The baby station does not know of this recording (it came back, or the state is older
        // than the claim): it is claimed again, and either taken or refused.
        co_await claimRecordingAgain();
        co_return;
    }
    if (ours) {
        // The baby station keeps a slot for a recording this station does not write: give it back.
        m_recordingState.stop();
        cancelRecordingTick();
        notifyRecording();
        SignalingMessage out = parentRecordingMessage(PeerSignalType::recordingParentLocal, false);
        auto sent = co_await send(out);
        Q_UNUSED(sent);
        co_return;
    }
    // A refusal reaches only the parent station that asked: this one, asking the baby station to
    // record itself while another recording runs.
    m_recordingState.setError(error);
    if (active && sink == RecordingSink::parentLocal) {
        // Another parent station records this baby station on its computer.
        m_recordingState.run(sink, m_clock.now(), m_recordingState.sink() == RecordingSink::parentLocal);
        armRecordingTick();
    } else {
        m_recordingState.choose(sink, recordingQualityFromName(message.payloadText("quality")));
        if (active) {
            const auto elapsed = lenientInt(message.payloadValue("elapsedMs"));
            m_recordingState.run(sink,
                                 elapsed && *elapsed >= 0 ? m_clock.now().addMSecs(-*elapsed) : m_clock.now(),
                                 sink == RecordingSink::baby);
            armRecordingTick();
        } else {
            m_recordingState.stop();
            cancelRecordingTick();
        }
    }
    notifyRecording();
}

QCoro::Task<Result<void>> WebRtcController::revealLocalRecordingsFolder() {
    auto self = shared_from_this();
    auto& service = *m_parentLocalRecording;
    // A named value: g++ 12 destroys a temporary made inside a co_await expression twice.
    std::optional<QString> path = service.lastSavedPath();
    if (!path)
        path = service.outputDirectoryPath();
    co_return co_await service.revealInFinder(path);
}

std::optional<QString> WebRtcController::loadRememberedRecordingsDirectory() const {
    return m_parentLocalRecording->loadRememberedDirectory();
}

}  // namespace crivana
