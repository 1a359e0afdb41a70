#include "models/video_quality.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr std::array<std::string_view, 3> kNames{"low", "medium", "high"};
constexpr std::array<VideoQualityProfile, 3> kProfiles{{
    {640, 360, 15, 350'000, 15},
    {960, 540, 20, 900'000, 20},
    {1280, 720, 24, 2'200'000, 24},
}};
}  // namespace

std::string_view name(VideoQuality quality) {
    return kNames[static_cast<std::size_t>(quality)];
}

VideoQuality videoQualityFromName(std::optional<std::string_view> name) {
    if (!name)
        return VideoQuality::high;
    return detail::enumFromName<VideoQuality>(kNames, *name).value_or(VideoQuality::high);
}

const VideoQualityProfile& profile(VideoQuality quality) {
    return kProfiles[static_cast<std::size_t>(quality)];
}

}  // namespace crivana
