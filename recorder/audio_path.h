#pragma once

// The recorder's sound: any played block turned into mono 16-bit samples at 48 kHz.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace crivana::recorder {

struct PcmFormat {
    double sampleRate = 48000;
    int channels = 1;
    int bitsPerChannel = 16;
    bool isFloat = false;
};

/// Interleaved 32-bit float or 16-bit integer PCM of any channel count and rate, mixed down to
/// mono and resampled to 48 kHz; nothing for any other layout (logged).
std::optional<std::vector<std::int16_t>> monoPcm48k(const void* data, std::size_t bytes, PcmFormat format);

}  // namespace crivana::recorder
