#include "mpegvideo/video_geometry.h"

namespace vantorm {

VideoGeometry ComputeGeometry(const VideoParameters& video, int horizontal_size, int vertical_size) {
    VideoGeometry g;
    g.horizontal_size = horizontal_size;
    g.vertical_size = vertical_size;
    g.mb_width = (horizontal_size + 15) / 16;
    g.mb_height = video.progressive_sequence ? (vertical_size + 15) / 16 : 2 * ((vertical_size + 31) / 32);
    g.width = 16 * g.mb_width;
    g.height = 16 * g.mb_height;
    g.chroma_format = video.chroma_format;
    g.chroma_width = video.chroma_format == 3 ? g.width : g.width / 2;
    g.chroma_height = video.chroma_format == 1 ? g.height / 2 : g.height;
    g.blocks_per_macroblock = video.chroma_format == 1 ? 6 : video.chroma_format == 2 ? 8 : 12;
    return g;
}

void Picture::Allocate(const VideoGeometry& geometry) {
    planes[0].assign(geometry.LumaSize(), 0);
    planes[1].assign(geometry.ChromaSize(), 128);
    planes[2].assign(geometry.ChromaSize(), 128);
}

}  // namespace vantorm
