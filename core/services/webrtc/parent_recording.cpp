#include "services/webrtc/parent_recording.h"

#include "platform/logging.h"
#include "services/device/keep_alive_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/recovery_timings.h"
#include "services/webrtc/recording_state.h"

#include <QFile>
#include <QPointer>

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

/// A folder another station names, fit to be shown: one line of printable text, not too long.
std::optional<std::string> shownFolder(const std::string& folder) {
    const QString text = QString::fromStdString(folder).trimmed();
    if (text.isEmpty() || text.size() > 200 ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isPrint(); }))
        return std::nullopt;
    return text.toStdString();
}

QCoro::Task<> regardless(QCoro::Task<Result<void>> told) {
    auto result = co_await std::move(told);
    Q_UNUSED(result);
}

}  // namespace

ParentRecording::ParentRecording(SessionPort& port, Clock& clock, RecordingState& state,
                                 std::shared_ptr<ParentLocalRecordingService> file,
                                 engine::RendererPtr remote, QObject* parent)
    : QObject(parent),
      m_port(port),
      m_clock(clock),
      m_state(state),
      m_file(std::move(file)),
      m_remote(std::move(remote)) {
    // The writer may finish its file after the session is gone.
    QPointer<ParentRecording> self(this);
    m_file->onChanged = [self] {
        if (self && self->m_port.live())
            self->changed();
    };
    m_file->onFailure = [self](const Error& error, bool ended) {
        if (self && self->m_port.live())
            self->failedHere(error, ended);
    };
}

ParentRecording::~ParentRecording() = default;

void ParentRecording::changed() {
    m_port.recordingChanged();
}

bool ParentRecording::here() const {
    return m_file->isActive() && m_file->phase() != RecordingPhase::starting;
}

bool ParentRecording::waitsForPicture() const {
    return here() && m_file->phase() == RecordingPhase::waitingForPicture;
}

RecordingSink ParentRecording::sink() const {
    return here() ? RecordingSink::parentLocal : m_state.sink();
}

std::optional<QDateTime> ParentRecording::startedAt() const {
    if (here())
        return m_file->startedAt();
    return m_state.startedAt();
}

void ParentRecording::showError(Error error) {
    m_state.showError(std::move(error));
    changed();
}

void ParentRecording::clearError() {
    if (m_state.clearError())
        changed();
}

void ParentRecording::armTick() {
    m_tick = m_clock.periodic(Millis(1000), [this] {
        if (m_state.active() || here())
            changed();
    });
}

void ParentRecording::dispose() {
    m_tick.reset();
}

QCoro::Task<Result<void>> ParentRecording::tellBaby(PeerSignalType type, bool active,
                                                    std::optional<std::string> error) {
    Json payload = Json::object();
    payload["active"] = active;
    if (active)
        payload["quality"] = std::string(name(m_state.quality()));
    if (type == PeerSignalType::recordingParentLocal) {
        payload["sink"] = "parentLocal";
        payload["recordOnBaby"] = false;
    } else {
        payload["sink"] = "baby";
    }
    payload["clientKind"] = AppPlatform::clientKind;
    if (error)
        payload["error"] = *error;
    co_return co_await m_port.tell(type, std::nullopt, std::move(payload));
}

QCoro::Task<bool> ParentRecording::set(bool active, std::optional<QString> outputDirectory,
                                       RecordingQuality quality, RecordingSink sink) {
    if (active) {
        if (!m_port.canControlBabyStation()) {
            showError(crivana::recordingError(RecordingErrorCode::babyNotConnected, "baby_not_connected"));
            co_return false;
        }
        m_state.choose(sink, quality);
        clearError();
        changed();
        if (sink == RecordingSink::parentLocal)
            co_return co_await startHere(quality, outputDirectory);
        auto sent = co_await tellBaby(PeerSignalType::recording, true);
        if (!sent) {
            showError(Error{shownFailure(sent.error().message)});
            co_return false;
        }
        co_return true;  // recording follows the baby station's report
    }
    if (m_file->isActive()) {
        co_await stopHere(true);
        co_return true;
    }
    if (m_state.runsOn(RecordingSink::baby)) {
        auto sent = co_await tellBaby(PeerSignalType::recording, false);
        if (!sent) {
            showError(Error{shownFailure(sent.error().message)});
            co_return false;
        }
        m_tick.reset();
        m_state.stop();
        changed();
    }
    // Another parent station's recording is only shown here: nothing of ours to stop.
    co_return true;
}

PictureSource ParentRecording::pictureSource() const {
    if (!m_port.live())
        return {};
    engine::StreamPtr stream = m_remote->stream();
    const auto videos = stream ? stream->videoTracks() : std::vector<engine::TrackPtr>{};
    if (videos.empty())
        return {};
    PictureSource source{videos.front(), std::nullopt};
    if (!source.track->enabled())
        source.track->setEnabled(true);
    if (auto connection = m_port.babyConnection())
        source.peerConnectionId = connection->id();
    return source;
}

QCoro::Task<bool> ParentRecording::startHere(RecordingQuality quality,
                                             std::optional<QString> outputDirectory) {
    const QString folder = outputDirectory.value_or(QString()).trimmed();
    if (folder.isEmpty()) {
        showError(crivana::recordingError(RecordingErrorCode::noFolder, "No save folder selected"));
        co_return false;
    }
    const std::optional<std::string> pin = m_port.room();
    // Hung up or removed meanwhile.
    auto gone = [this, pin] { return !m_port.live() || m_port.room() != pin; };
    std::optional<Error> lastError;
    QPointer<ParentRecording> self(this);
    ParentLocalRecordingService::SourceResolver resolve = [self]() -> PictureSource {
        return self ? self->pictureSource() : PictureSource{};
    };
    for (int attempt = 1; attempt <= kRecoveryTimings.recordingStartAttempts; ++attempt) {
        if (gone())
            co_return false;  // nothing more to do
        if (attempt > 1) {
            co_await refreshRemoteVideo();
            co_await m_clock.sleep(kRecoveryTimings.recordingStartPause * (attempt - 1));
            if (gone())
                co_return false;
        }
        auto started = co_await m_file->start(folder, quality, resolve);
        if (started && !gone()) {
            m_lastClaim = m_clock.elapsed();
            auto sent = co_await tellBaby(PeerSignalType::recordingParentLocal, true);
            if (!sent)
                started = sent.error();
        }
        if (gone()) {
            // The session that asked is gone: finish the file quietly.
            auto stopped = co_await m_file->stop();
            Q_UNUSED(stopped);
            co_return false;
        }
        if (started) {
            // Refused while the claim was on its way: the refusal already ended it and said why.
            if (!m_file->isActive())
                co_return false;
            m_state.choose(RecordingSink::parentLocal, quality);
            clearError();
            armTick();
            changed();
            co_return true;
        }
        lastError = started.error();
        const auto code = recordingErrorCode(started.error());
        logDebug("Parent-local start attempt " + std::to_string(attempt) + "/3: " + started.error().message);
        if (m_file->isActive()) {
            auto stopped = co_await m_file->stop();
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
    showError(lastError ? Error{text, lastError->code, lastError->area} : Error{text});
    auto sent = co_await tellBaby(PeerSignalType::recordingParentLocal, false, text);
    Q_UNUSED(sent);
    co_return false;
}

void ParentRecording::failedHere(const Error& error, bool ended) {
    showError(Error{shownFailure(error.message), error.code, error.area});
    if (!ended)
        return;
    if (!m_state.active())
        m_tick.reset();
    changed();
    if (m_port.room())
        m_port.detach(
            regardless(tellBaby(PeerSignalType::recordingParentLocal, false, shownFailure(error.message))));
}

QCoro::Task<> ParentRecording::stopHere(bool withNotice) {
    auto stopped = co_await m_file->stop();
    if (!stopped)
        showError(Error{shownFailure(stopped.error().message)});
    else if (!*stopped)
        showError(crivana::recordingError(RecordingErrorCode::noUsableFile,
                                          "Recording produced no usable video file"));
    else
        clearError();
    if (!m_state.active())
        m_tick.reset();
    changed();
    if (withNotice && m_port.room()) {
        auto sent = co_await tellBaby(PeerSignalType::recordingParentLocal, false);
        Q_UNUSED(sent);
    }
}

QCoro::Task<> ParentRecording::endSession() {
    m_tick.reset();
    m_state.reset();
    changed();
    if (m_file->isActive())
        co_await stopHere(false);
    m_state.stop();
}

QCoro::Task<> ParentRecording::abandonRefused() {
    const bool firstFile = m_file->segmentIndex() == 0;
    auto stopped = co_await m_file->stop();
    if (stopped && *stopped && firstFile)
        QFile::remove(**stopped);
    if (!m_state.active())
        m_tick.reset();
    showError(crivana::recordingError(RecordingErrorCode::busy, kRecordingBusy));
}

QCoro::Task<> ParentRecording::claimAgain() {
    // At most every 5 s: a baby station that keeps forgetting must not be flooded.
    if (m_clock.elapsed() - m_lastClaim < kRecoveryTimings.recordingClaimAtMostEvery)
        co_return;
    m_lastClaim = m_clock.elapsed();
    logDebug("The baby station does not know of this recording: claiming it again");
    auto sent = co_await tellBaby(PeerSignalType::recordingParentLocal, true);
    Q_UNUSED(sent);
}

QCoro::Task<> ParentRecording::refreshRemoteVideo() {
    engine::StreamPtr stream = m_remote->stream();
    if (!stream)
        co_return;
    m_remote->setStream(nullptr);
    co_await m_clock.sleep(Millis(40));
    m_remote->setStream(stream);
    co_await m_clock.sleep(Millis(150));
    for (const auto& track : stream->videoTracks())
        if (!track->enabled())
            track->setEnabled(true);
}

QCoro::Task<Result<void>> ParentRecording::handle(const SignalingMessage& message) {
    // Only the baby station reports a recording; a parent's request is for it alone.
    if (message.fromRole == "baby")
        co_await mirror(message);
    co_return Result<void>{};
}

QCoro::Task<> ParentRecording::mirror(const SignalingMessage& message) {
    if (!message.payload)
        co_return;
    const bool active = lenientBool(message.payloadValue("active"));
    const RecordingSink sink = recordingSinkFromName(message.payloadText("sink"));
    const std::optional<std::string> owner = message.payloadText("ownerPeerId");
    if (sink == RecordingSink::baby) {
        const auto folder = message.payloadText("folder");
        m_babyFolder = folder ? shownFolder(*folder) : std::nullopt;
    }
    const auto errorText = textOrNone(message.payloadValue("error"));
    std::optional<Error> error;
    if (errorText && !errorText->empty())
        error = recordingErrorFromPeer(*errorText, message.payloadText("errorCode"));
    const bool busy = recordingErrorCode(error) == RecordingErrorCode::busy;
    const std::string& self = m_port.ownPeerId();
    const bool ours = active && sink == RecordingSink::parentLocal && owner == self;
    // Refused: the baby station holds its own recording, or another parent's by name.
    const bool refused = busy && active && (sink == RecordingSink::baby || (owner && *owner != self));
    // Only a recording that this station writes is stopped, saved or reported here.
    if (m_file->isActive()) {
        if (ours)
            co_return;
        if (refused) {
            // The baby station holds another recording (another parent's, or its own): this one
            // was refused, so it stops and what it wrote in the meantime goes.
            co_await abandonRefused();
            co_return;
        }
        if (busy)
            co_return;  // a refusal meant for another parent station
        // The baby station does not know of this recording (it came back, or the state is older
        // than the claim): it is claimed again, and either taken or refused.
        co_await claimAgain();
        co_return;
    }
    if (ours) {
        // The baby station keeps a slot for a recording this station does not write: give it back.
        m_state.stop();
        m_tick.reset();
        changed();
        auto sent = co_await tellBaby(PeerSignalType::recordingParentLocal, false);
        Q_UNUSED(sent);
        co_return;
    }
    // A refusal reaches only the parent station that asked: this one, asking the baby station to
    // record itself while another recording runs.
    m_state.setError(error);
    if (active && sink == RecordingSink::parentLocal) {
        // Another parent station records this baby station on its computer.
        m_state.run(sink, m_clock.now(), m_state.sink() == RecordingSink::parentLocal);
        armTick();
    } else {
        m_state.choose(sink, recordingQualityFromName(message.payloadText("quality")));
        if (active) {
            const auto elapsed = lenientInt(message.payloadValue("elapsedMs"));
            m_state.run(sink, elapsed && *elapsed >= 0 ? m_clock.now().addMSecs(-*elapsed) : m_clock.now(),
                        sink == RecordingSink::baby);
            armTick();
        } else {
            m_state.stop();
            m_tick.reset();
        }
    }
    changed();
}

}  // namespace crivana
