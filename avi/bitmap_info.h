#pragma once

#include <cstdint>
#include <vector>

namespace vantorm {

// The fields of a 40-byte BITMAPINFOHEADER. A positive height is a bottom-up picture, a
// negative one top-down; compression 0 is uncompressed RGB.
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

// A video stream format: the header and the codec's private data that follows it in the AVI
// stream format (empty for most codecs; lossless codecs such as Huffyuv need it to decode).
struct VideoFormat {
    BitmapInfoHeader header;
    std::vector<std::uint8_t> extra;
};

// The input picture format of the conversion loops: width × height, 1 plane, 32 bits, uncompressed.
inline BitmapInfoHeader RgbFrameHeader(int width, int height) {
    BitmapInfoHeader header;
    header.width = width;
    header.height = height;
    header.bitCount = 32;
    header.sizeImage = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height < 0 ? -height : height) * 4;
    return header;
}

}  // namespace vantorm
