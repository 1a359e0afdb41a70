// Recording, as the screens ask for it and read it: a baby station's is `BabyRecording`, a
// parent's `ParentRecording`.

#include "services/recording/parent_local_recording_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <algorithm>

namespace crivana {

// The screens read and steer recording here without knowing which role they serve. Where
// m_parentRecording exists, sink and start time come from it, otherwise from m_recordingState;
// recording() is true if either source says so. setRecording goes to m_babyRecording if there is
// one and to m_parentRecording if not, so one of them has to exist before it is called.
bool WebRtcController::recordingHere() const {
    return m_parentRecording && m_parentRecording->here();
}

bool WebRtcController::recording() const {
    return m_recordingState.active() || recordingHere();
}

bool WebRtcController::recordingWaitsForPicture() const {
    return m_parentRecording && m_parentRecording->waitsForPicture();
}

RecordingSink WebRtcController::recordingSink() const {
    return m_parentRecording ? m_parentRecording->sink() : m_recordingState.sink();
}

std::optional<QDateTime> WebRtcController::recordingStartedAt() const {
    return m_parentRecording ? m_parentRecording->startedAt() : m_recordingState.startedAt();
}

const std::optional<std::string>& WebRtcController::babyRecordingsFolder() const {
    // A static value, since the returned reference must outlive the call.
    static const std::optional<std::string> none;
    return m_parentRecording ? m_parentRecording->babyRecordingsFolder() : none;
}

Millis WebRtcController::recordingElapsed() const {
    const auto startedAt = recordingStartedAt();
    if (!startedAt)
        return Millis(0);
    const auto elapsed = Millis(startedAt->msecsTo(m_clock.now()));
    // A clock set back gives a negative span: started at 12:00:00 and read at 11:59:58 is -2000
    // ms, shown as 0.
    return std::max(elapsed, Millis(0));
}

void WebRtcController::clearRecordingError() {
    if (m_recordingState.clearError())
        notifyRecording();
}

QCoro::Task<bool> WebRtcController::setRecording(bool active, std::optional<QString> outputDirectory,
                                                 RecordingQuality quality, RecordingSink sink) {
    // Keeps the controller alive while the calls below are suspended.
    auto self = shared_from_this();
    if (m_babyRecording) {
        if (active)
            co_await m_babyRecording->start(quality);
        else
            co_await m_babyRecording->stop(true);
        // The baby station's branch reports true whatever came of the start or stop, and uses
        // neither directory nor sink.
        co_return true;
    }
    co_return co_await m_parentRecording->set(active, std::move(outputDirectory), quality, sink);
}

QCoro::Task<Result<void>> WebRtcController::revealLocalRecordingsFolder() {
    auto self = shared_from_this();
    auto& service = *m_parentLocalRecording;
    // A named value: g++ 12 destroys a temporary made inside a co_await expression twice.
    std::optional<QString> path = service.lastSavedPath();
    // The last saved path comes first; the output directory stands in until there is one.
    if (!path)
        path = service.outputDirectoryPath();
    co_return co_await service.revealInFinder(path);
}

std::optional<QString> WebRtcController::loadRememberedRecordingsDirectory() const {
    return m_parentLocalRecording->loadRememberedDirectory();
}

}  // namespace crivana
