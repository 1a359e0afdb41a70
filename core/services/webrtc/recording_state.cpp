/*
 * Holds what is shown of a recording, with one timer to clear a passing error. The setters don't
 * announce their changes; only the timer's expiry calls `errorCleared`.
 */
#include "services/webrtc/recording_state.h"

namespace crivana {

// `startedAt` returns a reference, so the empty value needs a lasting object.
const std::optional<QDateTime> RecordingState::kNone;

RecordingState::RecordingState(Clock& clock, std::function<void()> errorCleared)
    : m_clock(clock), m_errorCleared(std::move(errorCleared)) {}

RecordingState::~RecordingState() = default;

void RecordingState::run(RecordingSink sink, QDateTime since, bool keepStart) {
    if (!(keepStart && m_active && m_startedAt))
        m_startedAt = since;
    m_active = true;
    m_sink = sink;
}

void RecordingState::stop() {
    m_active = false;
    m_startedAt.reset();
}

void RecordingState::reset() {
    stop();
    m_sink = RecordingSink::baby;
}

void RecordingState::choose(RecordingSink sink, RecordingQuality quality) {
    m_sink = sink;
    m_quality = quality;
}

void RecordingState::setError(std::optional<Error> error) {
    // Otherwise the timer of an earlier error would clear this one.
    m_errorTimer.reset();
    m_error = std::move(error);
}

void RecordingState::showError(Error error) {
    m_error = std::move(error);
    // Replacing the timer gives the new error its full 8 s.
    m_errorTimer = m_clock.singleShot(Millis(8000), [this] {
        m_error.reset();
        m_errorCleared();
    });
}

bool RecordingState::clearError() {
    m_errorTimer.reset();
    return std::exchange(m_error, std::nullopt).has_value();
}

}  // namespace crivana
