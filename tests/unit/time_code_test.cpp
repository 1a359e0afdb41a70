#include "time_code.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace crivana::engine;

namespace {

struct Plane {
    int width, height, stride;
    std::vector<std::uint8_t> luma;
    Plane(int w, int h, int padding = 0, std::uint8_t fill = 90)
        : width(w), height(h), stride(w + padding), luma(std::size_t(stride) * std::size_t(h), fill) {}
    std::uint8_t& at(int x, int y) { return luma[std::size_t(y) * std::size_t(stride) + std::size_t(x)]; }
    std::optional<std::uint32_t> read() const { return timecode::read(luma.data(), width, height, stride); }
};

/// A plane scaled by nearest neighbour, as a receiver asked for less gets it.
Plane scaled(const Plane& from, int width, int height) {
    Plane to(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            to.at(x, y) = from.luma[std::size_t(y * from.height / height) * std::size_t(from.stride) +
                                    std::size_t(x * from.width / width)];
    return to;
}

constexpr std::uint64_t kTime = 1'798'000'123'456;  // a wall-clock time in ms, past 2^30
constexpr std::uint32_t kCode = std::uint32_t(kTime & timecode::kTimeMask);

struct Case {
    const char* name;
    std::function<Plane()> picture;
    std::optional<std::uint32_t> expected;
};

Plane stamped(int width = 1280, int height = 720, int padding = 0) {
    Plane plane(width, height, padding);
    timecode::draw(plane.luma.data(), width, height, plane.stride, kTime);
    return plane;
}

TEST(TimeCode, ReadsBackWhatWasDrawnAndRefusesWhatIsDamaged) {
    const int cell = 1280 / timecode::kCells;
    const std::vector<Case> cases = {
        {"as drawn", [] { return stamped(); }, kCode},
        {"rows padded past the width", [] { return stamped(1280, 720, 64); }, kCode},
        {"halved in both directions", [] { return scaled(stamped(), 640, 360); }, kCode},
        {"at 960 x 540", [] { return stamped(960, 540); }, kCode},
        {"noise of a lossy coder",
         [] {
             Plane plane = stamped();
             std::mt19937 random(7);
             std::uniform_int_distribution<int> noise(-30, 30);
             for (auto& value : plane.luma)
                 value = std::uint8_t(std::clamp(int(value) + noise(random), 0, 255));
             return plane;
         },
         kCode},
        {"edges of every block blurred",
         [cell] {
             Plane plane = stamped();
             for (int x = cell; x < 1280; x += cell)
                 for (int y = 0; y < cell; ++y)
                     plane.at(x - 1, y) = plane.at(x, y) = 128;
             return plane;
         },
         kCode},
        {"no code at all", [] { return Plane(1280, 720); }, std::nullopt},
        {"one time bit flipped",
         [cell] {
             Plane plane = stamped();
             const int x = 10 * cell + cell / 2;
             const bool white = plane.at(x, cell / 2) > 128;
             for (int y = 0; y < cell; ++y)
                 for (int dx = 0; dx < cell; ++dx)
                     plane.at(10 * cell + dx, y) = white ? timecode::kBlack : timecode::kWhite;
             return plane;
         },
         std::nullopt},
        {"a block half covered",
         [cell] {
             Plane plane = stamped();
             for (int y = 0; y < cell; ++y)
                 for (int dx = 0; dx < cell; ++dx)
                     if ((dx + y) % 2)
                         plane.at(20 * cell + dx, y) = plane.at(20 * cell + dx, y) > 128 ? 16 : 235;
             return plane;
         },
         std::nullopt},
        {"only the left half of the band",
         [] {
             Plane plane = stamped();
             for (int y = 0; y < 720; ++y)
                 for (int x = 640; x < 1280; ++x)
                     plane.at(x, y) = 90;
             return plane;
         },
         std::nullopt},
        {"faded to grey",
         [] {
             Plane plane = stamped();
             for (auto& value : plane.luma)
                 value = std::uint8_t(110 + (value - 110) / 6);
             return plane;
         },
         std::nullopt},
        {"a picture shorter than the band", [] { return Plane(1280, 20); }, std::nullopt},
        {"a picture too narrow for a code", [] { return Plane(120, 90); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.picture().read(), c.expected);
    }
}

TEST(TimeCode, DrawingIntoTooSmallAPictureLeavesItAsItWas) {
    Plane plane(1280, 20);
    timecode::draw(plane.luma.data(), plane.width, plane.height, plane.stride, kTime);
    EXPECT_EQ(plane.luma, Plane(1280, 20).luma);
}

TEST(TimeCode, UnwrapsToTheNearestWholeTime) {
    const std::int64_t period = std::int64_t(1) << timecode::kTimeBits;
    const struct {
        std::int64_t taken, readAt;
    } cases[] = {
        {std::int64_t(kTime), std::int64_t(kTime) + 80},
        {std::int64_t(kTime), std::int64_t(kTime) - 5},  // clocks a little apart
        {period * 1600 - 10, period * 1600 + 30},        // the 30 bits wrapped between
        {period * 1600 + 10, period * 1600 - 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timecode::unwrap(std::uint32_t(c.taken & timecode::kTimeMask), c.readAt), c.taken);
}

}  // namespace
