#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vantorm::test {

// A 32-bit picture (bytes blue, green, red, unused), bottom row first: the top half red, the
// bottom half blue, with a grey bar that moves with the frame number.
inline std::vector<std::uint8_t> SplitPicture(int width, int height, int frameNumber) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {       // row 0 is the bottom row
        const bool topHalf = row >= height / 2;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            const bool bar = x / 8 == frameNumber % (width / 8) && row > height / 4 && row < height * 3 / 4;
            pixel[0] = bar ? 128 : (topHalf ? 0 : 255);
            pixel[1] = bar ? 128 : 0;
            pixel[2] = bar ? 128 : (topHalf ? 255 : 0);
            pixel[3] = 0;
        }
    }
    return pixels;
}

// Interleaved 16-bit stereo sine PCM.
inline std::vector<std::uint8_t> SinePcm(int rate, double seconds, double hz = 440.0) {
    const int frames = static_cast<int>(rate * seconds);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * hz * i / rate));
        for (int channel = 0; channel < 2; ++channel) {
            pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
    }
    return pcm;
}

// ffprobe's value of one entry of a stream ("v:0", "a:0").
inline std::string ProbeStream(const std::filesystem::path& file, const std::string& stream, const std::string& entry,
                               bool countFrames = false) {
    std::vector<std::string> command{"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                     "stream=" + entry, "-of", "default=nw=1:nk=1"};
    if (countFrames) command.push_back("-count_frames");
    command.push_back(file.string());
    std::string value = RunCommand(command).output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

// Everything ffmpeg reports while decoding the whole file; empty for a clean decode.
inline std::string DecodeErrors(const std::filesystem::path& file) {
    const CommandResult result = RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"});
    return result.exitCode == 0 ? result.errors : "exit " + std::to_string(result.exitCode) + ": " + result.errors;
}

// The decoded sound of a file as 16-bit samples of its own channel count and rate.
inline std::string DecodedSound(const std::filesystem::path& file) {
    return RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-"}).output;
}

}  // namespace vantorm::test
