/*
 * Forwards recording to whichever backend functions were supplied; without them starting gives an
 * error, the folder is unknown and the other calls do nothing.
 */
#include "services/recording/local_recording_service.h"

namespace crivana {

QCoro::Task<Result<void>> LocalRecordingService::start(engine::StreamPtr localStream,
                                                       RecordingQuality quality) {
    // The copy lives in the coroutine's frame, so the callable outlasts the task it returned.
    if (auto start = m_backend.start)
        co_return co_await start(localStream, quality);
    co_return Error{"Unsupported operation: Local recording is only supported on Android/iOS"};
}

QCoro::Task<> LocalRecordingService::stop() {
    if (auto stop = m_backend.stop)
        co_await stop();
}

void LocalRecordingService::watchFailures(std::function<void(const std::string&, bool)> listener) {
    if (auto watch = m_backend.watchFailures)
        watch(std::move(listener));
}

std::optional<std::string> LocalRecordingService::folder() const {
    if (!m_backend.folder)
        return std::nullopt;
    std::string where = m_backend.folder();
    // An empty answer counts as no folder.
    return where.empty() ? std::nullopt : std::optional<std::string>(std::move(where));
}

QCoro::Task<> LocalRecordingService::dispose() {
    co_await stop();
}

}  // namespace crivana
