// Whole streams are byte for byte the same whichever processor class codes them: vantorm-cli
// encode-video under VANTORM_CPU=plain, sse2, sse41, avx2 and avx512, for every format's preset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vantorm::test {
namespace {

// Raw BGRA frames of a textured scene drifting by fractions of a pel, so the motion search
// uses half-pel vectors, with a patch of noise that defeats prediction.
std::vector<std::uint8_t> MovingFrames(int width, int height, int count) {
    std::vector<std::uint8_t> frames(static_cast<std::size_t>(width) * height * 4 * count);
    std::size_t i = 0;
    std::uint32_t noise = 12345;
    for (int t = 0; t < count; ++t)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double sx = x + 1.5 * t, sy = y + 0.5 * t;
                const double base = 128 + 60 * std::sin(sx / 9.0) * std::cos(sy / 13.0) + 40 * std::sin((sx + sy) / 3.0);
                noise = noise * 1664525u + 1013904223u;
                const bool noisy = x > width / 2 && x < width / 2 + 40 && y < 40;
                const int v = noisy ? static_cast<int>(noise >> 24) : static_cast<int>(base);
                frames[i++] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                frames[i++] = static_cast<std::uint8_t>(std::clamp(255 - v + (x & 31), 0, 255));
                frames[i++] = static_cast<std::uint8_t>(std::clamp(v / 2 + (y & 63), 0, 255));
                frames[i++] = 0;
            }
    return frames;
}

// Sets VANTORM_CPU for the commands this test runs, and clears it afterwards.
class CpuSetting {
public:
    explicit CpuSetting(const std::string& value) { setenv("VANTORM_CPU", value.c_str(), 1); }
    ~CpuSetting() { unsetenv("VANTORM_CPU"); }
};

TEST(ProcessorClassStreams, EveryClassWritesTheSameBytes) {
    TempDir dir;
    struct Preset {
        std::string format;
        int width, height;
        std::vector<std::string> options;  // the interlaced tools: field prediction, dual prime, field pictures
    };
    const Preset presets[] = {{"mpeg1", 176, 144, {}},
                              {"vcd", 352, 288, {}},
                              {"mpeg2", 176, 144, {}},
                              {"svcd", 480, 576, {}},
                              {"dvd", 720, 576, {}},
                              {"mpeg2", 176, 144, {"--frame-pred-frame-dct", "0"}},
                              {"mpeg2", 176, 144, {"--frame-pred-frame-dct", "0", "--ip-distance", "1"}},
                              {"mpeg2", 176, 144, {"--field-pictures", "--ip-distance", "1"}},
                              {"mpeg2", 176, 144, {"--field-pictures"}}};
    int number = 0;
    for (const Preset& preset : presets) {
        const std::string size = std::to_string(preset.width) + "x" + std::to_string(preset.height);
        const std::string name = preset.format + std::to_string(number++);
        const std::filesystem::path input = dir / (name + ".bgra");
        WriteFileBytes(input, MovingFrames(preset.width, preset.height, 10));
        std::vector<std::uint8_t> reference;
        for (const std::string cpu : {"plain", "sse2", "sse41", "avx2", "avx512"}) {
            SCOPED_TRACE(name + " " + cpu);
            const std::filesystem::path output = dir / (name + "_" + cpu + ".mpv");
            std::vector<std::string> command = {CliPath().string(), "encode-video", "--format", preset.format, "--size",
                                                size};
            command.insert(command.end(), preset.options.begin(), preset.options.end());
            command.insert(command.end(), {input.string(), output.string()});
            CommandResult result;
            {
                CpuSetting setting(cpu);
                result = RunCommand(command);
            }
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            const std::vector<std::uint8_t> bytes = ReadFileBytes(output);
            ASSERT_GT(bytes.size(), 1000u);
            if (reference.empty())
                reference = bytes;
            else
                EXPECT_TRUE(bytes == reference) << "the stream differs from the plain routines' stream";
        }
    }
}

}  // namespace
}  // namespace vantorm::test
