#pragma once

#include <optional>
#include <string_view>

namespace crivana {

enum class RecordingQuality { low, medium, high };

std::string_view name(RecordingQuality quality);
/// The quality with exactly this name; anything else, or none, is medium.
RecordingQuality recordingQualityFromName(std::optional<std::string_view> name);
/// Frames per second of a recording made on this computer.
int framesPerSecond(RecordingQuality quality);
/// The tallest picture of a recording made on this computer (360, 540, 720): a taller one is made
/// smaller, a smaller one kept as it comes.
int pictureHeight(RecordingQuality quality);

}  // namespace crivana
