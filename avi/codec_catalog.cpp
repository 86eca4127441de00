#include "avi/codec_catalog.h"

#include <array>

namespace vantorm {
namespace {

// MPEG-1/2 video encoders are deliberately absent: MPEG output is the program's own encoder.
constexpr std::array kCatalog{
    CatalogEntry{"XVID", {"libxvid", "mpeg4"}, "Xvid MPEG-4 Codec", "b=1800000:g=250:bf=0", nullptr},
    CatalogEntry{"DIVX", {"mpeg4", nullptr}, "DivX-compatible MPEG-4 Codec", "b=1800000:g=250:bf=0", nullptr},
    CatalogEntry{"MP42", {"msmpeg4v2", nullptr}, "Microsoft MPEG-4 Video Codec V2", "b=1800000:g=250", nullptr},
    CatalogEntry{"MP43", {"msmpeg4", nullptr}, "Microsoft MPEG-4 Video Codec V3", "b=1800000:g=250", nullptr},
    CatalogEntry{"WMV1", {"wmv1", nullptr}, "Windows Media Video 7", "b=1800000:g=250", nullptr},
    CatalogEntry{"WMV2", {"wmv2", nullptr}, "Windows Media Video 8", "b=1800000:g=250", nullptr},
    CatalogEntry{"H264", {"libx264", nullptr}, "H.264 Codec (x264)",
                 "preset=veryfast:tune=zerolatency:crf=23:g=250", "yuv420p"},
    CatalogEntry{"MJPG", {"mjpeg", nullptr}, "Motion JPEG Codec", "b=8000000", "yuvj420p"},
    CatalogEntry{"HFYU", {"huffyuv", nullptr}, "Huffyuv Lossless Codec", "", nullptr},
    CatalogEntry{"FFV1", {"ffv1", nullptr}, "FFV1 Lossless Codec", "g=250", nullptr},
    CatalogEntry{"CVID", {"cinepak", nullptr}, "Cinepak Codec", "g=250", nullptr},
    CatalogEntry{"MSVC", {"msvideo1", nullptr}, "Microsoft Video 1", "g=250", nullptr},
    CatalogEntry{"ZMBV", {"zmbv", nullptr}, "Zip Motion Blocks Video", "g=250", nullptr},
    CatalogEntry{"VP80", {"libvpx", nullptr}, "VP8 Codec",
                 "b=1800000:g=250:lag-in-frames=0:deadline=realtime:cpu-used=8", "yuv420p"},
    CatalogEntry{"dvsd", {"dvvideo", nullptr}, "DV Video Codec", "", nullptr},
};

}  // namespace

std::span<const CatalogEntry> DefaultCodecCatalog() { return kCatalog; }

}  // namespace vantorm
