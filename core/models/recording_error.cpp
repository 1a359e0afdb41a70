#include "models/recording_error.h"

namespace crivana {

Error recordingError(RecordingErrorCode code, std::string text) {
    return Error{std::move(text), int(code)};
}

RecordingErrorCode recordingErrorCode(const Error& error) {
    return RecordingErrorCode(error.code);
}

RecordingErrorCode recordingErrorCode(const std::optional<Error>& error) {
    return error ? recordingErrorCode(*error) : RecordingErrorCode::none;
}

Error recordingErrorFromPeer(std::string text) {
    // Peers send a refusal by its name and every other error as text; a recording that ran and
    // stopped (or lost a file) by itself says so at its start.
    auto code = RecordingErrorCode::none;
    if (text == kRecordingBusy)
        code = RecordingErrorCode::busy;
    else if (text.starts_with("Recording stopped:") || text.starts_with("A file could not"))
        code = RecordingErrorCode::interrupted;
    return recordingError(code, std::move(text));
}

}  // namespace crivana
