#include "models/recording_error.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr auto kBase = areaBase(ErrorArea::recording);
constexpr std::array<std::string_view, 10> kNames{
    "none",         "noFolder",    "noVideo", "writerUnavailable", "writerFailed", "noPicture",
    "noUsableFile", "interrupted", "busy",    "babyNotConnected",
};
static_assert(kNames.size() == 1 + detail::kEnumeratorCount<RecordingErrorCode, kBase + 1>,
              "a wire name for every recording error code");

constexpr std::size_t indexOf(RecordingErrorCode code) {
    return code == RecordingErrorCode::none ? 0 : std::size_t(int(code) - kBase);
}
}  // namespace

std::string_view name(RecordingErrorCode code) {
    const std::size_t index = indexOf(code);
    return index < kNames.size() ? kNames[index] : kNames[0];
}

std::optional<RecordingErrorCode> recordingErrorCodeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name)
            return i == 0 ? RecordingErrorCode::none : RecordingErrorCode(kBase + int(i));
    }
    return std::nullopt;
}

Error recordingError(RecordingErrorCode code, std::string text) {
    return Error::of(code, std::move(text));
}

RecordingErrorCode recordingErrorCode(const Error& error) {
    return error.area == ErrorArea::recording ? RecordingErrorCode(error.code) : RecordingErrorCode::none;
}

RecordingErrorCode recordingErrorCode(const std::optional<Error>& error) {
    return error ? recordingErrorCode(*error) : RecordingErrorCode::none;
}

Error recordingErrorFromPeer(std::string text, std::optional<std::string_view> codeName) {
    if (codeName) {
        if (auto code = recordingErrorCodeFromName(*codeName))
            return recordingError(*code, std::move(text));
    }
    // A peer that names no code sends a refusal by its name and every other error as text; a
    // recording that ran and stopped (or lost a file) by itself says so at its start.
    auto code = RecordingErrorCode::none;
    if (text == kRecordingBusy)
        code = RecordingErrorCode::busy;
    else if (text.starts_with("Recording stopped:") || text.starts_with("A file could not"))
        code = RecordingErrorCode::interrupted;
    return recordingError(code, std::move(text));
}

}  // namespace crivana
