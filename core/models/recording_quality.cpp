#include "models/recording_quality.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr std::array<std::string_view, 3> kNames{"low", "medium", "high"};
constexpr std::array<int, 3> kFramesPerSecond{4, 6, 8};
constexpr std::array<int, 3> kPictureHeights{360, 540, 720};
}  // namespace

std::string_view name(RecordingQuality quality) {
    return kNames[static_cast<std::size_t>(quality)];
}

RecordingQuality recordingQualityFromName(std::optional<std::string_view> name) {
    if (!name)
        return RecordingQuality::medium;
    return detail::enumFromName<RecordingQuality>(kNames, *name).value_or(RecordingQuality::medium);
}

int framesPerSecond(RecordingQuality quality) {
    return kFramesPerSecond[static_cast<std::size_t>(quality)];
}

int pictureHeight(RecordingQuality quality) {
    return kPictureHeights[static_cast<std::size_t>(quality)];
}

}  // namespace crivana
