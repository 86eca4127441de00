#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Sizes derived from the parameters and the picture size: the coded area is the picture raised
// to whole macroblocks (an even number of macroblock rows in an interlaced sequence).
struct VideoGeometry {
    int horizontal_size = 0;
    int vertical_size = 0;
    int mb_width = 0;
    int mb_height = 0;
    int width = 0;
    int height = 0;
    int chroma_width = 0;
    int chroma_height = 0;
    int chroma_format = 1;
    int blocks_per_macroblock = 6;

    std::size_t LumaSize() const { return static_cast<std::size_t>(width) * height; }
    std::size_t ChromaSize() const { return static_cast<std::size_t>(chroma_width) * chroma_height; }
    int Macroblocks() const { return mb_width * mb_height; }
    // Width and height of the chroma part of one macroblock.
    int ChromaMacroblockWidth() const { return chroma_format == 3 ? 16 : 8; }
    int ChromaMacroblockHeight() const { return chroma_format == 1 ? 8 : 16; }
};

VideoGeometry ComputeGeometry(const VideoParameters& video, int horizontal_size, int vertical_size);

// One picture of three planes (Y, Cb, Cr) in the coded size.
struct Picture {
    std::vector<std::uint8_t> planes[3];

    void Allocate(const VideoGeometry& geometry);
    std::uint8_t* Plane(int component) { return planes[component].data(); }
    const std::uint8_t* Plane(int component) const { return planes[component].data(); }
};

}  // namespace vantorm
