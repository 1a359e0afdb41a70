#pragma once

// A capture time drawn into a picture, so that where the picture is shown the time it was taken
// can be read back from the picture alone (the latency bench). A band across the top of the
// picture, as tall as one of its cells is wide, holds kCells blocks of equal width: a white and a
// black one (the two levels, and a sign that a code is there), the time in milliseconds modulo
// 2^30 (most significant bit first, white for 1), and a CRC-8 of it. Whole blocks survive scaling
// and lossy coding; a code read through damage fails its check instead of giving a wrong time.
// bench/latency_page.html draws and reads the same code in a browser.

#include <cstdint>
#include <optional>

namespace crivana::engine::timecode {

constexpr int kCells = 40;
constexpr int kTimeBits = 30;
constexpr std::uint32_t kTimeMask = (1u << kTimeBits) - 1;
constexpr std::uint8_t kWhite = 235;  // video-range luma
constexpr std::uint8_t kBlack = 16;

/// The band's height in rows for a picture this wide (0 when too narrow to carry a code).
int bandHeight(int width);

/// The CRC-8 (polynomial 0x07) of the time's 30 bits.
std::uint8_t check(std::uint32_t time);

/// Draws the code for `timeMs` (taken modulo 2^30) into an 8-bit luma plane.
void draw(std::uint8_t* luma, int width, int height, int stride, std::uint64_t timeMs);

/// The time (modulo 2^30) that the plane's code holds; none when there is no code, when a block
/// is neither clearly white nor clearly black, or when the check fails.
std::optional<std::uint32_t> read(const std::uint8_t* luma, int width, int height, int stride);

/// The whole time, in the same milliseconds as `nearMs`, that a code read near that time stands
/// for: of the times with these 30 bits, the one closest to it.
std::int64_t unwrap(std::uint32_t code, std::int64_t nearMs);

}  // namespace crivana::engine::timecode
