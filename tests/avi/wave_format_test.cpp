#include <gtest/gtest.h>

#include "avi/wave_format.h"

namespace vantorm {
namespace {

TEST(WaveFormat, Mp3FormatIs30BytesWithItsLayer3Fields) {
    const WaveFormat format = MakeMp3WaveFormat(2, 44100, 224);
    const std::vector<std::uint8_t> expected = {
        0x55, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00,  // tag, channels, rate
        0x60, 0x6D, 0x00, 0x00,                          // 28 000 bytes/s: (224 / 8) × 1000
        0x01, 0x00, 0x00, 0x00, 0x0C, 0x00,              // block align 1, bits 0, cbSize 12
        0x01, 0x00, 0x02, 0x00, 0x00, 0x00,              // ID 1, flags 2
        0xDB, 0x02, 0x01, 0x00, 0x00, 0x00};             // block size 731, 1 frame, delay 0
    EXPECT_EQ(format.Size(), 30u);
    EXPECT_EQ(format.Bytes(), expected);
    // Integer division first: 100 kbit/s is 12 000 bytes/s, not 12 500.
    EXPECT_EQ(MakeMp3WaveFormat(2, 44100, 100).avgBytesPerSec, 12000u);
}

TEST(WaveFormat, PcmFormatIs18BytesWithDerivedRates) {
    struct Case { int channels, rate, bits; std::uint16_t align; std::uint32_t bytesPerSec; };
    for (const Case& c : {Case{2, 44100, 16, 4, 176400}, Case{1, 22050, 8, 1, 22050}, Case{6, 48000, 16, 12, 576000}}) {
        const WaveFormat format = MakePcmWaveFormat(c.channels, c.rate, c.bits);
        EXPECT_EQ(format.Size(), 18u);
        EXPECT_EQ(format.blockAlign, c.align);
        EXPECT_EQ(format.avgBytesPerSec, c.bytesPerSec);
        const std::vector<std::uint8_t> bytes = format.Bytes();
        ASSERT_EQ(bytes.size(), 18u);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[16], 0);  // cbSize 0
        EXPECT_EQ(bytes[17], 0);
    }
}

}  // namespace
}  // namespace vantorm
