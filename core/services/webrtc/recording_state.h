#pragma once

#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "platform/clock.h"
#include "platform/result.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace crivana {

/// What a session shows of its camera's recording: whether one runs and where it is written (on
/// the baby station, or on a parent's computer), at what quality, since when, and the last error.
/// The session changes it and then tells the screens; an error shown for a while clears itself.
class RecordingState {
public:
    /// `errorCleared` is called when an error shown for a while is gone.
    RecordingState(Clock& clock, std::function<void()> errorCleared);
    ~RecordingState();
    RecordingState(const RecordingState&) = delete;
    RecordingState& operator=(const RecordingState&) = delete;

    bool active() const { return m_active; }
    RecordingSink sink() const { return m_sink; }
    RecordingQuality quality() const { return m_quality; }
    const std::optional<QDateTime>& startedAt() const { return m_active ? m_startedAt : kNone; }
    const std::optional<Error>& error() const { return m_error; }
    bool runsOn(RecordingSink sink) const { return m_active && m_sink == sink; }

    /// A recording runs on `sink`, since `since`; with `keepStart`, one that ran already keeps its start.
    void run(RecordingSink sink, QDateTime since, bool keepStart = false);
    /// No recording runs; where the next one goes and at what quality stay.
    void stop();
    /// No recording runs, and the next one is the baby station's own.
    void reset();
    /// Where and how the next (or the running) recording is written.
    void choose(RecordingSink sink, RecordingQuality quality);
    void setQuality(RecordingQuality quality) { m_quality = quality; }

    /// An error that stays until another replaces it or it is cleared.
    void setError(std::optional<Error> error);
    /// An error shown for 8 s, unless another replaces it meanwhile.
    void showError(Error error);
    /// False when there was none.
    bool clearError();

private:
    static const std::optional<QDateTime> kNone;
    Clock& m_clock;
    std::function<void()> m_errorCleared;
    bool m_active = false;
    RecordingSink m_sink = RecordingSink::baby;
    RecordingQuality m_quality = RecordingQuality::medium;
    std::optional<QDateTime> m_startedAt;
    std::optional<Error> m_error;
    std::unique_ptr<Timer> m_errorTimer;
};

}  // namespace crivana
