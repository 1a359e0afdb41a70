#pragma once

#include "platform/result.h"

#include <optional>
#include <string>

namespace crivana {

/// Why a recording failed or was refused; `Error::code` holds one of these.
enum class RecordingErrorCode {
    none,
    noFolder,           // no folder chosen
    noVideo,            // nothing to record: no received video track
    writerUnavailable,  // the movie writer is not there (not implemented on the channel)
    writerFailed,       // the writer refused a file or a picture
    noPicture,          // no picture reached the file in time
    noUsableFile,       // the last file came out empty and nothing was kept
    interrupted,        // a running recording stopped or lost a file by itself; its text says how
    busy,               // the baby station's slot belongs to another recording
    babyNotConnected,   // asked for with no link to the baby station
};

Error recordingError(RecordingErrorCode code, std::string text);
/// `none` for no error or one without a recording code.
RecordingErrorCode recordingErrorCode(const Error& error);
RecordingErrorCode recordingErrorCode(const std::optional<Error>& error);

/// A refusal as the recording state that peers send names it.
inline constexpr char kRecordingBusy[] = "recording_busy";
/// The error of a peer's recording state: a refusal by its name, anything else as its text.
Error recordingErrorFromPeer(std::string text);

}  // namespace crivana
