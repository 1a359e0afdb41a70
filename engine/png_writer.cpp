/*
 * Builds a PNG in memory whose pixels sit in uncompressed deflate blocks, so the work is mostly
 * copying and checksums. writeStoredPng works out the exact size first, then appends the signature
 * and the IHDR, IDAT and IEND chunks in that order, and closeChunk ends each with its CRC.
 */
#include "png_writer.h"

#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace crivana::engine {
namespace {

void putBigEndian(char* at, std::uint32_t value) {
    at[0] = char(value >> 24);
    at[1] = char(value >> 16);
    at[2] = char(value >> 8);
    at[3] = char(value);
}

// Appends a chunk whose data is already in place after its length and type.
void closeChunk(QByteArray& png, qsizetype start) {
    // The CRC covers the type and the data but not the four length bytes, hence the offset.
    const auto* type = reinterpret_cast<const Bytef*>(png.constData() + start + 4);
    const std::uint32_t crc =
        std::uint32_t(crc32_z(crc32_z(0, nullptr, 0), type, std::size_t(png.size() - start - 4)));
    char tail[4];
    putBigEndian(tail, crc);
    png.append(tail, 4);
}

}  // namespace

QByteArray writeStoredPng(const QImage& image) {
    if (image.isNull() || image.format() != QImage::Format_RGB888)
        return {};
    // For 1280x720 a row is 3841 bytes and raw is 2765520, which takes 43 blocks; with headers and
    // checksum the stream is 2765741 bytes.
    const std::size_t row = std::size_t(image.width()) * 3 + 1;  // the filter byte, then the pixels
    const std::size_t raw = row * std::size_t(image.height());
    constexpr std::size_t block = 65535;  // the most a stored deflate block holds
    const std::size_t blocks = std::max<std::size_t>(1, (raw + block - 1) / block);
    const std::size_t stream = 2 + blocks * 5 + raw + 4;
    // PNG limits a chunk's length to 31 bits.
    if (stream > 0x7fffffffu)
        return {};

    QByteArray png;
    png.reserve(qsizetype(8 + 25 + 12 + stream + 12));
    png.append("\x89PNG\r\n\x1a\n", 8);

    char ihdr[4 + 4 + 13];
    putBigEndian(ihdr, 13);
    std::memcpy(ihdr + 4, "IHDR", 4);
    putBigEndian(ihdr + 8, std::uint32_t(image.width()));
    putBigEndian(ihdr + 12, std::uint32_t(image.height()));
    const char kind[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, no filter method choice, no interlace
    std::memcpy(ihdr + 16, kind, 5);
    qsizetype start = png.size();
    png.append(ihdr, sizeof ihdr);
    closeChunk(png, start);

    start = png.size();
    char head[8];
    putBigEndian(head, std::uint32_t(stream));
    std::memcpy(head + 4, "IDAT", 4);
    png.append(head, 8);
    png.append("\x78\x01", 2);  // zlib: deflate, 32 KiB window, no dictionary

    // The rows as one run of bytes, cut into stored blocks wherever 65535 bytes end.
    png.resize(png.size() + qsizetype(blocks * 5 + raw));
    // Taken only after the resize, which may move the buffer. It skips the chunk's length and type
    // and the two zlib bytes.
    char* out = png.data() + start + 8 + 2;
    std::uint32_t adler = std::uint32_t(adler32_z(0, nullptr, 0));
    // y and inRow carry over from block to block, because a block can end in the middle of a row.
    std::size_t left = raw, y = 0, inRow = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t length = std::min(block, left);
        left -= length;
        // A block header is the last-block flag, then the length and its complement, low byte
        // first: 65535 is written as FF FF 00 00.
        out[0] = char(left == 0 ? 1 : 0);
        out[1] = char(length & 0xff);
        out[2] = char(length >> 8);
        out[3] = char(~length & 0xff);
        out[4] = char((~length >> 8) & 0xff);
        out += 5;
        char* const data = out;
        for (std::size_t room = length; room > 0;) {
            if (inRow == 0) {
                *out++ = 0;  // no filter
                ++inRow;
                --room;
                continue;
            }
            const std::size_t take = std::min(room, row - inRow);
            // inRow also counts the filter byte, hence the minus one. QImage pads its scan lines
            // to four bytes, so rows are copied one by one.
            std::memcpy(out, image.constScanLine(int(y)) + (inRow - 1), take);
            out += take;
            room -= take;
            inRow += take;
            if (inRow == row) {
                inRow = 0;
                ++y;
            }
        }
        // Adler-32 covers the filter bytes and pixels, not the block headers.
        adler = std::uint32_t(adler32_z(adler, reinterpret_cast<const Bytef*>(data), length));
    }
    char check[4];
    putBigEndian(check, adler);
    png.append(check, 4);
    closeChunk(png, start);

    start = png.size();
    png.append("\0\0\0\0IEND", 8);
    closeChunk(png, start);
    return png;
}

}  // namespace crivana::engine
