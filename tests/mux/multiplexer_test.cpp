#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "mux/multiplexer.h"
#include "mux/program_stream_muxer.h"
#include "tests/mux/mux_test_streams.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(PlanMultiplex, PacketSizesRatesAndClockStepOfEachFormat) {
    struct Case {
        const char* name;
        int format, sector, fixedRate, headerEveryPack;
        std::size_t videoPayload, audioPayload;
        std::uint32_t muxRate, packsPerSecond;
    };
    ScannedStreams streams;
    streams.streamMask = 3;
    streams.video.computedMaximumRate = 5000;  // 2 Mbit/s
    streams.audio1.layer = 2;
    streams.audio1.bitRateIndex = 11;          // 224 kbit/s
    const auto computed = static_cast<std::uint32_t>(std::ceil(std::ceil(2048.0 / 2012 * 278000) / 50));
    const std::vector<Case> cases = {
        {"VideoCD", 1, 2324, 3528, 0, 2294, 2279, 3528, 75},
        {"SuperVCD", 3, 2324, 6972, 0, 2288, 2293, 6972, 150},
        {"DVD", 4, 2048, 25200, 0, 2012, 2017, 25200, 615},
        {"MPEG-2 computed", 2, 2048, 0, 0, 2012, 2017, computed, computed * 50 / 2048},
        {"MPEG-1 with system headers", 0, 2048, 0, 1, 2048 - 51 + 3, 2048 - 51 + 3 + 5, 0, 0},
    };
    for (const auto& c : cases) {
        MuxSettings settings;
        settings.muxFormat = c.format;
        settings.sectorSize = c.sector;
        settings.fixedMuxRate = c.fixedRate;
        settings.systemHeaderEveryPack = c.headerEveryPack;
        const auto plan = PlanMultiplex(settings, streams);
        EXPECT_EQ(plan.videoPayload, c.videoPayload) << c.name;
        EXPECT_EQ(plan.audio1Payload, c.audioPayload) << c.name;
        if (c.muxRate == 0) continue;
        EXPECT_EQ(plan.muxRate, c.muxRate) << c.name;
        EXPECT_EQ(plan.packsPerSecond, c.packsPerSecond) << c.name;
        EXPECT_DOUBLE_EQ(plan.scrStep, 27000000.0 / c.packsPerSecond) << c.name;
    }
    streams.audio1 = {};  // AC-3: four bytes of each audio packet go to its sub-stream header
    streams.audio1.bitRateIndex = 192;
    MuxSettings dvd;
    dvd.muxFormat = 4;
    EXPECT_EQ(PlanMultiplex(dvd, streams).audio1Payload, 2013u);
    EXPECT_DOUBLE_EQ(PlanMultiplex(dvd, streams).audio1ByteRate, 192 * 128.0);
}

struct Muxed {
    bool ok = false;
    std::vector<test::ReadPack> packs;
    std::vector<std::uint8_t> video, audio;
};

Muxed MuxSynthetic(const MuxSettings& settings, const test::SyntheticVideo& synthetic, int audioFrames) {
    TempDir dir;
    Muxed muxed;
    muxed.video = synthetic.Build();
    muxed.audio = test::LayerTwoStream(audioFrames, 11, 1, {});
    WriteFileBytes(dir / "v.m2v", muxed.video);
    WriteFileBytes(dir / "a.mp2", muxed.audio);
    RecordingReporter reporter;
    ProgramStreamMuxer muxer(settings, reporter);
    muxed.ok = muxer.Run({dir / "v.m2v", dir / "a.mp2", {}}, audioFrames ? 3 : 1, dir / "out.mpg");
    bool end = false;
    if (muxed.ok) {
        EXPECT_TRUE(test::ReadProgramFile(ReadFileBytes(dir / "out.mpg"), static_cast<std::size_t>(settings.sectorSize),
                                          settings.muxFormat >= 2, muxed.packs, end));
    }
    return muxed;
}

TEST(Multiplexer, TimestampModesChooseWhichPicturesCarryStamps) {
    test::SyntheticVideo synthetic;
    synthetic.mpeg2 = true;
    synthetic.pictures = test::GroupsOfPictures(6, 4);
    for (auto& picture : synthetic.pictures) picture.sliceBytes /= 4;  // several pictures start in a packet
    // Display time (90 kHz, after the 180 ms start delay) of each picture, and its type.
    std::map<std::uint64_t, std::uint32_t> typeAt;
    for (std::size_t n = 0; n < synthetic.pictures.size(); ++n) {
        const auto& picture = synthetic.pictures[n];
        const std::size_t display = picture.temporalReference + n / 13 * 13;
        typeAt[16200 + (display + 1) * 3600] = picture.type;
    }
    for (const int mode : {0, 1, 2}) {
        MuxSettings settings;
        settings.muxFormat = 2;
        settings.videoBufferKib = 224;
        settings.timestampMode = mode;
        const auto muxed = MuxSynthetic(settings, synthetic, 80);
        ASSERT_TRUE(muxed.ok);
        std::map<std::uint32_t, int> stamped;
        for (const auto& pack : muxed.packs)
            for (const auto& packet : pack.packets) {
                if (packet.streamId != 0xE0 || !packet.pts) continue;
                ASSERT_TRUE(typeAt.count(*packet.pts)) << mode << " " << *packet.pts;
                const auto type = typeAt[*packet.pts];
                ++stamped[type];
                EXPECT_EQ(packet.dts.has_value(), type != 3) << mode;
            }
        EXPECT_GT(stamped[1], 0) << mode;
        EXPECT_EQ(stamped[2] > 0, mode < 2) << mode;
        EXPECT_EQ(stamped[3] > 0, mode == 0) << mode;
        EXPECT_EQ(test::StreamPayload(muxed.packs, 0xE0), muxed.video);
    }
}

TEST(Multiplexer, VideoGoesOnAfterTheAudioEndsAndAloneWithoutAudio) {
    test::SyntheticVideo synthetic;
    synthetic.pictures = test::GroupsOfPictures(8, 4);
    for (const bool skip : {false, true}) {
        MuxSettings settings;
        settings.skipScrInsteadOfPadding = skip;
        for (const int audioFrames : {0, 5}) {
            const auto muxed = MuxSynthetic(settings, synthetic, audioFrames);
            ASSERT_TRUE(muxed.ok);
            EXPECT_EQ(test::StreamPayload(muxed.packs, 0xE0), muxed.video);
            EXPECT_EQ(test::StreamPayload(muxed.packs, 0xC0), muxed.audio);
            // The clock never runs backwards, and with padding it moves one step per pack.
            for (std::size_t k = 1; k < muxed.packs.size(); ++k) {
                EXPECT_GT(muxed.packs[k].scr, muxed.packs[k - 1].scr);
            }
        }
    }
}

}  // namespace
}  // namespace vantorm
