/*
 * Hands local recording to a backend that the host installs for the whole process, and without one
 * start() fails while the other calls do nothing.
 */
#include "services/recording/local_recording_service.h"

namespace crivana {

namespace {
LocalRecordingService::Backend& backend() {
    static LocalRecordingService::Backend installed;
    return installed;
}
}  // namespace

void LocalRecordingService::setBackend(Backend replacement) {
    backend() = std::move(replacement);
}

QCoro::Task<Result<void>> LocalRecordingService::start(engine::StreamPtr localStream,
                                                       RecordingQuality quality) {
    // The function is copied out of the backend, so setBackend() may replace it while this call is
    // still suspended.
    if (auto start = backend().start)
        co_return co_await start(localStream, quality);
    co_return Error{"Unsupported operation: Local recording is only supported on Android/iOS"};
}

QCoro::Task<> LocalRecordingService::stop() {
    if (auto stop = backend().stop)
        co_await stop();
}

void LocalRecordingService::watchFailures(std::function<void(const std::string&, bool)> listener) {
    if (auto watch = backend().watchFailures)
        watch(std::move(listener));
}

QCoro::Task<> LocalRecordingService::dispose() {
    // Disposing only stops; the backend stays installed for other instances.
    co_await stop();
}

}  // namespace crivana
