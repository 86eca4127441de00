#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mpegaudio/audio_encoder.h"
#include "mpegaudio/layer2_tables.h"
#include "tests/mpegaudio/audio_fixtures.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::EncodeLikeTheJob;
using test::PcmBytes;
using test::Settings;
using test::ReadFileBytes;
using test::TempDir;
using test::Tones;

struct FrameInfo {
    std::size_t offset;
    std::size_t size;
    int padding;
    bool protectedByCrc;
};

// Walks the frames of a Layer II stream by the lengths their headers give; fails on a bad header.
std::vector<FrameInfo> ParseFrames(const std::vector<std::uint8_t>& bytes, int expectedRate, int expectedKbps) {
    std::vector<FrameInfo> frames;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        EXPECT_LE(offset + 4, bytes.size());
        if (offset + 4 > bytes.size()) break;
        const std::uint32_t header = (bytes[offset] << 24) | (bytes[offset + 1] << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3];
        EXPECT_EQ(header >> 20, 0xFFFu) << "at " << offset;
        EXPECT_EQ((header >> 19) & 1, 1u);
        EXPECT_EQ((header >> 17) & 3, 2u);  // Layer II
        const int bitrate = kLayer2Bitrates[(header >> 12) & 15];
        const int frequency = static_cast<int>((header >> 10) & 3);
        EXPECT_EQ(bitrate, expectedKbps);
        EXPECT_EQ(frequency, SamplingFrequencyIndex(expectedRate));
        if (bitrate != expectedKbps || frequency != SamplingFrequencyIndex(expectedRate)) break;
        FrameInfo frame{offset, 0, static_cast<int>((header >> 9) & 1), ((header >> 16) & 1) == 0};
        frame.size = static_cast<std::size_t>(144 * bitrate * 1000 / expectedRate + frame.padding);
        frames.push_back(frame);
        offset += frame.size;
    }
    EXPECT_EQ(offset, bytes.size()) << "the last frame is cut or overlong";
    return frames;
}

TEST(AudioEncoder, EveryFrameIsWholeSlotsPlusPadding) {
    TempDir dir;
    RecordingReporter reporter;
    const auto pcm = PcmBytes(Tones(48000, 10 * 1152, {440, 3000}, 8000));
    for (int rate : {32000, 44100, 48000}) {
        for (int kbps : {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}) {
            const bool crc = kbps % 64 == 0;
            AudioEncoder encoder(reporter);
            const auto path = dir / "out.mp2";
            ASSERT_EQ(EncodeLikeTheJob(encoder, Settings(kbps, false, crc), rate, path, pcm, {18432}), 10);
            const auto frames = ParseFrames(ReadFileBytes(path), rate, kbps);
            ASSERT_EQ(frames.size(), 10u) << rate << " " << kbps;
            for (const FrameInfo& frame : frames) {
                EXPECT_EQ(frame.protectedByCrc, crc);
                if (rate != 44100) {
                    EXPECT_EQ(frame.padding, 0) << rate << " " << kbps;
                }
            }
        }
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(AudioEncoder, PaddingPatternAt44100And128) {
    TempDir dir;
    RecordingReporter reporter;
    AudioEncoder encoder(reporter);
    const auto pcm = PcmBytes(Tones(44100, 49 * 1152, {1000, 500}, 6000));
    ASSERT_EQ(EncodeLikeTheJob(encoder, Settings(128), 44100, dir / "a.mp2", pcm, {18432}), 49);
    const auto frames = ParseFrames(ReadFileBytes(dir / "a.mp2"), 44100, 128);
    ASSERT_EQ(frames.size(), 49u);
    int padded = 0;
    for (const auto& frame : frames) padded += frame.padding;
    EXPECT_EQ(padded, 47);
    EXPECT_EQ(frames.front().padding, 1);
    EXPECT_EQ(frames.front().size, 418u);
    EXPECT_EQ(encoder.TotalBitsSent(), 8.0 * ReadFileBytes(dir / "a.mp2").size());
}

TEST(AudioEncoder, FinalPartialFrameIsZeroFilledAndCoded) {
    TempDir dir;
    RecordingReporter reporter;
    struct Case {
        int sampleFrames;
        int frames;
    };
    for (const Case& c : {Case{2 * 1152, 2}, Case{2 * 1152 + 100, 3}, Case{1, 1}, Case{1152 - 1, 1}}) {
        AudioEncoder encoder(reporter);
        const auto pcm = PcmBytes(Tones(44100, c.sampleFrames, {440, 660}, 8000));
        EXPECT_EQ(EncodeLikeTheJob(encoder, Settings(224), 44100, dir / "p.mp2", pcm, {18432}), c.frames)
            << c.sampleFrames;
        EXPECT_EQ(ParseFrames(ReadFileBytes(dir / "p.mp2"), 44100, 224).size(), static_cast<std::size_t>(c.frames));
    }
}

TEST(AudioEncoder, OutputDoesNotDependOnHowTheInputIsCutIntoBlocks) {
    // A short first block followed by full-size ones: the slots hold the largest block, so the
    // longer blocks are queued whole (they once overran slots sized by the first block).
    TempDir dir;
    RecordingReporter reporter;
    const auto pcm = PcmBytes(Tones(44100, 30 * 1152 + 77, {440, 1234}, 9000));
    AudioEncoder encoder(reporter);
    ASSERT_GT(EncodeLikeTheJob(encoder, Settings(192), 44100, dir / "even.mp2", pcm, {18432}), 0);
    const auto reference = ReadFileBytes(dir / "even.mp2");
    for (const std::vector<std::size_t>& sizes : {std::vector<std::size_t>{400, 18432}, {4, 18000}, {1001, 7, 18431}}) {
        ASSERT_GT(EncodeLikeTheJob(encoder, Settings(192), 44100, dir / "cut.mp2", pcm, sizes), 0);
        EXPECT_EQ(ReadFileBytes(dir / "cut.mp2"), reference) << "first block " << sizes[0];
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(AudioEncoder, QueueRefusesWhenFullAndRefusesOverlongBlocks) {
    TempDir dir;
    RecordingReporter reporter;
    AudioEncoder encoder(reporter);
    std::vector<std::uint8_t> block(18432, 0);
    ASSERT_TRUE(encoder.Start(Settings(224), 44100, dir / "q.mp2", block.data(), 100));
    EXPECT_TRUE(encoder.PushBlock(block.data(), block.size()));
    EXPECT_TRUE(encoder.PushBlock(block.data(), block.size()));
    EXPECT_FALSE(encoder.PushBlock(block.data(), block.size()));
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_EQ(encoder.EncodeFrame(), 1);  // uses up the first block and takes the next
    std::vector<std::uint8_t> overlong(18433, 0);
    EXPECT_FALSE(encoder.PushBlock(overlong.data(), overlong.size()));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_NE(reporter.errors[0].find("18433"), std::string::npos);
    EXPECT_TRUE(encoder.PushBlock(block.data(), block.size()));
    EXPECT_FALSE(encoder.PushBlock(nullptr, 0));
    EXPECT_FALSE(encoder.PushBlock(block.data(), block.size()));  // nothing after the end
    int frames = 1;
    while (encoder.EncodeFrame() == 1) ++frames;
    EXPECT_EQ(frames, static_cast<int>((100 + 3 * 18432) / 4 + 1151) / 1152);
    encoder.Close();
}

TEST(AudioEncoder, StartFailuresAreReportedAndCloseIsSafe) {
    TempDir dir;
    std::vector<std::uint8_t> block(18433, 0);
    struct Case {
        AudioSettings settings;
        int rate;
        std::filesystem::path path;
        std::size_t length;
        std::string message;  // empty: no message
    };
    AudioSettings layerOne = Settings(224);
    layerOne.layer = 1;
    AudioSettings jointStereo = Settings(224);
    jointStereo.mode = 1;
    AudioSettings freeFormat = Settings(224);
    freeFormat.bitrateIndex = 0;
    for (const Case& c : {Case{Settings(224), 44100, dir / "a.mp2", 0, ""},
                          Case{Settings(224), 44100, dir / "g.mp2", 18433, "Audio block of 18433 bytes"},
                          Case{Settings(224), 22050, dir / "b.mp2", 4608, "Unknown audio sampling rate"},
                          Case{Settings(224), 44100, dir / "missing" / "c.mp2", 4608, "Unable to open file"},
                          Case{layerOne, 44100, dir / "d.mp2", 4608, "Unsupported audio coding"},
                          Case{jointStereo, 44100, dir / "e.mp2", 4608, "Unsupported audio coding"},
                          Case{freeFormat, 44100, dir / "f.mp2", 4608, "Unsupported audio coding"}}) {
        RecordingReporter reporter;
        AudioEncoder encoder(reporter);
        EXPECT_FALSE(encoder.Start(c.settings, c.rate, c.path, block.data(), c.length));
        if (c.message.empty()) {
            EXPECT_TRUE(reporter.errors.empty());
        } else {
            ASSERT_EQ(reporter.errors.size(), 1u) << c.message;
            EXPECT_NE(reporter.errors[0].find(c.message), std::string::npos) << reporter.errors[0];
        }
        EXPECT_EQ(encoder.EncodeFrame(), 0);
        EXPECT_FALSE(encoder.PushBlock(block.data(), block.size()));
        encoder.Close();
        encoder.Close();
    }
}

TEST(AudioEncoder, WriteFailureStopsTheFrames) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RecordingReporter reporter;
    AudioEncoder encoder(reporter);
    std::vector<std::uint8_t> block(18432, 0);
    ASSERT_TRUE(encoder.Start(Settings(320), 48000, "/dev/full", block.data(), block.size()));
    int frames = 0;
    for (;;) {
        while (!encoder.PushBlock(block.data(), block.size())) {
            if (encoder.EncodeFrame() == 0) goto failed;
            ++frames;
        }
    }
failed:
    // The first 256 KiB of frames fill the buffer; its write fails and the next frame stops.
    EXPECT_EQ(frames, 262144 / 960 + 1);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0], "Could not write to file /dev/full");
    encoder.Close();
}

TEST(AudioEncoder, SilenceHasScaleFactor62AndTheCodeOfZero) {
    TempDir dir;
    RecordingReporter reporter;
    AudioEncoder encoder(reporter);
    std::vector<std::uint8_t> silence(4 * 1152, 0);
    ASSERT_TRUE(encoder.Start(Settings(128), 44100, dir / "s.mp2", silence.data(), silence.size()));
    ASSERT_EQ(encoder.EncodeFrame(), 1);
    const FrameData& frame = encoder.LastFrame();
    const AllocationTable& table = Layer2AllocationTable(encoder.AllocationTableNumber());
    int allocated = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < table.subbandLimit; ++sb) {
            for (int part = 0; part < 3; ++part) EXPECT_EQ(frame.scf[ch][part][sb], 62u);
            EXPECT_EQ(frame.scfsi[ch][sb], 2u);
            if (frame.alloc[ch][sb] == 0) continue;
            ++allocated;
            const auto middle = static_cast<std::uint32_t>(table.ClassOf(sb, static_cast<int>(frame.alloc[ch][sb])).steps / 2);
            for (int part = 0; part < 3; ++part)
                for (int s = 0; s < 12; ++s) EXPECT_EQ(frame.codes[ch][part][s][sb], middle);
        }
    EXPECT_GT(allocated, 0);  // the bits are spent all the same
    EXPECT_EQ(encoder.SubbandLimit(), 27);
    encoder.Close();
}

TEST(AudioEncoder, SingleChannelCodesOnlyChannelZero) {
    TempDir dir;
    RecordingReporter reporter;
    AudioEncoder encoder(reporter);
    const auto pcm = PcmBytes(Tones(32000, 5 * 1152, {800}, 9000));
    ASSERT_EQ(EncodeLikeTheJob(encoder, Settings(96, true), 32000, dir / "m.mp2", pcm, {18432}), 5);
    const auto bytes = ReadFileBytes(dir / "m.mp2");
    ASSERT_EQ(ParseFrames(bytes, 32000, 96).size(), 5u);
    EXPECT_EQ((bytes[3] >> 6) & 3, 3);  // mode: single channel
    EXPECT_EQ(encoder.AllocationTableNumber(), 1);
}

TEST(AudioEncoder, FormatAndParameterChecks) {
    RecordingReporter reporter;
    AudioSettings mono = Settings(320, true);
    EXPECT_TRUE(AudioEncoder::CheckStreamFormat(mono, 44100, 16, reporter));
    EXPECT_EQ(mono.bitrateIndex, 10);
    AudioSettings stereo = Settings(320);
    EXPECT_TRUE(AudioEncoder::CheckStreamFormat(stereo, 48000, 16, reporter));
    EXPECT_EQ(stereo.bitrateIndex, 13);
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_FALSE(AudioEncoder::CheckStreamFormat(stereo, 22050, 8, reporter));
    EXPECT_EQ(reporter.errors, (std::vector<std::string>{"Audio sample size must be 16 bits.",
                                                          "Audio sample rate must be 32, 44.1 or 48 kHz."}));

    EXPECT_TRUE(AudioEncoder::CheckAudioParameters(Settings(224)));
    auto with = [](auto change) {
        AudioSettings settings;
        change(settings);
        return AudioEncoder::CheckAudioParameters(settings);
    };
    EXPECT_TRUE(with([](AudioSettings& s) { s.layer = 1; }));
    EXPECT_FALSE(with([](AudioSettings& s) { s.layer = 3; }));
    EXPECT_FALSE(with([](AudioSettings& s) { s.psychoacousticModel = 0; }));
    EXPECT_FALSE(with([](AudioSettings& s) { s.bitrateIndex = 15; }));
    EXPECT_TRUE(with([](AudioSettings& s) { s.bitrateIndex = 0; }));
    EXPECT_FALSE(with([](AudioSettings& s) { s.emphasis = 2; }));
    EXPECT_TRUE(with([](AudioSettings& s) { s.emphasis = 3; }));
    EXPECT_FALSE(with([](AudioSettings& s) { s.errorProtection = 2; }));
    EXPECT_FALSE(with([](AudioSettings& s) { s.original = -1; }));
    EXPECT_TRUE(with([](AudioSettings& s) { s.mode = 2; }));
}

}  // namespace
}  // namespace vantorm
