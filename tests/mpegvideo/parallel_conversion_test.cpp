// Frames converted by the frame input, on one thread, shared among a pool's threads or ahead of
// their time (two at once on threads of their own), are byte for byte those of the conversion done plane by plane with the plain routines (each row
// converted, the picture extended to the coded area, the chroma halved horizontally over the
// whole plane and then vertically), for every chroma format, both vertical chroma filters, grey
// pictures, both row orders and pictures smaller than the coded area.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "mpegvideo/frame_input.h"

namespace vantorm {
namespace {

std::vector<std::uint8_t> NoiseFrame(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    for (std::uint8_t& v : frame) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return frame;
}

// The conversion of a top-row-first frame plane by plane, with the plain forms throughout.
Picture ReferenceConversion(const VideoParameters& video, const VideoGeometry& g, const std::vector<std::uint8_t>& frame) {
    Picture picture;
    picture.Allocate(g);
    std::vector<std::uint8_t> full[3];
    for (auto& plane : full) plane.assign(g.LumaSize(), 0);
    const ColourCoefficients& k = ColourCoefficientsFor(video.matrix_coefficients);
    for (int y = 0; y < g.height; ++y) {
        const int row = std::min(y, g.vertical_size - 1);
        for (int p = 0; p < 3; ++p) {
            std::uint8_t* out = full[p].data() + static_cast<std::size_t>(y) * g.width;
            if (y == row && p == 0)
                ConvertRowToYCbCr(frame.data() + static_cast<std::size_t>(row) * g.horizontal_size * 4,
                                  g.horizontal_size, k, out, full[1].data() + static_cast<std::size_t>(y) * g.width,
                                  full[2].data() + static_cast<std::size_t>(y) * g.width);
            if (y != row) std::memcpy(out, full[p].data() + static_cast<std::size_t>(row) * g.width, g.width);
            std::memset(out + g.horizontal_size, out[g.horizontal_size - 1], g.width - g.horizontal_size);
        }
    }
    picture.planes[0] = full[0];
    for (int p = 1; p < 3; ++p) {
        if (video.grey) {
            std::fill(picture.planes[p].begin(), picture.planes[p].end(), std::uint8_t{128});
        } else if (g.chroma_format == 3) {
            picture.planes[p] = full[p];
        } else if (g.chroma_format == 2) {
            FilterChromaHorizontal(full[p].data(), g.width, g.width, g.height, picture.Plane(p), g.chroma_width,
                                   video.IsMpeg1(), ChromaFilterForm::Plain);
        } else {
            std::vector<std::uint8_t> half(g.LumaSize() / 2);
            FilterChromaHorizontal(full[p].data(), g.width, g.width, g.height, half.data(), g.width / 2,
                                   video.IsMpeg1(), ChromaFilterForm::Plain);
            FilterChromaVertical(half.data(), g.width / 2, g.width / 2, g.height, picture.Plane(p), g.chroma_width,
                                 video.progressive_frame != 0, ChromaFilterForm::Plain);
        }
    }
    return picture;
}

TEST(ParallelConversion, SameAsThePlainConversionPlaneByPlane) {
    struct Case {
        const char* name;
        int video_type, chroma_format, progressive_frame, grey, width, height;
    };
    const Case cases[] = {
        {"MPEG-1 4:2:0", 0, 1, 1, 0, 352, 286},
        {"MPEG-2 4:2:0 progressive", 3, 1, 1, 0, 720, 576},
        {"MPEG-2 4:2:0 fields", 3, 1, 0, 0, 350, 574},
        {"4:2:0 fields, short", 3, 1, 0, 0, 64, 96},
        {"4:2:0 fields, one macroblock row pair", 3, 1, 0, 0, 40, 20},
        {"4:2:0 progressive, one macroblock row", 3, 1, 1, 0, 40, 9},
        {"4:2:2", 3, 2, 0, 0, 178, 142},
        {"4:4:4", 3, 3, 1, 0, 96, 80},
        {"grey", 3, 1, 0, 1, 176, 144},
        {"grey 4:4:4", 3, 3, 1, 1, 48, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoParameters video;
        video.video_type = c.video_type;
        video.chroma_format = c.chroma_format;
        video.progressive_frame = c.progressive_frame;
        video.progressive_sequence = c.progressive_frame;
        video.grey = c.grey;
        video.gop_length = 3;
        const VideoGeometry geometry = ComputeGeometry(video, c.width, c.height);
        std::vector<std::vector<std::uint8_t>> topFirst, bottomFirst;
        std::vector<Picture> expected;
        for (int k = 0; k < 3; ++k) {
            topFirst.push_back(NoiseFrame(c.width, c.height, 7u + static_cast<std::uint32_t>(k)));
            bottomFirst.emplace_back(topFirst.back().size());
            const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 4;
            for (int r = 0; r < c.height; ++r)
                std::memcpy(bottomFirst.back().data() + rowBytes * r, topFirst.back().data() + rowBytes * (c.height - 1 - r),
                            rowBytes);
            expected.push_back(ReferenceConversion(video, geometry, topFirst.back()));
        }
        struct Run {
            int threads;
            bool ahead;
        };
        for (const Run run : {Run{1, false}, Run{2, false}, Run{2, true}, Run{3, false}, Run{8, false}, Run{8, true},
                              Run{16, false}}) {
            SCOPED_TRACE(testing::Message() << run.threads << " threads" << (run.ahead ? ", converted ahead" : ""));
            ThreadPool pool(run.threads);
            FrameInput input;
            const char* failed = nullptr;
            ASSERT_TRUE(input.Allocate(video, geometry, PlainRoutines(), failed, run.threads > 1 ? &pool : nullptr));
            for (int k = 0; k < 3; ++k) {
                const bool bottom = k == 1;
                ASSERT_TRUE(input.QueueFrame((bottom ? bottomFirst : topFirst)[static_cast<std::size_t>(k)].data(),
                                             bottom ? FrameRowOrder::BottomRowFirst : FrameRowOrder::TopRowFirst));
            }
            if (run.ahead) {
                std::thread other([&] { input.ConvertAhead(2); });
                input.ConvertAhead(1);
                other.join();
            }
            for (int k = 0; k < 3; ++k) {
                const Picture* picture = input.GetFrame(k);
                ASSERT_NE(picture, nullptr);
                for (int p = 0; p < 3; ++p)
                    ASSERT_TRUE(picture->planes[p] == expected[static_cast<std::size_t>(k)].planes[p])
                        << "frame " << k << " plane " << p;
            }
        }
    }
}

}  // namespace
}  // namespace vantorm
