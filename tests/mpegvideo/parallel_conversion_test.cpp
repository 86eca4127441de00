// Frames converted by a pool of threads, or ahead of their time, are byte for byte those
// converted on one thread, for every chroma format, both vertical chroma filters, grey pictures
// and pictures smaller than the coded area.
#include <gtest/gtest.h>

#include <cstdint>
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

// The three frames queued (the second bottom row first), each converted into a picture; with
// ahead set, the two newer ones are converted ahead, at once on two threads.
std::vector<Picture> Convert(const VideoParameters& video, int width, int height, ThreadPool* pool,
                             bool ahead = false) {
    const VideoGeometry geometry = ComputeGeometry(video, width, height);
    FrameInput input;
    const char* failed = nullptr;
    EXPECT_TRUE(input.Allocate(video, geometry, PlainRoutines(), failed, pool));
    std::vector<Picture> pictures(3);
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::uint8_t> frame = NoiseFrame(width, height, 7u + static_cast<std::uint32_t>(k));
        const FrameRowOrder order = k == 1 ? FrameRowOrder::BottomRowFirst : FrameRowOrder::TopRowFirst;
        EXPECT_TRUE(input.QueueFrame(frame.data(), order));
    }
    if (ahead) {
        std::thread other([&] { input.ConvertAhead(2); });
        input.ConvertAhead(1);
        other.join();
    }
    for (int k = 0; k < 3; ++k) {
        pictures[static_cast<std::size_t>(k)].Allocate(geometry);
        EXPECT_TRUE(input.GetFrame(k, pictures[static_cast<std::size_t>(k)]));
    }
    return pictures;
}

TEST(ParallelConversion, SameAsOneThread) {
    struct Case {
        const char* name;
        int video_type, chroma_format, progressive_frame, grey, width, height;
    };
    const Case cases[] = {
        {"MPEG-1 4:2:0", 0, 1, 1, 0, 352, 286},
        {"MPEG-2 4:2:0 progressive", 3, 1, 1, 0, 720, 576},
        {"MPEG-2 4:2:0 fields", 3, 1, 0, 0, 350, 574},
        {"4:2:0 fields, short", 3, 1, 0, 0, 64, 96},
        {"4:2:2", 3, 2, 0, 0, 178, 142},
        {"4:4:4", 3, 3, 1, 0, 96, 80},
        {"grey", 3, 1, 0, 1, 176, 144},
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
        const std::vector<Picture> reference = Convert(video, c.width, c.height, nullptr);
        for (int threads : {2, 3, 8, 16}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            ThreadPool pool(threads);
            for (bool ahead : {false, true}) {
                const std::vector<Picture> pictures = Convert(video, c.width, c.height, &pool, ahead);
                for (std::size_t k = 0; k < pictures.size(); ++k)
                    for (int p = 0; p < 3; ++p)
                        ASSERT_TRUE(pictures[k].planes[p] == reference[k].planes[p])
                            << "frame " << k << " plane " << p << (ahead ? ", converted ahead" : "");
            }
        }
    }
}

}  // namespace
}  // namespace vantorm
