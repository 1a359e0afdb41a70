#pragma once

#include <optional>
#include <string_view>

namespace crivana {

/// Ordered lowest first: the order is the ranking.
enum class VideoQuality { low, medium, high };

struct VideoQualityProfile {
    int width;
    int height;
    int frameRate;
    int maxBitrate;    // bit/s the encoder may send
    int maxFramerate;  // frames/s the encoder may send
};

std::string_view name(VideoQuality quality);
/// The quality with this name; anything else, or none, is high.
VideoQuality videoQualityFromName(std::optional<std::string_view> name);
const VideoQualityProfile& profile(VideoQuality quality);

}  // namespace crivana
