#include <cstdlib>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "mpegjob/encoder_settings.h"
#include "mpegjob/mpeg_presets.h"
#include "mux/program_stream_muxer.h"
#include "mux/scan_offsets.h"
#include "mux/stream_records.h"
#include "tests/mux/mux_test_streams.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::ReadFileBytes;
using test::ReadPack;
using test::RunCommand;
using test::TempDir;

// Elementary streams made by ffmpeg once for the whole suite: two seconds each.
class Multiplex : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::HaveProgram("ffmpeg")) return;
        dir_ = new TempDir;
        const std::string d = dir_->Path().string() + "/";
        auto video = [&](const std::string& name, const std::string& size, const std::vector<std::string>& codec) {
            std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             "testsrc=size=" + size + ":rate=25:duration=2"};
            args.insert(args.end(), codec.begin(), codec.end());
            args.push_back(d + name);
            ok_ = ok_ && RunCommand(args).exitCode == 0;
        };
        auto audio = [&](const std::string& name, const std::string& rate, const std::vector<std::string>& codec) {
            std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             "sine=frequency=440:sample_rate=" + rate + ":duration=2", "-ac", "2"};
            args.insert(args.end(), codec.begin(), codec.end());
            args.push_back(d + name);
            ok_ = ok_ && RunCommand(args).exitCode == 0;
        };
        ok_ = true;
        video("vcd.m1v", "352x288", {"-c:v", "mpeg1video", "-b:v", "1150k", "-g", "15", "-bf", "2", "-f", "mpeg1video"});
        video("svcd.m2v", "480x576", {"-c:v", "mpeg2video", "-b:v", "2000k", "-maxrate", "2300k", "-bufsize", "1800k",
                                      "-g", "15", "-bf", "2", "-aspect", "4:3", "-f", "mpeg2video"});
        video("dvd.m2v", "720x576", {"-c:v", "mpeg2video", "-b:v", "4000k", "-maxrate", "6000k", "-bufsize", "1800k",
                                     "-g", "12", "-bf", "2", "-aspect", "4:3", "-f", "mpeg2video"});
        audio("a44.mp2", "44100", {"-c:a", "mp2", "-b:a", "224k", "-f", "mp2"});
        audio("a48.mp2", "48000", {"-c:a", "mp2", "-b:a", "224k", "-f", "mp2"});
        audio("a48.ac3", "48000", {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        VANTORM_REQUIRE_PROGRAM("ffmpeg");
        ASSERT_TRUE(ok_) << "ffmpeg could not make the fixtures";
    }
    static std::filesystem::path Fixture(const std::string& name) { return dir_->Path() / name; }

    static TempDir* dir_;
    static bool ok_;
};
TempDir* Multiplex::dir_ = nullptr;
bool Multiplex::ok_ = false;

MuxSettings PresetMux(MpegFormat format, bool pal = true) {
    EncoderSettings settings;
    ApplyPreset(settings, MpegFormat::VideoCd, true);
    ApplyPreset(settings, format, pal);
    return settings.mux;
}

struct MuxResult {
    bool ok = false;
    std::vector<std::string> errors;
    std::vector<ReadPack> packs;
    bool parsed = false;
    bool endCode = false;
};

MuxResult RunMux(const MuxSettings& settings, const StreamFiles& files, int mask, const std::filesystem::path& output) {
    RecordingReporter reporter;
    reporter.SetProgressReporting(true);
    ProgramStreamMuxer muxer(settings, reporter);
    MuxResult result;
    result.ok = muxer.Run(files, mask, output);
    result.errors = reporter.errors;
    if (result.ok) {
        result.parsed = test::ReadProgramFile(ReadFileBytes(output), static_cast<std::size_t>(settings.sectorSize),
                                              settings.muxFormat >= 2, result.packs, result.endCode);
        EXPECT_EQ(reporter.progress.back(), 100);
    }
    return result;
}

// Video payload with the scan-offset blocks taken out again.
std::vector<std::uint8_t> WithoutScanOffsetBlocks(std::vector<std::uint8_t> bytes) {
    static constexpr std::uint8_t kBlockStart[] = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E};
    for (auto at = bytes.begin();;) {
        at = std::search(at, bytes.end(), std::begin(kBlockStart), std::end(kBlockStart));
        if (at == bytes.end()) return bytes;
        at = bytes.erase(at, at + 18);
    }
}

std::string Probe(const std::filesystem::path& file) {
    return RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,duration", "-of", "csv=p=0",
                       file.string()})
        .output;
}

double ProbeDuration(const std::filesystem::path& file) {
    const auto out = RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                 file.string()});
    return std::atof(out.output.c_str());
}

TEST_F(Multiplex, EveryFormatFillsWholeSectorsAndCarriesBothStreamsIntact) {
    struct Case {
        const char* name;
        MpegFormat format;
        const char* video;
        const char* audio;
        std::uint32_t muxRate;  // 0: computed
    };
    const std::vector<Case> cases = {
        {"mpeg1", MpegFormat::Mpeg1, "vcd.m1v", "a44.mp2", 0},
        {"vcd", MpegFormat::VideoCd, "vcd.m1v", "a44.mp2", 3528},
        {"mpeg2", MpegFormat::Mpeg2, "svcd.m2v", "a48.mp2", 0},
        {"svcd", MpegFormat::SuperVcd, "svcd.m2v", "a44.mp2", 6972},
        {"dvd", MpegFormat::Dvd, "dvd.m2v", "a48.mp2", 25200},
    };
    for (const auto& c : cases) {
        TempDir out;
        const auto settings = PresetMux(c.format);
        const auto output = out / "Out.MPG";
        const auto result = RunMux(settings, {Fixture(c.video), Fixture(c.audio), {}}, 3, output);
        ASSERT_TRUE(result.ok) << c.name << ": " << (result.errors.empty() ? "" : result.errors.back());
        ASSERT_TRUE(result.parsed) << c.name << ": a pack is not one whole sector";
        EXPECT_TRUE(result.endCode) << c.name;
        EXPECT_TRUE(result.errors.empty()) << c.name;
        // The output lies at exactly the path given, case kept.
        EXPECT_TRUE(std::filesystem::exists(output)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(out / "out.mpg")) << c.name;

        const auto audio = ReadFileBytes(Fixture(c.audio));
        const auto video = ReadFileBytes(Fixture(c.video));
        EXPECT_EQ(test::StreamPayload(result.packs, 0xC0), audio) << c.name;
        EXPECT_EQ(WithoutScanOffsetBlocks(test::StreamPayload(result.packs, 0xE0)), video) << c.name;
        for (const auto& pack : result.packs) {
            if (c.muxRate != 0) {
                EXPECT_EQ(pack.muxRate, c.muxRate) << c.name;
            }
        }

        // Picture and sound start together, at the preset's start delay plus one frame period.
        std::optional<std::uint64_t> firstVideo, firstAudio;
        for (const auto& pack : result.packs)
            for (const auto& packet : pack.packets) {
                if (packet.streamId == 0xE0 && !firstVideo) firstVideo = packet.pts;
                if (packet.streamId == 0xC0 && !firstAudio) firstAudio = packet.pts;
            }
        const std::uint64_t expected = (settings.initialScrMs + settings.videoStartDelayMs) * 90 + 3600;
        EXPECT_EQ(firstVideo, expected) << c.name;
        EXPECT_EQ(firstAudio, expected) << c.name;

        if (test::HaveProgram("ffprobe")) {
            const auto streams = Probe(output);
            EXPECT_NE(streams.find(c.format == MpegFormat::Mpeg1 || c.format == MpegFormat::VideoCd ? "mpeg1video"
                                                                                                     : "mpeg2video"),
                      std::string::npos)
                << c.name << streams;
            EXPECT_NE(streams.find("mp2"), std::string::npos) << c.name << streams;
            EXPECT_NEAR(ProbeDuration(output), 2.0, 0.05) << c.name;
            const auto decode = RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", output.string(), "-f", "null", "-"});
            EXPECT_EQ(decode.exitCode, 0) << c.name;
            EXPECT_EQ(decode.errors, "") << c.name;
        }
    }
}

TEST_F(Multiplex, VideoCdStartsWithTwoSystemHeadersAndForcesAudioInTheFourthPack) {
    TempDir out;
    const auto result = RunMux(PresetMux(MpegFormat::VideoCd), {Fixture("vcd.m1v"), Fixture("a44.mp2"), {}}, 3,
                               out / "vcd.mpg");
    ASSERT_TRUE(result.ok && result.parsed);
    const auto& packs = result.packs;
    ASSERT_GT(packs.size(), 10u);
    EXPECT_EQ(packs[0].systemHeaderStreams, std::vector<std::uint8_t>{0xE0});
    EXPECT_EQ(packs[1].systemHeaderStreams, std::vector<std::uint8_t>{0xC0});
    EXPECT_EQ(packs[0].trailingZeros, 0u);
    EXPECT_EQ(packs[1].trailingZeros, 20u);
    ASSERT_FALSE(packs[3].packets.empty());
    EXPECT_EQ(packs[3].packets[0].streamId, 0xC0);
    // 75 packs a second at 400 ms + k steps of 1/75 s, every audio pack 2304 bytes and 20 zeros.
    for (std::size_t k = 0; k + 1 < packs.size(); ++k) {
        EXPECT_EQ(packs[k].scr, 36000 + 1200 * k) << k;
        if (!packs[k].packets.empty() && packs[k].packets[0].streamId == 0xC0) {
            EXPECT_EQ(packs[k].size, 2304u) << k;
            EXPECT_EQ(packs[k].trailingZeros, 20u) << k;
        }
        for (const auto& packet : packs[k].packets)
            if (packet.streamId == 0xE0 || packet.streamId == 0xC0) {
                EXPECT_TRUE(packet.bufferField) << k;
            }
    }
    // The last sector holds the program end code.
    EXPECT_EQ(packs.back().packets.back().streamId, 0xBE);
}

std::size_t CountIPictures(const std::vector<std::uint8_t>& video) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 5 < video.size(); ++i)
        if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0 &&
            ((video[i + 5] >> 3) & 7) == 1)
            ++count;
    return count;
}

TEST_F(Multiplex, DvdPutsANavigationPackInFrontOfEveryIPicture) {
    TempDir out;
    const auto result =
        RunMux(PresetMux(MpegFormat::Dvd), {Fixture("dvd.m2v"), Fixture("a48.mp2"), {}}, 3, out / "dvd.mpg");
    ASSERT_TRUE(result.ok && result.parsed);
    const auto& packs = result.packs;
    std::size_t navigationPacks = 0;
    for (std::size_t k = 0; k < packs.size(); ++k) {
        if (!packs[k].systemHeader || packs[k].packets.empty() || packs[k].packets[0].streamId != 0xBF) continue;
        ++navigationPacks;
        // The next video packet begins an I picture, with a sequence header in front of it.
        for (std::size_t j = k + 1; j < packs.size(); ++j) {
            if (packs[j].packets.empty() || packs[j].packets[0].streamId != 0xE0) continue;
            const auto& payload = packs[j].packets[0].payload;
            ASSERT_GE(payload.size(), 4u);
            EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 4),
                      (std::vector<std::uint8_t>{0, 0, 1, 0xB3}))
                << j;
            EXPECT_TRUE(packs[j].packets[0].pts.has_value()) << j;
            break;
        }
    }
    EXPECT_TRUE(packs[0].packets[0].streamId == 0xBF);
    EXPECT_EQ(navigationPacks, CountIPictures(ReadFileBytes(Fixture("dvd.m2v"))));
    // Only I pictures carry time stamps in DVD output.
    std::size_t stamped = 0;
    for (const auto& pack : packs)
        for (const auto& packet : pack.packets) stamped += packet.streamId == 0xE0 && packet.pts.has_value();
    EXPECT_EQ(stamped, navigationPacks);
}

TEST_F(Multiplex, SuperVcdScanOffsetsNameTheSectorsOfNeighbouringIPictures) {
    TempDir out;
    const auto output = out / "svcd.mpg";
    const auto result =
        RunMux(PresetMux(MpegFormat::SuperVcd), {Fixture("svcd.m2v"), Fixture("a44.mp2"), {}}, 3, output);
    ASSERT_TRUE(result.ok && result.parsed);
    const auto file = ReadFileBytes(output);
    std::vector<std::size_t> blocks;  // file offsets of the scan-offset blocks
    static constexpr std::uint8_t kStart[] = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E};
    for (auto at = file.begin(); (at = std::search(at, file.end(), std::begin(kStart), std::end(kStart))) != file.end(); ++at)
        blocks.push_back(static_cast<std::size_t>(at - file.begin()));
    const std::size_t pictures = CountIPictures(ReadFileBytes(Fixture("svcd.m2v")));
    ASSERT_EQ(blocks.size(), pictures);
    ASSERT_GE(pictures, 3u);
    VideoStreamInfo info;
    info.frameRateCode = 3;
    info.pictures = 50;
    info.groups = static_cast<std::uint32_t>(pictures);
    const std::size_t jump = ScanJump(info);
    auto address = [&](std::size_t picture) { return SectorAddress(static_cast<std::uint32_t>(blocks[picture] / 2324)); };
    const std::array<std::uint8_t, 3> none = {0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < pictures; ++i) {
        const std::uint8_t* a = file.data() + blocks[i] + 6;
        auto field = [&](int n) { return std::array<std::uint8_t, 3>{a[3 * n], a[3 * n + 1], a[3 * n + 2]}; };
        EXPECT_EQ(field(0), i == 0 ? none : address(i - 1)) << i;
        EXPECT_EQ(field(1), i + 1 == pictures ? none : address(i + 1)) << i;
        EXPECT_EQ(field(2), address(i >= jump ? i - jump : 0)) << i;
        EXPECT_EQ(field(3), address(i + jump + 1 < pictures ? i + jump : pictures - 1)) << i;
        // Each I picture begins its own packet, with the block inside that packet.
        const std::size_t sector = blocks[i] / 2324;
        EXPECT_LT(blocks[i] + 18, (sector + 1) * 2324);
    }
}

TEST_F(Multiplex, RefereesAcceptVideoCdSuperVcdAndDvdFiles) {
    struct Case {
        MpegFormat format;
        const char* video;
        const char* audio;
        const char* tool;
    };
    for (const auto& c : {Case{MpegFormat::VideoCd, "vcd.m1v", "a44.mp2", "vcd2"},
                          Case{MpegFormat::SuperVcd, "svcd.m2v", "a44.mp2", "svcd"},
                          Case{MpegFormat::Dvd, "dvd.m2v", "a48.mp2", "dvdauthor"},
                          Case{MpegFormat::Dvd, "dvd.m2v", "a48.ac3", "dvdauthor"}}) {
        TempDir out;
        const auto output = out / "program.mpg";
        ASSERT_TRUE(RunMux(PresetMux(c.format), {Fixture(c.video), Fixture(c.audio), {}}, 3, output).ok);
        test::CommandResult check;
        if (c.format == MpegFormat::Dvd) {
            if (!test::HaveProgram("dvdauthor")) continue;
            setenv("VIDEO_FORMAT", "PAL", 1);
            check = RunCommand({"dvdauthor", "-o", (out / "dvd").string(), "-t", output.string()});
        } else {
            if (!test::HaveProgram("vcdimager")) continue;
            check = RunCommand({"vcdimager", "-t", c.tool, "-c", (out / "image.cue").string(), "-b",
                                (out / "image.bin").string(), output.string()});
        }
        EXPECT_EQ(check.exitCode, 0) << c.tool << check.errors;
        const auto all = check.output + check.errors;
        EXPECT_EQ(all.find("WARN"), std::string::npos) << c.tool << all;
        EXPECT_EQ(all.find("ERR"), std::string::npos) << c.tool << all;
    }
}

TEST_F(Multiplex, VideoOnlyAndAc3Streams) {
    TempDir out;
    const auto videoOnly = out / "video.mpg";
    auto result = RunMux(PresetMux(MpegFormat::Mpeg1), {Fixture("vcd.m1v"), {}, {}}, 1, videoOnly);
    ASSERT_TRUE(result.ok && result.parsed);
    EXPECT_EQ(test::StreamPayload(result.packs, 0xE0), ReadFileBytes(Fixture("vcd.m1v")));
    EXPECT_EQ(result.packs[0].systemHeaderStreams, std::vector<std::uint8_t>{0xE0});

    const auto ac3 = out / "ac3.mpg";
    result = RunMux(PresetMux(MpegFormat::Dvd), {Fixture("dvd.m2v"), Fixture("a48.ac3"), {}}, 3, ac3);
    ASSERT_TRUE(result.ok && result.parsed);
    // Each private stream 1 packet: sub-stream 0x80, the frames that begin in it and where the first does.
    std::vector<std::uint8_t> data;
    const std::size_t frame = 768;  // 192 kbit/s at 48 kHz
    for (const auto& pack : result.packs)
        for (const auto& packet : pack.packets) {
            if (packet.streamId != 0xBD) continue;
            ASSERT_GE(packet.payload.size(), 4u);
            EXPECT_EQ(packet.payload[0], 0x80);
            const std::size_t before = data.size();
            data.insert(data.end(), packet.payload.begin() + 4, packet.payload.end());
            const std::size_t firstFrame = (before + frame - 1) / frame * frame;
            const std::size_t starts = firstFrame < data.size() ? (data.size() - 1 - firstFrame) / frame + 1 : 0;
            EXPECT_EQ(packet.payload[1], starts);
            EXPECT_EQ((packet.payload[2] << 8) | packet.payload[3], starts ? firstFrame - before + 1 : 0);
        }
    EXPECT_EQ(data, ReadFileBytes(Fixture("a48.ac3")));
    if (test::HaveProgram("ffprobe")) {
        EXPECT_NE(Probe(ac3).find("ac3"), std::string::npos);
    }
}

TEST_F(Multiplex, NeverWritesOverAnInputAndRemovesItsTemporaries) {
    TempDir out;
    const auto video = out / "v.m1v";
    std::filesystem::copy_file(Fixture("vcd.m1v"), video);
    const auto before = ReadFileBytes(video);
    // A temporary folder of this test's own, so that other tests running at the same time cannot
    // change the count.
    const auto temporary = out / "tmp";
    std::filesystem::create_directory(temporary);
    const char* savedTmpdir = std::getenv("TMPDIR");
    const std::string keepTmpdir = savedTmpdir != nullptr ? savedTmpdir : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    auto countTemporaries = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
            const auto name = entry.path().filename().string();
            count += name.rfind("tmp_v", 0) == 0 || name.rfind("tmp_a", 0) == 0 || name.rfind("tmp_s", 0) == 0;
        }
        return count;
    };
    const std::size_t temporariesBefore = countTemporaries();
    const auto result = RunMux(PresetMux(MpegFormat::SuperVcd), {video, {}, {}}, 1, video);
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors.back(), "Unable to open program file " + video.string() + ".");
    EXPECT_EQ(ReadFileBytes(video), before);
    EXPECT_EQ(countTemporaries(), temporariesBefore);
    if (savedTmpdir != nullptr)
        setenv("TMPDIR", keepTmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(Multiplex, DamagedStreamsEndWithAMessageOrAValidFile) {
    const auto video = ReadFileBytes(Fixture("svcd.m2v"));
    const auto audio = ReadFileBytes(Fixture("a44.mp2"));
    std::mt19937 random(11);
    for (int round = 0; round < 12; ++round) {
        TempDir out;
        auto v = video;
        auto a = audio;
        v.resize(4 + random() % v.size());
        a.resize(1 + random() % a.size());
        for (int i = 0; i < 30; ++i) {
            v[random() % v.size()] = static_cast<std::uint8_t>(random());
            a[random() % a.size()] = static_cast<std::uint8_t>(random());
        }
        if (round % 3 == 0) v[3] = 0xB3;  // keep the stream recognisable
        test::WriteFileBytes(out / "v.m2v", v);
        test::WriteFileBytes(out / "a.mp2", a);
        const auto result =
            RunMux(PresetMux(round % 2 ? MpegFormat::Dvd : MpegFormat::SuperVcd), {out / "v.m2v", out / "a.mp2", {}}, 3,
                   out / "out.mpg");
        if (result.ok) {
            EXPECT_TRUE(result.parsed) << round;
        } else {
            EXPECT_FALSE(result.errors.empty()) << round;
        }
    }
}

TEST_F(Multiplex, CommandLineMuxesWithThePresetAndReportsFailures) {
    TempDir out;
    const auto output = out / "clip.mpg";
    const auto run = RunCommand({test::CliPath().string(), "mux", "--format", "vcd", "--standard", "pal",
                                 Fixture("vcd.m1v").string(), Fixture("a44.mp2").string(), output.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("100%"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(output) % 2324, 0u);

    const auto missing = RunCommand({test::CliPath().string(), "mux", "--format", "dvd",
                                     (out / "none.m2v").string(), output.string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.errors.find("was not found"), std::string::npos) << missing.errors;
    const auto usage = RunCommand({test::CliPath().string(), "mux", "--format", "avi", "a", "b"});
    EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
}  // namespace vantorm
