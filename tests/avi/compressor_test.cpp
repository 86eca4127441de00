#include <gtest/gtest.h>

#include "avi/compressor_state.h"
#include "avi/ffmpeg_log.h"
#include "avi/fourcc.h"
#include "avi/video_compressor.h"

namespace vantorm {
namespace {

TEST(CompressorState, BlobRoundTripsAndMalformedBlobsAreRefused) {
    const CompressorState state{FourccFromText("XVID"), {{"b", "900000"}, {"g", "12"}}};
    const std::vector<std::uint8_t> blob = EncodeCompressorState(state);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "vantorm-compressor-state 1 XVID\nb=900000\ng=12\n");
    EXPECT_EQ(DecodeCompressorState(blob.data(), blob.size()), state);
    for (const std::string bad : {"", "vantorm-compressor-state 2 XVID\n", "vantorm-compressor-state 1 XVID\nb",
                                  "vantorm-compressor-state 1 XVID\nb=1", "vantorm-compressor-state 1 XVID\n=1\n",
                                  "vantorm-compressor-state 1 XVID\nb c=1\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DecodeCompressorState(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
    }
}

// Edits by setting one option, or cancels.
class FakeDialog : public CompressorDialog {
public:
    explicit FakeDialog(bool accept) : accept_(accept) {}
    bool Edit(const CodecInfo& codec, const std::vector<OptionDescription>& available, OptionSet& options) override {
        seenCodec = codec;
        seenOptions = options;
        offered = available.size();
        if (accept_) SetOption(options, "g", "30");
        return accept_;
    }
    CodecInfo seenCodec;
    OptionSet seenOptions;
    std::size_t offered = 0;

private:
    bool accept_;
};

class Compressor : public ::testing::Test {
protected:
    void SetUp() override { LimitFfmpegLogging(); }
    const std::uint32_t divx_ = FourccFromText("DIVX");
};

TEST_F(Compressor, ConfigureAppliesEditsAndKeepsOrResetsOnCancel) {
    VideoCompressor compressor;
    ASSERT_TRUE(compressor.Open(divx_));
    const std::vector<std::uint8_t> defaults = compressor.DefaultState();
    const std::vector<std::uint8_t> saved =
        EncodeCompressorState({divx_, {{"b", "500000"}, {"g", "100"}}});

    FakeDialog accept(true);
    std::vector<std::uint8_t> state = saved;
    ASSERT_TRUE(VideoCompressor::Configure(divx_, state, true, accept));
    EXPECT_EQ(accept.seenOptions, (OptionSet{{"b", "500000"}, {"g", "100"}}));  // started from the saved state
    EXPECT_EQ(accept.seenCodec.fourcc, divx_);
    EXPECT_GT(accept.offered, 4u);
    EXPECT_EQ(DecodeCompressorState(state.data(), state.size())->options, (OptionSet{{"b", "500000"}, {"g", "30"}}));

    FakeDialog cancel(false);
    state = saved;
    ASSERT_TRUE(VideoCompressor::Configure(divx_, state, true, cancel));
    EXPECT_EQ(state, saved);
    ASSERT_TRUE(VideoCompressor::Configure(divx_, state, false, cancel));
    EXPECT_EQ(state, defaults);

    // A blob of another compressor is not loaded.
    state = EncodeCompressorState({FourccFromText("XVID"), {}});
    EXPECT_FALSE(VideoCompressor::Configure(divx_, state, true, cancel));
}

TEST_F(Compressor, SetStateTakesOnlyBlobsTheEncoderAccepts) {
    VideoCompressor compressor;
    ASSERT_TRUE(compressor.Open(divx_));
    const std::vector<std::uint8_t> good = EncodeCompressorState({divx_, {{"g", "5"}}});
    EXPECT_TRUE(compressor.SetState(good.data(), good.size()));
    EXPECT_EQ(compressor.State(), good);
    for (const CompressorState& bad : {CompressorState{FourccFromText("XVID"), {{"g", "5"}}},
                                       CompressorState{divx_, {{"no-such-option", "1"}}},
                                       CompressorState{divx_, {{"g", "not a number"}}}}) {
        const std::vector<std::uint8_t> blob = EncodeCompressorState(bad);
        EXPECT_FALSE(compressor.SetState(blob.data(), blob.size()));
    }
    EXPECT_EQ(compressor.State(), good);
}

TEST_F(Compressor, ListLeavesOutCompressorsThatAreMissingOrRejectTheTestPicture) {
    const CatalogEntry catalog[] = {
        {"DVSD", {"dvvideo", nullptr}, "DV only takes broadcast sizes", "", nullptr},
        {"NONE", {"no-such-encoder", nullptr}, "absent", "", nullptr},
        {"DIVX", {"mpeg4", nullptr}, "MPEG-4", "g=12", nullptr},
    };
    const std::vector<CodecInfo> codecs = ListCodecs(catalog);
    ASSERT_EQ(codecs.size(), 1u);
    EXPECT_EQ(codecs[0].fourcc, divx_);
    EXPECT_EQ(codecs[0].description, "MPEG-4");
}

TEST_F(Compressor, RefusesInputOtherThan32BitRgbAndOversizedResults) {
    VideoCompressor compressor;
    ASSERT_TRUE(compressor.Open(divx_));
    BitmapInfoHeader rgb24 = RgbFrameHeader(64, 48);
    rgb24.bitCount = 24;
    EXPECT_FALSE(compressor.SetInputFormat(rgb24));
    ASSERT_TRUE(compressor.SetInputFormat(RgbFrameHeader(64, 48)));
    ASSERT_TRUE(compressor.StartSequence());
    std::vector<std::uint8_t> picture(64 * 48 * 4, 0x40);
    std::vector<std::uint8_t> output(64 * 48 * 4);
    std::size_t size = 0;
    bool key = false;
    EXPECT_FALSE(compressor.CompressFrame(picture.data(), output.data(), 4, size, key));  // does not fit
    ASSERT_TRUE(compressor.CompressFrame(picture.data(), output.data(), output.size(), size, key));
    EXPECT_GT(size, 0u);
    EXPECT_FALSE(compressor.Open(FourccFromText("NONE")));
}

}  // namespace
}  // namespace vantorm
