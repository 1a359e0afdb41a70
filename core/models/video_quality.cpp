/*
 * Ties each video quality to its name and its encoder limits through two tables laid out in
 * enumerator order.
 */
#include "models/video_quality.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr auto kNames = detail::enumNames<VideoQuality>("low", "medium", "high");
constexpr std::array<VideoQualityProfile, 3> kProfiles{{
    {640, 360, 15, 350'000, 15},
    {960, 540, 20, 900'000, 20},
    {1280, 720, 24, 2'200'000, 24},
}};
static_assert(kProfiles.size() == detail::kEnumeratorCount<VideoQuality>);
}  // namespace

std::string_view name(VideoQuality quality) {
    return kNames(quality);
}

VideoQuality videoQualityFromName(std::optional<std::string_view> name) {
    if (!name)
        return VideoQuality::high;
    return kNames.find(*name).value_or(VideoQuality::high);
}

const VideoQualityProfile& profile(VideoQuality quality) {
    // The enumerator is the index, unchecked: the rows must follow the enum's order, and the
    // static_assert notices a wrong count but not swapped rows.
    return kProfiles[static_cast<std::size_t>(quality)];
}

}  // namespace crivana
