#include <gtest/gtest.h>

#include <vector>

#include "avi/mp3_encoder.h"
#include "avi/mp3_frames.h"

namespace vantorm {
namespace {

TEST(Mp3Encoder, MissingLibraryOrEntryPointFailsLoad) {
    Mp3Encoder absent("libno-such-mp3-library.so.0");
    EXPECT_FALSE(absent.Load());
    Mp3Encoder wrong("libm.so.6");  // present, but without LAME's entry points
    EXPECT_FALSE(wrong.Load());
    EXPECT_FALSE(wrong.Loaded());
}

TEST(Mp3Encoder, EncodesChunksIntoConstantRateFramesAndFlushEndsTheInstance) {
    Mp3Encoder encoder;
    ASSERT_TRUE(encoder.Load());
    EXPECT_FALSE(encoder.Load());  // only once
    std::size_t chunk = 0;
    std::size_t capacity = 0;
    ASSERT_TRUE(encoder.Start(128, 44100, 2, chunk, capacity));
    EXPECT_EQ(chunk, 16384u);
    EXPECT_EQ(capacity, 16384u);
    EXPECT_EQ(encoder.CurrentSettings().mode, 0);
    EXPECT_FALSE(encoder.Start(128, 44100, 2, chunk, capacity));  // one instance at a time

    std::vector<std::uint8_t> pcm(Mp3Encoder::kChunkBytes);
    for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = static_cast<std::uint8_t>((i / 64) % 2 ? 0x10 : 0xF0);
    std::vector<std::uint8_t> output(Mp3Encoder::kOutputBytes);
    std::vector<std::uint8_t> stream;
    std::size_t produced = 0;
    EXPECT_FALSE(encoder.Encode(pcm.data(), pcm.size() + 4, output.data(), produced));  // above one chunk
    for (int i = 0; i < 10; ++i)
        if (encoder.Encode(pcm.data(), pcm.size(), output.data(), produced))
            stream.insert(stream.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(produced));
    ASSERT_TRUE(encoder.Flush(output.data(), produced));
    stream.insert(stream.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(produced));
    EXPECT_FALSE(encoder.Running());

    // 10 chunks of 4096 samples each, in 128 kbit/s MPEG-1 layer III frames of 417 or 418 bytes.
    std::size_t at = 0;
    int frames = 0;
    while (at + 4 <= stream.size()) {
        const Mp3FrameInfo frame = ParseMp3FrameHeader(&stream[at]);
        ASSERT_TRUE(frame.bytes == 417 || frame.bytes == 418) << "at " << at;
        EXPECT_EQ(frame.samplesPerSec, 44100);
        at += frame.bytes;
        ++frames;
    }
    EXPECT_EQ(at, stream.size());
    EXPECT_GE(frames * 1152, 10 * 4096);
    EXPECT_LE(frames * 1152, 10 * 4096 + 3 * 1152);
    EXPECT_TRUE(encoder.Start(128, 44100, 2, chunk, capacity));  // a new instance after the flush
}

}  // namespace
}  // namespace vantorm
