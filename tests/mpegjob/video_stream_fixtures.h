#pragma once

// Fixtures of the video stream tests: raw frames made by ffmpeg, the encoder driven as the encode
// job drives it, decoding by the outside decoders, and per-frame luma PSNR.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "mpegaudio/reporter.h"
#include "mpegjob/mpeg_presets.h"
#include "mpegvideo/parameter_check.h"
#include "mpegvideo/video_encoder.h"
#include "tests/support/test_support.h"

namespace vantorm::test {

using Frames = std::vector<std::vector<std::uint8_t>>;

// Splits a raw file into frames of frameBytes.
inline Frames SplitFrames(const std::vector<std::uint8_t>& bytes, std::size_t frameBytes) {
    Frames frames;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    return frames;
}

// Runs ffmpeg with the input arguments given and writes `count` frames of width x height in the
// pixel format (bgra or gray) to a raw file in dir; returns them.
inline Frames FfmpegFrames(const std::vector<std::string>& inputArguments, int width, int height, int count,
                           const std::string& pixelFormat, const std::filesystem::path& output) {
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-y"};
    command.insert(command.end(), inputArguments.begin(), inputArguments.end());
    for (const std::string& a : {std::string("-frames:v"), std::to_string(count), std::string("-vf"),
                                 "scale=" + std::to_string(width) + ":" + std::to_string(height),
                                 std::string("-f"), std::string("rawvideo"), std::string("-pix_fmt"), pixelFormat,
                                 output.string()})
        command.push_back(a);
    const CommandResult result = RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::size_t bytesPerPixel = pixelFormat == "bgra" ? 4 : 1;
    return SplitFrames(ReadFileBytes(output), static_cast<std::size_t>(width) * height * bytesPerPixel);
}

// A moving synthetic picture sequence from lavfi.
inline Frames SyntheticFrames(int width, int height, int count, const std::filesystem::path& output,
                              const std::string& pixelFormat = "bgra") {
    return FfmpegFrames({"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                                  ":rate=25"},
                        width, height, count, pixelFormat, output);
}

// The settings of a job of one format, as the encode job makes them.
inline EncoderSettings JobSettings(MpegFormat format, bool pal) {
    EncoderSettings settings;
    ApplyPreset(settings, MpegFormat::VideoCd, true);
    ApplyPreset(settings, format, pal);
    return settings;
}

// Encodes frames (top row first) into path as the encode job does, with the encoder's threads;
// false on any failure.
inline bool EncodeFrames(VideoParameters video, int width, int height, const Frames& frames,
                         const std::filesystem::path& path, RecordingReporter& reporter, int threads = 1) {
    if (!AdjustVideoSize(video, width, height, reporter)) return false;
    if (!ValidateVideoParameters(video, width, height)) return false;
    VideoEncoder encoder(reporter);
    encoder.SetThreads(threads);
    encoder.SetParameters(video);
    encoder.SetPictureSize(width, height);
    if (!encoder.BeginVideo(path)) return false;
    for (const std::vector<std::uint8_t>& frame : frames)
        while (!encoder.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst))
            if (!encoder.CodeNextPicture()) return false;
    encoder.MarkInputEnded();
    while (encoder.CodeNextPicture()) {
    }
    return encoder.EndVideo() && encoder.PicturesCoded() == static_cast<int>(frames.size());
}

inline double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The decoded pictures of a stream as luma frames (ffmpeg decoding, errors reported).
inline Frames DecodeLuma(const std::filesystem::path& stream, int width, int height,
                         const std::filesystem::path& output, std::string& errors) {
    // Every decoded picture once, whatever the time stamps say.
    const CommandResult result = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", stream.string(), "-fps_mode",
                                             "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", output.string()});
    errors = result.errors;
    if (result.exitCode != 0) errors += " (exit " + std::to_string(result.exitCode) + ")";
    return SplitFrames(ReadFileBytes(output), static_cast<std::size_t>(width) * height);
}

// Each decoded picture must match its own source frame better than the neighbouring ones: no
// picture is swapped or repeated. Returns the mean PSNR.
inline double CheckDisplayOrder(const Frames& decoded, const Frames& source) {
    EXPECT_EQ(decoded.size(), source.size());
    double total = 0;
    for (std::size_t i = 0; i < decoded.size() && i < source.size(); ++i) {
        const double own = LumaPsnr(decoded[i], source[i]);
        total += own;
        for (std::size_t j : {i - 1, i + 1})
            if (j < source.size()) {
                EXPECT_GT(own, LumaPsnr(decoded[i], source[j])) << "picture " << i;
            }
    }
    return decoded.empty() ? 0 : total / static_cast<double>(decoded.size());
}

}  // namespace vantorm::test
