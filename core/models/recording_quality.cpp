#include "models/recording_quality.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr auto kNames = detail::enumNames<RecordingQuality>("low", "medium", "high");
constexpr std::array<int, 3> kFramesPerSecond{4, 6, 8};
constexpr std::array<int, 3> kPictureHeights{360, 540, 720};
static_assert(kFramesPerSecond.size() == detail::kEnumeratorCount<RecordingQuality> &&
              kPictureHeights.size() == detail::kEnumeratorCount<RecordingQuality>);
}  // namespace

std::string_view name(RecordingQuality quality) {
    return kNames(quality);
}

RecordingQuality recordingQualityFromName(std::optional<std::string_view> name) {
    if (!name)
        return RecordingQuality::medium;
    return kNames.find(*name).value_or(RecordingQuality::medium);
}

int framesPerSecond(RecordingQuality quality) {
    return kFramesPerSecond[static_cast<std::size_t>(quality)];
}

int pictureHeight(RecordingQuality quality) {
    return kPictureHeights[static_cast<std::size_t>(quality)];
}

}  // namespace crivana
