#pragma once

#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace crivana {

/// Why a recording failed or was refused; an `Error` of the recording area holds one of these.
/// Peers send the code's name beside the error's text.
enum class RecordingErrorCode {
    none = 0,
    noFolder = areaBase(ErrorArea::recording) + 1,  // no folder chosen
    noVideo,                                        // nothing to record: no received video track
    writerUnavailable,  // the movie writer is not there (not implemented on the channel)
    writerFailed,       // the writer refused a file or a picture
    noPicture,          // no picture reached the file in time
    noUsableFile,       // the last file came out empty and nothing was kept
    interrupted,        // a running recording stopped or lost a file by itself; its text says how
    busy,               // the baby station's slot belongs to another recording
    babyNotConnected,   // asked for with no link to the baby station
};
constexpr ErrorArea errorArea(RecordingErrorCode) {
    return ErrorArea::recording;
}
std::string_view name(RecordingErrorCode code);
/// The code with this wire name, or none (an older or newer peer's code is no code).
std::optional<RecordingErrorCode> recordingErrorCodeFromName(std::string_view name);

Error recordingError(RecordingErrorCode code, std::string text);
/// `none` for no error or one without a recording code.
RecordingErrorCode recordingErrorCode(const Error& error);
RecordingErrorCode recordingErrorCode(const std::optional<Error>& error);

/// A refusal as the recording state that peers send names it.
inline constexpr char kRecordingBusy[] = "recording_busy";
/// The error of a peer's recording state: its code where the peer names one ("errorCode"), else
/// read from its text as a peer that names no code sends it (a refusal by its name).
Error recordingErrorFromPeer(std::string text, std::optional<std::string_view> codeName = std::nullopt);

}  // namespace crivana
