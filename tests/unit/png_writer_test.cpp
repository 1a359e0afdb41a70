/*
 * Checks the PNG writer by a round trip: random RGB pictures are written, decoded again by Qt and
 * compared row by row. The sizes are chosen around the limits of stored blocks, and pictures in
 * other formats must give an empty result.
 */
#include "png_writer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>

using crivana::engine::writeStoredPng;

namespace {

// The seed depends on the size alone, so a failing size fails again with the same pixels.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(std::uint32_t(width * 7919 + height));
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(random());
    }
    return image;
}

}  // namespace

// Sizes around the 65,535-byte block limit, odd widths (rows not 4-aligned in the picture), a frame.
TEST(StoredPng, DecodesToTheSamePixels) {
    // With its filter byte, a row of 21845 pixels takes 3 * 21845 + 1 = 65536 bytes, one more than
    // a block holds.
    const std::vector<std::pair<int, int>> sizes = {{1, 1},     {3, 2},     {145, 150},
                                                    {21845, 1}, {21846, 1}, {1280, 720}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const QImage image = noise(w, h);
        const QByteArray png = writeStoredPng(image);
        QImage back;
        ASSERT_TRUE(back.loadFromData(png, "PNG"));
        ASSERT_EQ(back.size(), image.size());
        // The decoder may choose another pixel format, and the comparison needs three bytes per
        // pixel.
        back = back.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(back.constScanLine(y), image.constScanLine(y), std::size_t(w) * 3), 0)
                << "row " << y;
    }
}

TEST(StoredPng, RefusesOtherPictures) {
    EXPECT_TRUE(writeStoredPng(QImage()).isEmpty());
    EXPECT_TRUE(writeStoredPng(QImage(4, 4, QImage::Format_RGB32)).isEmpty());
}
