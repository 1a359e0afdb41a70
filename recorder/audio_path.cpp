/*
 * Turns one buffer of interleaved PCM into 48 kHz mono 16-bit samples. The layout is checked
 * first, then the channels of each frame are averaged, and the result is resampled by linear
 * interpolation if its rate differs. No state is kept between calls, so each buffer is converted
 * on its own.
 */
#include "recorder/audio_path.h"

#include "platform/logging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace crivana::recorder {

namespace {
constexpr double outputRate = 48000.0;
}

std::optional<std::vector<std::int16_t>> monoPcm48k(const void* data, std::size_t bytes, PcmFormat format) {
    const int bits = format.bitsPerChannel > 0 ? format.bitsPerChannel : 16;
    const int bytesPerSample = bits >= 16 ? bits / 8 : 1;
    const int channels = format.channels > 0 ? format.channels : 1;
    if (!data || bytes < std::size_t(channels * bytesPerSample)) {
        logDebug("[DesktopRecorder] unsupported audio bits=" + std::to_string(bits) +
                 " ch=" + std::to_string(channels) + " bytes=" + std::to_string(bytes));
        return std::nullopt;
    }
    // Whole frames count and a cut-off one at the end is dropped: 10 bytes of 16-bit stereo give 2
    // frames.
    const std::size_t frames = bytes / std::size_t(channels * bytesPerSample);
    const bool floats = bytesPerSample == 4 && (format.isFloat || bits == 32);
    const bool shorts = bytesPerSample == 2 && !format.isFloat;
    if (!floats && !shorts) {
        logDebug("[DesktopRecorder] unsupported audio layout bits=" + std::to_string(bits) +
                 " float=" + (format.isFloat ? "1" : "0") + " ch=" + std::to_string(channels) +
                 " bytes=" + std::to_string(bytes));
        return std::nullopt;
    }
    std::vector<std::int16_t> mono(frames);
    const auto* bytesIn = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < frames; ++i) {
        if (floats) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                float sample;
                // Copied with memcpy because the buffer need not be aligned for a float.
                std::memcpy(&sample, bytesIn + (i * channels + c) * 4, 4);
                sum += sample;
            }
            const float mean = sum / float(channels);
            mono[i] = mean >= 1.0f ? std::int16_t(32767)
                                   : std::int16_t(std::lround(std::max(mean, -1.0f) * 32767.0f));
        } else {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                std::int16_t sample;
                std::memcpy(&sample, bytesIn + (i * channels + c) * 2, 2);
                sum += sample;
            }
            mono[i] = std::int16_t(sum / channels);  // truncates toward zero
        }
    }
    const double rate = format.sampleRate > 0 ? format.sampleRate : outputRate;
    if (std::abs(rate - outputRate) < 1.0 || frames == 0)
        return mono;
    // 441 frames at 44100 Hz give 480. The minimum of 1 matters for tiny buffers: 1 frame at
    // 192000 Hz would round from 0.25 to none.
    const std::size_t outCount =
        std::max<std::size_t>(1, std::size_t(std::llround(double(frames) * outputRate / rate)));
    std::vector<std::int16_t> resampled(outCount);
    for (std::size_t i = 0; i < outCount; ++i) {
        const double position = double(i) * rate / outputRate;
        // Both indexes stop at the last frame. In the 441-frame example, output 479 falls at about
        // 440.08, so i0 and i1 are both 440 and the last sample is repeated instead of reading
        // past the end.
        const std::size_t i0 = std::min(std::size_t(position), frames - 1);
        const std::size_t i1 = std::min(i0 + 1, frames - 1);
        const float value = float(mono[i0]) + float(mono[i1] - mono[i0]) * float(position - double(i0));
        resampled[i] = std::int16_t(value);  // truncates toward zero
    }
    return resampled;
}

}  // namespace crivana::recorder
