#include <gtest/gtest.h>

#include <cstdlib>

#include "avi/avi_writer.h"
#include "avi/ffmpeg_log.h"
#include "avi/fourcc.h"
#include "avi/mp3_encoder.h"
#include "avi/video_compressor.h"
#include "tests/avi/avi_fixtures.h"

namespace vantorm {
namespace {

using test::DecodeErrors;
using test::DecodedSound;
using test::ProbeStream;
using test::SinePcm;
using test::SplitPicture;
using test::TempDir;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 12;
constexpr int kRate = 44100;

struct WrittenAvi {
    bool ok = false;
    int keyFrames = 0;
};

// Compresses kFrames pictures with the compressor and writes them with the sound blocks
// interleaved, as the AVI conversion loop does.
WrittenAvi WriteAvi(const std::filesystem::path& path, std::uint32_t fourcc, const WaveFormat* sound,
                    const std::vector<std::vector<std::uint8_t>>& blocks, int height = kHeight) {
    WrittenAvi result;
    VideoCompressor compressor;
    VideoFormat output;
    if (!compressor.Open(fourcc) || !compressor.SetInputFormat(RgbFrameHeader(kWidth, height)) ||
        !compressor.GetOutputFormat(output) || !compressor.StartSequence())
        return result;
    if (height < 0) output.header.height = -output.header.height;  // a top-down stream format
    AviWriter writer;
    if (!Succeeded(writer.CreateFile(path)) || !Succeeded(writer.AddVideoStream(output, 25, 1, -1))) return result;
    if (sound != nullptr && !Succeeded(writer.AddAudioStream(*sound))) return result;
    std::vector<std::uint8_t> compressed(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::size_t block = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        std::vector<std::uint8_t> picture = SplitPicture(kWidth, kHeight, frame);
        if (height < 0) {  // top-down: reverse the rows
            std::vector<std::uint8_t> flipped(picture.size());
            const std::size_t stride = kWidth * 4;
            for (int row = 0; row < kHeight; ++row)
                std::copy_n(&picture[static_cast<std::size_t>(row) * stride], stride,
                            &flipped[static_cast<std::size_t>(kHeight - 1 - row) * stride]);
            picture = flipped;
        }
        std::size_t size = 0;
        bool key = false;
        std::size_t written = 0;
        if (!compressor.CompressFrame(picture.data(), compressed.data(), compressed.size(), size, key)) return result;
        if (!Succeeded(writer.WriteVideo(compressed.data(), size, key, written))) return result;
        result.keyFrames += key ? 1 : 0;
        if (sound != nullptr && block < blocks.size() && frame % 2 == 1) {
            if (!Succeeded(writer.WriteAudio(blocks[block].data(), blocks[block].size(), written))) return result;
            ++block;
        }
    }
    for (; sound != nullptr && block < blocks.size(); ++block) {
        std::size_t written = 0;
        if (!Succeeded(writer.WriteAudio(blocks[block].data(), blocks[block].size(), written))) return result;
    }
    compressor.EndSequence();
    result.ok = Succeeded(writer.CloseFile());
    return result;
}

std::vector<std::vector<std::uint8_t>> Split(const std::vector<std::uint8_t>& bytes, std::size_t blockSize) {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t at = 0; at < bytes.size(); at += blockSize)
        blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + blockSize)));
    return blocks;
}

class AviOutput : public ::testing::Test {
protected:
    void SetUp() override {
        VANTORM_REQUIRE_PROGRAM("ffprobe");
        LimitFfmpegLogging();
    }
    TempDir dir_;
};


TEST_F(AviOutput, EveryListedCompressorWritesADecodableFileWithPcmSound) {
    const std::vector<CodecInfo> codecs = ListCodecs();
    ASSERT_FALSE(codecs.empty());
    const WaveFormat pcm = MakePcmWaveFormat(2, kRate, 16);
    const std::vector<std::uint8_t> sound = SinePcm(kRate, 0.5);
    for (const CodecInfo& codec : codecs) {
        SCOPED_TRACE(FourccString(codec.fourcc));
        const auto path = dir_ / (FourccString(codec.fourcc) + ".avi");
        const WrittenAvi written = WriteAvi(path, codec.fourcc, &pcm, Split(sound, 18432));
        ASSERT_TRUE(written.ok);
        EXPECT_GE(written.keyFrames, 1);
        EXPECT_EQ(DecodeErrors(path), "");
        EXPECT_EQ(ProbeStream(path, "v:0", "nb_read_frames", true), std::to_string(kFrames));
        EXPECT_EQ(ProbeStream(path, "v:0", "codec_tag_string"), FourccString(codec.fourcc));
        EXPECT_EQ(ProbeStream(path, "v:0", "width"), std::to_string(kWidth));
        EXPECT_EQ(DecodedSound(path).size(), sound.size());
    }
}

TEST_F(AviOutput, Mp3SoundKeepsItsDurationWithTheAutomaticCompressors) {
    Mp3Encoder mp3;
    ASSERT_TRUE(mp3.Load());
    const std::vector<std::uint8_t> sound = SinePcm(kRate, 1.0);
    std::vector<std::uint8_t> encoded;
    std::vector<std::uint8_t> output(Mp3Encoder::kOutputBytes);
    std::size_t chunk = 0;
    std::size_t capacity = 0;
    ASSERT_TRUE(mp3.Start(128, kRate, 2, chunk, capacity));
    std::size_t produced = 0;
    for (std::size_t at = 0; at < sound.size(); at += chunk) {
        if (mp3.Encode(sound.data() + at, std::min(chunk, sound.size() - at), output.data(), produced))
            encoded.insert(encoded.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    ASSERT_TRUE(mp3.Flush(output.data(), produced));
    encoded.insert(encoded.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(produced));

    const WaveFormat format = MakeMp3WaveFormat(2, kRate, 128);
    for (const char* fourcc : {"XVID", "DIVX"}) {
        SCOPED_TRACE(fourcc);
        const auto path = dir_ / (std::string(fourcc) + "-mp3.avi");
        ASSERT_TRUE(WriteAvi(path, FourccFromText(fourcc), &format, Split(encoded, 4096)).ok);
        EXPECT_EQ(DecodeErrors(path), "");
        EXPECT_EQ(ProbeStream(path, "a:0", "codec_name"), "mp3");
        EXPECT_EQ(ProbeStream(path, "v:0", "nb_read_frames", true), std::to_string(kFrames));
        // The decoder's output: the source second plus at most the encoder's padding frames.
        const double seconds = static_cast<double>(DecodedSound(path).size()) / (4.0 * kRate);
        EXPECT_GE(seconds, 0.99);
        EXPECT_LE(seconds, 1.08);
        const double probed = std::atof(ProbeStream(path, "a:0", "duration").c_str());
        EXPECT_NEAR(probed, seconds, 0.06);
    }
}

// The decoded top-left and bottom-left pixels (red, green, blue) of the first picture.
std::pair<std::string, std::string> CornerColours(const std::filesystem::path& path) {
    const std::string rgb = test::RunCommand({"ffmpeg", "-v", "error", "-i", path.string(), "-frames:v", "1", "-f",
                                              "rawvideo", "-pix_fmt", "rgb24", "-"})
                                .output;
    auto colour = [&](std::size_t offset) {
        std::string text;
        for (int i = 0; i < 3; ++i) text += static_cast<unsigned char>(rgb.at(offset + static_cast<std::size_t>(i))) > 128 ? '1' : '0';
        return text;
    };
    return {colour(0), colour(static_cast<std::size_t>(kHeight - 1) * kWidth * 3)};
}

TEST_F(AviOutput, BottomUpAndTopDownPicturesComeOutRightSideUp) {
    const std::uint32_t lossless = FourccOf("HFYU");
    const auto bottomUp = dir_ / "bottom-up.avi";
    const auto topDown = dir_ / "top-down.avi";
    ASSERT_TRUE(WriteAvi(bottomUp, lossless, nullptr, {}).ok);
    ASSERT_TRUE(WriteAvi(topDown, lossless, nullptr, {}, -kHeight).ok);
    for (const auto& path : {bottomUp, topDown}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(ProbeStream(path, "v:0", "height"), std::to_string(kHeight));
        EXPECT_EQ(CornerColours(path), std::make_pair(std::string("100"), std::string("001")));
        EXPECT_EQ(ProbeStream(path, "a", "codec_type"), "");  // no sound stream at all
    }
}

TEST_F(AviOutput, CreatingOverAnExistingFileReplacesItButNeverAFolder) {
    const auto path = dir_ / "old.avi";
    test::WriteFileBytes(path, std::vector<std::uint8_t>(100000, 0x55));
    ASSERT_TRUE(WriteAvi(path, FourccOf("DIVX"), nullptr, {}).ok);
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "AVI ");
    EXPECT_EQ(DecodeErrors(path), "");

    std::filesystem::create_directory(dir_ / "folder.avi");
    AviWriter writer;
    EXPECT_EQ(writer.CreateFile(dir_ / "folder.avi"), AviStatus::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.avi"));
    EXPECT_EQ(writer.CreateFile(dir_ / "no-such-folder" / "x.avi"), AviStatus::FileError);
    std::size_t written = 0;
    EXPECT_EQ(writer.WriteVideo(nullptr, 0, false, written), AviStatus::WrongState);
}

}  // namespace
}  // namespace vantorm
