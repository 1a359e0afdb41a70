#pragma once

// A baby station's recording of its own camera and microphone. The station program supplies the
// recorder; without one, starting fails as on a device that cannot record.

#include "engine.h"
#include "models/recording_quality.h"
#include "platform/result.h"

#include <QCoroTask>

#include <functional>

namespace crivana {

class LocalRecordingService {
public:
    struct Backend {
        std::function<QCoro::Task<Result<void>>(engine::StreamPtr localStream, RecordingQuality quality)>
            start;
        std::function<QCoro::Task<>()> stop;
        /// Hands over who hears of a failure while recording (`ended`: the recording stopped).
        std::function<void(std::function<void(const std::string& error, bool ended)>)> watchFailures;
        /// Where the recordings go, as its parents are told ("~/Videos/Crivana"); none: not said.
        std::function<std::string()> folder;
    };
    /// `backend`: the station's recorder, none on a station that cannot record.
    explicit LocalRecordingService(Backend backend = {}) : m_backend(std::move(backend)) {}

    QCoro::Task<Result<void>> start(engine::StreamPtr localStream, RecordingQuality quality);
    QCoro::Task<> stop();
    QCoro::Task<> dispose();
    void watchFailures(std::function<void(const std::string& error, bool ended)> listener);
    std::optional<std::string> folder() const;

private:
    Backend m_backend;
};

}  // namespace crivana
