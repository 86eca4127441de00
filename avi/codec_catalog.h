#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantorm {

// One compressor the AVI path can offer: the FourCC it writes, the libavcodec encoders that
// can serve it (the first one present is used) and its default option set, "key=value" pairs
// separated by ':', and the picture format it is fed. The defaults keep every encoder free of frame delay, so that each picture
// in gives its compressed picture out, as sequential compression needs.
struct CatalogEntry {
    const char* fourcc;
    const char* encoders[2];
    const char* description;
    const char* defaultOptions;
    const char* pixelFormat;  // the encoder's picture format; null = the one closest to RGB
};

std::span<const CatalogEntry> DefaultCodecCatalog();

// An enumerated compressor.
struct CodecInfo {
    std::string description;
    std::uint32_t fourcc = 0;
};

}  // namespace vantorm
