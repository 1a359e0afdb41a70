/*
 * Draws a capture time into the top rows of a luma plane and reads it back from a copy of the
 * picture. draw() and read() share the cell geometry, so they agree on which pixels carry which
 * bit. read() tests its result with check(), the same sum that draw() stored, and unwrap() then
 * restores the high bits that the code leaves out.
 */
#include "time_code.h"

#include <algorithm>
#include <cstdlib>

namespace crivana::engine::timecode {

namespace {

constexpr int kFirstTimeCell = 2;
constexpr int kFirstCheckCell = kFirstTimeCell + kTimeBits;
static_assert(kFirstCheckCell + 8 == kCells);

// Multiplying before dividing spreads the spare pixels: at width 170 the cells are 4 or 5 pixels
// wide, and the last ends exactly at 170.
int cellLeft(int cell, int width) {
    return int(std::int64_t(cell) * width / kCells);
}

/// The mean of the middle half of a cell (in both directions), away from the edges that scaling
/// and coding blur.
int cellMean(const std::uint8_t* luma, int width, int band, int stride, int cell) {
    const int left = cellLeft(cell, width), right = cellLeft(cell + 1, width);
    // At width 640, cell 2 covers columns 32 to 47 and columns 36 to 43 are sampled. The max()
    // keeps at least one column, so the count is never zero.
    const int x0 = left + (right - left) / 4, x1 = std::max(x0 + 1, right - (right - left) / 4);
    const int y0 = band / 4, y1 = std::max(y0 + 1, band - band / 4);
    std::int64_t sum = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += luma[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
            ++count;
        }
    return int(sum / count);
}

}  // namespace

int bandHeight(int width) {
    const int height = width / kCells;
    return height >= 4 ? height : 0;
}

std::uint8_t check(std::uint32_t time) {
    std::uint8_t crc = 0;
    time &= kTimeMask;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The top byte goes in first. A time of 1 leaves crc at 0 for three bytes and ends as
        // 0x07.
        crc ^= std::uint8_t(time >> shift);
        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

void draw(std::uint8_t* luma, int width, int height, int stride, std::uint64_t timeMs) {
    const int band = bandHeight(width);
    if (band == 0 || band > height)
        return;
    const auto time = std::uint32_t(timeMs & kTimeMask);
    const std::uint8_t crc = check(time);
    for (int cell = 0; cell < kCells; ++cell) {
        bool white = cell == 0;
        // Cell 2 takes bit 29 and cell 31 bit 0, so a time of 5 turns cells 29 and 31 white. Cell
        // 1 matches neither branch and stays black.
        if (cell >= kFirstTimeCell && cell < kFirstCheckCell)
            white = (time >> (kTimeBits - 1 - (cell - kFirstTimeCell))) & 1;
        else if (cell >= kFirstCheckCell)
            white = (crc >> (7 - (cell - kFirstCheckCell))) & 1;
        const int left = cellLeft(cell, width), right = cellLeft(cell + 1, width);
        for (int y = 0; y < band; ++y)
            std::fill(luma + std::size_t(y) * std::size_t(stride) + std::size_t(left),
                      luma + std::size_t(y) * std::size_t(stride) + std::size_t(right),
                      white ? kWhite : kBlack);
    }
}

std::optional<std::uint32_t> read(const std::uint8_t* luma, int width, int height, int stride) {
    const int band = bandHeight(width);
    if (!luma || band == 0 || band > height || stride < width)
        return std::nullopt;
    const int white = cellMean(luma, width, band, stride, 0);
    const int black = cellMean(luma, width, band, stride, 1);
    const int contrast = white - black;
    // An undamaged pair differs by 219; the limit is 73. Without this test a flat band would read
    // as time 0, whose check is also 0.
    if (contrast < (kWhite - kBlack) / 3)
        return std::nullopt;
    std::uint64_t bits = 0;
    for (int cell = kFirstTimeCell; cell < kCells; ++cell) {
        // With levels 235 and 16, means from 72 to 179 are refused.
        const int level = cellMean(luma, width, band, stride, cell);
        // A block between the two levels is a blurred or covered one: no guess.
        if (std::abs(2 * level - white - black) < contrast / 2)
            return std::nullopt;
        bits = (bits << 1) | (2 * level > white + black ? 1 : 0);
    }
    const auto time = std::uint32_t(bits >> 8);
    if (check(time) != std::uint8_t(bits & 0xff))
        return std::nullopt;
    return time;
}

std::int64_t unwrap(std::uint32_t code, std::int64_t nearMs) {
    constexpr std::int64_t period = std::int64_t(1) << kTimeBits;
    const std::int64_t base = nearMs - (nearMs & (period - 1));
    // Near 2^30 + 5, code 2^30 - 3 first gives 2^31 - 3; one period less is only 8 ms away and
    // wins.
    std::int64_t best = base + code;
    for (const std::int64_t candidate : {best - period, best + period})
        if (std::abs(candidate - nearMs) < std::abs(best - nearMs))
            best = candidate;
    return best;
}

}  // namespace crivana::engine::timecode
